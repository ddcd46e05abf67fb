/*
 * Tests building the tray menu, handling its events and refreshing it, all against a recording
 * shell backend. The fixture stores a context whose settings start with the first flag true, 900
 * and one entry, and the shell handle manages it. It then creates a tray named "tray" from a menu
 * built with the arguments true and false. Events go through handle_tray_menu_event, and a change
 * only reaches the tray after the backend runs the work posted to the main thread. current_menu
 * reads back the menu the backend last recorded for the tray.
 */
#include "main/tray_menu.h"

#include "guard/ctx.h"
#include "settings/settings_file.h"
#include "support/recording_backend.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using namespace std::chrono_literals;

// Flattens a menu to one string per entry, "id:text" or "---" for a separator, so a whole menu
// compares as one vector.
std::vector<std::string> texts(const Menu& menu) {
  std::vector<std::string> out;
  for (const auto& entry : menu.entries) {
    out.push_back(entry.kind == MenuEntryKind::separator ? "---" : entry.id + ":" + entry.text);
  }
  return out;
}

class TrayMenu : public ::testing::Test {
 protected:
  // A fatal failure in either ASSERT stops SetUp, and the test body is then not run against a
  // missing tray.
  void SetUp() override {
    ctx = std::make_shared<Ctx>(home.settings_path(), Settings{true, 900, true, {{"a", "A"}}});
    shell.handle.manage(ctx);
    auto menu = build_tray_menu(shell.handle, true, false);
    ASSERT_TRUE(menu.ok());
    ASSERT_TRUE(shell.handle.create_tray(TrayIconSpec{"tray", {}, true, menu.value(), {}}).ok());
  }

  // Reads what the backend holds for the tray, which is what a user would see, rather than a
  // freshly built menu.
  Menu current_menu() { return shell.backend->tray("tray")->menu; }

  testing::TempHome home;
  testing::RecordingShell shell;
  std::shared_ptr<Ctx> ctx;
};

TEST_F(TrayMenu, TextsIdsAndCheckState) {
  // With true and false, the toggle is checked and the second item offers a pause; the list fixes
  // the order, the ids and the texts.
  const auto running = build_tray_menu(shell.handle, true, false).value();
  EXPECT_EQ(texts(running),
            (std::vector<std::string>{"toggle:Guard Enabled", "pause:Pause for 5 Minutes", "---",
                                      "settings:Settings\u2026", "quit:Quit Tarrymark"}));
  EXPECT_EQ(running.entries[0].kind, MenuEntryKind::check_item);
  EXPECT_TRUE(running.entries[0].checked);
  // The ellipsis is the single character U+2026, stored as its three UTF-8 bytes.
  EXPECT_EQ(running.entries[3].text, "Settings\xE2\x80\xA6");
  for (const auto& entry : running.entries) EXPECT_TRUE(entry.enabled);

  // With false and true, the check clears and the second item becomes Resume, with id "resume".
  const auto paused_off = build_tray_menu(shell.handle, false, true).value();
  EXPECT_FALSE(paused_off.entries[0].checked);
  EXPECT_EQ(texts(paused_off)[1], "resume:Resume Now");

  // A backend that refuses to build menus makes build_tray_menu report failure.
  shell.backend->fail_build_menu(true);
  EXPECT_FALSE(build_tray_menu(shell.handle, true, false).ok());
}

TEST_F(TrayMenu, ToggleWritesTheFileSendsTheRecordAndRefreshes) {
  // Toggle flips the first settings flag, saves the settings to the file and emits them once as
  // JSON to the window labelled main.
  handle_tray_menu_event(shell.handle, "toggle");
  const Settings expected{false, 900, true, {{"a", "A"}}};
  EXPECT_EQ(load_settings(home.settings_path()), expected);
  const auto sent = shell.backend->emits_named("settings-changed");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "main");
  EXPECT_EQ(sent[0].payload, settings_to_json(expected));

  // The tray changes only through work posted to the main thread, and exactly one such job is
  // queued here.
  EXPECT_TRUE(current_menu().entries[0].checked);  // not before the posted refresh runs
  EXPECT_EQ(shell.backend->run_main_thread_work(), 1);
  EXPECT_FALSE(current_menu().entries[0].checked);
}

TEST_F(TrayMenu, PauseOffersResumeUntilTheTimerRefreshes) {
  const std::uint64_t before = now_ms();
  // PauseTiming{500, 700ms} sets a 500 ms deadline and a timer that posts a refresh after 700 ms,
  // so the test need not wait five minutes.
  handle_tray_menu_event(shell.handle, "pause", PauseTiming{500, 700ms});
  // The deadline is now_ms at the event plus pause_ms, so it lies between the two readings, each
  // offset by 500.
  EXPECT_GE(ctx->paused_until_ms.load(), before + 500);
  EXPECT_LE(ctx->paused_until_ms.load(), now_ms() + 500);
  shell.backend->run_main_thread_work();
  EXPECT_EQ(texts(current_menu())[1], "resume:Resume Now");

  // Toggling while paused keeps "Resume Now".
  handle_tray_menu_event(shell.handle, "toggle");
  shell.backend->run_main_thread_work();
  EXPECT_EQ(texts(current_menu())[1], "resume:Resume Now");
  EXPECT_FALSE(current_menu().entries[0].checked);

  // Waits for a third post: the pause and toggle refreshes were the first two, and the third is
  // the timer's. The 5 s bound only catches a timer that stalls.
  ASSERT_TRUE(shell.backend->wait_for(
      [](const auto& ops) { return std::count(ops.begin(), ops.end(), "post") >= 3; }, 5s));
  shell.backend->run_main_thread_work();
  // Pause returns because the deadline is now in the past, not because it was reset.
  EXPECT_EQ(texts(current_menu())[1], "pause:Pause for 5 Minutes");
  EXPECT_GT(ctx->paused_until_ms.load(), 0u);  // the timer never clears the deadline
}

TEST_F(TrayMenu, ResumeEndsThePauseAtOnce) {
  handle_tray_menu_event(shell.handle, "pause", PauseTiming{60000, 300ms});
  // Resume sets the deadline to 0 at once, without waiting for the 60 s pause or the timer.
  handle_tray_menu_event(shell.handle, "resume");
  EXPECT_EQ(ctx->paused_until_ms.load(), 0u);
  shell.backend->run_main_thread_work();
  EXPECT_EQ(texts(current_menu())[1], "pause:Pause for 5 Minutes");
}

TEST_F(TrayMenu, TheLastRefreshWins) {
  // Each call posts its own job and none are merged; they run in order, so the last value, false,
  // decides the check.
  schedule_tray_refresh(shell.handle, false);
  schedule_tray_refresh(shell.handle, true);
  schedule_tray_refresh(shell.handle, false);
  EXPECT_EQ(shell.backend->run_main_thread_work(), 3);
  EXPECT_FALSE(current_menu().entries[0].checked);
}

TEST_F(TrayMenu, AFailedRebuildKeepsTheOldMenu) {
  // The copy shows that a failed rebuild leaves the recorded tray unchanged.
  const Menu before = current_menu();
  shell.backend->fail_build_menu(true);
  refresh_tray_menu(shell.handle, false);
  EXPECT_EQ(current_menu(), before);
}

TEST_F(TrayMenu, SettingsShowsAndFocusesQuitExits) {
  // Clears the operations recorded during setup, so only this event's operations are compared.
  shell.backend->clear_records();
  handle_tray_menu_event(shell.handle, "settings");
  EXPECT_EQ(shell.backend->operations(), (std::vector<std::string>{"show main", "focus main"}));
  // An unknown id has no visible effect here; in particular it does not exit.
  handle_tray_menu_event(shell.handle, "unknown");
  EXPECT_FALSE(shell.backend->exit_code().has_value());
  handle_tray_menu_event(shell.handle, "quit");
  EXPECT_EQ(shell.backend->exit_code(), 0);
}

TEST(TrayMenuDefaults, PauseTimesOfTheProgram) {
  // By default the pause lasts 300000 ms, five minutes, and the timer runs 500 ms later, so the
  // deadline is already behind when the menu refreshes.
  const PauseTiming timing;
  EXPECT_EQ(timing.pause_ms, 300000u);
  EXPECT_EQ(timing.timer, 300500ms);
}

}  // namespace
}  // namespace tarrymark
