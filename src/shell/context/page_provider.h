#pragma once

// The page files as the shell serves them. Read-only after construction: any thread may fetch at
// any time, and every fetch works on its own buffers.

#include "shell/context/page_table.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarrymark {

class ShellHandle;

class PageProvider {
 public:
  explicit PageProvider(PageTable table);

  // The decoded file of exactly this key; nothing for an unknown key or a stream that fails.
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const;
  // Every (path, stored stream) pair, in table order.
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const;
  // The script hashes, then the page's own (none in this program).
  std::vector<CspHash> script_hashes(std::string_view page_key) const;
  // Called once when the application is built; the table needs nothing then.
  void start(const ShellHandle& app) const;

 private:
  PageTable table_;
};

}  // namespace tarrymark
