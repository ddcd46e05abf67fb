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
// compares the lengths and, where they agree, the bytes. A key that is there is found first and
// its value replaced: the old value is taken out of the dictionary's children and the new one put
// in its place, each a walk from the first child; a table then walks the chain once more.
DictionaryWork DictionaryCost::set(std::string_view key) {
  DictionaryWork work;
  const std::uint32_t hash = key_hash(key);
  const auto n = static_cast<std::uint32_t>(entries_.size());
  if (heads_.empty()) {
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
    heads_.assign(buckets, 0);
    for (std::uint32_t i = 0; i <= n; ++i) {
      walk_chain(entries_[i].key, entries_[i].hash, work);
      add_to_chain(i);
    }
    work.table_entries = n + 1;
    return work;
  }
  if (const std::uint32_t found = walk_chain(key, hash, work)) {
    count_replacement(found - 1, work);
    walk_chain(key, hash, work);
    return work;
  }
  walk_chain(key, hash, work);
  entries_.push_back(Entry{key, hash, 0});
  add_to_chain(n);
  work.table_entries = 1;
  return work;
}

std::uint32_t DictionaryCost::walk_chain(std::string_view key, std::uint32_t hash,
                                         DictionaryWork& work) const {
  for (std::uint32_t at = heads_[hash % buckets]; at != 0; at = entries_[at - 1].next) {
    const Entry& other = entries_[at - 1];
    ++work.entries_visited;
    if (other.key.size() != key.size()) continue;
    work.bytes_compared += key.size() + 1;
    if (other.hash == hash && other.key == key) return at;
  }
  return 0;
}

void DictionaryCost::add_to_chain(std::uint32_t index) {
  Entry& entry = entries_[index];
  std::uint32_t& head = heads_[entry.hash % buckets];
  entry.next = head;
  head = index + 1;
}

// Entry i's value is child 2i + 1: taking it out walks the children up to it, putting the new one
// in walks up to its place.
void DictionaryCost::count_replacement(std::uint32_t index, DictionaryWork& work) {
  work.replaced = true;
  work.nodes_walked += (2 * std::uint64_t{index} + 2) + (2 * std::uint64_t{index} + 1);
}

}  // namespace tarrymark
