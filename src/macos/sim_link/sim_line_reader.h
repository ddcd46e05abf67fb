#pragma once

// Splits what arrives on a socket into lines of the wire format. Used by one thread at a time.

#include <optional>
#include <string>
#include <vector>

namespace tarrymark::sim {

class LineReader {
 public:
  // Appends the bytes and returns the complete lines, without their newlines; nothing when a
  // line grows past the wire format's cap, after which the connection is to be closed.
  std::optional<std::vector<std::string>> feed(const char* bytes, std::size_t count);

 private:
  std::string pending_;
};

}  // namespace tarrymark::sim
