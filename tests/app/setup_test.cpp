/*
 * Runs setup_app once per test in a child process, with the accessibility permission granted or
 * withheld through sim. Each test then checks the settings file, the context registered in managed
 * state and published through global_ctx, the operations recorded by the backend, and the tray the
 * backend holds.
 */
#include "main/setup.h"

#include "guard/ctx.h"
#include "macos/sim_control.h"
#include "settings/settings_file.h"
#include "support/bundles.h"
#include "support/fresh_process.h"
#include "support/recording_backend.h"
#include "support/temp_home.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace tarrymark {
namespace {

namespace fs = std::filesystem;
using testing::in_fresh_process;
using testing::make_bundle;
using testing::read_file;
using testing::write_file;

bool has(const std::vector<std::string>& operations, const std::string& op) {
  return std::find(operations.begin(), operations.end(), op) != operations.end();
}

// Each case runs setup once in a child process: setup fills the process-wide context slot.
class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.applications = home.path() + "/Applications";
    // These bytes are handed to the backend's decode_png; the recording backend can be told to
    // fail that step.
    environment.tray_icon_png = {0x89, 'P', 'N', 'G'};
    fs::create_directories(environment.applications);
  }

  Result<void> run_setup(bool granted) {
    // Resetting sim clears the prompt count and the permission left by an earlier run.
    sim::reset();
    sim::set_accessibility_granted(granted);
    return setup_app(shell.handle, environment);
  }

  std::shared_ptr<Ctx> ctx() { return shell.handle.state<Ctx>(); }

  testing::TempHome home;
  testing::RecordingShell shell;
  SetupEnvironment environment;
};

TEST_F(Setup, FirstRunSeedsTheFoundBrowsersInCandidateOrder) {
  make_bundle(environment.applications, "Vivaldi", "com.vivaldi", "Vivaldi");
  make_bundle(environment.applications, "Brave Browser", "com.brave.Browser", "Brave");
  make_bundle(environment.applications, "Chromium", "org.chromium.Chromium", "Chromium");
  in_fresh_process([&] {
    ASSERT_TRUE(run_setup(true).ok());
    // Seeded exclusions follow the candidate order, Brave, Vivaldi, Chromium, not the order the
    // bundles were made.
    const Settings expected{true,
                            1200,
                            true,
                            {{"com.brave.Browser", "Brave"},
                             {"com.vivaldi", "Vivaldi"},
                             {"org.chromium.Chromium", "Chromium"}}};
    EXPECT_EQ(read_file(home.settings_path()), settings_to_file_text(expected));
    EXPECT_EQ(*ctx()->settings.lock(), expected);
    ASSERT_NE(global_ctx.get(), nullptr);
    EXPECT_EQ(global_ctx.get()->get(), ctx().get());
    EXPECT_NE(ctx()->app.get(), nullptr);

    const auto operations = shell.backend->operations();
    ASSERT_FALSE(operations.empty());
    // The activation policy is set before any other backend operation.
    EXPECT_EQ(operations.front(), "policy accessory");
    EXPECT_TRUE(has(operations, "ignore-mouse overlay"));
    EXPECT_TRUE(has(operations, "tray tray"));
    EXPECT_TRUE(has(operations, "show main"));  // first run
    EXPECT_TRUE(has(operations, "focus main"));
    EXPECT_EQ(sim::prompt_requests(), 0);

    const auto tray = shell.backend->tray("tray");
    ASSERT_TRUE(tray.has_value());
    EXPECT_TRUE(tray->spec.image_is_template);
    // The first entry is the guard toggle, checked because the settings are enabled.
    EXPECT_TRUE(tray->menu.entries[0].checked);
    EXPECT_EQ(tray->menu.entries[1].id, "pause");
    // The watcher runs: with the permission granted, the tap comes up.
    ASSERT_TRUE(shell.backend->wait_for([&](const auto&) { return ctx()->tap_active.load(); }));
  });
}

TEST_F(Setup, FirstRunWithoutBrowsersWritesNoFile) {
  in_fresh_process([&] {
    ASSERT_TRUE(run_setup(true).ok());
    // With no browsers found there is nothing to seed, so no file is written, yet the main window
    // is still shown as on a first run.
    EXPECT_FALSE(fs::exists(home.settings_path()));
    EXPECT_TRUE(has(shell.backend->operations(), "show main"));
  });
}

TEST_F(Setup, InvalidFileGivesDefaultsWithoutSeedingOrRewriting) {
  make_bundle(environment.applications, "Arc", "company.thebrowser.Browser", "Arc");
  write_file(home.settings_path(), "{ not json");
  in_fresh_process([&] {
    ASSERT_TRUE(run_setup(true).ok());
    // An unreadable file gives defaults in memory and is left as it was. It counts as an existing
    // file, so this is not a first run.
    EXPECT_EQ(*ctx()->settings.lock(), Settings{});
    EXPECT_EQ(read_file(home.settings_path()), "{ not json");
    // Not a first run and the permission is there: only the status-bar icon appears.
    EXPECT_FALSE(has(shell.backend->operations(), "show main"));
  });
}

TEST_F(Setup, MissingPermissionPromptsOnceAndShowsTheWindow) {
  write_file(home.settings_path(), "{}");
  in_fresh_process([&] {
    ASSERT_TRUE(run_setup(false).ok());
    // A missing permission causes exactly one prompt and shows the main window; the tap stays
    // down.
    EXPECT_EQ(sim::prompt_requests(), 1);
    EXPECT_TRUE(has(shell.backend->operations(), "show main"));
    EXPECT_FALSE(ctx()->tap_active.load());
  });
}

TEST_F(Setup, GuardOffInTheFileStartsUnchecked) {
  write_file(home.settings_path(), R"({"enabled": false})");
  in_fresh_process([&] {
    ASSERT_TRUE(run_setup(true).ok());
    EXPECT_FALSE(shell.backend->tray("tray")->menu.entries[0].checked);
  });
}

TEST_F(Setup, MenuAndIconFailuresEndSetup) {
  // Each pass makes exactly one of menu building, image decoding and tray creation fail. Any one
  // of them ends setup with a message, leaves no tray and does not show the main window.
  for (int failing = 0; failing < 3; ++failing) {
    in_fresh_process([&] {
      shell.backend->fail_build_menu(failing == 0);
      shell.backend->fail_decode_png(failing == 1);
      shell.backend->fail_create_tray(failing == 2);
      const auto result = run_setup(true);
      ASSERT_FALSE(result.ok()) << failing;
      EXPECT_FALSE(result.error().message.empty());
      EXPECT_FALSE(shell.backend->tray("tray").has_value());
      EXPECT_FALSE(has(shell.backend->operations(), "show main"));
    });
  }
}

}  // namespace
}  // namespace tarrymark
