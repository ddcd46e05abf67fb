#pragma once

// Keyboard events handed to the event-tap callback the way the system hands them over.

#include "macos/sim_control.h"

namespace tarrymark::testing {

enum class Outcome { passed, swallowed, changed };
// Calls on_tap_event with a new event of these values; `changed` when it passed on anything but
// the untouched event.
Outcome send_to_callback(const sim::KeyboardEvent& event);

sim::KeyboardEvent cmd_q_down(pid_t pid, CGEventFlags flags = kCGEventFlagMaskCommand);
sim::KeyboardEvent cmd_q_repeat(pid_t pid);
sim::KeyboardEvent q_up(pid_t pid, CGEventFlags flags = kCGEventFlagMaskCommand);
sim::KeyboardEvent flags_changed(CGEventFlags flags);

}  // namespace tarrymark::testing
