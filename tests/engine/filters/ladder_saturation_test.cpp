// The saturation in lanes (soft_tanh_sets) against the scalar soft_tanh, the range where its
// fast path leaves out both clamps, and the ladder's linear saturation: its bound against
// the formula, and its lanes against its scalar form.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "filters/ladder_core.hpp"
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

// The ladder's linear saturation against soft_tanh's rational in double precision: below
// kLinearSquare the argument itself is within 1e-6 of the formula, relative. The sweep takes
// every 61st float up to the largest one whose rounded square passes the test, every float
// of the top 2^20 below it, and the smallest ones; the rational is odd, so the negative side
// mirrors it.
double rational(double v) {
  const double v2 = v * v;
  return v * (135135.0 + v2 * (17325.0 + v2 * (378.0 + v2))) / (135135.0 + v2 * (62370.0 + v2 * (3150.0 + 28.0 * v2)));
}

TEST(LadderSaturation, LinearFormStaysWithinItsBoundOfTheRational) {
  const float t = ladder::kLinearSquare;
  std::uint32_t top = std::bit_cast<std::uint32_t>(std::sqrt(t));
  while (std::bit_cast<float>(top + 1) * std::bit_cast<float>(top + 1) <= t) ++top;
  while (std::bit_cast<float>(top) * std::bit_cast<float>(top) > t) --top;
  double worst = 0.0;
  const auto check = [&](std::uint32_t b) {
    const float v = std::bit_cast<float>(b);
    if (v == 0.0f) return;
    const double r = rational(double{v});
    worst = std::max(worst, std::fabs(double{ladder::saturate(v)} - r) / std::fabs(r));
  };
  for (std::uint32_t b = 0; b <= top; b += 61) check(b);
  for (std::uint32_t b = top - (1u << 20); b <= top; ++b) check(b);
  for (std::uint32_t b = 0; b < 4096; ++b) check(b);
  check(top);
  EXPECT_LT(worst, 1e-6);
  EXPECT_GT(worst, 4e-7);  // the bound is where the sweep says it is: near v^2 / 3 at the top
  // The linear form ends where the test says: the next float up takes soft_tanh.
  const float above = std::bit_cast<float>(top + 1);
  EXPECT_EQ(ladder::saturate(above), soft_tanh(above));
  EXPECT_EQ(ladder::saturate(std::bit_cast<float>(top)), std::bit_cast<float>(top));
  EXPECT_EQ(ladder::saturate(-std::bit_cast<float>(top)), -std::bit_cast<float>(top));
  // Zeros keep their sign; NaN still gives soft_tanh's silence.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ladder::saturate(-0.0f)), std::bit_cast<std::uint32_t>(-0.0f));
  EXPECT_EQ(ladder::saturate(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// Sets mixing arguments inside and outside the bounds, NaN, infinities and signed zeros give
// the scalar functions' bits in every lane, whichever path the sets take: soft_tanh_sets
// against soft_tanh, and the ladder's saturate_sets against its scalar saturate.
template <typename Sets, typename Scalar>
void expect_sets_give_scalar_bits(float calm_scale, Sets&& sets, Scalar&& scalar, const char* name) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.0f,     -0.0f,   1e-40f, -1e-20f, 2.5e-5f, -1.2e-3f, 1.2247e-3f,
                                     1.2248e-3f, 0.25f, -0.7f,  1.0f,    2.0f,    -3.3f,    4.89f,
                                     4.9f,     -4.9f,   4.91f,  4.97f,   4.98f,   -5.5f,    8.99f,
                                     9.0f,     -9.0f,   9.5f,   -20.0f,  1e30f,   inf,      -inf,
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
    sets(one_set);
    sets(three_sets);
    sets(eight_sets);
    const auto same = [&](float got, std::size_t k) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(scalar(args[k])))
          << name << " argument " << args[k] << " start " << start;
    };
    for (std::size_t k = 0; k < 4; ++k) same(one_set[0][k], k);
    for (std::size_t k = 0; k < 12; ++k) same(three_sets[k / 4][k % 4], k);
    for (std::size_t k = 0; k < 32; ++k) same(eight_sets[k / 4][k % 4], k);
  }
}

TEST(LadderSaturation, SetsGiveTheScalarBits) {
  const auto tanh_sets = [](auto& v) { soft_tanh_sets(v); };
  const auto ladder_sets = [](auto& v) { ladder::saturate_sets(v); };
  const auto tanh_one = [](float x) { return soft_tanh(x); };
  const auto ladder_one = [](float x) { return ladder::saturate(x); };
  // Calm lanes at a signal's level, and as tiny as the ladder's stages make them.
  for (const float calm : {1.0f, 0.000025f}) {
    expect_sets_give_scalar_bits(calm, tanh_sets, tanh_one, "soft_tanh_sets");
    expect_sets_give_scalar_bits(calm, ladder_sets, ladder_one, "ladder::saturate_sets");
  }
}

}  // namespace
}  // namespace moravox
