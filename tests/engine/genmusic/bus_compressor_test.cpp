/*
 * Exercises BusCompressor from two sides: the static curve through the queries for makeup, knee
 * curvature and wanted gain, and the running state by feeding process() one stereo sample at a
 * time and reading the gains afterwards. The detector gain reacts to the input, and the output
 * gain, which includes the makeup, multiplies a delayed copy of it. A new compressor starts with a
 * fade, so tests of a resting level first let it settle.
 */
#include "genmusic/dsp/bus_compressor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox::genmusic {
namespace {

// One parameter set, with levels in dB and times in seconds, and the results it must give. The
// curvatures run from 1.38 to 9997.68, so each row brings its own tolerance for them.
struct Instance {
  const char* owner;
  double threshold, knee, ratio, attack, release;
  double makeup, u, u_tol;
};

// The five instances the players and sessions build, in table order.
const Instance kInstances[] = {
    {"ambient first", -14.0, 18.0, 3.5, 0.004, 0.2, 1.2563, 1.3827, 1e-3},
    {"ambient second", -3.0, 0.0, 20.0, 0.0005, 0.1, 1.2176, 9997.68, 1e-2},
    {"classical first", -18.0, 10.0, 2.5, 0.015, 0.3, 1.7198, 4.6538, 1e-3},
    {"classical second", -2.0, 0.0, 20.0, 0.0008, 0.12, 1.1403, 9997.68, 1e-2},
    {"session bus", -48.0, 8.0, 20.0, 0.001, 0.35, 19.506, 593.05, 1e-1},
};

TEST(GenBusCompressor, TheFiveInstancesSolveTheirKnees) {
  for (const Instance& c : kInstances) {
    const BusCompressor k(48000.0, c.threshold, c.knee, c.ratio, c.attack, c.release);
    EXPECT_NEAR(k.makeup_gain(), c.makeup, 1e-3) << c.owner;
    EXPECT_NEAR(k.knee_curvature(), c.u, c.u_tol) << c.owner;
    // At and below the threshold nothing is wanted; far above it the ratio line holds.
    const double thr = std::pow(10.0, c.threshold / 20.0);
    EXPECT_EQ(k.wanted_gain(0.99 * thr), 1.0) << c.owner;
    // Starts 20 dB past the end of the knee, where 1 dB more input yields 1/ratio dB more output.
    // The gain must therefore fall by 1 - 1/ratio dB: at ratio 20, by 0.95 dB.
    const double in_db = c.threshold + c.knee + 20.0;
    const double g1 = k.wanted_gain(std::pow(10.0, in_db / 20.0));
    const double g2 = k.wanted_gain(std::pow(10.0, (in_db + 1.0) / 20.0));
    EXPECT_NEAR(20.0 * std::log10(g2 / g1), 1.0 / c.ratio - 1.0, 1e-9) << c.owner;
  }
  // A negative knee width takes the fixed curvatures.
  EXPECT_EQ(BusCompressor(48000.0, -10.0, -2.0, 4.0, 0.01, 0.1).knee_curvature(),
            9997.680657662744);
  EXPECT_EQ(BusCompressor(48000.0, -10.0, -2.0, 0.5, 0.01, 0.1).knee_curvature(),
            0.10001193925944235);
}

TEST(GenBusCompressor, LookAheadDelaysTheSignal) {
  struct Case {
    double sr;
    std::uint64_t samples;
  };
  // The delay is 6 ms in whole samples: 0.006 * 44100 = 264.6 gives 265, while 48000 and 8000 give
  // exactly 288 and 48.
  for (const Case& c : {Case{44100.0, 265}, Case{48000.0, 288}, Case{8000.0, 48}}) {
    BusCompressor k(c.sr, -14.0, 18.0, 3.5, 0.004, 0.2);
    EXPECT_EQ(k.look_ahead(), c.samples);
    // A quiet ramp (below the threshold) comes out that many samples late, times the gain.
    for (std::uint64_t n = 0; n < 2 * c.samples; ++n) {
      // The peak, 0.096, is about -20 dB and stays under the -14 dB threshold. The opposite sign
      // on the right would expose swapped channels.
      const float x = 0.001f * static_cast<float>(n % 97);
      const auto [l, r] = k.process(x, -x);
      // Read after process(), because that call updates the gain it applies to this sample.
      const float gain = k.output_gain();
      const float expected =
          n >= c.samples ? 0.001f * static_cast<float>((n - c.samples) % 97) * gain : 0.0f;
      ASSERT_EQ(l, expected) << c.sr << " at " << n;
      ASSERT_EQ(r, -expected) << c.sr << " at " << n;
    }
  }
}

TEST(GenBusCompressor, ConstantFullScaleSettlesOnTheCurve) {
  BusCompressor k(48000.0, -3.0, 0.0, 20.0, 0.0005, 0.1);
  EXPECT_NEAR(k.wanted_gain(1.0), std::pow(10.0, -2.85 / 20.0), 1e-9);
  EXPECT_NEAR(k.wanted_gain(1.0), 0.7203, 1e-4);
  float out = 0.0f;
  // One second is far beyond the 0.5 ms attack. The curve gives -3 + 3/20 = -2.85 dB, the makeup
  // of 1.2176 adds 1.71 dB, and the output rests at -1.14 dB, or 0.877.
  for (int n = 0; n < 48000; ++n) out = k.process(1.0f, 1.0f).first;
  EXPECT_NEAR(k.detector_gain(), 0.7203, 1e-4);
  EXPECT_NEAR(out, 0.877, 1e-3);
  EXPECT_NEAR(20.0 * std::log10(out), -1.14, 0.01);
}

TEST(GenBusCompressor, HardKneeFollowsTheInputUpToTheThreshold) {
  const BusCompressor k(48000.0, -3.0, 0.0, 20.0, 0.0005, 0.1);
  const double thr = std::pow(10.0, -3.0 / 20.0);
  for (double x : {0.01, 0.3, 0.7, thr * 0.999999}) EXPECT_EQ(k.wanted_gain(x), 1.0) << x;
  for (double db_over : {0.5, 3.0, 10.0}) {
    const double x = thr * std::pow(10.0, db_over / 20.0);
    EXPECT_NEAR(20.0 * std::log10(k.wanted_gain(x) * x), -3.0 + db_over / 20.0, 1e-9);
  }
}

TEST(GenBusCompressor, StartsWithAFadeAndSettlesAtTheMakeupGain) {
  BusCompressor k(48000.0, -14.0, 18.0, 3.5, 0.004, 0.2);
  // The smoothing first pulls the gain towards the near-zero start target while the
  // detector recovers towards 1: the input fades in over the first tens of milliseconds.
  float lowest = 10.0f;
  int lowest_at = 0;
  for (int n = 0; n < 4800; ++n) {
    (void)k.process(0.0f, 0.0f);
    if (k.output_gain() < lowest) {
      lowest = k.output_gain();
      lowest_at = n;
    }
  }
  EXPECT_LT(lowest, 0.5f * static_cast<float>(k.makeup_gain()));
  EXPECT_GT(lowest_at, 0);
  EXPECT_GT(k.output_gain(), lowest);
  // At -40 dB the input lies under the threshold, so three seconds let the detector return to 1
  // and leave the makeup as the whole gain.
  for (int n = 0; n < 48000 * 3; ++n) (void)k.process(0.01f, 0.01f);
  EXPECT_NEAR(k.detector_gain(), 1.0, 1e-12);
  EXPECT_NEAR(k.output_gain(), k.makeup_gain(), 1e-6);
}

TEST(GenBusCompressor, SilenceRecoversAtTheIdleRate) {
  BusCompressor k(48000.0, -14.0, 18.0, 3.5, 0.004, 0.2);
  for (int n = 0; n < 4800; ++n) (void)k.process(1.0f, -1.0f);
  const double start = k.detector_gain();
  ASSERT_LT(start, 0.9);
  double expected = start;
  // Recovery must show from the first quiet sample, while the 288-sample delay still holds
  // full-scale input, so the detector reads samples as they arrive. Each step closes about 0.19 %
  // of the remaining gap to 1; after 200 steps some 68 % of it is left.
  for (int n = 0; n < 200; ++n) {
    (void)k.process(0.0f, 0.00005f);
    expected = expected + (1.0 - expected) * k.idle_rate();
    ASSERT_NEAR(k.detector_gain(), expected, 1e-12) << n;
  }
  EXPECT_NEAR(k.idle_rate(), std::pow(10.0, (2.0 / 120.0) / 20.0) - 1.0, 1e-15);
}

TEST(GenBusCompressor, LoudPeakPullsDownWithinTheAttackAndRecovers) {
  BusCompressor k(48000.0, -18.0, 10.0, 2.5, 0.015, 0.3);
  for (int n = 0; n < 48000; ++n) (void)k.process(0.05f, 0.05f);
  const float rest = k.output_gain();
  for (int n = 0; n < 2000; ++n) (void)k.process(1.0f, 1.0f);  // 42 ms, well past 15 ms
  const float down = k.output_gain();
  EXPECT_LT(down, 0.7f * rest);
  std::vector<float> g;
  for (int n = 0; n < 48000; ++n) {
    (void)k.process(0.05f, 0.05f);
    // One reading every 100 ms: g[1] - g[0] covers the first 100 ms of the release, g[5] - g[4]
    // the stretch from 400 to 500 ms.
    if (n % 4800 == 0) g.push_back(k.output_gain());
  }
  EXPECT_NEAR(g.back(), rest, 0.01f * rest);
  // Fast at first, slower near the target.
  EXPECT_GT(g[1] - g[0], g[5] - g[4]);
}

TEST(GenBusCompressor, NaNInputNeverLeavesTheStateNonFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  BusCompressor k(48000.0, -3.0, 0.0, 20.0, 0.0005, 0.1);
  // NaN hits the left channel every third sample and the right every fifth, so the loop covers
  // left alone, right alone and both at once, the last already at n = 0.
  for (int n = 0; n < 1000; ++n) {
    (void)k.process(n % 3 == 0 ? nan : 0.9f, n % 5 == 0 ? nan : -0.9f);
    ASSERT_TRUE(std::isfinite(k.detector_gain())) << n;
    ASSERT_TRUE(std::isfinite(k.smoothed_gain())) << n;
    ASSERT_TRUE(std::isfinite(k.output_gain())) << n;
  }
  float last = 0.0f;
  for (int n = 0; n < 1000; ++n) last = k.process(0.5f, 0.5f).first;
  EXPECT_TRUE(std::isfinite(last));
  EXPECT_GT(last, 0.0f);
}

TEST(GenBusCompressor, ProcessDoesNotAllocate) {
  BusCompressor k(48000.0, -48.0, 8.0, 20.0, 0.001, 0.35);
  test::AllocationScope scope;
  float acc = 0.0f;
  for (int n = 0; n < 48000; ++n) acc += k.process(std::sin(0.01f * n), 0.0f).first;
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
}  // namespace moravox::genmusic
