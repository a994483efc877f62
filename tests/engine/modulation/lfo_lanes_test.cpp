// The LFO's block entry points (render for the scaled values of a run, render_controlled for
// a run with route control, advance(n) for an LFO nothing reads) held bit for bit to the
// per-sample first form: every output and the whole record after each run, over a table of
// states and over random LFOs with route control changing between runs or every sample.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "lfo_reference.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

using namespace test::lfo_ref;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0f;

// One run through both paths: the block entry point on `mine`, n per-sample calls of the
// first form on `theirs`. Returns a description of the first difference, empty if none. An
// advance writes nothing, so its plain side answers the guard that must stay in place.
std::string compare_run(Lfo& mine, Lfo& theirs, std::size_t n, bool needed) {
  if (needed) {
    return test::run_difference(
        theirs, mine, n, [](Lfo& l) { return l.scaled(ref::step(l)); },
        [](Lfo& l, float* out, std::size_t k) { l.render(out, k); }, record_difference);
  }
  return test::run_difference(
      theirs, mine, n,
      [](Lfo& l) {
        ref::advance(l);
        return test::GuardedBuffer::kGuard;
      },
      [](Lfo& l, float*, std::size_t k) { l.advance(k); }, record_difference);
}

struct Case {
  const char* name;
  float rate;
  float delay;
  float fade_in;
  float smooth;
  std::uint8_t quantize;
  bool semi_lock;
  bool one_shot;
  bool done_at_start;
};

// Settings that reach every branch of the run: the delay ending inside a run, fade-ins that
// end inside one or last beyond it (or are too short to count), smoothing (in and out of its
// range), quantising, semitone lock, one-shots finishing inside a run or done before it, and
// rates that wrap every sample, hold still or are not numbers.
constexpr Case kCases[] = {
    {"plain", 3.0f, 0.0f, 0.0f, 0.0f, 0, false, false, false},
    {"fast", 2000.0f, 0.0f, 0.0f, 0.0f, 0, false, false, false},
    {"above the sample rate", 60000.0f, 0.0f, 0.0f, 0.0f, 0, false, false, false},
    {"still", 0.0f, 0.0f, 0.0f, 0.0f, 0, false, false, false},
    {"delay inside a run", 400.0f, 0.0007f, 0.0f, 0.0f, 0, false, false, false},
    {"long delay", 400.0f, 10.0f, 0.0f, 0.0f, 0, false, false, false},
    {"fade-in inside a run", 300.0f, 0.0f, 0.002f, 0.0f, 0, false, false, false},
    {"delay and fade-in", 300.0f, 0.0003f, 0.004f, 0.0f, 0, false, false, false},
    {"fade-in too short to count", 300.0f, 0.0f, 0.0000005f, 0.0f, 0, false, false, false},
    {"endless fade-in", 300.0f, 0.0f, kInf, 0.0f, 0, false, false, false},
    {"smoothing", 500.0f, 0.0f, 0.0f, 0.9f, 0, false, false, false},
    {"smoothing too small to count", 500.0f, 0.0f, 0.0f, 0.0000005f, 0, false, false, false},
    {"smoothing out of range", 500.0f, 0.0f, 0.0f, 2.0f, 0, false, false, false},
    {"quantize", 700.0f, 0.0f, 0.0f, 0.0f, 5, false, false, false},
    {"quantize 1", 700.0f, 0.0f, 0.0f, 0.0f, 1, false, false, false},
    {"semitone lock", 700.0f, 0.0f, 0.0f, 0.0f, 0, true, false, false},
    {"all shaping", 700.0f, 0.0001f, 0.001f, 0.5f, 7, true, false, false},
    {"one-shot finishing in a run", 1500.0f, 0.0f, 0.0f, 0.0f, 0, false, true, false},
    {"one-shot with smoothing", 1500.0f, 0.0f, 0.001f, 0.3f, 3, false, true, false},
    {"one-shot done", 3.0f, 0.0f, 0.0f, 0.0f, 0, false, true, true},
};

// The LFO of a table row playing one wave, started, with its depth factors off 1.
Lfo lfo_of(const Case& c, int wave) {
  Lfo l;
  for (std::size_t k = 0; k < l.step_values.size(); ++k) l.step_values[k] = std::sin(static_cast<float>(k));
  l.wave = static_cast<std::uint8_t>(wave);
  l.rate = c.rate;
  l.delay = c.delay;
  l.fade_in = c.fade_in;
  l.quantize = c.quantize;
  l.semi_lock = c.semi_lock;
  l.one_shot = c.one_shot;
  l.steps = 12;
  l.start(0.3f, kRate);
  l.smooth = c.smooth;  // set after the start, so out-of-range values reach the run
  l.level = 0.7f;
  l.depth_factor = 0.5f;
  l.level_factor = 0.9f;
  if (c.done_at_start) l.done = true;
  return l;
}

TEST(LfoBlock, RenderAndAdvanceMatchTheFirstFormOverATableOfStates) {
  DenormalGuard ftz;
  constexpr std::size_t kRuns[] = {0, 1, 7, 64, 300};
  for (const Case& c : kCases) {
    for (int wave = 0; wave <= Lfo::kWaveCount; ++wave) {  // one past the last reads as sine
      for (bool needed : {true, false}) {
        Lfo l = lfo_of(c, wave);
        Lfo theirs = l;
        // Every run length, then again in a different order, so each starts in other states.
        for (int pass = 0; pass < 2; ++pass) {
          for (std::size_t k = 0; k < std::size(kRuns); ++k) {
            const std::size_t n = kRuns[pass == 0 ? k : std::size(kRuns) - 1 - k];
            const std::string diff = compare_run(l, theirs, n, needed);
            ASSERT_EQ(diff, "") << c.name << ", wave " << wave << (needed ? ", render" : ", advance") << ", run "
                                << n << ", pass " << pass;
          }
        }
      }
    }
  }
}

// LFOs rendered and advanced through one time memo, as a voice runs its LFOs: the same
// values and records as each on its own, whether the memo's time is theirs or another's.
TEST(LfoBlock, SharedTimeMemoGivesEachLfoItsOwnTime) {
  DenormalGuard ftz;
  const std::size_t runs[] = {64, 64, 37, 64, 1, 64};
  std::vector<Lfo> shared, alone;
  for (const Case& c : kCases) {
    shared.push_back(lfo_of(c, Lfo::kSine));
    alone.push_back(lfo_of(c, Lfo::kSine));
  }
  // One LFO a step behind the others, and one at another sample rate.
  shared[1].advance();
  alone[1].advance();
  shared[2].start(0.1f, kRate / 2.0f);
  alone[2].start(0.1f, kRate / 2.0f);
  std::vector<float> a(64), b(64);
  for (const std::size_t n : runs) {
    LfoTimeMemo memo;
    for (std::size_t k = 0; k < shared.size(); ++k) {
      if (k % 3 == 2) {
        shared[k].advance(n, memo);
        alone[k].advance(n);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(shared[k].elapsed), std::bit_cast<std::uint64_t>(alone[k].elapsed));
        continue;
      }
      shared[k].render(a.data(), n, memo);
      alone[k].render(b.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << kCases[k].name;
      }
      ASSERT_EQ(std::bit_cast<std::uint64_t>(shared[k].elapsed), std::bit_cast<std::uint64_t>(alone[k].elapsed))
          << kCases[k].name;
    }
  }
}

// Awkward records set directly, rendered and advanced: phases outside 0..1 and NaN,
// counters near the ends of the hash's paths, NaN and infinite times and factors, a zero or
// NaN sample rate.
TEST(LfoBlock, RenderMatchesTheFirstFormOnAwkwardRecords) {
  DenormalGuard ftz;
  struct Odd {
    float phase;
    std::uint64_t cycles;
    double elapsed;
    float sample_rate;
    float level;
  };
  const Odd odds[] = {{-0.0f, 0, 0.0, kRate, 1.0f},           {2.5f, 16777216, 0.0, kRate, 1.0f},
                      {kNaN, 5, 0.0, kRate, 1.0f},            {-0.25f, ~0ull, 0.0, kRate, 1.0f},
                      {0.9999f, 4294967295ull, 1e9, kRate, kNaN}, {0.5f, 3, std::nan(""), kRate, 1.0f},
                      {0.1f, 0, 0.0, 0.0f, 1.0f},             {0.1f, 0, 0.0, kNaN, kInf}};
  for (const Odd& o : odds) {
    for (int wave = 0; wave < Lfo::kWaveCount; ++wave) {
      for (bool shaped : {false, true}) {
        Lfo l;
        l.wave = static_cast<std::uint8_t>(wave);
        l.rate = 900.0f;
        if (shaped) {
          l.smooth = 0.4f;
          l.quantize = 3;
          l.fade_in = 0.001f;
        }
        l.start(0.0f, kRate);
        l.phase = o.phase;
        l.cycles = o.cycles;
        l.elapsed = o.elapsed;
        l.sample_rate = o.sample_rate;
        l.level = o.level;
        Lfo theirs = l;
        for (std::size_t n : {1u, 7u, 300u}) {
          ASSERT_EQ(compare_run(l, theirs, n, true), "") << "phase " << o.phase << " wave " << wave << " n " << n;
        }
        // The same record advanced only (nothing reads it).
        Lfo idle = theirs, idle_theirs = theirs;
        for (std::size_t n : {1u, 7u, 300u}) {
          ASSERT_EQ(compare_run(idle, idle_theirs, n, false), "") << "advance, phase " << o.phase << " n " << n;
        }
      }
    }
  }
}

// A random LFO over every setting, started at a random phase.
Lfo random_lfo(std::mt19937& rng) {
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Lfo l;
  for (float& s : l.step_values) s = u(-1.0f, 1.0f);
  l.wave = static_cast<std::uint8_t>(rng() % 12);
  l.rate = rng() % 6 == 0 ? 0.0f : u(0.01f, 3000.0f);
  l.delay = rng() % 3 == 0 ? u(0.0f, 0.01f) : 0.0f;
  l.fade_in = rng() % 3 == 0 ? u(0.0f, 0.02f) : 0.0f;
  l.smooth = rng() % 3 == 0 ? u(0.0f, 0.999f) : 0.0f;
  l.steps = static_cast<std::uint8_t>(rng() % 80);
  l.quantize = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng() % 20) : 0;
  l.one_shot = rng() % 5 == 0;
  l.semi_lock = rng() % 5 == 0;
  l.start(u(0.0f, 1.0f), rng() % 8 == 0 ? 44100.0f : kRate);
  l.level = u(0.0f, 1.0f);
  return l;
}

// Random LFOs in runs of random length, with the route control changing between runs (every
// sample where the runs are one sample long), and the voice's choice between render and
// advance changing from run to run.
TEST(LfoBlock, RenderAndAdvanceMatchTheFirstFormOnRandomLfosWithControlBetweenRuns) {
  DenormalGuard ftz;
  std::mt19937 rng(20261227u);
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int trial = 0; trial < 600; ++trial) {
    Lfo l = random_lfo(rng);
    if (rng() % 16 == 0) {  // a cached increment below 0 that the key still matches
      l.inc_rate_key = l.rate;
      l.inc_sample_rate_key = l.sample_rate;
      l.increment = -0.01f;
    }
    const bool depth_routed = rng() % 2 == 0;
    const bool controlled = rng() % 2 == 0;
    const bool single = rng() % 4 == 0;  // control every sample
    Lfo theirs = l;
    for (int run = 0; run < 40; ++run) {
      const std::size_t n = single ? 1 : rng() % 200;
      const bool needed = rng() % 4 != 0;
      ASSERT_EQ(compare_run(l, theirs, n, needed), "") << "trial " << trial << " run " << run << " n " << n;
      if (controlled) {
        const float rate_sum = rng() % 3 == 0 ? 0.0f : u(-50.0f, 50.0f);
        const float level_sum = u(-1.5f, 0.5f);
        const float depth_sum = u(-0.5f, 1.5f);
        l.apply_control(rate_sum, level_sum, depth_sum, depth_routed);
        ref::apply_control(theirs, rate_sum, level_sum, depth_sum, depth_routed);
      }
    }
  }
}

// The kinds of route sums a controlled LFO sees over a run: moving every sample, held,
// zero, not numbers or huge (which the control must clamp as the per-sample form does),
// and creeping by less than the rate's change step per sample with steps between (so the
// rate moves on some samples only).
enum class Sums { kMoving, kConstant, kZero, kOdd, kCreeping };
constexpr int kSumKinds = 5;

struct SumColumns {
  std::vector<float> rate, level, depth;
};

SumColumns make_sums(Sums kind, std::size_t n, std::uint32_t seed) {
  SumColumns c{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
  std::mt19937 rng(seed);
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  constexpr float kOdd[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, -0.0f, 3e-7f};
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case Sums::kMoving:
        c.rate[i] = u(-400.0f, 400.0f);
        c.level[i] = u(-1.5f, 0.5f);
        c.depth[i] = u(-0.5f, 1.5f);
        break;
      case Sums::kConstant:
        c.rate[i] = 25.0f;
        c.level[i] = -0.25f;
        c.depth[i] = 0.6f;
        break;
      case Sums::kZero:
        break;
      case Sums::kOdd:
        c.rate[i] = kOdd[rng() % std::size(kOdd)];
        c.level[i] = kOdd[rng() % std::size(kOdd)];
        c.depth[i] = kOdd[rng() % std::size(kOdd)];
        break;
      case Sums::kCreeping:
        c.rate[i] = 3.0f + static_cast<float>(i) * 4e-7f + (i % 23 == 22 ? 0.5f : 0.0f);
        c.level[i] = i % 2 ? -0.1f : -0.1000001f;
        c.depth[i] = 0.3f;
        break;
    }
  }
  return c;
}

// One controlled run through both paths: render_controlled on `mine`, n pairs of per-sample
// scaled(step()) and apply_control on `theirs`.
std::string compare_controlled_run(Lfo& mine, Lfo& theirs, std::size_t n, const SumColumns& c, bool routed) {
  std::size_t i = 0;
  return test::run_difference(
      theirs, mine, n,
      [&](Lfo& l) {
        const float v = l.scaled(ref::step(l));
        ref::apply_control(l, c.rate[i], c.level[i], c.depth[i], routed);
        ++i;
        return v;
      },
      [&](Lfo& l, float* out, std::size_t k) {
        l.render_controlled(out, k, c.rate.data(), c.level.data(), c.depth.data(), routed);
      },
      record_difference);
}

TEST(LfoBlock, RenderControlledMatchesStepAndControlOverATableOfStates) {
  DenormalGuard ftz;
  constexpr std::size_t kRuns[] = {0, 1, 7, 64, 300};
  for (const Case& c : kCases) {
    for (int wave = 0; wave <= Lfo::kWaveCount; ++wave) {  // one past the last reads as sine
      for (Sums kind : {Sums::kMoving, Sums::kConstant, Sums::kZero, Sums::kOdd, Sums::kCreeping}) {
        for (bool routed : {false, true}) {
          Lfo l = lfo_of(c, wave);
          Lfo theirs = l;
          std::uint32_t seed = 7;
          for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t k = 0; k < std::size(kRuns); ++k) {
              const std::size_t n = kRuns[pass == 0 ? k : std::size(kRuns) - 1 - k];
              const SumColumns sums = make_sums(kind, n, seed++);
              const std::string diff = compare_controlled_run(l, theirs, n, sums, routed);
              ASSERT_EQ(diff, "") << c.name << ", wave " << wave << ", sums " << static_cast<int>(kind)
                                  << (routed ? ", depth routed" : "") << ", run " << n << ", pass " << pass;
            }
          }
        }
      }
    }
  }
}

// Random controlled LFOs (awkward phases and a stale increment cache among them) in runs of
// random length with random sums, mixed with the other entry points as the voice may mix them.
TEST(LfoBlock, RenderControlledMatchesStepAndControlOnRandomLfos) {
  DenormalGuard ftz;
  std::mt19937 rng(20261228u);
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (int trial = 0; trial < 600; ++trial) {
    Lfo l = random_lfo(rng);
    if (rng() % 8 == 0) l.phase = u(-2.0f, 3.0f);
    if (rng() % 8 == 0) l.cycles = rng();
    if (rng() % 8 == 0) l.inc_rate_key = l.rate;  // a key that does not match its increment
    if (rng() % 16 == 0) l.sample_rate = rng() % 2 ? 0.0f : kNaN;
    if (rng() % 16 == 0) {  // a cached increment below 0 that the key still matches
      l.inc_rate_key = l.rate;
      l.inc_sample_rate_key = l.sample_rate;
      l.increment = -0.01f;
    }
    const bool routed = rng() % 2 == 0;
    Lfo theirs = l;
    for (int run = 0; run < 30; ++run) {
      const std::size_t n = rng() % 4 == 0 ? 1 : rng() % 200;
      const SumColumns sums = make_sums(static_cast<Sums>(rng() % kSumKinds), n, static_cast<std::uint32_t>(rng()));
      if (rng() % 5 == 0) {
        ASSERT_EQ(compare_run(l, theirs, n, rng() % 2 == 0), "") << "trial " << trial << " run " << run;
      } else {
        ASSERT_EQ(compare_controlled_run(l, theirs, n, sums, routed), "")
            << "trial " << trial << " run " << run << " n " << n;
      }
    }
  }
}

// A cached increment below 0 or not a number that the rate key still matches (a record
// written from outside): the phases then do not only grow, and one above 1 must wrap on
// every sample it is at or above 1, as the per-sample form wraps it.
TEST(LfoBlock, BlockPathsFollowACachedIncrementThatDoesNotGrow) {
  DenormalGuard ftz;
  for (float increment : {-0.01f, -0.3f, kNaN}) {
    for (float phase : {1.02f, 1.5f, 2.5f, 0.5f, -0.3f}) {
      for (int path = 0; path < 3; ++path) {  // render, render_controlled with held sums, with moving ones
        Lfo l;
        l.rate = 3.0f;
        l.start(0.0f, kRate);
        l.phase = phase;
        l.inc_rate_key = l.rate;
        l.inc_sample_rate_key = l.sample_rate;
        l.increment = increment;
        Lfo theirs = l;
        for (std::size_t n : {64u, 3u, 64u}) {
          if (path == 0) {
            ASSERT_EQ(compare_run(l, theirs, n, true), "") << increment << " " << phase << " n " << n;
          } else {
            const SumColumns sums = make_sums(path == 1 ? Sums::kZero : Sums::kMoving, n, 11u);
            ASSERT_EQ(compare_controlled_run(l, theirs, n, sums, false), "")
                << increment << " " << phase << " path " << path << " n " << n;
          }
        }
      }
    }
  }
}

TEST(LfoBlock, BlockPathsAllocateNothing) {
  DenormalGuard ftz;
  std::vector<Lfo> lfos(Lfo::kWaveCount);
  for (std::size_t k = 0; k < lfos.size(); ++k) {
    lfos[k].wave = static_cast<std::uint8_t>(k);
    lfos[k].smooth = k % 2 ? 0.5f : 0.0f;
    lfos[k].start(0.2f, kRate);
  }
  std::vector<float> out(256);
  std::vector<float> rate_sum(256, 3.0f), level_sum(256, -0.2f), depth_sum(256, 0.5f);
  test::AllocationScope scope;
  for (int block = 0; block < 50; ++block) {
    for (Lfo& l : lfos) {
      l.render(out.data(), out.size());
      l.advance(out.size());
      l.render_controlled(out.data(), out.size(), rate_sum.data(), level_sum.data(), depth_sum.data(), true);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
