#pragma once

// Bounds on a property list read from an application bundle, which is outside input. They are
// measured before the bytes reach the property-list library, whose freeing is recursive and whose
// reading of some shapes (deep nesting, shared references, many entities, keys that share a hash)
// grows far faster than the file. The scan adds up what the library's read will cost as it walks
// and stops at the first bound passed, so its own work is linear in the file's size. No state;
// any thread.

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
// reaches the size bound at about this many. Fresh memory dominates the read's cost, so this
// bound and the next keep the costliest file that is read to some tens of milliseconds, the
// first time as well.
inline constexpr std::size_t max_plist_nodes = 35'000;
// Bytes that the library allocates for strings, keys and data, likewise counted at every place,
// since it copies a shared value into each of them. More than a file of the size bound holds
// when nothing in it is shared.
inline constexpr std::size_t max_plist_value_bytes = 2 * 1024 * 1024;

// Bytes that replacing character references in XML text moves, as the library does it: each
// reference moves the rest of its part of the text. A real file has a few references in short
// values, or some thousands in a document of some tens of KB embedded as one string (65 KB with
// 6 000 references move 190 MB). The moves run at memory speed, about 10 ms for this budget on a
// first read.
inline constexpr std::uint64_t max_plist_unescape_moves = std::uint64_t{256} * 1024 * 1024;

// What adding the keys of XML dictionaries costs the library: the bytes of keys compared, and for
// each entry visited on the way as many bytes as visiting it costs in time. A real file's
// dictionaries cost some millions; 17 000 keys in one, spread over the hash's buckets as real keys
// are, about 56 M. Keys that share a bucket cost the square of their number: this budget admits
// about 500 short ones, read in some ms; with the file at the other bounds as well, a first read
// stays within 50 ms.
inline constexpr std::uint64_t plist_entry_visit_work = 512;
inline constexpr std::uint64_t max_plist_dictionary_work = std::uint64_t{128} * 1024 * 1024;

enum class PlistRefusal : std::uint8_t {
  none,
  malformed,  // too broken to measure, which the library would refuse as well
  file_bytes,
  depth,
  nodes,
  value_bytes,
  unescaping,
  // More objects in the binary form than the tree could hold values: a writer stores each object
  // because something refers to it.
  objects,
  // A key that its XML dictionary already holds: no writer repeats one, and the library walks
  // the dictionary's list twice to replace the value.
  repeated_key,
  dictionary_work,
};

// What the scan counted, up to where it stopped.
struct PlistMeasure {
  PlistRefusal refusal = PlistRefusal::none;
  std::uint64_t references = 0;  // followed in the binary form
  std::uint64_t nodes = 0;
  std::uint64_t value_bytes = 0;      // of the binary form; in XML the values are the file's text
  std::uint64_t unescape_moves = 0;   // of the XML form
  std::uint64_t dictionary_work = 0;  // of the XML form
};

// The binary form, by its header; anything else is read as XML.
bool is_binary_plist(std::string_view bytes);

PlistMeasure measure_plist(std::string_view bytes);

inline bool within_plist_bounds(std::string_view bytes) {
  return measure_plist(bytes).refusal == PlistRefusal::none;
}

}  // namespace tarrymark
