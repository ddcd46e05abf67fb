#include "guard/plist_dict_cost.h"

#include "guard/plist_cost.h"

#include <algorithm>
#include <cstring>
#include <random>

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

// A hash of the scan's own, to tell keys of one hash apart without comparing their bytes: a
// polynomial over the length and pieces of seven bytes, modulo a prime, at a point drawn once a
// process, so that a file cannot choose keys that agree in it. Keys that still agree are compared
// byte by byte, which is work the library's count covers.
__extension__ using Wide = unsigned __int128;
constexpr std::uint64_t prime = (std::uint64_t{1} << 61) - 1;

std::uint64_t reduced(std::uint64_t value) {
  return value >= prime ? value - prime : value;
}

std::uint64_t times_mod_prime(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return reduced((static_cast<std::uint64_t>(product) & prime) +
                 static_cast<std::uint64_t>(product >> 61));
}

std::uint64_t drawn_point() {
  std::random_device device;
  const std::uint64_t drawn = (std::uint64_t{device()} << 32) | device();
  return 1 + drawn % (prime - 1);
}

std::uint64_t fingerprint(std::string_view key) {
  static const std::uint64_t point = drawn_point();
  constexpr std::size_t piece_bytes = 7;
  std::uint64_t sum = key.size();
  std::size_t at = 0;
  for (; at + piece_bytes <= key.size(); at += piece_bytes) {
    std::uint64_t piece = 0;
    std::memcpy(&piece, key.data() + at, piece_bytes);
    sum = reduced(times_mod_prime(sum, point) + piece);
  }
  // The length is in the sum, so the last piece may be short.
  std::uint64_t piece = 0;
  if (at < key.size()) std::memcpy(&piece, key.data() + at, key.size() - at);
  return reduced(times_mod_prime(sum, point) + piece);
}

// Along a chain the library compares the lengths and, where they agree, the bytes, counted here
// as though they always agreed.
void count_chain(std::string_view key, std::size_t visited, DictionaryWork& work) {
  work.entries_visited += visited;
  work.bytes_compared += std::uint64_t{visited} * (key.size() + 1);
}

// Entry i's value is child 2i + 1: taking it out walks the children up to it, putting the new one
// in walks up to its place.
void count_replacement(std::uint32_t index, DictionaryWork& work) {
  work.replaced = true;
  work.nodes_walked += (2 * std::uint64_t{index} + 2) + (2 * std::uint64_t{index} + 1);
}

}  // namespace

std::uint64_t cost_of(const DictionaryWork& work) {
  using namespace plist_cost;
  return work.entries_visited * dictionary_entry + work.bytes_compared * dictionary_byte +
         work.nodes_walked * dictionary_node + work.table_entries * dictionary_table_entry +
         (work.table_made ? dictionary_table : 0);
}

// A key that is there is found first and its value replaced: the old value is taken out of the
// dictionary's children and the new one put in its place, each a walk from the first child.
DictionaryWork DictionaryCost::set(std::string_view key) {
  const std::uint32_t hash = key_hash(key);
  return chains_.empty() ? set_listed(key, hash) : set_in_table(key, hash);
}

// Along the list the library compares with each key as far as the shorter one.
DictionaryWork DictionaryCost::set_listed(std::string_view key, std::uint32_t hash) {
  DictionaryWork work;
  const auto n = static_cast<std::uint32_t>(entries_.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const Entry& entry = entries_[i];
    ++work.entries_visited;
    work.bytes_compared += std::min(key.size(), entry.key.size()) + 1;
    if (entry.hash == hash && entry.key == key) {
      count_replacement(i, work);
      return work;
    }
  }
  entries_.push_back(Entry{key, hash});
  if (2 * entries_.size() <= listed_children) return work;
  // The entry that takes the list past its limit makes the table from every entry so far, each
  // put first in its chain after a walk of the chain.
  work.table_made = true;
  chains_.resize(buckets);
  for (std::uint32_t i = 0; i <= n; ++i) {
    count_chain(entries_[i].key, chains_[entries_[i].hash % buckets].size(), work);
    add_to_table(i, fingerprint(entries_[i].key));
  }
  work.table_entries = n + 1;
  return work;
}

// The library looks a key up from the newest entry of its chain, and walks as far again to store
// the value: the scan walks the same entries once, so its walk is bounded by the work it counts.
DictionaryWork DictionaryCost::set_in_table(std::string_view key, std::uint32_t hash) {
  DictionaryWork work;
  const std::vector<Link>& chain = chains_[hash % buckets];
  const std::uint64_t print = fingerprint(key);
  for (std::size_t at = chain.size(); at-- > 0;) {
    const Link& link = chain[at];
    if (link.hash != hash || link.fingerprint != print || entries_[link.index].key != key) {
      continue;
    }
    count_chain(key, chain.size() - at, work);
    count_replacement(link.index, work);
    count_chain(key, chain.size() - at, work);
    return work;
  }
  count_chain(key, chain.size(), work);
  count_chain(key, chain.size(), work);
  entries_.push_back(Entry{key, hash});
  add_to_table(static_cast<std::uint32_t>(entries_.size() - 1), print);
  work.table_entries = 1;
  return work;
}

void DictionaryCost::add_to_table(std::uint32_t index, std::uint64_t print) {
  const Entry& entry = entries_[index];
  chains_[entry.hash % buckets].push_back(Link{print, entry.hash, index});
}

}  // namespace tarrymark
