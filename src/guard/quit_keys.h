#pragma once

// The Command-Q that the guard sends on when a hold completes. Any thread.

#include "macos/macos.h"

#include <cstdint>

namespace tarrymark {

// The Q key position, whatever the keyboard layout.
inline constexpr CGKeyCode q_key_code = 12;

// Posts a Command-Q key-down and key-up, carrying own_event_marker, to that process alone.
void post_command_q(std::int32_t pid);

}  // namespace tarrymark
