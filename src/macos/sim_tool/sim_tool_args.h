#pragma once

// The command line of tarrymark-sim:
//   tarrymark-sim grant | revoke | status | ping
//   tarrymark-sim send key-down|key-up|flags-changed KEYCODE FLAGS [AUTOREPEAT]
//   tarrymark-sim hold KEYCODE FLAGS MILLISECONDS [LISTEN_MILLISECONDS]
// FLAGS is a number or modifier names joined by '+' (command, shift, control, option), or none.
// "hold" sends the key-down, waits, sends the key-up, then keeps listening; every line that the
// simulated system sends (answers, events posted to this process) is printed as it arrives.
// "ping" succeeds when a program serves the simulated system's event socket.

#include "common/result.h"
#include "macos/macos.h"

#include <chrono>
#include <string>
#include <vector>

namespace tarrymark::sim {

enum class ToolAction { grant, revoke, status, ping, send, hold };

struct ToolCommand {
  ToolAction action = ToolAction::status;
  CGEventType type = kCGEventKeyDown;
  CGKeyCode keycode = 0;
  CGEventFlags flags = 0;
  std::int64_t autorepeat = 0;
  std::chrono::milliseconds hold{0};
  std::chrono::milliseconds listen{0};
};

Result<ToolCommand> parse_tool_command(const std::vector<std::string>& args);

}  // namespace tarrymark::sim
