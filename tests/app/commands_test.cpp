/*
 * Tests dispatch_command with a recording shell and a temporary home. Each call captures the
 * single answer sent through the Responder, and the test then checks the answer body, the live
 * settings in the context and the settings file on disk. The context is registered through the
 * handle's managed state, as setup does.
 */
#include "main/commands.h"

#include "guard/ctx.h"
#include "settings/settings_file.h"
#include "support/bundles.h"
#include "support/fresh_process.h"
#include "support/recording_backend.h"
#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarrymark {
namespace {

namespace fs = std::filesystem;
using testing::make_bundle;
using testing::read_file;

// handled says whether the command name was recognised. ok stays empty when the responder was
// never called.
struct Answer {
  bool handled = false;
  std::optional<bool> ok;  // none: no answer
  std::string body;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    applications = home.path() + "/Applications";
    fs::create_directories(applications);
    environment.applications = applications;
  }
  // Work queued for the main thread during a test, such as menu refreshes, is dropped so it never
  // runs after the fixture is gone.
  void TearDown() override { shell.backend->discard_main_thread_work(); }

  // Registers a context holding `settings`, as setup does.
  std::shared_ptr<Ctx> use_settings(Settings settings) {
    ctx = std::make_shared<Ctx>(home.settings_path(), std::move(settings));
    // manage keeps only the first value per type, so each test registers one context at most.
    shell.handle.manage(ctx);
    return ctx;
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Answer answer;
    CommandCall command{name, std::move(args), "main", shell.handle,
                        Responder([&](bool ok, std::string body) {
                          answer.ok = ok;
                          answer.body = std::move(body);
                        })};
    answer.handled = dispatch_command(command, environment);
    return answer;
  }

  Settings live() { return *ctx->settings.lock(); }
  std::string file() { return read_file(home.settings_path()); }
  bool file_exists() { return fs::exists(home.settings_path()); }

  testing::TempHome home;
  testing::RecordingShell shell;
  std::string applications;
  CommandEnvironment environment;
  std::shared_ptr<Ctx> ctx;
};

TEST_F(Commands, GetSettingsAnswersTheCompactRecord) {
  use_settings(Settings{false, 800, true, {{"a", "A \"1\""}}});
  const Answer answer = call("get_settings");
  EXPECT_TRUE(answer.handled);
  EXPECT_EQ(answer.ok, true);
  EXPECT_EQ(
      answer.body,
      R"({"enabled":false,"delay_ms":800,"show_overlay":true,"excluded":[{"bundle_id":"a","name":"A \"1\""}]})");
  // A read alone never creates the settings file.
  EXPECT_FALSE(file_exists());
}

TEST_F(Commands, SetSettingsClampsTheHoldTime) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {100, 300}, {9000, 5000}, {300, 300}, {5000, 5000}, {0, 300}, {1200, 1200}};
  use_settings(Settings{});
  for (const auto& [sent, stored] : cases) {
    const Answer answer = call("set_settings", {{"settings", {{"delay_ms", sent}}}});
    EXPECT_EQ(answer.ok, true) << sent;
    EXPECT_EQ(answer.body, "null");
    EXPECT_EQ(live().delay_ms, stored) << sent;
    // The clamped value is also the one written to disk, not just the one kept in memory.
    EXPECT_EQ(load_settings(home.settings_path()).delay_ms, stored) << sent;
  }
}

TEST_F(Commands, SetSettingsReplacesTheWholeRecordAndRefreshesTheMenu) {
  use_settings(Settings{true, 800, false, {{"a", "A"}}});
  // Missing keys take the defaults, not the previous values, so an empty object resets everything.
  EXPECT_EQ(call("set_settings", {{"settings", nlohmann::json::object()}}).ok, true);
  EXPECT_EQ(live(), Settings{});
  EXPECT_EQ(file(), settings_to_file_text(Settings{}));

  EXPECT_EQ(call("set_settings", {{"settings", {{"enabled", false}}}}).body, "null");
  // Defaults are enabled, 1200 ms, overlay shown and no exclusions; only enabled differs here.
  EXPECT_EQ(live(), (Settings{false, 1200, true, {}}));
  // One refresh per change, posted to the main thread; no settings-changed goes back.
  EXPECT_EQ(shell.backend->pending_main_thread_work(), 2u);
  EXPECT_TRUE(shell.backend->emits_named("settings-changed").empty());
}

TEST_F(Commands, ArgumentErrorsNameKeyAndCommandAndChangeNothing) {
  const Settings before{false, 700, true, {{"a", "A"}}};
  struct Case {
    const char* command;
    nlohmann::json args;
    std::vector<std::string> phrases;
  };
  // Each case is malformed input; the error text must name the key and, where listed, the command.
  // remove_excluded_app expects `bundleId`, so sending `bundle_id` reports `bundleId` as missing.
  const Case cases[] = {
      {"set_settings", nlohmann::json::object(), {"`settings`", "`set_settings`", "missing"}},
      {"set_settings", {{"settings", {{"enabled", "no"}}}}, {"`settings`", "expected a boolean"}},
      {"set_settings", {{"settings", nullptr}}, {"struct Settings"}},
      {"add_excluded", {{"app", {{"name", "X"}}}}, {"`app`", "`add_excluded`", "`bundle_id`"}},
      {"add_excluded", {{"app", 5}}, {"struct ExcludedApp"}},
      {"add_excluded_app", {{"path", 1}}, {"`path`", "`add_excluded_app`", "string"}},
      {"remove_excluded_app", {{"bundle_id", "a"}}, {"`bundleId`", "`remove_excluded_app`"}},
      {"remove_excluded_app", nlohmann::json::array(), {"`bundleId`", "not a JSON object"}},
  };
  use_settings(before);
  for (const Case& c : cases) {
    const Answer answer = call(c.command, c.args);
    EXPECT_TRUE(answer.handled);
    ASSERT_EQ(answer.ok, false) << c.command << " " << c.args.dump();
    for (const auto& phrase : c.phrases) {
      EXPECT_NE(answer.body.find(phrase), std::string::npos) << answer.body;
    }
  }
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(file_exists());
  // A failed command writes no file and queues no menu refresh.
  EXPECT_EQ(shell.backend->pending_main_thread_work(), 0u);
}

TEST_F(Commands, AddExcludedKeepsAnIdenticalEntryOnce) {
  use_settings(Settings{true, 1200, true, {{"com.x", "X"}}});
  Answer same = call("add_excluded", {{"app", {{"bundle_id", "com.x"}, {"name", "X"}}}});
  EXPECT_EQ(same.body, settings_to_json(Settings{true, 1200, true, {{"com.x", "X"}}}));
  EXPECT_EQ(file(), settings_to_file_text(live()));  // rewritten all the same

  // The app may also arrive as a two-element array. The same id with a different name counts as a
  // new entry, so duplicates are judged on both fields.
  Answer renamed = call("add_excluded", {{"app", nlohmann::json::array({"com.x", "Other"})}});
  EXPECT_EQ(live().excluded, (std::vector<ExcludedApp>{{"com.x", "X"}, {"com.x", "Other"}}));
  EXPECT_EQ(renamed.body, settings_to_json(live()));
}

TEST_F(Commands, AddExcludedAppReadsTheBundle) {
  use_settings(Settings{true, 1200, true, {{"com.listed", "Listed Name"}}});
  const std::string fresh = make_bundle(applications, "Fresh", "com.fresh", "Fresh App");
  const std::string listed = make_bundle(applications, "Listed", "com.listed", "Bundle Name");

  EXPECT_EQ(call("add_excluded_app", {{"path", fresh}}).ok, true);
  EXPECT_EQ(call("add_excluded_app", {{"path", listed}}).ok, true);
  // A bundle whose id is already listed keeps its listed name and is not added again; the new one
  // is appended at the end.
  EXPECT_EQ(live().excluded,
            (std::vector<ExcludedApp>{{"com.listed", "Listed Name"}, {"com.fresh", "Fresh App"}}));
  EXPECT_EQ(load_settings(home.settings_path()), live());
}

TEST_F(Commands, AddExcludedAppOnAnUnreadableBundleLeavesTheFileAlone) {
  use_settings(Settings{});
  fs::create_directories(applications + "/Empty.app");
  // A folder with no bundle info and a path that does not exist give the same fixed message.
  for (const std::string& path : {applications + "/Empty.app", applications + "/Missing.app"}) {
    const Answer answer = call("add_excluded_app", {{"path", path}});
    EXPECT_EQ(answer.ok, false);
    EXPECT_EQ(answer.body, "Could not read that app's bundle info");
  }
  EXPECT_FALSE(file_exists());
  EXPECT_EQ(live(), Settings{});
}

TEST_F(Commands, RemoveExcludedAppRemovesEveryMatchCaseSensitively) {
  // Every "a" is removed; "A" stays, because matching is case-sensitive.
  use_settings(Settings{true, 1200, true, {{"a", "A1"}, {"b", "B"}, {"a", "A2"}, {"A", "Big"}}});
  const Answer removed = call("remove_excluded_app", {{"bundleId", "a"}});
  const Settings expected{true, 1200, true, {{"b", "B"}, {"A", "Big"}}};
  EXPECT_EQ(removed.body, settings_to_json(expected));
  EXPECT_EQ(live(), expected);

  // Deleting the file shows that a call matching nothing still writes the settings out.
  std::filesystem::remove(home.settings_path());
  const Answer none = call("remove_excluded_app", {{"bundleId", "zzz"}});
  EXPECT_EQ(none.body, settings_to_json(expected));
  EXPECT_EQ(file(), settings_to_file_text(expected));  // rewritten though nothing matched
}

TEST_F(Commands, GetSuggestionsInCandidateOrderWithoutListedIdentifiers) {
  make_bundle(applications, "Vivaldi", "com.vivaldi", "Vivaldi Display");
  make_bundle(applications, "Google Chrome", "com.google.Chrome", "Chrome");
  make_bundle(applications, "Arc", "company.thebrowser.Browser", "Arc");
  make_bundle(applications, "Opera", "com.opera");         // no name: the file stem
  fs::create_directories(applications + "/Chromium.app");  // no Info.plist: skipped
  use_settings(
      Settings{true, 1200, true, {{"company.thebrowser.Browser", "Listed under another name"}}});

  // The order follows the candidate list, not the order the bundles were made. Arc is left out
  // because its id is listed, Chromium because it has no bundle info, and Opera is named by its
  // file stem.
  EXPECT_EQ(call("get_suggestions").body, R"([{"bundle_id":"com.google.Chrome","name":"Chrome"},)"
                                          R"({"bundle_id":"com.vivaldi","name":"Vivaldi Display"},)"
                                          R"({"bundle_id":"com.opera","name":"Opera"}])");

  ASSERT_EQ(
      call("add_excluded", {{"app", {{"bundle_id", "com.google.Chrome"}, {"name", "Chrome"}}}}).ok,
      true);
  ASSERT_EQ(call("add_excluded", {{"app", {{"bundle_id", "com.vivaldi"}, {"name", "V"}}}}).ok,
            true);
  ASSERT_EQ(call("add_excluded", {{"app", {{"bundle_id", "com.opera"}, {"name", "O"}}}}).ok, true);
  // Once every found browser is excluded, nothing is suggested.
  EXPECT_EQ(call("get_suggestions").body, "[]");
}

TEST_F(Commands, NamesMustMatchWhole) {
  use_settings(Settings{});
  // Case, trailing space, an empty name and a partial name all go unhandled and leave no answer.
  for (const char* name : {"Get_settings", "get_settings ", "GET_SETTINGS", "", "settings"}) {
    const Answer answer = call(name);
    EXPECT_FALSE(answer.handled) << name;
    EXPECT_FALSE(answer.ok.has_value());
  }
}

TEST_F(Commands, StatefulCommandsWithoutContextAnswerTheMissingStateError) {
  // No context was registered, so a command that needs one answers an error naming `ctx` and the
  // command.
  const Answer answer = call("get_settings");
  EXPECT_TRUE(answer.handled);
  EXPECT_EQ(answer.ok, false);
  EXPECT_NE(answer.body.find("`ctx`"), std::string::npos);
  EXPECT_NE(answer.body.find("`get_settings`"), std::string::npos);
}

TEST_F(Commands, OpenAxSettingsStartsTheOpenToolAndAnswersNull) {
  const Answer answer = call("open_ax_settings");
  EXPECT_EQ(answer.ok, true);
  EXPECT_EQ(answer.body, "null");
  const auto operations = shell.backend->operations();
  ASSERT_EQ(operations.size(), 1u);
  // Only the spawn is recorded, and the program is started through tarrymark-open.
  EXPECT_EQ(operations[0].rfind("spawn ", 0), 0u);
  EXPECT_NE(operations[0].find("tarrymark-open x-apple.systempreferences:"), std::string::npos);
}

TEST_F(Commands, AxStatusFollowsTheTapOnceTheContextIsPublished) {
  // global_ctx is process-wide, so the test runs in a child process to keep it from leaking into
  // other tests.
  testing::in_fresh_process([&] {
    EXPECT_EQ(call("ax_status").body, "false");
    auto published = use_settings(Settings{});
    global_ctx.set(published);
    // The context alone is not enough: ax_status answers true only once tap_active is set.
    EXPECT_EQ(call("ax_status").body, "false");
    published->tap_active = true;
    EXPECT_EQ(call("ax_status").body, "true");
  });
}

}  // namespace
}  // namespace tarrymark
