/*
 * Computes SipHash with one compression round per word and three finalization rounds, in a 64-bit
 * and a 128-bit form. absorb initialises the four-word state from the key and mixes in each whole
 * 8-byte little-endian word, then a final word that holds the leftover bytes and the low byte of
 * the length. The public functions finalize the absorbed state; the 128-bit form folds it once for
 * h1, then flips v1 and runs three more rounds for h2.
 */
#include "core/siphash.h"

#include <bit>

namespace tallyvane::core {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void rounds(int count) {
    for (int i = 0; i < count; ++i) round();
  }

  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t word = 0;
  // Reading from p[7] down to p[0] puts byte 0 in the low bits whatever the host's byte order.
  for (int i = 7; i >= 0; --i) word = (word << 8) | p[i];
  return word;
}

constexpr int compression_rounds = 1;
constexpr int finalization_rounds = 3;

// Absorbs the message and its length byte; the wide form differs from the
// 64-bit one only in the 0xee tweak of v1 here and of v2 in finalize.
SipState absorb(std::uint64_t k0, std::uint64_t k1, std::string_view data, bool wide) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Rounds the size down to a multiple of 8: 13 bytes give one whole word and 5 tail bytes.
  const std::size_t whole = data.size() - data.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(bytes + i);
    // Each word goes into v3 before the rounds and into v0 after them.
    s.v3 ^= m;
    s.rounds(compression_rounds);
    s.v0 ^= m;
  }

  // Only the length modulo 256 is kept: 13 bytes put 0x0d in the top byte, and the 5 tail bytes
  // fill shifts 0 to 32. Empty input still absorbs this final word.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
  for (std::size_t i = whole; i < data.size(); ++i) {
    last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
  }
  s.v3 ^= last;
  s.rounds(compression_rounds);
  s.v0 ^= last;
  return s;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s = absorb(k0, k1, data, true);
  s.v2 ^= 0xee;
  s.rounds(finalization_rounds);
  // h1 is folded before the second finalization, which continues from the same state.
  const std::uint64_t h1 = s.fold();
  s.v1 ^= 0xdd;
  s.rounds(finalization_rounds);
  return {h1, s.fold()};
}

std::uint64_t siphash13_64(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  SipState s = absorb(k0, k1, data, false);
  s.v2 ^= 0xff;
  s.rounds(finalization_rounds);
  return s.fold();
}

}  // namespace tallyvane::core
