#pragma once

// Bounds on a property list read from an application bundle, which is outside input. They are
// measured before the bytes reach the property-list library, whose freeing is recursive and whose
// reading of some shapes (deep nesting, shared references, many entities) grows far faster than
// the file. Real Info.plist files are a few KB and a few levels deep. No state; any thread.

#include <cstddef>
#include <string_view>

namespace tarrymark {

inline constexpr std::size_t max_plist_bytes = 256 * 1024;
// Containers inside containers; the root dictionary is level 1.
inline constexpr std::size_t max_plist_depth = 64;
// Values of the whole tree, counting a value once for every place a reference puts it.
inline constexpr std::size_t max_plist_nodes = 50'000;

// The binary form, by its header; anything else is read as XML.
bool is_binary_plist(std::string_view bytes);

// False when the bytes exceed a bound, or their structure is too malformed to measure (which
// the library would refuse as well).
bool within_plist_bounds(std::string_view bytes);

}  // namespace tarrymark
