/*
 * Builds the keyboard events the guard tests use and feeds one event straight to on_tap_event with
 * no proxy or user info, turning its answer into an Outcome. The event is created from plain
 * values and then released after the answer has been compared with them.
 */
#include "guard/tap_events.h"

#include "guard/tap_callback.h"

namespace tarrymark::testing {

Outcome send_to_callback(const sim::KeyboardEvent& values) {
  CGEventRef event = sim::create_event(values);
  // The sim's type is passed alongside the event, as a real tap would supply it.
  CGEventRef answer = on_tap_event(nullptr, values.type, event, nullptr);
  Outcome outcome = Outcome::changed;
  if (answer == nullptr) {
    outcome = Outcome::swallowed;
  } else if (answer == event && sim::read_event(event) == values) {
    outcome = Outcome::passed;
  }
  CFRelease(event);
  return outcome;
}

sim::KeyboardEvent cmd_q_down(pid_t pid, CGEventFlags flags) {
  return sim::KeyboardEvent{kCGEventKeyDown, 12, flags, 0, pid, 0};
}

sim::KeyboardEvent cmd_q_repeat(pid_t pid) {
  // A Command key-down with the autorepeat field set to 1.
  return sim::KeyboardEvent{kCGEventKeyDown, 12, kCGEventFlagMaskCommand, 1, pid, 0};
}

sim::KeyboardEvent q_up(pid_t pid, CGEventFlags flags) {
  return sim::KeyboardEvent{kCGEventKeyUp, 12, flags, 0, pid, 0};
}

sim::KeyboardEvent flags_changed(CGEventFlags flags) {
  return sim::KeyboardEvent{kCGEventFlagsChanged, 55, flags, 0, 0, 0};
}

}  // namespace tarrymark::testing
