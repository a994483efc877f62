// FNV-1a, 32 and 64 bits, with the standard offset bases and primes. The program's own
// hash wherever a result must be the same on every machine and in every build (patch file
// names, the factory recipes' choices); `std::hash` promises neither.
#pragma once

#include <cstdint>
#include <string_view>

namespace moravox {

inline constexpr std::uint32_t kFnv1a32Offset = 0x811C9DC5u;
inline constexpr std::uint32_t kFnv1a32Prime = 0x01000193u;
inline constexpr std::uint64_t kFnv1a64Offset = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x00000100000001B3ull;

// A running hash: bytes are taken in the order they are added.
template <class Word, Word Offset, Word Prime>
class Fnv1a {
 public:
  constexpr void add_byte(std::uint8_t byte) {
    value_ ^= byte;
    value_ *= Prime;
  }
  constexpr void add(std::string_view bytes) {
    for (const char c : bytes) add_byte(static_cast<std::uint8_t>(c));
  }
  constexpr Word value() const { return value_; }

 private:
  Word value_ = Offset;
};

using Fnv1a32 = Fnv1a<std::uint32_t, kFnv1a32Offset, kFnv1a32Prime>;
using Fnv1a64 = Fnv1a<std::uint64_t, kFnv1a64Offset, kFnv1a64Prime>;

constexpr std::uint32_t fnv1a32(std::string_view bytes) {
  Fnv1a32 h;
  h.add(bytes);
  return h.value();
}

constexpr std::uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.add(bytes);
  return h.value();
}

}  // namespace moravox
