#pragma once

// A model of the library's XML dictionary, which finds a key along the dictionary's list of
// children until it holds more than 250 entries, and then by a table of 4 096 chains on the low
// bits of a hash of the key. It counts what each key set costs the library, so that a file whose
// keys share a hash, or repeat one, costs what the library spends on it. It finds a key as the
// library does, along the same list or chain, so that its own work stays within what it counts.
// No state of its own beyond one dictionary's keys and a number drawn once a process; one thread
// a dictionary.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarrymark {

// What setting one key did in the library's dictionary.
struct DictionaryWork {
  std::uint64_t entries_visited = 0;  // keys looked at, along the list or along a chain
  std::uint64_t bytes_compared = 0;   // at most, of those keys
  std::uint64_t nodes_walked = 0;     // children walked over to replace a value
  std::uint64_t table_entries = 0;    // put in the table of chains
  bool table_made = false;            // this key took the list past its limit
  bool replaced = false;              // the key was there already
};

// In plist_cost.h's units.
std::uint64_t cost_of(const DictionaryWork& work);

class DictionaryCost {
 public:
  // The views must stay valid for as long as the dictionary.
  DictionaryWork set(std::string_view key);

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string_view key;
    std::uint32_t hash;
  };
  // An entry in its chain: what tells two keys apart before their bytes do, side by side, so that
  // walking a long chain reads one small block of memory.
  struct Link {
    std::uint64_t fingerprint;  // of the key and its length
    std::uint32_t hash;
    std::uint32_t index;  // in entries_
  };

  DictionaryWork set_listed(std::string_view key, std::uint32_t hash);
  DictionaryWork set_in_table(std::string_view key, std::uint32_t hash);
  void add_to_table(std::uint32_t index, std::uint64_t print);

  std::vector<Entry> entries_;
  // Once the table is made, each bucket's chain, its oldest entry first.
  std::vector<std::vector<Link>> chains_;
};

}  // namespace tarrymark
