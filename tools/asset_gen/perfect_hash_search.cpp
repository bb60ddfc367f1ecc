/*
 * Searches for a minimal perfect hash over distinct string keys. core::hash_parts splits each key
 * into a bucket selector g and two values f1 and f2. Each bucket gets a displacement pair (d1, d2)
 * that sends all of its keys to free slots in 0..n-1. try_hash_key places the largest buckets
 * first and gives up on a hash key if any bucket cannot be placed. find_perfect_hash rejects
 * duplicates, then draws up to a thousand hash keys from a splitmix64 sequence started at the
 * caller's seed.
 */
#include "perfect_hash_search.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

namespace tallyvane::tools {
namespace {

// About five keys share a bucket, so 12 keys give (12+4)/5 = 3 buckets and 3 displacement pairs.
constexpr std::size_t keys_per_bucket = 5;
constexpr int hash_key_attempts = 1000;

// Advances the caller's state in place and mixes it, so a seed always yields the same sequence of
// hash keys.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHashLayout> try_hash_key(std::span<const std::string> keys,
                                              std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  const std::size_t bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;

  std::vector<core::HashParts> parts;
  parts.reserve(n);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    parts.push_back(core::hash_parts(hash_key, keys[i]));
    buckets[parts.back().g % bucket_count].push_back(i);
  }
  // Fullest buckets go first, while most slots are still free. The stable sort keeps equal-sized
  // buckets in index order, so the result stays deterministic.
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PerfectHashLayout layout;
  layout.hash_key = hash_key;
  layout.displacements.assign(bucket_count, {0, 0});
  layout.slot_of_key.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> slots;

  for (const std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    if (members.empty()) continue;
    bool placed = false;
    // Tries pairs with both values below n, d1 in the outer loop, and keeps the first pair that
    // fits. This is up to n*n candidates per bucket.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        slots.clear();
        for (const std::size_t key : members) {
          const std::size_t slot = core::displace(parts[key].f1, parts[key].f2, d1, d2) % n;
          // A member collides if its slot belongs to an earlier bucket or to another member of
          // this bucket. Breaking leaves slots short, which the size check then rejects.
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        if (slots.size() != members.size()) continue;
        // Slots are claimed only once the whole bucket fits, so a rejected candidate leaves taken
        // untouched.
        for (std::size_t j = 0; j < members.size(); ++j) {
          taken[slots[j]] = true;
          layout.slot_of_key[members[j]] = slots[j];
        }
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    // One unplaceable bucket discards the whole hash key, and the caller moves on to the next one.
    if (!placed) return std::nullopt;
  }
  return layout;
}

}  // namespace

Result<PerfectHashLayout, SearchError> find_perfect_hash(std::span<const std::string> keys,
                                                         std::uint64_t seed) {
  // Two equal keys would need the same slot, so no layout can exist for them.
  const std::set<std::string_view> distinct(keys.begin(), keys.end());
  if (distinct.size() != keys.size()) {
    return fail(SearchError::duplicate_key, "the same key appears twice");
  }
  std::uint64_t state = seed;
  // With no keys there is nothing to place, but a hash key is still drawn. pack_assets relies on
  // this for the empty per-page map.
  if (keys.empty()) return PerfectHashLayout{splitmix64(state), {}, {}};
  for (int attempt = 0; attempt < hash_key_attempts; ++attempt) {
    // Each attempt consumes the next value of the sequence, so equal keys and seed return an equal
    // layout.
    if (auto layout = try_hash_key(keys, splitmix64(state))) return std::move(*layout);
  }
  return fail(SearchError::no_layout, "no hash key placed every key in a slot of its own");
}

}  // namespace tallyvane::tools
