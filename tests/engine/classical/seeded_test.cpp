#include "dsp/seeded.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace moravox {
namespace {

// Draw n computed from the initial state agrees with n sequential draws, across the
// wrap of the 32-bit state.
TEST(Mulberry32, DirectDrawMatchesSequentialDraws) {
  for (std::uint32_t initial : {0u, 1u, 0x15270DB9u, 0xFFFFFFFFu, 0x92D68CA2u}) {
    Mulberry32 rng(initial);
    for (std::uint32_t n = 0; n < 300; ++n) {
      const std::uint32_t direct = Mulberry32::draw_at(initial, n);
      ASSERT_EQ(rng.next_u32(), direct) << initial << " draw " << n;
      EXPECT_EQ(rng.state(), initial + (n + 1) * Mulberry32::kStep);
    }
  }
}

TEST(Mulberry32, UnitDrawsStayBelowOne) {
  Mulberry32 rng(7);
  for (int i = 0; i < 10000; ++i) {
    const double r = rng.next_f64();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
  }
  // The largest 32-bit draw still maps below 1.
  EXPECT_LT(static_cast<double>(0xFFFFFFFFu) * 0x1p-32, 1.0);
}

TEST(Mix, SpreadsNearbyInputs) {
  EXPECT_EQ(mix(0), 0u);
  // Nearby seeds spread: one flipped input bit changes about half the output bits.
  int total = 0;
  for (std::uint32_t x = 1; x < 257; ++x) total += __builtin_popcount(mix(x) ^ mix(x ^ 1u));
  EXPECT_GT(total / 256, 10);
  EXPECT_LT(total / 256, 22);
}

TEST(Pick, MapsTheDrawOntoTheList) {
  constexpr std::array<int, 3> items = {10, 20, 30};
  std::array<int, 3> seen{};
  for (std::uint32_t s = 0; s < 3000; ++s) {
    Mulberry32 a(s), b(s);
    const int picked = pick(a, std::span<const int>(items));
    const double r = b.next_f64();
    EXPECT_EQ(picked, items[static_cast<std::size_t>(r * 3)]);
    EXPECT_EQ(a.state(), b.state()) << "one draw per pick";
    ++seen[static_cast<std::size_t>(picked / 10 - 1)];
  }
  for (int n : seen) EXPECT_GT(n, 800);
  constexpr std::array<int, 1> one = {5};
  Mulberry32 c(99);
  EXPECT_EQ(pick(c, std::span<const int>(one)), 5);
}

}  // namespace
}  // namespace moravox
