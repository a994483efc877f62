// The seeded generators of the composers: the 32-bit hash `mix`, the Mulberry32 generator
// and the list pick `pick`. Every random choice a composer makes draws from these, seeded
// from the piece's seed, so a seed always gives the same music on every machine and build.
// All arithmetic is unsigned 32-bit and wraps; nothing here depends on a clock or address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace moravox {

// A 32-bit integer hash (lowbias32): spreads nearby seeds far apart.
constexpr std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Mulberry32: one 32-bit state that advances by a fixed odd step per draw, so the state
// after n draws is known without making them (`draw_at`).
class Mulberry32 {
 public:
  static constexpr std::uint32_t kStep = 0x6D2B79F5u;

  constexpr explicit Mulberry32(std::uint32_t state = 0) : state_(state) {}

  constexpr std::uint32_t next_u32() {
    state_ += kStep;
    return output(state_);
  }
  // In [0, 1): the 32-bit draw scaled by 2^-32 (exact in a double).
  constexpr double next_f64() { return static_cast<double>(next_u32()) * 0x1p-32; }

  constexpr std::uint32_t state() const { return state_; }

  // Draw n (0 = the first) of a generator that starts in `initial`, without advancing one.
  static constexpr std::uint32_t draw_at(std::uint32_t initial, std::uint32_t n) {
    return output(initial + (n + 1u) * kStep);
  }
  static constexpr double draw_f64_at(std::uint32_t initial, std::uint32_t n) {
    return static_cast<double>(draw_at(initial, n)) * 0x1p-32;
  }

 private:
  // The output function of an already advanced state.
  static constexpr std::uint32_t output(std::uint32_t s) {
    std::uint32_t t = s;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + ((t ^ (t >> 7)) * (t | 61u));
    return t ^ (t >> 14);
  }

  std::uint32_t state_;
};

// One element of a non-empty list, chosen by one draw. An empty list is a caller error.
template <class T>
const T& pick(Mulberry32& rng, std::span<const T> items) {
  const double r = rng.next_f64();
  std::size_t index = static_cast<std::size_t>(r * static_cast<double>(items.size()));
  if (index >= items.size()) index = items.size() - 1;
  return items[index];
}

}  // namespace moravox
