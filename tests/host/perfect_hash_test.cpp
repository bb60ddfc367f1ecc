/*
 * Tests the perfect-hash generator. find_perfect_hash lays out a key list as a hash key,
 * displacements and a slot for each key. build_map copies that layout into a core::PerfectHashMap,
 * and its find() is then checked. The tests cover every key being found at its own index,
 * near-miss keys being rejected by comparing the stored key, duplicate keys being refused, an
 * empty map, and the same layout coming back for the same keys and seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perfect_hash_search.h"

namespace tallyvane::tools {
namespace {

using core::PerfectHashMap;

// A fixed seed makes repeated searches comparable, which SameKeysGiveTheSameLayout relies on.
constexpr std::uint64_t seed = 42;

// A map whose value is the key's index, laid out by the generator's search.
PerfectHashMap<std::size_t> build_map(const std::vector<std::string>& keys) {
  auto layout = find_perfect_hash(keys, seed);
  EXPECT_TRUE(layout.ok()) << layout.error().message;
  PerfectHashMap<std::size_t> map;
  map.hash_key = layout.value().hash_key;
  map.displacements = layout.value().displacements;
  // The table is sized to the key count, and each key writes its own slot, so when slots are
  // distinct every entry is filled.
  map.entries.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // slot_of_key[i] is where key i lives, and i is stored as the value, so find() returning i
    // shows that the right entry was reached.
    map.entries[layout.value().slot_of_key[i]] = {keys[i], i};
  }
  return map;
}

std::vector<std::string> numbered_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i)
    keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  return keys;
}

struct KeySet {
  const char* name;
  std::vector<std::string> keys;
};

TEST(PerfectHashSearch, FindsEveryKeyInASlotOfItsOwn) {
  // The sets cover one key, keys that are prefixes of each other including the empty string, case
  // variants, and 400 keys.
  const std::vector<KeySet> cases = {
      {"one key", {"/index.html"}},
      {"the served files",
       {"/index.html", "/assets/index-mCq3Seuf.js", "/assets/index-U9HKmi3O.css"}},
      {"keys that prefix each other", {"/a", "/a/", "/a/b", "/a/b.html", "/ab", ""}},
      {"keys differing in case", {"/Index.html", "/index.html", "/INDEX.HTML"}},
      {"four hundred keys", numbered_keys(400)},
  };
  for (const KeySet& set : cases) {
    const auto map = build_map(set.keys);
    // Two keys sharing a slot would leave one of them unfindable here.
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
      const std::size_t* found = map.find(set.keys[i]);
      ASSERT_NE(found, nullptr) << set.name << ": " << set.keys[i];
      EXPECT_EQ(*found, i) << set.name << ": " << set.keys[i];
    }
  }
}

TEST(PerfectHashSearch, RejectsAbsentKeysThatShareAnOccupiedSlot) {
  const std::vector<std::string> keys = {"/index.html", "/assets/index-mCq3Seuf.js",
                                         "/assets/index-U9HKmi3O.css"};
  const auto map = build_map(keys);
  // These are near misses of stored keys. The NUL case is 12 bytes: the 11 of "/index.html" plus a
  // trailing NUL.
  const std::vector<std::string> absent = {"/index.htm",
                                           "/index.html/",
                                           "/INDEX.HTML",
                                           "index.html",
                                           "",
                                           std::string("/index.html\0", 12),
                                           "/assets/index-mcq3seuf.js"};
  for (const std::string& key : absent) {
    // Every slot is taken, so the absent key lands on someone else's entry.
    const auto slot =
        core::perfect_hash_slot(map.hash_key, map.displacements, map.entries.size(), key);
    ASSERT_TRUE(slot.has_value());
    // Every slot holds some key, so the lookup always lands on an entry. find() must compare the
    // stored key to say nullptr.
    EXPECT_NE(map.entries[*slot].key, key);
    EXPECT_EQ(map.find(key), nullptr) << "absent key " << key;
  }
}

TEST(PerfectHashSearch, RefusesDuplicateKeys) {
  const std::vector<std::string> keys = {"/index.html", "/app.js", "/index.html"};
  const auto layout = find_perfect_hash(keys, seed);
  ASSERT_FALSE(layout.ok());
  EXPECT_EQ(layout.error().code, SearchError::duplicate_key);
}

TEST(PerfectHashSearch, EmptyMapFindsNothing) {
  // With no keys there are no displacements, and find() returns nullptr, even for the empty key.
  const auto map = build_map({});
  EXPECT_TRUE(map.displacements.empty());
  EXPECT_EQ(map.find("/index.html"), nullptr);
  EXPECT_EQ(map.find(""), nullptr);
}

TEST(PerfectHashSearch, SameKeysGiveTheSameLayout) {
  const auto keys = numbered_keys(50);
  const auto first = find_perfect_hash(keys, seed);
  const auto second = find_perfect_hash(keys, seed);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value().hash_key, second.value().hash_key);
  EXPECT_EQ(first.value().slot_of_key, second.value().slot_of_key);
}

}  // namespace
}  // namespace tallyvane::tools
