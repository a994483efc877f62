// The six-operator source's sine against sin(2 pi x) in double precision: every float the
// polynomial sees down to a small size and every 61st below, a dense sweep over the phases
// plus inputs an operator can read (and past them), every float around each place where the
// fold changes, the ends and the arguments no bounded output makes; the lane form against the
// scalar form, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "oscillators/six_op_sine.hpp"

namespace moravox {
namespace {

using six_op_sine::sine_turn;

constexpr double kTwoPi = 6.283185307179586476925;

// sin(2 pi x) with the argument folded exactly in double (a float's distance to the nearest
// whole number, and that distance's to the nearer half turn, are exact there), so that the
// reference is exact up to the double sine's own rounding, zeros included.
double reference(float xf) {
  const double x = xf;
  const double u = x - std::nearbyint(x);
  const double a = std::fabs(u);
  const double t = std::min(a, 0.5 - a);
  const double s = std::sin(kTwoPi * t);
  return u < 0.0 ? -s : s;
}

// Relative error; a zero of the formula must read as a zero.
double error(float x) {
  const double want = reference(x);
  const double got = sine_turn(x);
  if (want == 0.0) return got == 0.0 ? 0.0 : 1.0;
  return std::fabs(got - want) / std::fabs(want);
}

float step_floats(float x, std::int32_t n) { return std::bit_cast<float>(std::bit_cast<std::int32_t>(x) + n); }

TEST(SixOpSine, HoldsItsBoundOverThePolynomialsRange) {
  // The fold hands the polynomial u = x - k/2 in -0.25..0.25, exactly, and it is odd in u:
  // the arguments x in 0..0.25 are every u in 0..0.25, sin(2 pi x) the formula itself. Every
  // float from 2^-4 to 0.25 (where the error is largest), every 61st below down to 1e-30.
  double worst = 0.0;
  for (float t = 0.0625f; t <= 0.25f; t = step_floats(t, 1)) worst = std::max(worst, error(t));
  for (float t = 1e-30f; t < 0.0625f; t = step_floats(t, 61)) worst = std::max(worst, error(t));
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worst, 2.1e-7);  // the margin the header claims (2.0e-7 found)
}

TEST(SixOpSine, HoldsItsBoundOverThePhasesItReads) {
  // An operator reads its phase (0..1) plus at most five outputs of 0.5 and the feedback
  // (0.9): well inside -4..5, swept densely.
  double worst = 0.0;
  for (double x = -4.0; x <= 5.0; x += 1.1e-6) worst = std::max(worst, error(static_cast<float>(x)));
  // Every float within 500 places of each quarter turn from -4 to 5, where the fold and the
  // whole part change, and the quarter turns themselves; around 0 from the smallest normal
  // float up (the results below it are subnormal, with fewer places than the bound needs).
  for (int q = -16; q <= 20; ++q) {
    const float c = 0.25f * static_cast<float>(q);
    for (std::int32_t d = -500; d <= 500; ++d) {
      if (c == 0.0f) {
        const float x = step_floats(std::numeric_limits<float>::min(), d + 500);
        worst = std::max({worst, error(x), error(-x)});
      } else {
        worst = std::max(worst, error(step_floats(c, d)));
      }
    }
  }
  EXPECT_LT(worst, 1e-6);
  // Whole and half turns are zeros, the quarter turns +-1 within the bound.
  for (int q = -16; q <= 20; q += 2) EXPECT_EQ(sine_turn(0.25f * static_cast<float>(q)), 0.0f) << q;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sine_turn(-0.0f)), std::bit_cast<std::uint32_t>(-0.0f));
  EXPECT_NEAR(sine_turn(0.25f), 1.0f, 2e-7f);
  EXPECT_NEAR(sine_turn(-0.25f), -1.0f, 2e-7f);
}

TEST(SixOpSine, FarAndNotFiniteArgumentsStayBounded) {
  // Phases are kept in 0..1 and outputs bounded, so these never reach the sine; if one did,
  // it must not spread a NaN into the feedback that reads the sine on the next sample.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float x :
       {nan, -nan, inf, -inf, 3e38f, -3e38f, 4194304.5f, 8388609.0f, -1e7f, 2097152.5f, 3145727.5f}) {
    const float s = sine_turn(x);
    EXPECT_TRUE(std::fabs(s) <= 1.000001f) << x << " gave " << s;
  }
  // The bounded form is the same function on 0..1.
  for (float x = 0.0f; x < 1.0f; x += 0.000913f) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(sine_turn<true>(x)), std::bit_cast<std::uint32_t>(sine_turn(x))) << x;
  }
}

// The fold as first written: y = 2x, w = y - k in -0.5..0.5 for the nearest whole k, and
// Horner's rule over w with each coefficient scaled by 2^-n for w = 2u. The scaling is exact
// at every step (z = 4 u^2, and each partial sum is the u form's times a power of two), so
// the two folds give the same bits.
float sine_turn_doubled(float x) {
  constexpr float kRound2 = 12582912.0f;  // 1.5 x 2^23
  const float y = x + x;
  const float s = y + kRound2;
  float w = y - (s - kRound2);
  w = w < 0.5f ? w : 0.5f;
  const float z = w * w;
  float p = six_op_sine::kC9 / 512.0f;
  p = p * z + six_op_sine::kC7 / 128.0f;
  p = p * z + six_op_sine::kC5 / 32.0f;
  p = p * z + six_op_sine::kC3 / 8.0f;
  p = p * z + six_op_sine::kC1 / 2.0f;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(p * w) ^ (std::bit_cast<std::uint32_t>(s) << 31));
}

TEST(SixOpSine, HalfTurnFoldGivesTheDoubledFoldsBits) {
  const auto same = [](float x) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(sine_turn(x)), std::bit_cast<std::uint32_t>(sine_turn_doubled(x)))
        << x;
  };
  for (double x = -4.0; x <= 5.0; x += 3.7e-6) same(static_cast<float>(x));
  for (int q = -16; q <= 20; ++q) {
    for (std::int32_t d = -300; d <= 300; ++d) same(step_floats(0.25f * static_cast<float>(q), d));
  }
  for (float t = std::numeric_limits<float>::min(); t < 0.0625f; t = step_floats(t, 4099)) {
    same(t);
    same(-t);
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> wide(-3e6f, 3e6f);
  for (int i = 0; i < 200000; ++i) same(wide(rng));
  const float inf = std::numeric_limits<float>::infinity();
  for (float x :
       {0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 2097152.5f, 3145727.5f, -1e7f}) {
    same(x);
  }
}

#if defined(__SSE2__)
TEST(SixOpSine, LanesGiveTheScalarBits) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> wide(-5.0f, 6.0f), unit(0.0f, 1.0f), tiny(-1e-6f, 1e-6f);
  const float specials[] = {0.0f, -0.0f, 0.25f, 0.5f, 0.75f, 1.0f, -0.5f, 1.5f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f};
  const auto same = [](__m128 lanes, const float* in, auto scalar) {
    alignas(16) float out[4];
    _mm_store_ps(out, lanes);
    for (int l = 0; l < 4; ++l) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[l]), std::bit_cast<std::uint32_t>(scalar(in[l]))) << in[l];
    }
  };
  for (int i = 0; i < 40000; ++i) {
    alignas(16) const float any[4] = {wide(rng), unit(rng), tiny(rng), specials[static_cast<std::size_t>(i) % std::size(specials)]};
    same(six_op_sine::sine_turn_lanes(_mm_load_ps(any)), any, [](float x) { return sine_turn(x); });
    // The bounded form takes 0..1 only.
    alignas(16) const float phase[4] = {unit(rng), unit(rng), 0.0f, std::nextafter(1.0f, 0.0f)};
    same(six_op_sine::sine_turn_lanes<true>(_mm_load_ps(phase)), phase, [](float x) { return sine_turn<true>(x); });
  }
}
#endif

// FNV-1a over the bits on a fixed grid: pure IEEE single-precision arithmetic with nothing
// contracted gives this value wherever it runs.
TEST(SixOpSine, SameBitsOnEveryMachine) {
  std::uint64_t h = 1469598103934665603ull;
  for (float x = -4.0f; x <= 5.0f; x += 0.00037f) {
    h = (h ^ std::bit_cast<std::uint32_t>(sine_turn(x))) * 1099511628211ull;
  }
  EXPECT_EQ(h, 8501645572941241552ull);
}

}  // namespace
}  // namespace moravox
