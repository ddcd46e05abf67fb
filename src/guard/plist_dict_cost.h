#pragma once

// A model of the library's XML dictionary, which finds a key along the dictionary's list of
// children until it holds more than 250 entries, and then by a table of 4 096 chains on the low
// bits of a hash of the key. It counts what each key set costs the library, so that a file whose
// keys share a hash, or repeat one, costs what the library spends on it. No state of its own
// beyond one dictionary's keys; one thread.

#include <cstdint>
#include <string_view>
#include <unordered_map>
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
    std::uint32_t place;  // in its bucket's chain, counted from the chain's end
  };

  // What walking the key's chain costs, up to the entry at `place` or to the chain's end: the
  // chain is counted, not walked, so that the scan's own work stays small however long it is.
  void count_chain(std::string_view key, std::uint32_t hash, std::uint32_t place,
                   DictionaryWork& work) const;
  void add_to_table(std::uint32_t index);
  static void count_replacement(std::uint32_t index, DictionaryWork& work);

  std::vector<Entry> entries_;
  // Once the table is made: each bucket's length, and each key's entry.
  std::vector<std::uint32_t> chain_lengths_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

}  // namespace tarrymark
