#include "fx/limiter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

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

// The limiter as it was with a scan of the whole line per sample: the reference the running
// window maximum must match bit for bit.
class ScanLimiter {
 public:
  explicit ScanLimiter(const LookaheadLimiter& like)
      : delay_(like.delay()), release_(like.release_coefficient()), line_l_(delay_), line_r_(delay_) {}
  void process(std::span<float> left, std::span<float> right, float final_gain) {
    const auto larger = [](float m, float v) { return v > m ? v : m; };
    peak_l = peak_r_out = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) {
      // A non-finite sample enters the line as silence.
      auto fin = [](float x) { return std::isfinite(x) ? x : 0.0f; };
      const float a = fin(final_gain * left[i]);
      const float b = fin(final_gain * right[i]);
      const float dl = line_l_[pos_];
      const float dr = line_r_[pos_];
      line_l_[pos_] = a;
      line_r_[pos_] = b;
      float peak = larger(larger(0.0f, std::fabs(dl)), std::fabs(dr));
      float peak_r = 0.0f;
      for (std::size_t k = 0; k < delay_; ++k) {
        peak = larger(peak, std::fabs(line_l_[k]));
        peak_r = larger(peak_r, std::fabs(line_r_[k]));
      }
      peak = larger(peak, peak_r);
      const float target = peak > LookaheadLimiter::kCeiling ? LookaheadLimiter::kCeiling / peak : 1.0f;
      gain_ = gain_ > target ? target : gain_ + release_ * (target - gain_);
      left[i] = dl * gain_;
      right[i] = dr * gain_;
      peak_l = larger(peak_l, std::fabs(left[i]));
      peak_r_out = larger(peak_r_out, std::fabs(right[i]));
      pos_ = pos_ + 1 == delay_ ? 0 : pos_ + 1;
    }
  }
  float gain() const { return gain_; }
  float peak_l = 0.0f, peak_r_out = 0.0f;

 private:
  std::size_t delay_;
  float release_;
  std::vector<float> line_l_, line_r_;
  std::size_t pos_ = 0;
  float gain_ = 1.0f;
};

TEST(Limiter, RunningWindowPeakMatchesAScanOfTheLine) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float ceiling = LookaheadLimiter::kCeiling;
  for (const float rate : {1000.0f, 48000.0f, 341000.0f}) {
    std::mt19937 rng(static_cast<std::uint32_t>(rate));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    LookaheadLimiter lim(rate);
    ScanLimiter ref(lim);
    for (int block = 0; block < 300; ++block) {
      // Short blocks, and long ones that cross the limiter's inner stretches, so that quiet
      // and loud stretches meet inside a block as well as between blocks.
      const std::size_t n = block % 17 == 0 ? 0 : (block % 4 == 1 ? 200 + rng() % 1500 : 1 + rng() % 300);
      std::vector<float> l(n), r(n);
      const int shape = block % 7;
      for (std::size_t i = 0; i < n; ++i) {
        // Quiet stretches (the gain at 1 or recovering towards it), loud noise, lone spikes
        // (the window's maximum leaving it), falling ramps (every frame stays in the window),
        // odd values, samples at the ceiling itself and quiet runs with a late loud sample.
        float x = shape == 0 ? 0.01f * u(rng) : (shape == 1 ? 3.0f * u(rng) : 0.1f * u(rng));
        if (shape == 2 && rng() % 97 == 0) x = 8.0f * u(rng);
        if (shape == 3) x = 4.0f - 0.01f * static_cast<float>(i);
        if (shape == 4 && rng() % 50 == 0) x = (rng() % 3 == 0) ? nan : (rng() % 2 ? inf : -0.0f);
        if (shape == 5) x = rng() % 5 == 0 ? (rng() % 2 ? ceiling : -ceiling) : 0.5f * u(rng);
        if (shape == 6 && i + 40 == n) x = 1.5f;
        l[i] = x;
        r[i] = block % 3 == 0 ? -x : 0.5f * u(rng);
      }
      std::vector<float> l2 = l, r2 = r;
      const float gain = block % 7 == 3 ? 2.0f : 1.0f;
      lim.process(l, r, gain);
      ref.process(l2, r2, gain);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(l2[i])) << rate << " " << block << " " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(r2[i])) << rate << " " << block << " " << i;
      }
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lim.gain()), std::bit_cast<std::uint32_t>(ref.gain())) << rate << " " << block;
      ASSERT_EQ(lim.peak_left(), ref.peak_l) << rate << " " << block;
      ASSERT_EQ(lim.peak_right(), ref.peak_r_out) << rate << " " << block;
    }
  }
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
