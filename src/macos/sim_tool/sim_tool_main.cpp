/*
 * Command-line driver for the simulated system. grant and revoke write the permission file, status
 * reads it, and ping only connects to the event socket. send and hold exchange lines with the
 * socket through EventClient. A line counts as an answer when decode_answer accepts it, and every
 * received line is printed. The exit status is 0 on success, or 1 with a message on stderr.
 */
#include "macos/sim_link/sim_client.h"
#include "macos/sim_link/sim_permission_file.h"
#include "macos/sim_link/sim_wire.h"
#include "macos/sim_tool/sim_tool_args.h"

#include <chrono>
#include <cstdio>
#include <poll.h>

namespace {

using namespace tarrymark;
using namespace tarrymark::sim;
using Clock = std::chrono::steady_clock;

int fail(const std::string& message) {
  std::fprintf(stderr, "tarrymark-sim: %s\n", message.c_str());
  return 1;
}

// A connection refused at the cap is taken and closed at once, so the tool sees the same end as
// when the program quits: it cannot tell which happened.
constexpr const char* connection_ended = "the simulated system refused or closed the connection";

// Prints what arrives until the deadline; false once the connection is gone.
bool print_until(EventClient& client, Clock::time_point deadline, int& answers) {
  for (;;) {
    // Rounds up, so 0.3 ms left becomes a 1 ms poll instead of ending the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    pollfd watched{client.fd(), POLLIN, 0};
    // On a timeout or a poll error it loops back to re-check the deadline.
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    auto lines = client.read_lines();
    if (!lines) return false;
    for (const auto& line : lines.value()) {
      // Lines that are not answers, such as posted events, are printed but not counted.
      if (decode_answer(line)) ++answers;
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
}

// Sends one event and prints what arrives until its answer has come.
Result<void> send_and_wait(EventClient& client, const KeyboardEvent& event, int& answers) {
  // Waits only for the count to rise by one from its value on entry.
  const int wanted = answers + 1;
  if (!client.send_line(encode_event(event))) return Error{connection_ended};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (answers < wanted && Clock::now() < deadline) {
    // print_until returns only at its deadline, so polling in slices of at most 50 ms lets this
    // stop soon after the answer arrives.
    if (!print_until(client, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)),
                     answers)) {
      return Error{connection_ended};
    }
  }
  if (answers < wanted) return Error{"no answer within 10 s"};
  return {};
}

int run_keys(const ToolCommand& command) {
  auto client = EventClient::connect();
  if (!client) return fail(client.error().message);
  int answers = 0;
  KeyboardEvent event{command.type, command.keycode, command.flags, command.autorepeat};
  // hold always opens with key-down, whatever type the command carries.
  if (command.action == ToolAction::hold) event.type = kCGEventKeyDown;
  if (auto sent = send_and_wait(client.value(), event, answers); !sent) {
    return fail(sent.error().message);
  }
  // send ends after its one answer. hold waits for the hold time, sends key-up with the same key,
  // flags and autorepeat, then listens.
  if (command.action == ToolAction::send) return 0;
  if (!print_until(client.value(), Clock::now() + command.hold, answers)) {
    return fail(connection_ended);
  }
  event.type = kCGEventKeyUp;
  if (auto sent = send_and_wait(client.value(), event, answers); !sent) {
    return fail(sent.error().message);
  }
  if (!print_until(client.value(), Clock::now() + command.listen, answers)) {
    return fail(connection_ended);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0], the program name, is skipped.
  const auto command = parse_tool_command(std::vector<std::string>(argv + 1, argv + argc));
  if (!command) return fail(command.error().message);
  switch (command.value().action) {
    case ToolAction::grant:
    case ToolAction::revoke: {
      // grant writes true and revoke writes false.
      const auto written = write_permission_file(command.value().action == ToolAction::grant);
      return written ? 0 : fail(written.error().message);
    }
    case ToolAction::status: {
      const auto stored = read_permission_file();
      if (!stored) return fail(stored.error().message);
      std::printf("%s\n", stored.value() ? "granted" : "denied");
      return 0;
    }
    case ToolAction::ping: {
      // ping only proves that a connection can be made; the connection is dropped when the scope
      // ends.
      const auto client = EventClient::connect();
      return client ? 0 : fail(client.error().message);
    }
    case ToolAction::send:
    case ToolAction::hold:
      return run_keys(command.value());
  }
  // Reached only for a value outside the enumerators.
  return 1;
}
