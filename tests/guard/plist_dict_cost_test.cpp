// The model of the library's dictionary: what setting a key costs, along the list and in the
// table of chains, for a new key and for one that is there already.

#include "guard/plist_dict_cost.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {
namespace {

// Keys of eight bytes, differing in their last ones.
std::vector<std::string> distinct_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("key" + std::to_string(10'000 + i));
  return keys;
}

// Keys of 18 bytes: "Aa" and "B@" add the same to the hash.
std::vector<std::string> keys_of_one_hash(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    for (int bit = 8; bit >= 0; --bit) key += (i >> bit) & 1 ? "B@" : "Aa";
    keys.push_back(key);
  }
  return keys;
}

TEST(DictionaryCost, TheListIsWalkedUntilTheTableIsMade) {
  const std::vector<std::string> keys = distinct_keys(252);
  DictionaryCost dictionary;
  for (std::size_t i = 0; i < 250; ++i) {
    const DictionaryWork work = dictionary.set(keys[i]);
    EXPECT_EQ(work.entries_visited, i) << i;
    EXPECT_EQ(work.bytes_compared, i * (keys[i].size() + 1)) << i;
    EXPECT_FALSE(work.table_made) << i;
    EXPECT_FALSE(work.replaced) << i;
  }
  // The 251st is looked up along the list, then every entry goes in the table.
  const DictionaryWork made = dictionary.set(keys[250]);
  EXPECT_TRUE(made.table_made);
  EXPECT_EQ(made.table_entries, 251u);
  EXPECT_GE(made.entries_visited, 250u);
  const DictionaryWork next = dictionary.set(keys[251]);
  EXPECT_FALSE(next.table_made);
  EXPECT_EQ(next.table_entries, 1u);
  EXPECT_LT(next.entries_visited, 10u);
}

TEST(DictionaryCost, KeysOfOneHashAreComparedWithEachOther) {
  const std::vector<std::string> keys = keys_of_one_hash(400);
  DictionaryCost dictionary;
  for (std::size_t i = 0; i < 251; ++i) dictionary.set(keys[i]);
  // Looked up along the chain of all before it, then walked again to be added.
  for (std::size_t i = 251; i < keys.size(); ++i) {
    const DictionaryWork work = dictionary.set(keys[i]);
    EXPECT_EQ(work.entries_visited, 2 * i) << i;
    EXPECT_EQ(work.bytes_compared, 2 * i * (keys[i].size() + 1)) << i;
  }
}

// Replacing entry i's value walks the children to it twice, out and in; the table is walked
// again to store the value.
TEST(DictionaryCost, ARepeatedKeyCostsTheWalksThatReplaceItsValue) {
  struct RepeatCase {
    const char* name;
    std::size_t entries;
    std::size_t repeated;
    std::uint64_t nodes_walked;
  };
  const RepeatCase cases[] = {
      {"the first of a list", 10, 0, 2 + 1},
      {"the last of a list", 10, 9, 20 + 19},
      {"the last of a table", 1000, 999, 2000 + 1999},
  };
  for (const RepeatCase& c : cases) {
    const std::vector<std::string> keys = distinct_keys(c.entries);
    DictionaryCost dictionary;
    for (const std::string& key : keys) dictionary.set(key);
    const std::string again = keys[c.repeated];
    for (int time = 0; time < 3; ++time) {
      const DictionaryWork work = dictionary.set(again);
      EXPECT_TRUE(work.replaced) << c.name;
      EXPECT_EQ(work.nodes_walked, c.nodes_walked) << c.name;
      EXPECT_EQ(work.table_entries, 0u) << c.name;
    }
    EXPECT_EQ(dictionary.size(), c.entries) << c.name;
  }
  // Along the list, up to the key found.
  const std::vector<std::string> keys = distinct_keys(10);
  DictionaryCost dictionary;
  for (const std::string& key : keys) dictionary.set(key);
  EXPECT_EQ(dictionary.set(keys[3]).entries_visited, 4u);
}

// The library's hash of a key.
std::uint32_t library_hash(std::string_view key) {
  std::uint32_t hash = 5381;
  for (const char c : key) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<int>(c));
  return hash;
}

// The library's dictionary as it behaves, with nothing kept but its keys in the order they came:
// the list is walked from its first key; once the table is made, a key's chain is every key of its
// bucket, the newest first, found by walking all keys.
class ReferenceDictionary {
 public:
  DictionaryWork set(std::string_view key) {
    DictionaryWork work;
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    const auto index = static_cast<std::size_t>(found - keys_.begin());
    if (!table_made_) {
      for (std::size_t i = 0; i < keys_.size() && i <= index; ++i) {
        ++work.entries_visited;
        work.bytes_compared += std::min(key.size(), keys_[i].size()) + 1;
      }
    } else {
      // Looked up, then walked again to store the value.
      const std::uint64_t ahead = in_bucket_from(key, found != keys_.end() ? index : 0);
      work.entries_visited = 2 * ahead;
      work.bytes_compared = 2 * ahead * (key.size() + 1);
    }
    if (found != keys_.end()) {
      work.replaced = true;
      work.nodes_walked = (2 * index + 2) + (2 * index + 1);
      return work;
    }
    keys_.push_back(key);
    if (table_made_) {
      work.table_entries = 1;
    } else if (keys_.size() > 250) {
      table_made_ = true;
      work.table_made = true;
      work.table_entries = keys_.size();
      // Each key is put in the table after a walk of its chain so far.
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        std::uint64_t before = 0;
        for (std::size_t j = 0; j < i; ++j) before += bucket(keys_[j]) == bucket(keys_[i]);
        work.entries_visited += before;
        work.bytes_compared += before * (keys_[i].size() + 1);
      }
    }
    return work;
  }

 private:
  static std::uint32_t bucket(std::string_view key) { return library_hash(key) % 4096; }
  // The keys of key's bucket from `first` on.
  std::uint64_t in_bucket_from(std::string_view key, std::size_t first) const {
    std::uint64_t count = 0;
    for (std::size_t j = first; j < keys_.size(); ++j) count += bucket(keys_[j]) == bucket(key);
    return count;
  }

  std::vector<std::string_view> keys_;
  bool table_made_ = false;
};

std::string described(const DictionaryWork& work) {
  return "visited " + std::to_string(work.entries_visited) + ", bytes " +
         std::to_string(work.bytes_compared) + ", nodes " + std::to_string(work.nodes_walked) +
         ", table entries " + std::to_string(work.table_entries) +
         (work.table_made ? ", table made" : "") + (work.replaced ? ", replaced" : "");
}

// Keys of one length that fall in one bucket with different hashes, found by trying.
std::vector<std::string> keys_of_one_bucket(std::size_t count) {
  std::vector<std::string> keys = {"b1000000"};
  const std::uint32_t first = library_hash(keys[0]);
  for (std::uint32_t i = 1'000'001; keys.size() < count; ++i) {
    const std::string key = "b" + std::to_string(i);
    const std::uint32_t hash = library_hash(key);
    if (hash % 4096 == first % 4096 && hash != first) keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Every set of a key gives the library's work, whatever the keys are and whichever of them repeat.
TEST(DictionaryCost, EachSetCostsWhatTheLibraryWalks) {
  const std::vector<std::string> ordinary = distinct_keys(400);
  const std::vector<std::string> colliding = keys_of_one_hash(400);
  const std::vector<std::string> one_bucket = keys_of_one_bucket(300);
  std::vector<std::string> repeated_often = distinct_keys(300);
  repeated_often.insert(repeated_often.end(), 3000, repeated_often.back());
  repeated_often.insert(repeated_often.end(), 50, repeated_often.front());
  const auto first = [](const std::vector<std::string>& keys, std::size_t count) {
    return std::vector<std::string>(keys.begin(), keys.begin() + count);
  };
  const auto after = [](const std::vector<std::string>& keys, std::size_t from) {
    return std::vector<std::string>(keys.begin() + from, keys.end());
  };
  struct SequenceCase {
    const char* name;
    std::vector<std::string> keys;
  };
  const SequenceCase cases[] = {
      {"distinct keys of one length", ordinary},
      {"repeats along the list, then in the table",
       concatenated({first(ordinary, 100),
                     {ordinary[0], ordinary[99], ordinary[50]},
                     after(ordinary, 100),
                     {ordinary[0], ordinary[260], ordinary[399]},
                     {ordinary[399], ordinary[250]}})},
      {"the key that makes the table, then again",
       concatenated({first(ordinary, 251), {ordinary[250], ordinary[250]}})},
      {"keys of one hash and length, repeated in the table",
       concatenated({colliding, {colliding[0], colliding[200], colliding[399], colliding[300]}})},
      {"keys of one bucket and length with other hashes",
       concatenated({one_bucket, {one_bucket[0], one_bucket[299], one_bucket[150]}})},
      {"keys that share a hash with ordinary keys between them",
       concatenated({first(colliding, 150),
                     first(ordinary, 150),
                     after(colliding, 150),
                     {colliding[10], ordinary[10], colliding[390]}})},
      {"keys that open other keys, empty and above ASCII",
       concatenated({{"", "a", "ab", "abc", "\xE9t\xE9", "", "ab"}, ordinary, {"", "\xE9t\xE9"}})},
      {"a key repeated thousands of times", repeated_often},
  };
  for (const SequenceCase& c : cases) {
    DictionaryCost model;
    ReferenceDictionary reference;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const std::string model_work = described(model.set(c.keys[i]));
      const std::string reference_work = described(reference.set(c.keys[i]));
      ASSERT_EQ(model_work, reference_work) << c.name << ", set " << i;
    }
  }
}

}  // namespace
}  // namespace tarrymark
