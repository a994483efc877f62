#include "limiter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp_common.hpp"

namespace moravox {
namespace {

TEST(Limiter, DelayAndReleaseFollowTheRate) {
  EXPECT_EQ(LookaheadLimiter(44100.0f).delay(), 132);
  EXPECT_EQ(LookaheadLimiter(48000.0f).delay(), 144);
  EXPECT_EQ(LookaheadLimiter(1000.0f).delay(), 4);
  EXPECT_EQ(LookaheadLimiter(96000.0f).delay(), 288);
  EXPECT_NEAR(LookaheadLimiter(48000.0f).release_coefficient(), 1.0 - std::exp(-1.0 / 3840.0), 1e-9);
}

TEST(Limiter, HoldsAFullScaleSineAtMinusOneDbAndDelaysIt) {
  LookaheadLimiter lim(48000.0f);
  const int n = 4800, d = lim.delay();
  std::vector<float> in(n), l(n), r(n);
  for (int i = 0; i < n; ++i) in[i] = std::sin(kTwoPi * 1000.0 * i / 48000.0);
  l = in;
  r = in;
  lim.process(l, r, 1.0f);
  for (int i = 0; i < d; ++i) EXPECT_EQ(l[i], 0.0f);
  for (int i = d; i < n; ++i) {
    ASSERT_LE(std::fabs(l[i]), LookaheadLimiter::kCeiling * 1.000001f) << i;
  }
  // The gain reached its target before the first peak came out: the output is the input
  // delayed by D, times the ceiling.
  EXPECT_NEAR(l[d + 12], in[12] * LookaheadLimiter::kCeiling, 1e-6);
  EXPECT_NEAR(lim.peak_left(), LookaheadLimiter::kCeiling, 1e-4);

  // After the sine stops, the gain recovers with the release coefficient.
  std::vector<float> z(48000, 0.0f), z2(48000, 0.0f);
  lim.process(z, z2, 1.0f);
  const float g = lim.gain();
  EXPECT_GT(g, 0.99f);
  EXPECT_LT(g, 1.0f);
}

TEST(Limiter, NeverPassesTheCeilingWhileRecovering) {
  // Isolated loud peaks between quieter stretches make the gain recover while a peak is on
  // its way out of the look-ahead; the output must still stay at the ceiling.
  LookaheadLimiter lim(48000.0f);
  std::vector<float> l(48000), r(48000);
  std::uint32_t x = 12345u;
  for (std::size_t i = 0; i < l.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    const float u = static_cast<float>(x >> 8) / 16777216.0f;
    l[i] = (i % 300 == 0) ? 1.0f : 0.95f * (2.0f * u - 1.0f);
    r[i] = -l[i];
  }
  lim.process(l, r, 1.0f);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_LE(std::fabs(l[i]), LookaheadLimiter::kCeiling * 1.000001f) << i;
  }
}

TEST(Limiter, FinalGainScalesBeforeLimiting) {
  auto run = [](float level, float final_gain) {
    LookaheadLimiter lim(48000.0f);
    std::vector<float> l(2000, level), r(2000, level);
    lim.process(l, r, final_gain);
    return l.back();
  };
  EXPECT_EQ(run(0.3f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(run(0.3f, 2.0f), 0.6f);
  EXPECT_FLOAT_EQ(run(0.3f, 1.0f), 0.3f);
  EXPECT_NEAR(run(0.6f, 2.0f), LookaheadLimiter::kCeiling, 1e-6);
  LookaheadLimiter lim(48000.0f);
  std::vector<float> empty;
  lim.process(empty, empty, 1.0f);
  EXPECT_EQ(lim.peak_left(), 0.0f);
}

TEST(Limiter, NeverAllocates) {
  LookaheadLimiter lim(48000.0f);
  std::vector<float> l(8192, 2.0f), r(8192, -2.0f);
  test::AllocationScope scope;
  lim.process(l, r, 1.5f);
  EXPECT_EQ(scope.count(), 0u);
}

TEST(DcBlocker, RemovesDcAndSettlesToExactZero) {
  DcBlocker dc(48000.0f);
  EXPECT_NEAR(dc.coefficient(), 1.0f - 31.415928f / 48000.0f, 1e-9f);
  EXPECT_NEAR(DcBlocker(4000.0f).coefficient(), 1.0f - 31.415928f / 8000.0f, 1e-9f);
  float y = 0.0f;
  for (int i = 0; i < 48000; ++i) y = dc.process(1.0f);  // one second of DC
  EXPECT_LT(std::fabs(y), 0.001f);
  const float first = DcBlocker(48000.0f).process(1.0f);
  EXPECT_EQ(first, 1.0f);  // passes the step at once, then decays at about 5 Hz
  // Once the input is silent the output goes to exactly zero rather than to a denormal.
  for (int i = 0; i < 48000 * 60; ++i) y = dc.process(0.0f);
  EXPECT_EQ(y, 0.0f);
}

}  // namespace
}  // namespace moravox
