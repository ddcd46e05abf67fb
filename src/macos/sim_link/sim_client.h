#pragma once

// The client end of the simulated event system, for the programs that stand in for other
// applications. Used by one thread at a time.

#include "common/result.h"
#include "macos/sim_link/sim_line_reader.h"

#include <string>

namespace tarrymark::sim {

class EventClient {
 public:
  static Result<EventClient> connect();
  EventClient(EventClient&& other) noexcept;
  EventClient& operator=(EventClient&&) = delete;
  ~EventClient();

  int fd() const { return fd_; }
  Result<void> send_line(const std::string& line);
  // Blocks until some bytes arrive; the complete lines among them, or an error once the layer has
  // closed the connection or sent a line past the cap.
  Result<std::vector<std::string>> read_lines();

 private:
  explicit EventClient(int fd) : fd_(fd) {}
  int fd_ = -1;
  LineReader reader_;
};

}  // namespace tarrymark::sim
