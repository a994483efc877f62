// The LFO's plain per-sample form: its random source against a checked-in reference, each
// wave, one-shots, delay and fade-in, shaping, the start and the route control.
#include "modulation/lfo.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "modulation/envelope.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// At 1024 Hz a sample lasts exactly 1/1024 s, so delays and fades in samples are exact.
constexpr float kRate = 1024.0f;
constexpr float samples(int n) { return static_cast<float>(n) / kRate; }

// R(y) from the checked-in reference: y and the 24-bit integer r with R = r / 16777215.
std::map<float, std::uint32_t> load_hash_reference() {
  // A file that can't be opened gives an empty map rather than an error, so callers must check the
  // size or the entries they need. If a y is listed twice, the later line wins.
  std::map<float, std::uint32_t> ref;
  std::ifstream in(std::string(MORAVOX_TEST_DATA_DIR) + "/engine/lfo_hash_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const char* p = line.data();
    const char* end = p + line.size();
    float y = 0;
    std::uint32_t r = 0;
    // from_chars stops at the first character that isn't part of the number and doesn't skip
    // blanks itself, hence the loop over spaces before the second number is read. A line where
    // either number fails to parse is dropped.
    auto a = std::from_chars(p, end, y);
    if (a.ec != std::errc()) continue;
    while (a.ptr < end && *a.ptr == ' ') ++a.ptr;
    if (std::from_chars(a.ptr, end, r).ec != std::errc()) continue;
    ref[y] = r;
  }
  return ref;
}

float ref_r(const std::map<float, std::uint32_t>& ref, float y) {
  const auto it = ref.find(y);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
  // returning void. The test is marked as failed and goes on with 0.
  EXPECT_NE(it, ref.end()) << "no reference for " << y;
  return it == ref.end() ? 0.0f : static_cast<float>(it->second) / 16777215.0f;
}

TEST(LfoHash, MatchesIndependentReference) {
  const auto ref = load_hash_reference();
  // Without this check a missing or unreadable reference file would leave the loop below empty and
  // the test would pass.
  ASSERT_GE(ref.size(), 20u);
  for (const auto& [y, r] : ref) {
    // Exact equality is fair here: a 24-bit integer and 16777215 both fit a float without loss, so
    // the division is the only rounding in the expected value.
    EXPECT_EQ(modulation_detail::lfo_hash(y), static_cast<float>(r) / 16777215.0f) << y;
  }
  EXPECT_EQ(modulation_detail::lfo_hash(kNaN), modulation_detail::lfo_hash(0.0f));
  EXPECT_EQ(modulation_detail::lfo_hash(-5.0f), modulation_detail::lfo_hash(0.0f));
}

// Gives an LFO that has not been started. The default rate of 0 keeps the phase where start puts
// it, and step value i equals i, so the step wave's output is the index it read.
Lfo make_lfo(std::uint8_t wave, float rate = 0.0f) {
  Lfo l;
  l.wave = wave;
  l.rate = rate;
  for (int i = 0; i < Lfo::kMaxSteps; ++i) l.step_values[static_cast<std::size_t>(i)] = float(i);
  return l;
}

TEST(Lfo, EveryWaveAtItsPhases) {
  const auto ref = load_hash_reference();
  const float xs[] = {0.0f, 0.1f, 0.13f, 0.27f, 0.3f, 0.5f, 0.75f, 0.999f};
  for (float x : xs) {
    const double sine = std::sin(kTwoPi * x);
    // The bound is absolute, since at 0.5 the library sine of a rounded pi misses zero slightly
    // and a relative bound would fail there.
    EXPECT_NEAR(make_lfo(Lfo::kSine).wave_value(x), sine, 2e-6) << x;
    EXPECT_FLOAT_EQ(make_lfo(Lfo::kTriangle).wave_value(x), 1.0f - 4.0f * std::fabs(x - 0.5f));
    EXPECT_FLOAT_EQ(make_lfo(Lfo::kSawUp).wave_value(x), 2.0f * x - 1.0f);
    EXPECT_FLOAT_EQ(make_lfo(Lfo::kSawDown).wave_value(x), 1.0f - 2.0f * x);
    EXPECT_EQ(make_lfo(Lfo::kSquare).wave_value(x), x < 0.5f ? 1.0f : -1.0f) << x;
    // 0.27 is itself among the phases, as are 0.13 and 0.5, so these rows also pin the edge: the
    // phase equal to the width already reads -1.
    EXPECT_EQ(make_lfo(Lfo::kPulse27).wave_value(x), x < 0.27f ? 1.0f : -1.0f) << x;
    EXPECT_EQ(make_lfo(Lfo::kPulse13).wave_value(x), x < 0.13f ? 1.0f : -1.0f) << x;
  }
  // Random waves read R at t = cycles + x.
  struct Random {
    std::uint8_t wave;
    // Sample and hold drops the fraction of t, so 5.3 and 5.9 both read R(5). Noise drops the
    // whole cycles and reads R at 4096 times the fraction: 0.5 gives 2048, and 7 + 4095/4096 gives
    // 4095. Smooth random at 10.5 lies halfway between R(10) and R(11).
    std::uint64_t cycles;
    float x;
    float want;
  } randoms[] = {
      {Lfo::kSampleHold, 5, 0.3f, 2 * ref_r(ref, 5) - 1},
      {Lfo::kSampleHold, 5, 0.9f, 2 * ref_r(ref, 5) - 1},
      {Lfo::kSampleHold, 1000, 0.0f, 2 * ref_r(ref, 1000) - 1},
      {Lfo::kNoise, 0, 0.5f, 2 * ref_r(ref, 2048) - 1},
      {Lfo::kNoise, 7, 4095.0f / 4096.0f, 2 * ref_r(ref, 4095) - 1},
      {Lfo::kSmoothRandom, 10, 0.5f,
       2 * (ref_r(ref, 10) + 0.5f * (ref_r(ref, 11) - ref_r(ref, 10))) - 1},
      {Lfo::kSmoothRandom, 3, 0.0f, 2 * ref_r(ref, 3) - 1},
  };
  for (const auto& c : randoms) {
    Lfo l = make_lfo(c.wave);
    l.cycles = c.cycles;
    EXPECT_FLOAT_EQ(l.wave_value(c.x), c.want) << int(c.wave) << " " << c.cycles << " " << c.x;
  }
  // Unknown wave codes play the sine.
  EXPECT_EQ(make_lfo(200).wave_value(0.3f), make_lfo(Lfo::kSine).wave_value(0.3f));
}

TEST(Lfo, StepWaveClampsItsCount) {
  struct Case {
    std::uint8_t steps;
    float x;
    float want;  // the index read (step value i = i)
  } cases[] = {
      {0, 0.99f, 1},   {1, 0.99f, 1},  {1, 0.5f, 1},   {2, 0.49f, 0},   {3, 0.99f, 2},
      {64, 0.99f, 63}, {100, 0.5f, 32}, {100, 0.999f, 63}, {255, 0.0f, 0},
  };
  // The count is held to 2..64 when the wave is read, as start is never called here. A count of 0
  // acts as 2, so 0.99 * 2 = 1.98 reads index 1; 100 acts as 64, so 0.5 * 64 reads index 32.
  for (const auto& c : cases) {
    Lfo l = make_lfo(Lfo::kSteps);
    l.steps = c.steps;
    EXPECT_EQ(l.wave_value(c.x), c.want) << int(c.steps) << " " << c.x;
  }
}

TEST(Lfo, OneShotPlaysExactlyOneCycle) {
  Lfo l = make_lfo(Lfo::kSquare, 1.0f);
  l.one_shot = true;
  l.start(0.0f, 1000.0f);
  int positive = 0;
  int negative = 0;
  int last_nonzero = -1;
  float last_value = 0.0f;
  // One cycle at 1 Hz and 1000 samples a second is 1000 samples. Running for 3000 shows that the
  // output stays at zero afterwards instead of starting again.
  for (int i = 0; i < 3000; ++i) {
    const float v = l.step();
    if (v > 0) ++positive;
    if (v < 0) ++negative;
    // If the last nonzero sample's index is one less than the number of nonzero samples, they form
    // one unbroken run from sample 0.
    if (v != 0) {
      last_nonzero = i;
      last_value = v;
    }
  }
  EXPECT_TRUE(l.done);
  EXPECT_EQ(l.cycles, 1u);
  EXPECT_NEAR(positive, 500, 1);
  EXPECT_NEAR(negative, 500, 1);
  // The sample on which the phase wraps still gives the wave's value.
  EXPECT_EQ(last_nonzero, positive + negative - 1);
  EXPECT_EQ(last_value, -1.0f);

  // An LFO nothing reads still finishes its one cycle.
  Lfo idle = make_lfo(Lfo::kSquare, 1.0f);
  idle.one_shot = true;
  idle.start(0.0f, 1000.0f);
  // The 100 samples beyond the cycle leave room for rounding in the summed phase.
  for (int i = 0; i < 1100; ++i) idle.advance();
  EXPECT_TRUE(idle.done);
  EXPECT_EQ(idle.step(), 0.0f);
}

TEST(Lfo, RunningAndIdleLfosKeepTheSamePhase) {
  Lfo used = make_lfo(Lfo::kSawUp, 3.7f);
  used.start(0.25f, 48000.0f);
  Lfo unused = used;
  for (int i = 0; i < 48000; ++i) {
    used.step();
    unused.advance();
  }
  EXPECT_EQ(used.phase, unused.phase);
  EXPECT_EQ(used.cycles, unused.cycles);
  EXPECT_EQ(used.elapsed, unused.elapsed);
  // One second at 3.7 Hz from 0.25 reaches 3.95, which is three wraps with enough distance to the
  // fourth that rounding can't change the count.
  EXPECT_EQ(used.cycles, 3u);
}

TEST(Lfo, DelayAndFadeIn) {
  struct Case {
    float fade_in;
    // Sample numbers count from 1 and must rise, because n carries on from one entry to the next.
    // With a delay of 8 and a fade of 16 samples, sample 12 gives (12 - 8) / 16 = 0.25. In the
    // last row the time since the delay is 0 at sample 8, so an output of 1 shows that so short a
    // fade counts as none.
    std::vector<std::pair<int, float>> at;  // (sample number, output)
  } cases[] = {
      {samples(16), {{1, 0}, {7, 0}, {8, 0}, {12, 0.25f}, {16, 0.5f}, {24, 1}, {40, 1}}},
      {0.0f, {{7, 0}, {8, 1}, {9, 1}}},
      {0.0000005f, {{7, 0}, {8, 1}}},
  };
  for (const auto& c : cases) {
    Lfo l = make_lfo(Lfo::kSquare, 0.0f);  // holds +1
    l.delay = samples(8);
    l.fade_in = c.fade_in;
    l.start(0.0f, kRate);
    int n = 0;
    for (const auto& [sample, want] : c.at) {
      float v = 0;
      while (n < sample) {
        v = l.step();
        ++n;
      }
      EXPECT_FLOAT_EQ(v, want) << c.fade_in << " sample " << sample;
    }
  }
  // A fade of 600 s completes, also at 96 kHz where a 32-bit time sum would stall.
  Lfo l = make_lfo(Lfo::kSquare, 0.0f);
  l.fade_in = 600.0f;
  l.start(0.0f, 96000.0f);
  // Set after start, which resets the elapsed time. Floats near 600 are about 6.1e-5 apart, so
  // adding 1/96000 (about 1.04e-5) would round back to the same value; a double keeps moving and
  // passes 600 within the 96000 steps.
  l.elapsed = 599.5;
  float v = 0;
  for (int i = 0; i < 96000; ++i) v = l.step();
  EXPECT_EQ(v, 1.0f);
}

TEST(Lfo, QuantizeSemitoneLockAndSmoothing) {
  struct Case {
    std::uint8_t quantize;
    bool semi;
    float want;
  } cases[] = {
      {0, false, -0.4f}, {4, false, -0.5f}, {0, true, -10.0f / 24.0f}, {3, true, -8.0f / 24.0f},
      {255, false, std::round(-0.4f * 255.0f) / 255.0f},
  };
  // The saw at 0.3 is -0.4. Quantize 4 rounds -1.6 to -2, giving -2/4; the semitone lock rounds
  // -9.6 to -10, giving -10/24. With both, -1.2 rounds to -1, and -1/3 is already -8/24.
  for (const auto& c : cases) {
    Lfo l = make_lfo(Lfo::kSawUp, 0.0f);
    l.quantize = c.quantize;
    l.semi_lock = c.semi;
    l.start(0.3f, kRate);
    EXPECT_FLOAT_EQ(l.step(), c.want) << int(c.quantize) << " " << c.semi;
  }
  Lfo s = make_lfo(Lfo::kSquare, 0.0f);
  s.smooth = 0.5f;
  s.start(0.0f, kRate);
  // Smoothing starts from a previous output of 0, and at 0.5 each step covers half the remaining
  // distance to 1.
  EXPECT_EQ(s.step(), 0.5f);
  EXPECT_EQ(s.step(), 0.75f);
  EXPECT_EQ(s.step(), 0.875f);
  Lfo none = make_lfo(Lfo::kSquare, 0.0f);
  none.smooth = 0.0000005f;
  none.start(0.0f, kRate);
  EXPECT_EQ(none.step(), 1.0f);
  // Smoothing this small is bypassed altogether: the previous output isn't even written.
  EXPECT_EQ(none.previous, 0.0f);
}

TEST(Lfo, StartHoldsTheSettings) {
  Lfo l = make_lfo(Lfo::kSine, 300.0f);
  l.delay = -2.0f;
  l.fade_in = -1.0f;
  l.smooth = 5.0f;
  l.steps = 0;
  l.cycles = 9;
  l.done = true;
  l.elapsed = 3.0;
  l.start(1.25f, 48000.0f);
  EXPECT_EQ(l.phase, 0.25f);
  EXPECT_EQ(l.rate, 200.0f);
  EXPECT_EQ(l.rate_base, 200.0f);
  EXPECT_EQ(l.delay, 0.0f);
  EXPECT_EQ(l.fade_in, 0.0f);
  EXPECT_EQ(l.smooth, 0.999f);
  EXPECT_EQ(l.steps, 2);
  EXPECT_EQ(l.cycles, 0u);
  EXPECT_FALSE(l.done);
  EXPECT_EQ(l.elapsed, 0.0);
  l.start(-0.25f, 48000.0f);
  // A negative phase wraps round instead of being clamped or mirrored, so -0.25 becomes 0.75.
  EXPECT_EQ(l.phase, 0.75f);
  l.start(kNaN, 48000.0f);
  EXPECT_EQ(l.phase, 0.0f);
}

TEST(Lfo, ControlOfRateLevelAndDepth) {
  struct Case {
    float base, rate_sum, level_sum, depth_sum;
    bool routed;
    float rate, level_factor, depth_factor;
  } cases[] = {
      {2.0f, 0.0f, 0.0f, 0.0f, false, 2.0f, 1.0f, 1.0f},
      {2.0f, 3.0f, -0.25f, 0.4f, true, 5.0f, 0.75f, 0.4f},
      {2.0f, -5.0f, -3.0f, 2.0f, true, 0.0f, 0.0f, 1.0f},
      {150.0f, 100.0f, 0.5f, -1.0f, true, 200.0f, 1.0f, 0.0f},
      {2.0f, kNaN, kNaN, kNaN, true, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    Lfo l = make_lfo(Lfo::kSine, c.base);
    l.start(0.0f, 48000.0f);
    // The rate is base plus sum held to 0..200, so 150 + 100 gives 200. The level factor is 1 plus
    // its sum held to 0..1, and the depth factor is the sum itself in that range, or 1 when no
    // route drives it. A NaN sum brings its result to 0.
    l.apply_control(c.rate_sum, c.level_sum, c.depth_sum, c.routed);
    EXPECT_EQ(l.rate, c.rate) << c.rate_sum;
    EXPECT_EQ(l.level_factor, c.level_factor) << c.level_sum;
    EXPECT_EQ(l.depth_factor, c.depth_factor) << c.depth_sum;
  }
  // The rate is only rewritten when it moves by more than 1e-6 Hz.
  Lfo l = make_lfo(Lfo::kSine, 2.0f);
  l.start(0.0f, 48000.0f);
  // The sum 2.0000004 rounds to a float other than 2, so only the threshold keeps the rate
  // unchanged.
  l.apply_control(0.0000004f, 0, 0, false);
  EXPECT_EQ(l.rate, 2.0f);
  l.apply_control(0.001f, 0, 0, false);
  // Sums are added to rate_base, not to the current rate, so repeated calls don't pile up.
  EXPECT_EQ(l.rate, 2.001f);
  // The depth factors and level scale the value.
  l.level = 0.5f;
  l.apply_control(0, -0.5f, 0.5f, true);
  EXPECT_EQ(l.scaled(0.8f), 0.8f * 0.5f * 0.5f * 0.5f);
}

TEST(ModulationRealTime, StepsAllocateNothing) {
  std::vector<Envelope> envs(15);
  for (auto& e : envs) {
    e.delay = 0.001f;
    e.attack = 0.01f;
    e.hold = 0.002f;
    e.decay = 0.05f;
    e.sustain = 0.4f;
    e.release = 0.03f;
    e.attack_curve = 20;
    e.velocity_amount = 30;
    e.velocity_curve = 10;
    e.loop_count = 255;
    e.start(0.7f, 48000.0f);
  }
  std::vector<Lfo> lfos;
  for (int w = 0; w < Lfo::kWaveCount; ++w) {
    lfos.push_back(make_lfo(static_cast<std::uint8_t>(w), 5.0f));
    lfos.back().smooth = 0.3f;
    lfos.back().start(0.1f, 48000.0f);
  }
  // Counting begins once both vectors are filled, since building them allocates.
  test::AllocationScope scope;
  float sink = 0.0f;
  for (int i = 0; i < 48000; ++i) {
    for (auto& e : envs) sink += e.step();
    for (auto& l : lfos) {
      // Odd samples take the full step and even ones only advance, so both paths are counted. The
      // sum gives the results a use and is checked for being finite at the end.
      sink += (i & 1) ? l.scaled(l.step()) : 0.0f;
      if (!(i & 1)) l.advance();
      l.apply_control(0.5f, 0.0f, 0.0f, false);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace moravox
