#pragma once

// The wire format of the simulated event system's socket: one compact JSON object per line, at
// most `max_line_bytes` bytes with its newline, every key required and no other allowed.
//
//   client -> layer  {"event":"key-down","keycode":12,"flags":1048576,"autorepeat":0}
//   layer -> client  {"answer":"passed"}            one per event, in order of sending
//                    ("passed" or "swallowed")
//   layer -> client  {"posted":"key-down","keycode":12,"flags":1048576,"autorepeat":0,
//                     "user_data":7}                 an event posted to the client's process
//
// "event" and "posted" are "key-down", "key-up" or "flags-changed"; "autorepeat" is 0 or 1. The
// layer takes the target process from the connection's peer credentials, never from the message.
// A line that breaks any of these rules ends the connection.

#include "macos/sim_control.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarrymark::sim {

inline constexpr std::size_t max_line_bytes = 256;

std::string encode_event(const KeyboardEvent& event);
std::optional<KeyboardEvent> decode_event(std::string_view line);

std::string encode_answer(Delivery delivery);
std::optional<Delivery> decode_answer(std::string_view line);

std::string encode_posted(const KeyboardEvent& event);
std::optional<KeyboardEvent> decode_posted(std::string_view line);

const char* event_type_name(CGEventType type);

}  // namespace tarrymark::sim
