#include "guard/plist_dict_cost.h"

#include "guard/plist_cost.h"

#include <algorithm>

namespace tarrymark {

namespace {

// The dictionary gets its table once it holds more children than this, a key and a value each.
constexpr std::size_t listed_children = 500;
constexpr std::uint32_t buckets = 4096;

// The library's hash of a key, over its bytes as signed characters.
std::uint32_t key_hash(std::string_view key) {
  std::uint32_t hash = 5381;
  for (const char c : key) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<int>(c));
  return hash;
}

}  // namespace

std::uint64_t cost_of(const DictionaryWork& work) {
  using namespace plist_cost;
  return work.entries_visited * dictionary_entry + work.bytes_compared * dictionary_byte +
         work.nodes_walked * dictionary_node + work.table_entries * dictionary_table_entry +
         (work.table_made ? dictionary_table : 0);
}

// Along the list the library compares with each key as far as the shorter one; along a chain it
// compares the lengths and, where they agree, the bytes, counted here as though they always
// agreed. A key that is there is found first and its value replaced: the old value is taken out
// of the dictionary's children and the new one put in its place, each a walk from the first
// child; a table then walks the chain once more. A new key is put first in its chain.
DictionaryWork DictionaryCost::set(std::string_view key) {
  DictionaryWork work;
  const std::uint32_t hash = key_hash(key);
  const auto n = static_cast<std::uint32_t>(entries_.size());
  if (chain_lengths_.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const Entry& entry = entries_[i];
      ++work.entries_visited;
      work.bytes_compared += std::min(key.size(), entry.key.size()) + 1;
      if (entry.hash == hash && entry.key == key) {
        count_replacement(i, work);
        return work;
      }
    }
    entries_.push_back(Entry{key, hash, 0});
    if (2 * entries_.size() <= listed_children) return work;
    // The entry that takes the list past its limit makes the table from every entry so far.
    work.table_made = true;
    chain_lengths_.assign(buckets, 0);
    index_.reserve(2 * entries_.size());
    for (std::uint32_t i = 0; i <= n; ++i) {
      count_chain(entries_[i].key, entries_[i].hash, 0, work);
      add_to_table(i);
    }
    work.table_entries = n + 1;
    return work;
  }
  if (const auto found = index_.find(key); found != index_.end()) {
    const std::uint32_t place = entries_[found->second].place;
    count_chain(key, hash, place, work);
    count_replacement(found->second, work);
    count_chain(key, hash, place, work);
    return work;
  }
  count_chain(key, hash, 0, work);
  count_chain(key, hash, 0, work);
  entries_.push_back(Entry{key, hash, 0});
  add_to_table(n);
  work.table_entries = 1;
  return work;
}

void DictionaryCost::count_chain(std::string_view key, std::uint32_t hash, std::uint32_t place,
                                 DictionaryWork& work) const {
  const std::uint32_t visited = chain_lengths_[hash % buckets] - place;
  work.entries_visited += visited;
  work.bytes_compared += std::uint64_t{visited} * (key.size() + 1);
}

void DictionaryCost::add_to_table(std::uint32_t index) {
  Entry& entry = entries_[index];
  entry.place = chain_lengths_[entry.hash % buckets]++;
  index_.emplace(entry.key, index);
}

// Entry i's value is child 2i + 1: taking it out walks the children up to it, putting the new one
// in walks up to its place.
void DictionaryCost::count_replacement(std::uint32_t index, DictionaryWork& work) {
  work.replaced = true;
  work.nodes_walked += (2 * std::uint64_t{index} + 2) + (2 * std::uint64_t{index} + 1);
}

}  // namespace tarrymark
