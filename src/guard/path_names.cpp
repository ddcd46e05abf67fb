/*
 * Splits paths into components and repairs byte strings into valid UTF-8. lossy_utf8 walks the
 * input with sequence_length, copying each well-formed sequence whole and writing one U+FFFD per
 * broken run. split_path returns views into the caller's text, which must outlive its PathParts.
 * file_stem and last_plain_name build on extension_of and split_path.
 */
#include "guard/path_names.h"

namespace tarrymark {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed sequence at `at`, or 0 with `valid_prefix` set to how many bytes
// belong to the broken one (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& valid_prefix) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  valid_prefix = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes 0x80 to 0xBF, C0, C1 and F5 to FF never lead a sequence, so the broken
    // run is this one byte.
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end keeps its valid prefix as one broken run: E2 82 at the very
    // end gives length 3, valid_prefix 2, then 0, so both bytes become one U+FFFD.
    if (at + i >= bytes.size()) return 0;
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    const bool fits = i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    if (!fits) return 0;
    valid_prefix = i + 1;
  }
  return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t broken = 0;
    const std::size_t length = sequence_length(bytes, at, broken);
    if (length > 0) {
      text.append(bytes.substr(at, length));
      at += length;
    } else {
      text.append(replacement_character);
      // broken is at least 1, so the loop always advances and ends.
      at += broken;
    }
  }
  return text;
}

PathParts split_path(std::string_view path) {
  PathParts parts;
  parts.absolute = !path.empty() && path.front() == '/';
  std::size_t at = 0;
  // Using <= lets a trailing empty component be examined and skipped. Once no slash remains, end
  // is the size and at becomes size + 1, so "a//b/" yields just a and b.
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(at, end - at);
    if (!name.empty() && name != ".") parts.names.push_back(name);
    at = end + 1;
  }
  return parts;
}

std::string join_parts(const PathParts& parts, std::size_t count) {
  std::string path = parts.absolute ? "/" : "";
  for (std::size_t i = 0; i < count && i < parts.names.size(); ++i) {
    if (i > 0) path += '/';
    path.append(parts.names[i]);
  }
  return path;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

std::optional<std::string_view> extension_of(std::string_view name) {
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // dot == 0 leaves hidden names such as .profile without an extension, while "a." yields an empty
  // but present extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view name) {
  if (!extension_of(name)) return name;
  // An extension exists here, so this rfind finds the same dot.
  return name.substr(0, name.rfind('.'));
}

std::optional<std::string_view> last_plain_name(std::string_view path) {
  const PathParts parts = split_path(path);
  if (parts.names.empty() || !is_plain_name(parts.names.back())) return std::nullopt;
  return parts.names.back();
}

}  // namespace tarrymark
