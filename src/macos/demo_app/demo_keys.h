#pragma once

// The demo application's keyboard as the simulated system sees it: X11 hardware key codes of the
// ANSI positions turned into macOS virtual key codes (so Q's position is 12 whatever the layout),
// and GDK modifier states into event flags, with Super as Command.

#include "macos/sim_control.h"

#include <optional>
#include <string>

namespace tarrymark::demo {

inline constexpr CGKeyCode q_key = 12;

std::optional<CGKeyCode> virtual_key_code(unsigned hardware_keycode);
// The flags after this key event: for a modifier key, its own mask added or removed.
CGEventFlags event_flags(unsigned gdk_state, unsigned hardware_keycode, bool pressed);
bool is_modifier_key(unsigned hardware_keycode);
// The flag that a modifier key sets while it is down; none for other keys.
std::optional<CGEventFlags> modifier_mask(unsigned hardware_keycode);
// A key-down of Q with Command alone among Shift, Control, Option and Command.
bool is_command_q(const sim::KeyboardEvent& event);
std::string describe(const sim::KeyboardEvent& event);

}  // namespace tarrymark::demo
