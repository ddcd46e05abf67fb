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

// Files that the library would take seconds or gigabytes to read, if it could at all, by name.
std::vector<std::pair<std::string, std::string>> hostile_info_plists();

// The files that cost the library most to read while they stay within every bound, and the same
// files one step beyond: the most values, each as long as the copied bytes allow.
std::string costliest_binary(bool one_byte_more = false);
// As many values as allowed, in as many dictionaries looked up along their lists as the budget
// of dictionary work allows and one more dictionary, filled up to the size bound by one string
// that opens with as many character references as their budget allows.
std::string costliest_xml(bool one_reference_more = false);
// Only the string, as long as the size bound allows.
std::string costliest_references();
// Keys that share one hash, as many as the budget of dictionary work allows; `length` bytes each,
// alike up to their last 30.
std::string costliest_colliding_keys(std::size_t length);
// Dictionaries of as many entries as are looked up along their list, with long keys alike in
// their first bytes, as many dictionaries as the budget of dictionary work allows.
std::string costliest_listed_dictionaries();

}  // namespace tarrymark::testing
