/*
 * Builds and reads the simulated event objects. create_event copies a KeyboardEvent into a
 * SimEvent, keeping keycode, autorepeat, target process and user data in numbered fields, and
 * event_values reads those same four fields back, so the two round-trip. The CG functions below
 * work on those fields directly and treat a null event as empty.
 */
#include "macos/sim_window_server.h"

namespace tarrymark::sim {

CGEventRef create_event(const KeyboardEvent& values) {
  auto* event = new SimEvent();
  event->type = values.type;
  event->flags = values.flags;
  event->fields[kCGKeyboardEventKeycode] = values.keycode;
  event->fields[kCGKeyboardEventAutorepeat] = values.autorepeat;
  event->fields[kCGEventTargetUnixProcessID] = values.target_pid;
  event->fields[kCGEventSourceUserData] = values.user_data;
  return event;
}

KeyboardEvent read_event(CGEventRef event) {
  return detail::event_values(*event);
}

namespace detail {

KeyboardEvent event_values(const SimEvent& event) {
  KeyboardEvent values;
  values.type = event.type;
  // Fields hold 64-bit values, so a keycode or pid set through CGEventSetIntegerValueField that
  // does not fit is narrowed by these casts.
  values.keycode = static_cast<CGKeyCode>(event.fields[kCGKeyboardEventKeycode]);
  values.flags = event.flags;
  values.autorepeat = event.fields[kCGKeyboardEventAutorepeat];
  values.target_pid = static_cast<pid_t>(event.fields[kCGEventTargetUnixProcessID]);
  values.user_data = event.fields[kCGEventSourceUserData];
  return values;
}

}  // namespace detail

}  // namespace tarrymark::sim

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode key, bool key_down) {
  (void)source;
  auto* event = new SimEvent();
  event->type = key_down ? kCGEventKeyDown : kCGEventKeyUp;
  event->fields[kCGKeyboardEventKeycode] = key;
  return event;
}

CGEventFlags CGEventGetFlags(CGEventRef event) {
  return event == nullptr ? 0 : event->flags;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags) {
  if (event != nullptr) event->flags = flags;
}

std::int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field) {
  // A field number of sim_field_count (128) or more has no slot, so reading gives 0 and setting
  // does nothing.
  if (event == nullptr || field >= sim_field_count) return 0;
  return event->fields[field];
}

void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, std::int64_t value) {
  if (event != nullptr && field < sim_field_count) event->fields[field] = value;
}
