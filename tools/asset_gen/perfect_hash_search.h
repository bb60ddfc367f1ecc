#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/perfect_hash.h"
#include "core/result.h"

namespace tallyvane::tools {

struct PerfectHashLayout {
  std::uint64_t hash_key = 0;
  std::vector<core::Displacement> displacements;
  std::vector<std::size_t> slot_of_key;  // slot_of_key[i] is where keys[i] lives
};

enum class SearchError { duplicate_key, no_layout };

// Tries hash keys drawn from `seed` until every key has a slot of its own,
// placing the fullest buckets of about five keys first. The same keys and
// seed always give the same layout, so builds are reproducible.
Result<PerfectHashLayout, SearchError> find_perfect_hash(std::span<const std::string> keys,
                                                         std::uint64_t seed);

}  // namespace tallyvane::tools
