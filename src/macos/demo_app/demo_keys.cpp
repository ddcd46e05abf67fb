/*
 * Translates the demo's X11 key events into simulated macOS keyboard events. Hardware codes go
 * through a fixed lookup table to virtual key codes, modifier keys map to a flag, and GDK's
 * modifier state becomes event flags. event_flags relies on modifier_mask to correct for GDK
 * reporting the state from before the key. is_command_q applies the same Command-alone test as the
 * guard's tap, so the demo can tell when a key-down would make it quit. describe renders one event
 * as a log line.
 */
#include "macos/demo_app/demo_keys.h"

#include "macos/sim_link/sim_wire.h"

#include <gdk/gdk.h>
#include <map>
#include <utility>

namespace tarrymark::demo {

namespace {

// X11 key codes are the evdev codes plus 8.
const std::map<unsigned, CGKeyCode>& key_table() {
  // Codes absent from this table have no virtual code, and on_key drops such keystrokes. The two
  // hardware codes that modifier_mask puts under one flag map here to two distinct virtual codes.
  static const std::map<unsigned, CGKeyCode> table{{38, 0},
                                                   {39, 1},
                                                   {40, 2},
                                                   {41, 3},
                                                   {43, 4},
                                                   {42, 5},
                                                   {52, 6},
                                                   {53, 7},
                                                   {54, 8},
                                                   {55, 9},
                                                   {56, 11},
                                                   {24, 12},
                                                   {25, 13},
                                                   {26, 14},
                                                   {27, 15},
                                                   {29, 16},
                                                   {28, 17},
                                                   {32, 31},
                                                   {30, 32},
                                                   {31, 34},
                                                   {33, 35},
                                                   {46, 37},
                                                   {44, 38},
                                                   {45, 40},
                                                   {57, 45},
                                                   {58, 46},
                                                   {36, 36},
                                                   {65, 49},
                                                   // Modifiers: Super as Command, Alt as Option.
                                                   {133, 55},
                                                   {134, 54},
                                                   {50, 56},
                                                   {62, 60},
                                                   {37, 59},
                                                   {105, 62},
                                                   {64, 58},
                                                   {108, 61}};
  return table;
}

}  // namespace

std::optional<CGEventFlags> modifier_mask(unsigned hardware_keycode) {
  // Each modifier flag has two hardware codes; for example, 133 and 134 both give Command. Any
  // other code, ordinary letters included, gives no mask, which is also how is_modifier_key
  // decides.
  switch (hardware_keycode) {
    case 133:
    case 134:
      return kCGEventFlagMaskCommand;
    case 50:
    case 62:
      return kCGEventFlagMaskShift;
    case 37:
    case 105:
      return kCGEventFlagMaskControl;
    case 64:
    case 108:
      return kCGEventFlagMaskAlternate;
    default:
      return std::nullopt;
  }
}

std::optional<CGKeyCode> virtual_key_code(unsigned hardware_keycode) {
  // A lookup in the static table, which is built once on first use; nullopt for any code that is
  // not listed.
  const auto found = key_table().find(hardware_keycode);
  if (found == key_table().end()) return std::nullopt;
  return found->second;
}

bool is_modifier_key(unsigned hardware_keycode) {
  return modifier_mask(hardware_keycode).has_value();
}

CGEventFlags event_flags(unsigned gdk_state, unsigned hardware_keycode, bool pressed) {
  // Worked example: pressing code 133 with nothing else held finds no bit in gdk_state, so flags
  // start at 0 and modifier_mask adds Command. On its release GDK still reports the Super bit, so
  // Command is set, and then the release clears it back to 0.
  CGEventFlags flags = 0;
  if ((gdk_state & GDK_SHIFT_MASK) != 0) flags |= kCGEventFlagMaskShift;
  if ((gdk_state & GDK_CONTROL_MASK) != 0) flags |= kCGEventFlagMaskControl;
  if ((gdk_state & GDK_MOD1_MASK) != 0) flags |= kCGEventFlagMaskAlternate;
  if ((gdk_state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0) flags |= kCGEventFlagMaskCommand;
  // GDK reports the state before the event, so a modifier's own change is applied here.
  if (const auto mask = modifier_mask(hardware_keycode)) {
    flags = pressed ? (flags | *mask) : (flags & ~*mask);
  }
  return flags;
}

bool is_command_q(const sim::KeyboardEvent& event) {
  // A key-down of key 12 with Shift, Control or Option alongside Command does not count. Flag bits
  // outside these four are ignored, and an auto-repeated key-down still counts.
  constexpr CGEventFlags relevant = kCGEventFlagMaskShift | kCGEventFlagMaskControl |
                                    kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand;
  return event.type == kCGEventKeyDown && event.keycode == q_key &&
         (event.flags & relevant) == kCGEventFlagMaskCommand;
}

std::string describe(const sim::KeyboardEvent& event) {
  // For example, an auto-repeated Command-Q gives the type name, key 12, the flags as a decimal
  // number, then " repeat (Command-Q)".
  std::string text = std::string(sim::event_type_name(event.type)) + " key " +
                     std::to_string(event.keycode) + " flags " + std::to_string(event.flags);
  if (event.autorepeat != 0) text += " repeat";
  if (is_command_q(event)) text += " (Command-Q)";
  return text;
}

}  // namespace tarrymark::demo
