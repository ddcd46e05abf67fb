#pragma once

// Bounds on a property list read from an application bundle, which is outside input. They are
// measured before the bytes reach the property-list library, whose freeing is recursive and whose
// reading of some shapes (deep nesting, shared references, many character references, keys that
// share a hash or repeat) grows far faster than the file. The scan adds up, as it walks, what the
// library's read will cost (plist_cost.h) and stops at the first bound passed, so its own work is
// linear in the file's size. No state; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarrymark {

// Far above what real bundles hold: a large application's XML Info.plist with many document
// types is about 600 KB and 22 000 values; most are a few KB.
inline constexpr std::size_t max_plist_bytes = 1024 * 1024;
// Containers inside containers; the root dictionary is level 1.
inline constexpr std::size_t max_plist_depth = 64;
// Values of the whole tree, counting a value once for every place a reference puts it, and in
// XML what the reader allocates beside them: each part of a text value past the first (comments
// and CDATA sections cut it), each plist element inside another. A file of the real shape
// reaches the size bound at about this many. It bounds the tree's memory, whatever the values
// cost to make.
inline constexpr std::size_t max_plist_nodes = 35'000;

enum class PlistRefusal : std::uint8_t {
  none,
  malformed,  // too broken to measure, which the library would refuse as well
  file_bytes,
  depth,
  nodes,
  // More objects in the binary form than the tree could hold values: a writer stores each object
  // because something refers to it.
  objects,
  cost,  // more than the library may spend on one read, plist_cost.h
};

// What the scan counted, up to where it stopped.
struct PlistMeasure {
  PlistRefusal refusal = PlistRefusal::none;
  std::uint64_t references = 0;  // followed in the binary form
  std::uint64_t nodes = 0;
  std::uint64_t cost = 0;            // in plist_cost.h's units
  std::uint64_t unescape_moves = 0;  // bytes that character references moved, of the XML form
};

// The binary form, by its header; anything else is read as XML.
bool is_binary_plist(std::string_view bytes);

PlistMeasure measure_plist(std::string_view bytes);

inline bool within_plist_bounds(std::string_view bytes) {
  return measure_plist(bytes).refusal == PlistRefusal::none;
}

}  // namespace tarrymark
