#pragma once

// What a read costs the property-list library, in picoseconds of the library's time: a first
// read, lookups and free in a fresh process, where fresh memory costs most. Each weight was
// measured on the library we link, from files that repeat one construct, each read in fresh
// processes (the least of 15 or more), rounded up, and raised where the costliest files' first
// presses came out above the budget. One budget bounds the sum over the file.

#include <cstdint>

namespace tarrymark::plist_cost {

// The XML reader: each value by its kind, with its tags and nodes.
inline constexpr std::uint64_t xml_container = 450'000;
inline constexpr std::uint64_t xml_boolean = 420'000;
inline constexpr std::uint64_t xml_number = 800'000;  // integer or real, read by strtoull or atof
inline constexpr std::uint64_t xml_text = 650'000;    // string, data or key
// strptime, and a loop over the years up to the date.
inline constexpr std::uint64_t xml_date = 1'000'000;
// Each part of a text past the first, each plist element inside another.
inline constexpr std::uint64_t xml_part = 400'000;
// Each byte that the reader walks over, and each byte of text that it copies, once for a string
// or data and twice for a key (its dictionary keeps a copy of its own).
inline constexpr std::uint64_t xml_walked_byte = 1'000;
inline constexpr std::uint64_t xml_copied_byte = 4'000;
// Each byte that replacing a character reference moves: the moves run at memory speed.
inline constexpr std::uint64_t xml_moved_byte = 18;

// The binary reader: each value, the bytes of strings and data it copies, and the check of each
// value against every container above it.
inline constexpr std::uint64_t binary_value = 500'000;
inline constexpr std::uint64_t binary_level_check = 6'000;
inline constexpr std::uint64_t binary_byte = 4'000;
// A two-byte string is converted through a fresh buffer of four bytes a character.
inline constexpr std::uint64_t binary_utf16_char = 30'000;

// The XML dictionary, plist_dict_cost.h: each key looked at, each byte compared, each child
// walked over to replace a value, each entry put in a table of chains, and each table made and
// freed. Entries visited cost most along a list, whose nodes lie apart in memory.
inline constexpr std::uint64_t dictionary_entry = 21'000;
inline constexpr std::uint64_t dictionary_byte = 50;
inline constexpr std::uint64_t dictionary_node = 6'000;
inline constexpr std::uint64_t dictionary_table_entry = 100'000;
inline constexpr std::uint64_t dictionary_table = 20'000'000;

// The most a read may cost: the costliest file accepted is read in some 25 ms the first time, and
// within 50 ms on a loaded machine.
inline constexpr std::uint64_t budget = 25'000'000'000;

}  // namespace tarrymark::plist_cost
