#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tallyvane::core {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The three numbers a key's hash contributes to its slot.
struct HashParts {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

HashParts hash_parts(std::uint64_t hash_key, std::string_view key);

// Sum and product wrap at 32 bits before the reduction to a slot.
inline std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1,
                              std::uint32_t d2) {
  return d2 + f1 * d1 + f2;
}

// The only slot the key can occupy, or none for an empty map.
std::optional<std::size_t> perfect_hash_slot(std::uint64_t hash_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view key);

template <class Value>
struct PerfectHashEntry {
  std::string_view key;
  Value value;
};

// A map whose keys and displacements were fixed at build time, so a lookup
// is one hash, one slot and one comparison.
template <class Value>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<PerfectHashEntry<Value>> entries;  // in slot order

  const PerfectHashEntry<Value>* find_entry(std::string_view key) const {
    const auto slot = perfect_hash_slot(hash_key, displacements, entries.size(), key);
    if (!slot) return nullptr;
    const auto& entry = entries[*slot];
    // A key that is not in the map still hashes to some occupied slot.
    return entry.key == key ? &entry : nullptr;
  }

  const Value* find(std::string_view key) const {
    const auto* entry = find_entry(key);
    return entry ? &entry->value : nullptr;
  }
};

}  // namespace tallyvane::core
