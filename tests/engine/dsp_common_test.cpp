/*
 * Pins down the edge behaviour of the small numeric helpers: casts, the sine table, the tanh
 * approximation, tempo divisions and the denormal guard. The tests are independent of one another
 * and concentrate on NaN, infinities, wrap-around and out-of-range input.
 */
#include "dsp_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace moravox {
namespace {

// Fractions are cut towards zero, values outside the target type stop at its nearest limit and NaN
// becomes 0. So 256.0 stays 256 as int32 but gives 255 as uint8. A plain static_cast is undefined
// for such out-of-range values.
TEST(SaturatingCast, HandlesEveryEdge) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    std::int32_t i32;
    std::uint8_t u8;
  } cases[] = {
      {0.0, 0, 0},          {1.9, 1, 1},         {-1.9, -1, 0},
      {255.5, 255, 255},    {256.0, 256, 255},   {nan, 0, 0},
      {inf, INT32_MAX, 255}, {-inf, INT32_MIN, 0}, {1e300, INT32_MAX, 255},
      {-3e9, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.i32) << c.in;
    EXPECT_EQ(saturating_cast<std::uint8_t>(c.in), c.u8) << c.in;
  }
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
  // The float literal rounds up to 2^32, one more than UINT32_MAX, so this value has to saturate
  // too.
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.0f), UINT32_MAX);
}

TEST(NarrowToFloat, OutOfRangeBecomesInfinity) {
  EXPECT_EQ(narrow_to_float(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_float(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
  EXPECT_EQ(narrow_to_float(0.5), 0.5f);
}

TEST(SineTable, MatchesSineAndInterpolates) {
  const auto& t = sine_table();
  EXPECT_EQ(t[0], 0.0f);
  // Entry 1024 is a quarter turn, so a full turn is 4096 steps and entry 4096 closes the period.
  EXPECT_EQ(t[1024], 1.0f);
  EXPECT_NEAR(t[4096], 0.0f, 1e-6f);
  double worst = 0.0;
  for (int i = 0; i < 10000; ++i) {
    const double x = i / 10000.0;
    worst = std::fmax(worst, std::fabs(sine_lookup(static_cast<float>(x)) - std::sin(kTwoPi * x)));
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_NEAR(sine_lookup(-0.75f), 1.0f, 1e-6f);  // only the fractional part counts
  EXPECT_EQ(sine_lookup(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SoftTanh, TracksTanhAndStaysBounded) {
  // The step 0.125 is exact in binary, so x reaches 8.0 without drift.
  for (float x = -8.0f; x <= 8.0f; x += 0.125f) {
    EXPECT_NEAR(soft_tanh(x), std::tanh(x), 2e-3f) << x;
  }
  EXPECT_EQ(soft_tanh(1e30f), 1.0f);
  EXPECT_EQ(soft_tanh(-1e30f), -1.0f);
  EXPECT_EQ(soft_tanh(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SyncDivisions, WrapAndRate) {
  // Divisions repeat every 24 indices: 37 maps to 13, and -1 maps to 23. A bare % would leave -1
  // negative.
  EXPECT_DOUBLE_EQ(sync_division_beats(13), 1.0);
  EXPECT_DOUBLE_EQ(sync_division_beats(24 + 13), 1.0);
  EXPECT_DOUBLE_EQ(sync_division_beats(-1), 32.0);
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 120.0), 2.0);  // a beat at 120 bpm lasts half a second
  // Unlimited, a beat at 1e9 bpm would last 60 ns; the floor caps the rate at 10000 Hz.
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 1e9), 1.0 / 0.0001);  // very short notes hold at 0.1 ms
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 0.0), 0.0);
}

TEST(DenormalGuard, FlushesInsideAndRestoresAfter) {
  // volatile forces each product to be computed at run time, under the processor mode then in
  // force; a folded constant would not show the guard's effect.
  volatile float tiny = std::numeric_limits<float>::min();
  volatile float half = 0.5f;
  const float before = tiny * half;
  EXPECT_NE(before, 0.0f);  // a denormal by default
  {
    // The inner scope ends the guard before the last product is taken.
    DenormalGuard guard;
    const float inside = tiny * half;
    EXPECT_EQ(inside, 0.0f);
  }
  const float after = tiny * half;
  EXPECT_NE(after, 0.0f);
}

}  // namespace
}  // namespace moravox
