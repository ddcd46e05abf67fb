// The model of the library's dictionary: what setting a key costs, along the list and in the
// table of chains, for a new key and for one that is there already.

#include "guard/plist_dict_cost.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tarrymark {
namespace {

// Keys of eight bytes, differing in their last ones.
std::vector<std::string> distinct_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("key" + std::to_string(10'000 + i));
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
  // "Aa" and "B@" add the same to the hash.
  std::vector<std::string> keys;
  for (int i = 0; i < 400; ++i) {
    std::string key;
    for (int bit = 8; bit >= 0; --bit) key += (i >> bit) & 1 ? "B@" : "Aa";
    keys.push_back(key);
  }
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

}  // namespace
}  // namespace tarrymark
