/*
 * Finds the slot a key may hold in a build-time perfect hash: the key's keyed 128-bit hash splits
 * into three 32-bit parts, g picks a displacement pair, and f1, f2 and that pair give the slot.
 */
#include "core/perfect_hash.h"

#include "core/siphash.h"

namespace tallyvane::core {

HashParts hash_parts(std::uint64_t hash_key, std::string_view key) {
  const SipHash128 hash = siphash13_128(0, hash_key, key);
  // g is the high half of h1, f1 its low half, and f2 the low half of h2.
  return {static_cast<std::uint32_t>(hash.h1 >> 32), static_cast<std::uint32_t>(hash.h1),
          static_cast<std::uint32_t>(hash.h2)};
}

std::optional<std::size_t> perfect_hash_slot(std::uint64_t hash_key,
                                             std::span<const Displacement> displacements,
                                             std::size_t entry_count, std::string_view key) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const HashParts parts = hash_parts(hash_key, key);
  const Displacement& d = displacements[parts.g % displacements.size()];
  return displace(parts.f1, parts.f2, d.d1, d.d2) % entry_count;
}

}  // namespace tallyvane::core
