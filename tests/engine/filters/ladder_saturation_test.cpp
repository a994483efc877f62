// The ladder's saturation in lanes (soft_tanh_sets) against the scalar soft_tanh, the range
// where its fast path leaves out both clamps, and the range where the rational's sums are flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "filters/soft_tanh_lanes.hpp"

namespace moravox {
namespace {

using lanes::Lanes;

// Every float from 0.5 up to kSoftTanhUnclamped, four at a time: the rational alone stays
// within 1 there, so soft_tanh's output clamp never acts (the argument clamp at 9 cannot act
// either). The rational is odd bit for bit (v * v and the sums are the same for -v, only the
// first factor's sign differs), so the negative side needs no sweep of its own. Below 0.5
// the denominator is at least 135135 and the numerator at most 0.5 (135135 + 0.25 (17325 +
// 0.25 378.25)) times a few roundings, so the quotient is below 0.52; a sparse sweep
// there checks it.
TEST(LadderSaturation, RationalStaysWithinOneUpToTheUnclampedBound) {
  const std::uint32_t from = std::bit_cast<std::uint32_t>(0.5f);
  const std::uint32_t to = std::bit_cast<std::uint32_t>(kSoftTanhUnclamped);
  ASSERT_LT(kSoftTanhUnclamped, 9.0f);
  std::uint32_t above = 0;
  float worst = 0.0f;
  for (std::uint32_t b = from; b <= to; b += 4) {
    Lanes v;
    for (std::uint32_t l = 0; l < 4; ++l) v[l] = std::bit_cast<float>(std::min(b + l, to));
    const Lanes r = soft_tanh_rational(v);
    for (int l = 0; l < 4; ++l) {
      if (!(r[l] <= 1.0f)) ++above;
      worst = std::max(worst, r[l]);
    }
  }
  EXPECT_EQ(above, 0u) << "largest " << worst;
  for (std::uint32_t b = 0; b < from; b += 4093) {
    const float r = soft_tanh_rational(Lanes{} + std::bit_cast<float>(b))[0];
    ASSERT_TRUE(r >= 0.0f && r < 0.52f) << std::bit_cast<float>(b);
  }
  // The fast path tests the rounded square: every float passing it lies below the bound.
  EXPECT_GT(4.9f * 4.9f, kSoftTanhUnclampedSquare);
  EXPECT_LT(kSoftTanhUnclamped, 4.9715f);
  // Just past the bound the clamp matters: the rational goes above 1 before 5.
  EXPECT_GT(soft_tanh_rational(Lanes{} + 4.98f)[0], 1.0f);
  // Odd bit for bit.
  for (const float v : {1e-30f, 0.001f, 0.3f, 1.0f, 2.5f, 4.0f, 4.9f}) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(soft_tanh_rational(Lanes{} - v)[0]),
              std::bit_cast<std::uint32_t>(-soft_tanh_rational(Lanes{} + v)[0]));
  }
}

// Below kSoftTanhFlatSquare the rational is (v 135135) / 135135 bit for bit. Each operation
// of the two sums is monotone in the square v2 >= 0 (products and sums of non-negative
// values, rounded to nearest), and both sums are still 135135 at the bound, so they are
// 135135 for every square below it: the rational's operations then are soft_tanh_flat's. The
// sweep checks that against the scalar function over every 61st float up to the bound's
// root, every float of the top 2^20 below it, and the smallest ones.
TEST(LadderSaturation, FlatFormIsTheRationalBelowItsSquare) {
  const float t = kSoftTanhFlatSquare;
  EXPECT_EQ(135135.0f + t * (17325.0f + t * (378.0f + t)), kSoftTanhSum);
  EXPECT_EQ(135135.0f + t * (62370.0f + t * (3150.0f + 28.0f * t)), kSoftTanhSum);
  // The bound is close to where the denominator first moves.
  const float past = 1.2527e-7f;
  EXPECT_NE(135135.0f + past * (62370.0f + past * (3150.0f + 28.0f * past)), kSoftTanhSum);

  // The largest float whose rounded square passes the test.
  std::uint32_t top = std::bit_cast<std::uint32_t>(std::sqrt(t));
  while (std::bit_cast<float>(top + 1) * std::bit_cast<float>(top + 1) <= t) ++top;
  while (std::bit_cast<float>(top) * std::bit_cast<float>(top) > t) --top;
  const auto check = [](std::uint32_t b, std::uint32_t& wrong) {
    const float v = std::bit_cast<float>(b);
    const Lanes got = soft_tanh_flat(Lanes{v, -v, v, -v});
    if (std::bit_cast<std::uint32_t>(got[0]) != std::bit_cast<std::uint32_t>(soft_tanh(v)) ||
        std::bit_cast<std::uint32_t>(got[1]) != std::bit_cast<std::uint32_t>(soft_tanh(-v))) {
      ++wrong;
    }
  };
  std::uint32_t wrong = 0;
  for (std::uint32_t b = 0; b <= top; b += 61) check(b, wrong);
  for (std::uint32_t b = top - (1u << 20); b <= top; ++b) check(b, wrong);
  for (std::uint32_t b = 0; b < 4096; ++b) check(b, wrong);
  EXPECT_EQ(wrong, 0u);
  // -0 keeps its sign, as the rational's product keeps it.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(soft_tanh_flat(Lanes{-0.0f, -0.0f, -0.0f, -0.0f})[0]),
            std::bit_cast<std::uint32_t>(soft_tanh(-0.0f)));
}

// Sets mixing arguments inside and outside the bounds, NaN, infinities and signed zeros give
// the scalar function's bits in every lane, whichever path the sets take, with and without
// the flat test.
template <bool TryFlat>
void expect_sets_give_scalar_bits(float calm_scale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f,    -0.0f,   1e-40f, -1e-20f, 2.5e-5f, -3.5e-4f, 3.5355e-4f,
                                     3.54e-4f, 0.25f,  -0.7f,   1.0f,    2.0f,     -3.3f,    4.89f,
                                     4.9f,    -4.9f,   4.91f,  4.97f,   4.98f,   -5.5f,    8.99f,
                                     9.0f,    -9.0f,   9.5f,   -20.0f,  1e30f,   inf,      -inf,
                                     nan};
  // Sets of four lanes each, from a walk over the values so that every set size sees every
  // kind of argument in every lane and in every set.
  for (std::size_t start = 0; start < values.size(); ++start) {
    Lanes one_set[1];
    Lanes three_sets[3];
    Lanes eight_sets[8];
    std::vector<float> args;
    for (std::size_t k = 0; k < 32; ++k) args.push_back(values[(start + 7 * k) % values.size()]);
    // Mostly calm lanes, as the ladder sees them, with the walk's value in one of them.
    for (std::size_t k = 0; k < 32; ++k) {
      if (k % 5 != 0) args[k] = calm_scale * (0.1f * static_cast<float>(k % 9) - 0.4f);
    }
    for (int l = 0; l < 4; ++l) one_set[0][l] = args[static_cast<std::size_t>(l)];
    for (std::size_t g = 0; g < 3; ++g)
      for (int l = 0; l < 4; ++l) three_sets[g][l] = args[4 * g + static_cast<std::size_t>(l)];
    for (std::size_t g = 0; g < 8; ++g)
      for (int l = 0; l < 4; ++l) eight_sets[g][l] = args[4 * g + static_cast<std::size_t>(l)];
    soft_tanh_sets<TryFlat>(one_set);
    soft_tanh_sets<TryFlat>(three_sets);
    soft_tanh_sets<TryFlat>(eight_sets);
    const auto same = [&](float got, std::size_t k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(soft_tanh(args[k])))
          << "argument " << args[k] << " start " << start << " flat test " << TryFlat;
    };
    for (std::size_t k = 0; k < 4; ++k) same(one_set[0][k], k);
    for (std::size_t k = 0; k < 12; ++k) same(three_sets[k / 4][k % 4], k);
    for (std::size_t k = 0; k < 32; ++k) same(eight_sets[k / 4][k % 4], k);
  }
}

TEST(LadderSaturation, SetsGiveTheScalarBits) {
  // Calm lanes at a signal's level, and as tiny as the ladder's stages make them.
  for (const float calm : {1.0f, 0.000025f}) {
    expect_sets_give_scalar_bits<false>(calm);
    expect_sets_give_scalar_bits<true>(calm);
  }
}

}  // namespace
}  // namespace moravox
