#include "fx/bbd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

BbdSettings plain(float stages, float time_ms) {
  BbdSettings s;
  s.bbdOn = true;
  s.bbdStages = stages;
  s.bbdTime = time_ms;
  s.bbdFilter = 10000.0f;
  s.bbdFeedback = 0.0f;
  s.bbdMix = 100.0f;
  s.bbdModDepth = 0.0f;
  s.bbdCompand = false;
  return s;
}

std::vector<float> noise_burst(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = 0.3f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

// Wet output (output minus input) of the left channel for a mono input.
std::vector<float> wet_of(Bbd& bbd, const std::vector<float>& in, std::size_t frames) {
  std::vector<float> wet(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = i < in.size() ? in[i] : 0.0f;
    float l = x, r = x;
    bbd.process(l, r);
    wet[i] = l - x;
  }
  return wet;
}

// The chain's delay in samples, found by cross-correlating the wet output with the input
// passed through the same pair of low-passes as the unit uses (so their own delay cancels).
std::size_t measured_delay(Bbd& bbd, std::uint32_t seed) {
  const std::vector<float> burst = noise_burst(2048, seed);
  const double nominal = static_cast<double>(bbd.stages()) * bbd.sample_rate() / bbd.clock_hz();
  const auto max_lag = static_cast<std::size_t>(std::max(nominal, 64.0) * 1.5 + 200.0);
  const std::size_t ref_len = burst.size() + 512;
  const std::vector<float> wet = wet_of(bbd, burst, ref_len + max_lag);
  ButterworthLp4 first, second;
  first.design(bbd.sample_rate(), bbd.cutoff_hz());
  second.design(bbd.sample_rate(), bbd.cutoff_hz());
  std::vector<float> ref(ref_len);
  for (std::size_t i = 0; i < ref_len; ++i) {
    ref[i] = second.process(first.process(i < burst.size() ? burst[i] : 0.0f));
  }
  std::size_t best_lag = 0;
  double best = -1.0;
  for (std::size_t lag = 0; lag <= max_lag; ++lag) {
    double sum = 0.0;
    for (std::size_t i = 0; i < ref_len; ++i) sum += static_cast<double>(ref[i]) * wet[i + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

TEST(Bbd, StageCountSnapsToTheNearestChipSize) {
  struct Case {
    float stages;
    std::size_t expected;
  } cases[] = {
      {3000.0f, 2048},  {3072.0f, 2048},  // a tie keeps the smaller
      {100.0f, 512},    {20000.0f, 8192}, {768.0f, 512},   {1536.0f, 1024}, {6144.0f, 4096},
      {3071.5f, 2048},  {3072.5f, 4096},  // rounded to 3073 first
      {1024.0f, 1024},  {-5.0f, 512},     {0.0f, 512},     {kNan, 512},     {-kInf, 512},
      {kInf, 8192},     {1.0e30f, 8192},
  };
  for (const auto& c : cases) {
    Bbd bbd(48000.0f);
    bbd.set_params(plain(c.stages, 100.0f));
    EXPECT_EQ(bbd.stages(), c.expected) << c.stages;
  }
}

TEST(Bbd, ClockAndCutoffLimits) {
  struct Case {
    float sr, stages, time_ms, filter;
    float clock, cutoff;
  } cases[] = {
      {48000.0f, 4096.0f, 5.0f, 3000.0f, 800000.0f, 3000.0f},  // 819,200 Hz held: 5.12 ms
      {48000.0f, 512.0f, 500.0f, 10000.0f, 4000.0f, 700.0f},   // 1,024 Hz held: 128 ms
      {48000.0f, 512.0f, 500.0f, 600.0f, 4000.0f, 600.0f},
      {48000.0f, 2048.0f, 100.0f, 10000.0f, 20480.0f, 3584.0f},
      {48000.0f, 1024.0f, 2000.0f, 10000.0f, 4000.0f, 700.0f},  // time held to 500 ms
      {48000.0f, 512.0f, kNan, 10000.0f, 102400.0f, 10000.0f},  // time held to 5 ms
      {48000.0f, 512.0f, 5.0f, 20000.0f, 102400.0f, 10000.0f},  // filter held to 10 kHz
      {8000.0f, 512.0f, 5.0f, 10000.0f, 102400.0f, 3600.0f},    // cutoff held to 0.45 of the rate
      {48000.0f, 8192.0f, 400.0f, 300.0f, 20480.0f, 600.0f},
  };
  for (const auto& c : cases) {
    Bbd bbd(c.sr);
    BbdSettings s = plain(c.stages, c.time_ms);
    s.bbdFilter = c.filter;
    bbd.set_params(s);
    EXPECT_FLOAT_EQ(bbd.clock_hz(), c.clock) << c.stages << " " << c.time_ms;
    EXPECT_FLOAT_EQ(bbd.cutoff_hz(), c.cutoff) << c.stages << " " << c.time_ms;
  }
}

TEST(Bbd, MeasuredDelayIsTheStageCountOverTheClock) {
  struct Case {
    float sr, stages, time_ms;
    bool compand;
  } cases[] = {
      {48000.0f, 512.0f, 5.0f, false},    {48000.0f, 4096.0f, 5.0f, false},  // 5.12 ms
      {48000.0f, 512.0f, 500.0f, false},  // 128 ms
      {44100.0f, 2048.0f, 100.0f, false}, {48000.0f, 1024.0f, 50.0f, true},
      {192000.0f, 8192.0f, 200.0f, false},
  };
  for (const auto& c : cases) {
    Bbd bbd(c.sr);
    BbdSettings s = plain(c.stages, c.time_ms);
    s.bbdCompand = c.compand;
    bbd.set_params(s);
    // N ticks through the chain, then held until the next tick (half a period on average).
    const double expected = (static_cast<double>(bbd.stages()) + 0.5) * c.sr / bbd.clock_hz();
    EXPECT_NEAR(static_cast<double>(measured_delay(bbd, 3)), expected, 1.0) << c.stages << " " << c.time_ms;
  }
}

TEST(Bbd, ClockBacklogIsDroppedAtLowSampleRates) {
  // At 8 kHz the fastest clock needs 100 transfers a sample; the chain does at most 64 and
  // must not carry the rest over, or a slower clock set later would run fast for seconds.
  const float sr = 8000.0f;
  Bbd bbd(sr);
  bbd.set_params(plain(4096.0f, 5.0f));
  EXPECT_NEAR(static_cast<double>(measured_delay(bbd, 11)), 4096.0 / 64.0, 1.0);
  wet_of(bbd, noise_burst(static_cast<std::size_t>(10.0f * sr), 5), static_cast<std::size_t>(10.0f * sr));
  bbd.set_params(plain(4096.0f, 500.0f));
  const double expected = (4096.0 + 0.5) * sr / bbd.clock_hz();
  EXPECT_NEAR(static_cast<double>(measured_delay(bbd, 12)), expected, 1.0);
}

TEST(Bbd, ChangingTheStageCountClearsTheChains) {
  Bbd bbd(48000.0f);
  BbdSettings s = plain(2048.0f, 50.0f);
  bbd.set_params(s);
  const std::vector<float> tone = noise_burst(4800, 9);
  wet_of(bbd, tone, tone.size());
  // Same stages: the stored signal comes out; other stages: the old echoes are gone.
  Bbd same = bbd;
  same.set_params(s);
  s.bbdStages = 1024.0f;
  s.bbdTime = 25.0f;  // same clock, so only the clearing differs
  bbd.set_params(s);
  const std::vector<float> silence;
  const std::vector<float> kept = wet_of(same, silence, 4800);
  const std::vector<float> cleared = wet_of(bbd, silence, 4800);
  float kept_peak = 0.0f, cleared_peak = 0.0f;
  // After the output filter's own ringing and before the input filter's ringing, written
  // into the new chain, comes out 1200 samples later.
  for (std::size_t i = 200; i < 1150; ++i) {
    kept_peak = std::max(kept_peak, std::abs(kept[i]));
    cleared_peak = std::max(cleared_peak, std::abs(cleared[i]));
  }
  EXPECT_GT(kept_peak, 0.05f);
  EXPECT_LT(cleared_peak, 1e-4f);
}

TEST(Bbd, MixZeroGivesTheInputExactlyWhileTheChainsRun) {
  Bbd bbd(48000.0f);
  BbdSettings s = plain(2048.0f, 50.0f);
  s.bbdMix = 0.0f;
  s.bbdFeedback = 100.0f;
  s.bbdCompand = true;
  s.bbdModDepth = 64.0f;
  bbd.set_params(s);
  const std::vector<float> in = noise_burst(4800, 21);
  for (float x : in) {
    float l = x, r = -x;
    bbd.process(l, r);
    ASSERT_EQ(l, x);
    ASSERT_EQ(r, -x);
  }
  s.bbdMix = 100.0f;
  bbd.set_params(s);
  const std::vector<float> tail = wet_of(bbd, {}, 2400);
  float peak = 0.0f;
  for (float v : tail) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.01f);
}

TEST(Bbd, FullFeedbackStaysBounded) {
  for (bool compand : {false, true}) {
    Bbd bbd(44100.0f);
    BbdSettings s = plain(512.0f, 5.0f);
    s.bbdFeedback = 128.0f;
    s.bbdCompand = compand;
    s.bbdModDepth = 128.0f;
    s.bbdModRate = 10.0f;
    bbd.set_params(s);
    std::vector<float> loud = noise_burst(3 * 44100, 77);
    for (float& x : loud) x *= 4.0f / 0.3f;
    loud[1000] = kNan;
    const std::vector<float> wet = wet_of(bbd, loud, 8 * 44100);
    float peak = 0.0f;
    for (std::size_t i = 0; i < wet.size(); ++i) {
      if (i == 1000) continue;  // the NaN itself passes through the dry path
      ASSERT_TRUE(std::isfinite(wet[i])) << i;
      peak = std::max(peak, std::abs(wet[i]));
    }
    // Without the compander the chain input is at most about 4 + 1 (the feedback is
    // saturated) and each low-pass overshoots by about a tenth; with it the compressor holds
    // the input to 1/1.3 and the expander lifts by at most 5.
    EXPECT_LT(peak, compand ? 12.0f : 8.0f) << compand;
  }
}

TEST(Bbd, SteadyStateProcessingDoesNotAllocate) {
  Bbd bbd(48000.0f);
  test::AllocationScope scope;
  const float stage_counts[] = {512.0f, 8192.0f, 3000.0f};
  for (int round = 0; round < 6; ++round) {
    BbdSettings s = plain(stage_counts[round % 3], 5.0f + 90.0f * static_cast<float>(round));
    s.bbdCompand = round % 2 == 0;
    s.bbdModDepth = 30.0f * static_cast<float>(round);
    s.bbdFeedback = 100.0f;
    bbd.set_params(s);
    for (int i = 0; i < 4096; ++i) {
      float l = 0.1f * std::sin(0.05f * static_cast<float>(i)), r = -l;
      bbd.process(l, r);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(Bbd, OddSampleRatesAreHeldToTheSupportedRangeAndSwitchedOffKeepsItsValues) {
  struct Case {
    float sr, held;
  } cases[] = {{kNan, 1000.0f}, {0.0f, 1000.0f}, {1.0e9f, 192000.0f}, {kInf, 192000.0f}, {96000.0f, 96000.0f}};
  for (const auto& c : cases) {
    Bbd bbd(c.sr);
    EXPECT_EQ(bbd.sample_rate(), c.held);
    // The start values hold until a block with the unit switched on.
    EXPECT_EQ(bbd.stages(), 4096u);
    EXPECT_FLOAT_EQ(bbd.clock_hz(), 4096.0f / 0.16f);
    BbdSettings off = plain(512.0f, 5.0f);
    off.bbdOn = false;
    bbd.set_params(off);
    EXPECT_EQ(bbd.stages(), 4096u);
    BbdSettings s = plain(8192.0f, 5.0f);
    s.bbdFeedback = 128.0f;
    bbd.set_params(s);
    float l = 1.0f, r = 1.0f;
    for (int i = 0; i < 5000; ++i) {
      bbd.process(l, r);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
      l = r = 0.5f;
    }
  }
}

}  // namespace
}  // namespace moravox
