// The single-precision powers against their formulas in double precision, over the whole
// range each serves: a dense sweep, every few floats where the polynomial's argument lives,
// the floats around each point where the whole part changes, and the ends; the ladder's tune
// as the ladder forms it; the lane form against the scalar form, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "dsp/approx_float.hpp"
#include "filters/ladder_core.hpp"

namespace moravox {
namespace {

double rel_error(float got, double want) { return std::fabs(static_cast<double>(got) - want) / std::fabs(want); }

double semitone_error(float s) {
  return rel_error(approx_float::semitone_power(s), std::exp2(static_cast<double>(s) / 12.0));
}

float next_up(float x, std::int32_t n) {
  // x >= 0: the float n places up (or down for n < 0).
  return std::bit_cast<float>(std::bit_cast<std::int32_t>(x) + n);
}

TEST(ApproxFloat, SemitonePowerHoldsItsBoundOverTheRange) {
  const float range = approx_float::kSemitoneRange;
  double worst = 0.0;
  // Dense over the whole range.
  for (double s = -range; s <= range; s += 0.00037) worst = std::max(worst, semitone_error(static_cast<float>(s)));
  // The remainder r = s - 12k the polynomial sees is s itself below 6: every 29th float from
  // 1e-5 up to 7 (some 11 million), both signs, covers its arguments (larger s reach the same r exactly).
  for (float x = 1e-5f; x <= 7.0f; x = next_up(x, 29)) {
    worst = std::max(worst, semitone_error(x));
    worst = std::max(worst, semitone_error(-x));
  }
  // Around each half step of k (s/12 near a half) and each whole k, where the float s/12 may
  // round either way: every float within 300 places.
  for (int j = 0; j <= static_cast<int>(range / 6.0f); ++j) {
    const float c = 6.0f * static_cast<float>(j);
    for (std::int32_t d = -300; d <= 300; ++d) {
      if (c == 0.0f && d < 0) continue;
      const float x = c == 0.0f ? next_up(1e-5f, d + 300) : next_up(c, d);
      if (x > range) continue;
      worst = std::max(worst, semitone_error(x));
      worst = std::max(worst, semitone_error(-x));
    }
  }
  // The ends.
  for (float s : {range, -range, next_up(range, -1), -next_up(range, -1), 0.0001f, -0.0001f}) {
    worst = std::max(worst, semitone_error(s));
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worst, 3e-7);  // the margin the header's comment claims (2.4e-7 found)
  // Whole octaves are exact.
  for (int n = -100; n <= 100; ++n) {
    EXPECT_EQ(approx_float::semitone_power(12.0f * static_cast<float>(n)), std::ldexp(1.0f, n)) << n;
  }
}

TEST(ApproxFloat, TuneHoldsItsBoundOverTheRange) {
  double worst = 0.0;
  const auto check = [&](float y) {
    const double want = -std::expm1(-static_cast<double>(y));
    worst = std::max(worst, rel_error(approx_float::one_minus_exp_neg(y), want));
  };
  // Every 13th float from 1e-8 up to the end of the range (below it the polynomial is its
  // first coefficient times y: a few tiny values show it), and the end.
  for (float y = 1e-8f; y <= approx_float::kTuneRange; y = next_up(y, 13)) check(y);
  for (float y : {1.17549435e-38f, 1e-30f, 1e-20f, 1e-12f, 3e-9f}) check(y);
  check(approx_float::kTuneRange);
  check(next_up(approx_float::kTuneRange, -1));
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worst, 3e-7);  // the header's comment: 2.4e-7 found
  EXPECT_EQ(approx_float::one_minus_exp_neg(0.0f), 0.0f);
}

// The ladder's tune against its formula (1 - e^(-2 pi (fn/2) fcr)) / kThermal in double, over
// cutoffs from below the floor to past the ceiling at the rates the engine runs: the
// polynomial's range holds every argument the ladder forms.
TEST(ApproxFloat, LadderTuneKeepsItsFormula) {
  double worst = 0.0;
  for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    for (double hz = 1.0; hz <= 120000.0; hz *= 1.0007) {
      float a = 0.0f, b = 0.0f;
      ladder::coefficients(static_cast<float>(hz), rate, a, b);
      // The float steps before the power, as coefficients takes them.
      const float hi = 0.49f * rate;
      const float h = static_cast<float>(hz);
      const float fn = std::clamp((h > 10.0f ? (h < hi ? h : hi) : 10.0f) / rate, 0.0f, 0.49f);
      const float fcr = 1.8730f * fn * fn * fn + 0.4955f * fn * fn - 0.6490f * fn + 0.9988f;
      const float y = filter_common::kTwoPiF * (fn / 2.0f) * fcr;
      ASSERT_LE(y, 1.5709f) << hz << " at " << rate;
      const double want = -std::expm1(-static_cast<double>(y)) / static_cast<double>(ladder::kThermal);
      worst = std::max(worst, rel_error(a, want));
    }
  }
  EXPECT_LT(worst, 1e-6);
}

#if defined(__SSE2__)
TEST(ApproxFloat, SemitoneLanesGiveTheScalarBits) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> wide(-1200.0f, 1200.0f), narrow(-13.0f, 13.0f);
  for (int i = 0; i < 20000; ++i) {
    alignas(16) float in[4] = {wide(rng), narrow(rng), i % 2 ? 1200.0f : -1200.0f, narrow(rng) * 1e-3f};
    alignas(16) float out[4];
    _mm_store_ps(out, approx_float::semitone_power_lanes(_mm_load_ps(in)));
    for (int l = 0; l < 4; ++l) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[l]), std::bit_cast<std::uint32_t>(approx_float::semitone_power(in[l])))
          << in[l];
    }
  }
}
#endif

// FNV-1a over the bits on a fixed grid: pure IEEE single-precision arithmetic with nothing
// contracted gives this value wherever it runs.
TEST(ApproxFloat, SameBitsOnEveryMachine) {
  std::uint64_t h = 1469598103934665603ull;
  for (float s = -1200.0f; s <= 1200.0f; s += 0.37f) {
    h = (h ^ std::bit_cast<std::uint32_t>(approx_float::semitone_power(s))) * 1099511628211ull;
  }
  EXPECT_EQ(h, 7048034875551392439ull);
  h = 1469598103934665603ull;
  for (float y = 0.0f; y <= approx_float::kTuneRange; y += 0.00037f) {
    h = (h ^ std::bit_cast<std::uint32_t>(approx_float::one_minus_exp_neg(y))) * 1099511628211ull;
  }
  EXPECT_EQ(h, 17940220502630388511ull);
}

}  // namespace
}  // namespace moravox
