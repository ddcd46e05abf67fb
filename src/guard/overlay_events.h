#pragma once

// The hold indicator's events and visibility. Called from the tap thread and the timer threads,
// never with a lock of the Ctx held; the shell queues the window requests to the main thread.

#include "common/result.h"
#include "shell/shell_handle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarrymark {

inline constexpr std::string_view overlay_label = "overlay";
inline constexpr std::string_view charge_start_event = "charge-start";
inline constexpr std::string_view charge_cancel_event = "charge-cancel";
inline constexpr std::string_view charge_fire_event = "charge-fire";

struct ChargeStartPayload {
  std::string name;  // display name of the application whose quit is held
  std::uint64_t delay_ms = 0;
};

// {"name":...,"delay_ms":...} without white space.
std::string charge_start_payload_json(const ChargeStartPayload& payload);

Result<void> emit_charge_start(const ShellHandle& app, ChargeStartPayload payload);
// An event with a null payload; a name the shell refuses sends nothing.
Result<void> emit_to_overlay(const ShellHandle& app, std::string_view event);
// Centres and shows, or hides, the window "overlay"; does nothing when it does not exist.
void set_overlay_visible(const ShellHandle& app, bool visible);

}  // namespace tarrymark
