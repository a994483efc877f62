// The LFO's per-sample path (step, advance, the wave values and the route control) held bit
// for bit to a copy of its straightforward first form, over every wave and option and over
// awkward phases, rates and counters.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "lfo_reference.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using namespace test::lfo_ref;

// Phases that reach every branch of the waves: the ends of 0..1, just around the square and
// pulse edges and the step boundaries, signed zeros, negatives, values past 1, huge ones,
// infinities and NaN.
std::vector<float> awkward_phases() {
  std::vector<float> x = {0.0f,  -0.0f, 1.0f,   0.5f,   0.27f,  0.13f,  0.25f,  0.75f, 0.999999f,
                          1e-30f, -1e-30f, -0.3f, -1.0f, -2.5f, 1.5f,   2.0f,   7.25f, 1e7f,
                          8388607.5f, 8388608.0f, 3e9f, 1e20f, kInf, -kInf, kNaN, -kNaN};
  for (float edge : {0.5f, 0.27f, 0.13f, 1.0f, 0.0f, 0.125f, 1.0f / 3.0f}) {
    x.push_back(std::nextafter(edge, -1.0f));
    x.push_back(std::nextafter(edge, 2.0f));
  }
  for (int k = 0; k <= 256; ++k) x.push_back(static_cast<float>(k) / 256.0f);
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int k = 0; k < 2000; ++k) x.push_back(u(rng));
  return x;
}

// Counters that make t = cycles + frac(x) land on every path of the hash: small, past 2^24
// (where the fraction is lost), where y * 7919 passes 2^32, and near the top of 64 bits.
constexpr std::uint64_t kCycleCounts[] = {0,          1,          2,          41,
                                          16777215,   16777216,   16777217,   542000,
                                          542353,     542354,     1000003,    4294967295ull,
                                          4294967296ull, 1ull << 40, 1ull << 63, ~0ull};

TEST(LfoStep, WaveValueMatchesTheFirstFormForEveryWaveAndAwkwardPhase) {
  const auto phases = awkward_phases();
  Lfo l;
  for (std::size_t k = 0; k < l.step_values.size(); ++k) l.step_values[k] = static_cast<float>(k) * 0.03f - 1.0f;
  for (int wave = 0; wave <= 13; ++wave) {  // 11..13 read as sine
    l.wave = static_cast<std::uint8_t>(wave);
    for (std::uint8_t steps : {0, 1, 2, 3, 16, 63, 64, 65, 255}) {
      if (wave != Lfo::kSteps && steps != 16) continue;
      l.steps = steps;
      for (std::uint64_t cycles : kCycleCounts) {
        l.cycles = cycles;
        for (float x : phases) {
          ASSERT_EQ(bits(l.wave_value(x)), bits(ref::wave_value(l, x)))
              << "wave " << wave << " steps " << int(steps) << " cycles " << cycles << " x " << x;
        }
      }
    }
  }
}

TEST(LfoStep, HashMatchesTheFirstForm) {
  std::vector<float> y = awkward_phases();
  for (float v : {542353.0f, 542354.0f, 542354.5f, 16777216.0f, 1e15f, 1.8e19f, 1.9e19f, 1e30f}) y.push_back(v);
  for (float v : y) {
    ASSERT_EQ(bits(modulation_detail::lfo_hash(v)), bits(ref::lfo_hash(v))) << v;
  }
}

// One LFO with random settings, stepped (or advanced) and controlled per sample by the
// current code and by the first form side by side.
struct Trial {
  Lfo lfo;
  bool needed = true;  // step, else only advance
  bool controlled = false;
  bool depth_routed = false;
};

Trial random_trial(std::mt19937& rng) {
  auto pick = [&](std::initializer_list<float> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Trial t;
  Lfo& l = t.lfo;
  for (float& s : l.step_values) s = u(-1.0f, 1.0f);
  l.wave = static_cast<std::uint8_t>(rng() % 12);
  l.rate = rng() % 6 == 0 ? pick({0.0f, 200.0f, 1000.0f, 30000.0f, -3.0f, kNaN, kInf}) : u(0.01f, 40.0f);
  l.delay = rng() % 3 == 0 ? u(0.0f, 0.01f) : 0.0f;
  l.fade_in = rng() % 3 == 0 ? pick({0.0f, 0.0000005f, 0.002f, 0.02f, 1e30f}) : 0.0f;
  l.smooth = rng() % 3 == 0 ? pick({0.0f, 0.0000005f, 0.2f, 0.9f, 0.999f, 2.0f, kNaN}) : 0.0f;
  l.steps = static_cast<std::uint8_t>(rng() % 80);
  l.quantize = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng() % 20) : 0;
  l.one_shot = rng() % 5 == 0;
  l.semi_lock = rng() % 5 == 0;
  const float rate = rng() % 8 == 0 ? pick({1000.0f, 44100.0f, 0.0f, kNaN}) : 48000.0f;
  l.start(rng() % 8 == 0 ? pick({-0.0f, -0.25f, 1.0f, 3.7f, kNaN, kInf}) : u(0.0f, 1.0f), rate);
  l.level = u(0.0f, 1.0f);
  if (rng() % 4 == 0) l.cycles = kCycleCounts[rng() % std::size(kCycleCounts)];
  if (rng() % 10 == 0) l.phase = pick({-0.0f, -0.5f, 1.0f, 2.5f, kNaN});  // set directly on the record
  t.needed = rng() % 4 != 0;
  t.controlled = rng() % 2 == 0;
  t.depth_routed = rng() % 2 == 0;
  return t;
}

TEST(LfoStep, StepAdvanceAndControlMatchTheFirstFormOnRandomLfos) {
  DenormalGuard ftz;
  std::mt19937 rng(424242u);
  for (int trial = 0; trial < 1500; ++trial) {
    Trial t = random_trial(rng);
    Lfo mine = t.lfo;
    Lfo theirs = t.lfo;
    const int samples = 200 + static_cast<int>(rng() % 800);
    for (int i = 0; i < samples; ++i) {
      if (rng() % 97 == 0) t.needed = !t.needed;  // the voice's choice changes per block
      if (t.needed) {
        const float a = mine.scaled(mine.step());
        const float b = theirs.scaled(ref::step(theirs));
        ASSERT_EQ(bits(a), bits(b)) << "trial " << trial << " sample " << i << ": " << a << " vs " << b;
      } else {
        mine.advance();
        ref::advance(theirs);
      }
      if (t.controlled) {
        // Route sums: mostly small moves, some held for a while, some out of range.
        float rate_sum = 0.0f;
        if (i % 16 < 8) rate_sum = std::uniform_real_distribution<float>(-5.0f, 5.0f)(rng);
        if (rng() % 50 == 0) rate_sum = kNaN;
        if (rng() % 50 == 0) rate_sum = 1e6f;
        const float level_sum = rng() % 3 == 0 ? std::uniform_real_distribution<float>(-2.0f, 1.0f)(rng) : 0.0f;
        const float depth_sum = rng() % 40 == 0 ? kNaN : std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        mine.apply_control(rate_sum, level_sum, depth_sum, t.depth_routed);
        ref::apply_control(theirs, rate_sum, level_sum, depth_sum, t.depth_routed);
      }
      ASSERT_EQ(record_difference(mine, theirs), "") << "trial " << trial << " sample " << i;
    }
  }
}

TEST(LfoStep, PerSamplePathAllocatesNothing) {
  DenormalGuard ftz;
  std::mt19937 rng(99u);
  std::vector<Trial> trials;
  for (int k = 0; k < 64; ++k) trials.push_back(random_trial(rng));
  test::AllocationScope scope;
  for (Trial& t : trials) {
    for (int i = 0; i < 512; ++i) {
      t.lfo.step();
      t.lfo.advance();
      t.lfo.apply_control(0.1f, -0.2f, 0.5f, true);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
