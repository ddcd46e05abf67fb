/*
 * Checks the overlay helpers against a recording shell, which keeps each emitted event and each
 * window operation in order. The charge-start payload is written as compact JSON, the events go to
 * the window labelled overlay, a refused event name sends nothing, and visibility changes show up
 * as center, show and hide operations.
 */
#include "guard/overlay_events.h"

#include "shell/event_name.h"
#include "support/recording_backend.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using testing::RecordingShell;
using Ops = std::vector<std::string>;

TEST(ChargeStartPayload, CompactJsonWithEscapes) {
  // Quotes, backslashes, tabs and newlines are escaped, while non-ASCII bytes are passed through
  // unescaped. The delay is printed with every digit, up to the largest 64-bit value,
  // 18446744073709551615.
  const std::pair<ChargeStartPayload, std::string> cases[] = {
      {{"Foo", 1200}, R"({"name":"Foo","delay_ms":1200})"},
      {{"this app", 0}, R"({"name":"this app","delay_ms":0})"},
      {{"Say \"Hi\"", 300}, R"({"name":"Say \"Hi\"","delay_ms":300})"},
      {{"C:\\Apps", 300}, R"({"name":"C:\\Apps","delay_ms":300})"},
      {{"tab\tline\n", 5}, R"({"name":"tab\tline\n","delay_ms":5})"},
      {{"Caf\xC3\xA9", 18446744073709551615ull},
       "{\"name\":\"Caf\xC3\xA9\",\"delay_ms\":18446744073709551615}"},
  };
  for (const auto& [payload, json] : cases) EXPECT_EQ(charge_start_payload_json(payload), json);
}

TEST(OverlayEvents, EventsGoToTheOverlayLabel) {
  RecordingShell shell;
  ASSERT_TRUE(emit_charge_start(shell.handle, {"Foo", 700}).ok());
  // Cancel and fire carry no payload of their own, so the backend records the text null for them.
  ASSERT_TRUE(emit_to_overlay(shell.handle, charge_cancel_event).ok());
  ASSERT_TRUE(emit_to_overlay(shell.handle, charge_fire_event).ok());
  const auto emits = shell.backend->emits();
  ASSERT_EQ(emits.size(), 3u);
  EXPECT_EQ(emits[0].label, "overlay");
  EXPECT_EQ(emits[0].event, "charge-start");
  EXPECT_EQ(emits[0].payload, R"({"name":"Foo","delay_ms":700})");
  EXPECT_EQ(emits[1].event, "charge-cancel");
  EXPECT_EQ(emits[1].payload, "null");
  EXPECT_EQ(emits[2].event, "charge-fire");
  EXPECT_EQ(emits[2].payload, "null");
}

TEST(OverlayEvents, RefusedNameSendsNothing) {
  RecordingShell shell;
  // The space makes the name invalid, so the error carries invalid_event_name_text and the backend
  // records no emit at all.
  const auto result = emit_to_overlay(shell.handle, "charge fire");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, invalid_event_name_text);
  EXPECT_TRUE(shell.backend->emits().empty());
}

TEST(OverlayVisibility, ShowCentresFirstAndNeverFocuses) {
  RecordingShell shell;
  set_overlay_visible(shell.handle, true);
  // Centering is recorded before showing, and no focus operation appears in the list.
  EXPECT_EQ(shell.backend->operations(), (Ops{"center overlay", "show overlay"}));
  EXPECT_TRUE(shell.backend->visible("overlay"));
  set_overlay_visible(shell.handle, false);
  EXPECT_EQ(shell.backend->operations(), (Ops{"center overlay", "show overlay", "hide overlay"}));
  EXPECT_FALSE(shell.backend->visible("overlay"));
}

TEST(OverlayVisibility, MissingWindowIsLeftAlone) {
  RecordingShell shell;
  // Once the overlay window is removed, neither call records an operation.
  shell.backend->remove_window("overlay");
  set_overlay_visible(shell.handle, true);
  set_overlay_visible(shell.handle, false);
  EXPECT_TRUE(shell.backend->operations().empty());
}

}  // namespace
}  // namespace tarrymark
