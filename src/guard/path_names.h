#pragma once

// How the engine reads paths and names of applications: components, extensions and stems, and
// text with every invalid UTF-8 sequence replaced by U+FFFD. No state; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

// Each maximal invalid subsequence becomes one U+FFFD, as Unicode recommends.
std::string lossy_utf8(std::string_view bytes);

// A path's components; empty ones (from repeated or trailing slashes) and "." are left out.
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> names;  // views into the split text
};

PathParts split_path(std::string_view path);
// The path made of the root (when absolute) and the first `count` names.
std::string join_parts(const PathParts& parts, std::size_t count);

// A component that names a file or folder: not ".." (the split leaves out "." and the root).
bool is_plain_name(std::string_view name);
// The text after the last dot; none without a dot, with only a leading dot, or for "..".
std::optional<std::string_view> extension_of(std::string_view name);
// The text before the last dot when the name has an extension, else the whole name.
std::string_view file_stem(std::string_view name);
// The path's last component when it is a plain name.
std::optional<std::string_view> last_plain_name(std::string_view path);

}  // namespace tarrymark
