#pragma once

// Property lists of chosen shapes, written by hand: the library refuses to write most of them.
// Each is a root dictionary {CFBundleIdentifier: "a", x: <value>}.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarrymark::testing {

// XML, with the value of x given as markup.
std::string xml_with_value(const std::string& value);
std::string nested_arrays(std::size_t levels);

// The binary form. Object 0 is the root dictionary {1: 2, 3: 4}; 1 is "CFBundleIdentifier", 2
// "a", 3 "x", and `objects` follow from number 4 on, then one more object for each alias, which
// shares the bytes of the object it names.
struct BinaryObjects {
  std::vector<std::string> objects;
  std::vector<std::uint32_t> aliases;
  unsigned reference_size = 4;
};
std::string binary_plist(const BinaryObjects& shape);
std::string binary_plist(const std::vector<std::string>& objects);

// Parts of objects.
std::string reference(std::uint64_t object, unsigned size = 4);
std::string ascii_string(const std::string& text);
// An array of `count` references to object `member`.
std::string array_of(std::uint32_t count, std::uint32_t member, unsigned reference_size = 4);
// Arrays nested `levels` deep under x, each holding `width` references to the next.
std::string binary_chain(std::uint32_t levels, std::uint32_t width);

// Values the dictionary, its two keys, "a" and x itself account for.
inline constexpr std::uint32_t root_nodes = 5;

// x is an array of `count` references to one string of `length` bytes.
std::string shared_long_string(std::uint32_t count, std::uint32_t length, unsigned reference_size);
// x is an array of `count` arrays whose objects share the bytes of one array of `count`
// references to "a".
std::string shared_reference_arrays(std::uint32_t count);
// A large application's XML Info.plist (com.example.large-editor, named Large Editor) that opens
// `count` kinds of document.
std::string document_types_xml(std::uint32_t count);

// x is a dictionary of `count` keys that share one hash: `prefix` letters, then 15 pairs of
// letters that add the same to the hash whichever pair it is.
std::string colliding_keys(std::uint32_t count, std::size_t prefix);
// x is a dictionary of `count` keys, and then the last of them `count` times more.
std::string repeated_key(std::uint32_t count);
// What a plist writer makes of an application whose Info.plist carries a configuration file of
// `lines` lines as one string (com.example.configured, named Configured).
std::string embedded_configuration_xml(std::uint32_t lines);

// An editor's Info.plist as a plist writer makes it (com.example.editor, named Editor): document
// types, transport exceptions, an environment and URL types, some 60 KB. Then as hand edits and
// other writers leave it.
enum class EditorEdit : std::uint8_t {
  none,
  version_given_twice,
  nul_after_the_end,
  empty_internal_subset,
};
std::string editor_info_plist(EditorEdit edit);

// Files that the library would take seconds or gigabytes to read, if it could at all, by name.
std::vector<std::pair<std::string, std::string>> hostile_info_plists();

// The files that cost the library most to read while the scan accepts them, each of one kind of
// cost as far as its budget allows, and the same files one step further.
// As many dates as allowed in one array.
std::string costliest_dates(bool one_more = false);
// Arrays nested as deep as allowed, the innermost holding as many references to one string of
// two-byte characters as allowed.
std::string costliest_deep_utf16(bool one_more = false);
// One string as long as the size bound allows that opens with as many character references as
// allowed.
std::string costliest_references(bool one_more = false);
// Keys that share one hash, as many as allowed; `length` bytes each, alike up to their last 30.
std::string costliest_colliding_keys(std::size_t length, bool one_more = false);
// Dictionaries of as many entries as are looked up along their list, with long keys alike in
// their first bytes, as many dictionaries as allowed.
std::string costliest_listed_dictionaries(bool one_more = false);
// A dictionary of 300 keys, then its last key as many times more as allowed.
std::string costliest_repeated_key(bool one_more = false);
// At every bound at once: as large, as deep and with as many values as allowed, and filled up to
// the size bound by one string that opens with as many character references as the budget leaves.
std::string costliest_every_bound(bool one_more = false);

}  // namespace tarrymark::testing
