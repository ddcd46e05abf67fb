#include "macos/sim_link/sim_line_reader.h"

#include "macos/sim_link/sim_wire.h"

namespace tarrymark::sim {

std::optional<std::vector<std::string>> LineReader::feed(const char* bytes, std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      lines.push_back(std::move(pending_));
      pending_.clear();
      continue;
    }
    // The cap counts the newline, so a line may hold one byte less.
    if (pending_.size() + 1 >= max_line_bytes) return std::nullopt;
    pending_.push_back(bytes[i]);
  }
  return lines;
}

}  // namespace tarrymark::sim
