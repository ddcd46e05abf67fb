/*
 * Tests the shell handle against a recording backend that logs emits and window operations instead
 * of acting on them. It checks event-name rules, emitting, window lookup by label, state managed
 * per type, and reading arguments from a command call. It also checks that a command call's
 * responder answers only once.
 */
#include "shell/shell_handle.h"

#include "shell/command_call.h"
#include "shell/event_name.h"
#include "support/recording_backend.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using testing::RecordingShell;

// The allowed set is ASCII letters and digits plus -, / : and _. An empty name passes. A space, a
// dot, a quote, angle brackets and a non-ASCII byte are all refused, each with the same fixed
// message.
TEST(EventName, AllowsOnlyItsCharacters) {
  for (const char* ok : {"charge-start", "a/b:c_d", "ax-changed", "Z9", ""}) {
    EXPECT_TRUE(check_event_name(ok).ok()) << ok;
  }
  for (const char* bad : {"charge start", "é", "a.b", "a\"b", "<x>"}) {
    const auto checked = check_event_name(bad);
    ASSERT_FALSE(checked.ok()) << bad;
    EXPECT_EQ(checked.error().message,
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
}

TEST(ShellHandle, EmitChecksTheNameBeforeSending) {
  RecordingShell shell;
  // With no payload given, emit_to sends the JSON text null, as the recorded payload below shows.
  EXPECT_TRUE(shell.handle.emit_to("overlay", "charge-cancel").ok());
  EXPECT_FALSE(shell.handle.emit_to("overlay", "bad name", "1").ok());
  const auto emits = shell.backend->emits();
  // The name that was refused never reached the backend, so only one emit is recorded.
  ASSERT_EQ(emits.size(), 1u);
  EXPECT_EQ(emits[0].event, "charge-cancel");
  EXPECT_EQ(emits[0].payload, "null");
}

TEST(ShellHandle, FindsWindowsByLabel) {
  RecordingShell shell;
  ASSERT_TRUE(shell.handle.window("overlay").has_value());
  // An unknown label gives an empty optional rather than an error.
  EXPECT_FALSE(shell.handle.window("main2").has_value());
  const auto overlay = *shell.handle.window("overlay");
  // ignore_result discards each operation's result. The backend records the operations in call
  // order, and show and hide change the visibility it reports.
  ignore_result(overlay.center());
  ignore_result(overlay.show());
  EXPECT_TRUE(shell.backend->visible("overlay"));
  ignore_result(overlay.hide());
  EXPECT_FALSE(shell.backend->visible("overlay"));
  EXPECT_EQ(shell.backend->operations(),
            (std::vector<std::string>{"center overlay", "show overlay", "hide overlay"}));
}

TEST(ShellHandle, ManagedStateKeepsTheFirstValuePerType) {
  RecordingShell shell;
  EXPECT_EQ(shell.handle.state<int>(), nullptr);
  // manage returns false and keeps the stored value when a value of that type is already managed.
  EXPECT_TRUE(shell.handle.manage(std::make_shared<int>(1)));
  EXPECT_FALSE(shell.handle.manage(std::make_shared<int>(2)));
  const ShellHandle copy = shell.handle;
  // A copy of the handle reads the same managed state as the original.
  EXPECT_EQ(*copy.state<int>(), 1);
}

TEST(CommandCall, ArgumentErrorsNameKeyAndCommand) {
  RecordingShell shell;
  std::vector<std::string> answers;
  // Each call carries the command name, its payload, the calling window label, the handle, and a
  // responder whose callback records every answer as "ok ..." or "err ...".
  auto call_with = [&](CommandPayload payload) {
    return CommandCall{"add_excluded_app", std::move(payload), "main", shell.handle,
                       Responder([&](bool ok, std::string body) {
                         answers.push_back((ok ? "ok " : "err ") + body);
                       })};
  };
  const ArgumentReader<std::string> as_string = read_string_argument;

  auto missing = call_with(nlohmann::json::object()).arg("path", as_string);
  ASSERT_FALSE(missing.ok());
  // An argument error names both the missing key and the command, each in backticks.
  EXPECT_NE(missing.error().message.find("`path`"), std::string::npos);
  EXPECT_NE(missing.error().message.find("`add_excluded_app`"), std::string::npos);

  auto raw = call_with(std::vector<std::uint8_t>{1, 2}).arg("path", as_string);
  // A raw-byte payload has no keys to read, so arg refuses it by saying so.
  EXPECT_NE(raw.error().message.find("raw bytes"), std::string::npos);

  auto wrong = call_with(nlohmann::json{{"path", 5}}).arg("path", as_string);
  EXPECT_NE(wrong.error().message.find("expected a string"), std::string::npos);

  // Keys the command does not ask for are ignored.
  auto good = call_with(nlohmann::json{{"path", "/A.app"}, {"other", 1}}).arg("path", as_string);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), "/A.app");

  auto call = call_with(nlohmann::json::object());
  // No double was managed, so state fails and its message names the key "ctx".
  auto state = call.state<double>("ctx");
  ASSERT_FALSE(state.ok());
  EXPECT_NE(state.error().message.find("`ctx`"), std::string::npos);

  call.responder.resolve_json("null");
  // The responder has already answered, so this reject is dropped and only the first answer is
  // recorded.
  call.responder.reject("ignored: answered once");
  EXPECT_EQ(answers, (std::vector<std::string>{"ok null"}));
}

}  // namespace
}  // namespace tarrymark
