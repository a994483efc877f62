// The block entry points of the super, six-operator and pluck sources against their
// per-sample functions: the same bits out, the same record left behind, nothing allocated.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"
#include "oscillators/pluck.hpp"
#include "wavetables/wavetable.hpp"
#include "osc_test_harness.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

using osc_test::bits;
using osc_test::first_difference;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const std::size_t kLengths[] = {0, 1, 7, 128, 300};


// Index of the first sample whose bits differ, or -1.

// ---- Super wave ----------------------------------------------------------------------------

// Three short frames of different shapes: a small wavetable whose levels the super reads.
const WavetableMipsHandle& test_wavetable() {
  static const WavetableMipsHandle mips = [] {
    Wavetable w;
    w.frame_length = 256;
    w.frame_count = 3;
    w.samples.resize(256 * 3);
    for (std::size_t i = 0; i < 256; ++i) {
      const float x = static_cast<float>(i) / 256.0f;
      w.samples[i] = 2.0f * x - 1.0f;
      w.samples[256 + i] = x < 0.5f ? 1.0f : -1.0f;
      w.samples[512 + i] = std::sin(static_cast<float>(kTwoPi) * x * 3.0f);
    }
    return std::make_shared<const WavetableMips>(build_wavetable_mips(w));
  }();
  return mips;
}

const WavetableMipsHandle& empty_wavetable() {
  static const WavetableMipsHandle mips = std::make_shared<const WavetableMips>();
  return mips;
}

// The sources the table covers: 0..3 the built-in waves, 4 the wavetable, 5 a wave code the
// source does not know (reads the saw), 6 a square without tables, 7 an empty wavetable.
SuperSourceState make_super(int kind) {
  SuperSourceState s;
  s.sample_rate = kRate;
  if (kind != 6) s.tables = get_shared_mip_tables(kRate);
  if (kind == 4) s.wavetable = test_wavetable();
  if (kind == 7) s.wavetable = empty_wavetable();
  s.wave = static_cast<std::uint8_t>(kind <= 3 ? kind : kind == 5 ? 9 : 3);
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) s.phases[j] = 0.137f * static_cast<float>(j);
  return s;
}


// Renders f/d both ways from copies of `start` (the block form in one call) and compares
// samples and records.
void compare_super(const SuperSourceState& start, const std::vector<float>& f, const std::vector<float>& d,
                   float mix, float frame_position, const std::string& what) {
  osc_test::expect_super_block_matches(start, f, d, mix, frame_position, std::max<std::size_t>(f.size(), 1), what);
}

// Frequency runs (cycles per sample) for sample i of n.
enum class FreqRun { Steady, Vibrato, SweepUp, SweepDown, Negative, Huge, Jumps, NonFinite };

float run_frequency(FreqRun r, std::size_t i, std::size_t n) {
  const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
  switch (r) {
    case FreqRun::Steady: return 440.0f / kRate;
    case FreqRun::Vibrato: return 440.0f / kRate * (1.0f + 0.012f * std::sin(0.3f * static_cast<float>(i)));
    case FreqRun::SweepUp: return 20.0f / kRate * std::exp2(10.0f * t);  // crosses many levels
    case FreqRun::SweepDown: return 0.45f * std::exp2(-12.0f * t);
    case FreqRun::Negative: return -300.0f / kRate * (1.0f + t);
    case FreqRun::Huge: return i % 3 == 0 ? 3.7f : (i % 3 == 1 ? -1e30f : 1e-12f);
    case FreqRun::Jumps: return (i / 5) % 2 == 0 ? 0.001f : 0.3f;
    case FreqRun::NonFinite: return i % 4 == 0 ? kNaN : (i % 4 == 1 ? kInf : (i % 4 == 2 ? -kInf : 0.01f));
  }
  return 0.0f;
}

TEST(SuperBlock, MatchesPerSampleOverWavesFrequenciesAndLengths) {
  const FreqRun runs[] = {FreqRun::Steady, FreqRun::Vibrato, FreqRun::SweepUp, FreqRun::SweepDown,
                          FreqRun::Negative, FreqRun::Huge, FreqRun::Jumps, FreqRun::NonFinite};
  for (int kind = 0; kind <= 7; ++kind) {
    for (const FreqRun run : runs) {
      for (const std::size_t n : kLengths) {
        for (const bool moving_detune : {false, true}) {
          std::vector<float> f(n), d(n);
          for (std::size_t i = 0; i < n; ++i) {
            f[i] = run_frequency(run, i, n);
            d[i] = super_detune_spread(moving_detune ? 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(i)) : 0.4f);
          }
          // From a fresh source (no level chosen yet) and from one tuned elsewhere with
          // filters in motion.
          SuperSourceState fresh = make_super(kind);
          SuperSourceState tuned = make_super(kind);
          tuned.tuned_frequency = 0.02f;
          tuned.level = 3;
          tuned.hp_coefficient = 0.97f;
          tuned.hp_in = {0.3f, -0.2f};
          tuned.hp_out = {0.1f, 0.05f};
          const std::string what = "kind " + std::to_string(kind) + " run " + std::to_string(static_cast<int>(run)) +
                                   " n " + std::to_string(n) + (moving_detune ? " moving" : "");
          compare_super(fresh, f, d, 0.6f, 127.5f, what + " fresh");
          compare_super(tuned, f, d, 0.2f, 1.3f, what + " tuned");
        }
      }
    }
  }
}

TEST(SuperBlock, PhasesOutsideTheCycleAndFramePositions) {
  // Phases a caller may leave behind (negative, past 1, huge, not finite) and frame positions
  // outside the wavetable.
  const float odd_phases[] = {-0.25f, 1.75f, 5e8f, -3.0f, kNaN, kInf, -0.0f};
  for (int kind : {0, 2, 3, 4}) {
    for (const float pos : {-2.0f, 0.0f, 0.5f, 1.99f, 7.0f, kNaN}) {
      SuperSourceState s = make_super(kind);
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) s.phases[j] = odd_phases[j];
      std::vector<float> f(40, 0.011f), d(40, 0.7f);
      compare_super(s, f, d, 0.5f, pos, "kind " + std::to_string(kind) + " pos " + std::to_string(pos));
    }
  }
}

TEST(SuperBlock, RandomRunsMatchPerSample) {
  std::mt19937 rng(20261227);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 300; ++trial) {
    const int kind = static_cast<int>(rng() % 8);
    const std::size_t n = rng() % 520;
    SuperSourceState s = make_super(kind);
    for (float& p : s.phases) p = unit(rng);
    if (rng() % 2) {
      s.tuned_frequency = unit(rng) * 0.1f;
      s.level = rng() % 40;
      s.hp_coefficient = 0.9f + 0.1f * unit(rng);
      s.hp_in = {unit(rng) - 0.5f, unit(rng) - 0.5f};
      s.hp_out = {unit(rng) - 0.5f, unit(rng) - 0.5f};
    }
    std::vector<float> f(n), d(n);
    float fr = std::exp2(-4.0f - 10.0f * unit(rng));
    float x = unit(rng);
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly small glides (some inside the 1 % band, some out of it), now and then a jump.
      fr *= 1.0f + 0.03f * (unit(rng) - 0.5f);
      if (rng() % 64 == 0) fr = std::exp2(-1.0f - 13.0f * unit(rng)) * (rng() % 8 == 0 ? -1.0f : 1.0f);
      x = std::clamp(x + 0.05f * (unit(rng) - 0.5f), 0.0f, 1.0f);
      f[i] = fr;
      d[i] = super_detune_spread(x);
    }
    compare_super(s, f, d, unit(rng), 3.0f * unit(rng), "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

TEST(SuperBlock, RetunesAtEveryPlaceOfAGroupAndReadsTheLastTableSample) {
  // A frequency held inside the 1 % band (taken four samples at a time) with one sample that
  // leaves it, or one that is -0, tiny, negative or not finite, at each place of a group;
  // and phases on the tables' last interval, whose second sample wraps to the first.
  const float odd[] = {0.0115f, -0.0f, 1e-12f, -0.0112f, kNaN, kInf, 0.02f};
  for (int kind : {1, 2, 3, 4}) {
    for (std::size_t at = 0; at < 9; ++at) {
      for (const float x : odd) {
        std::vector<float> f(23, 0.0112f), d(23, 0.35f);
        f[at] = x;
        f[at + 7] = 0.01121f;  // inside the band
        SuperSourceState s = make_super(kind);
        compare_super(s, f, d, 0.6f, 0.7f, "kind " + std::to_string(kind) + " at " + std::to_string(at));
        SuperSourceState tuned = make_super(kind);
        tuned.tuned_frequency = 0.0112f;
        compare_super(tuned, f, d, 0.6f, 0.7f, "tuned kind " + std::to_string(kind) + " at " + std::to_string(at));
      }
    }
    SuperSourceState s = make_super(kind);
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) s.phases[j] = 1.0f - 1e-5f * static_cast<float>(j + 1);
    s.phases[2] = 0.5f - 1e-5f;  // the square's second read on the last interval
    std::vector<float> f(40, 1e-7f), d(40, 0.5f);
    compare_super(s, f, d, 0.6f, 0.7f, "last interval kind " + std::to_string(kind));
  }
}

TEST(SuperBlock, ChunksInsideAndOutsideTheCycleTest) {
  // A chunk whose phases stay in 0..1 (steps f (1 + d r) with f in 0..0.45, d in 0..1) reads
  // them without the fraction tests; the edges of that test and runs whose chunks fall on
  // either side of it, one after the other.
  const float next_above_f = std::nextafter(0.45f, 1.0f);
  const float next_above_d = std::nextafter(1.0f, 2.0f);
  struct Edge {
    const char* what;
    float f, d;
  };
  const Edge edges[] = {{"f at the top", 0.45f, 1.0f},         {"f above the top", next_above_f, 0.5f},
                        {"d above 1", 0.01f, next_above_d},    {"d -0", 0.01f, -0.0f},
                        {"d below 0", 0.01f, -1e-20f},        {"f -0", -0.0f, 0.5f},
                        {"f tiny negative", -1e-30f, 0.5f},   {"f 0", 0.0f, 0.0f},
                        {"d NaN", 0.01f, kNaN},               {"f NaN", kNaN, 0.5f},
                        {"step past a cycle", 0.99f, 1.0f},   {"f past a cycle", 1.3f, 0.5f},
                        {"f -0.7", -0.7f, 0.5f},              {"d -100", 0.3f, -100.0f},
                        {"d 100", 0.3f, 100.0f}};
  const float starts[] = {0.0f, -0.0f, std::nextafter(1.0f, 0.0f), 1.0f, -1e-30f};
  for (int kind : {0, 1, 2, 3, 4}) {
    for (const Edge& e : edges) {
      for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{63}, std::size_t{64}, std::size_t{130}}) {
        for (const float start : starts) {
          std::vector<float> f(200, 0.0113f), d(200, 0.45f);
          f[at] = e.f;
          d[at] = e.d;
          SuperSourceState s = make_super(kind);
          s.phases[3] = start;
          s.phases[6] = std::nextafter(1.0f, 0.0f);
          compare_super(s, f, d, 0.6f, 0.4f,
                        std::string(e.what) + " kind " + std::to_string(kind) + " at " + std::to_string(at) +
                            " start " + std::to_string(start));
        }
      }
    }
    // Steps at the top of the range for a whole run: the phases wrap every other sample.
    std::vector<float> f(150, 0.45f), d(150, 1.0f);
    compare_super(make_super(kind), f, d, 0.6f, 0.4f, "top steps kind " + std::to_string(kind));
  }
}

TEST(SuperBlock, OutputMayOverwriteTheFrequencies) {
  std::vector<float> f(300), d(300, 0.3f);
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = run_frequency(FreqRun::SweepUp, i, f.size());
  SuperSourceState a = make_super(2);
  SuperSourceState b = make_super(2);
  const SuperVoiceGains gains = super_voice_gains(0.6f);
  std::vector<float> la(f.size()), ra(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) {
    const StereoSample st = render_super(a, f[i], d[i], gains, 127.5f);
    la[i] = st.left;
    ra[i] = st.right;
  }
  std::vector<float> lb = f, rb(f.size());
  render_super_block(b, lb.data(), d.data(), gains, 127.5f, lb.data(), rb.data(), lb.size());
  EXPECT_EQ(first_difference(la, lb), -1);
  EXPECT_EQ(first_difference(ra, rb), -1);
}

TEST(SuperBlock, DetuneSpreadKeepsItsCurve) {
  // The curve as the voice reads it: its ends, its clamps, NaN to 0.
  EXPECT_EQ(super_detune_spread(0.0f), 0.0030115596f);
  EXPECT_GT(super_detune_spread(1.0f), 0.9f);
  EXPECT_EQ(super_detune_spread(kNaN), 0.0f);
  EXPECT_EQ(super_detune_spread(5.0f), 1.0f);
  EXPECT_EQ(super_detune_spread(-5.0f), 0.0f);
}

// ---- Six-operator FM ---------------------------------------------------------------------------

using osc_test::SixOpSource;

SixOpSource make_six_op(std::uint32_t algorithm, float feedback, float attack, float decay, float sustain,
                        float release, std::uint32_t seed) {
  return osc_test::random_six_op(algorithm, feedback, {attack, decay, sustain, release}, seed, kRate);
}

void expect_same_six_op(const SixOpSource& a, const SixOpSource& b, const std::string& what) {
  EXPECT_EQ(a.state.key_held, b.state.key_held) << what;
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
    const SixOpOperator& x = a.state.operators[i];
    const SixOpOperator& y = b.state.operators[i];
    EXPECT_EQ(bits(x.phase), bits(y.phase)) << what << " op " << i;
    EXPECT_EQ(bits(x.input), bits(y.input)) << what << " op " << i;
    EXPECT_EQ(bits(x.output), bits(y.output)) << what << " op " << i;
    EXPECT_EQ(bits(x.last_sine), bits(y.last_sine)) << what << " op " << i;
    EXPECT_EQ(bits(x.last_input), bits(y.last_input)) << what << " op " << i;
    const Envelope& e = a.envs[i];
    const Envelope& g = b.envs[i];
    EXPECT_EQ(bits(e.value), bits(g.value)) << what << " env " << i;
    EXPECT_TRUE(std::bit_cast<std::uint64_t>(e.time) == std::bit_cast<std::uint64_t>(g.time) ||
                (e.time != e.time && g.time != g.time))
        << what << " env " << i;
    EXPECT_EQ(e.stage, g.stage) << what << " env " << i;
    EXPECT_EQ(bits(e.release_start), bits(g.release_start)) << what << " env " << i;
    EXPECT_EQ(e.release_pending, g.release_pending) << what << " env " << i;
  }
}

void compare_six_op(const SixOpSource& start, const std::vector<float>& f, bool released, const std::string& what) {
  SixOpSource a = start;
  SixOpSource b = start;
  const std::size_t n = f.size();
  std::vector<float> xa(n), xb(n);
  for (std::size_t i = 0; i < n; ++i) xa[i] = render_six_op(a.state, a.envs, f[i], released);
  {
    test::AllocationScope scope;
    render_six_op_block(b.state, b.envs, f.data(), released, xb.data(), n);
    EXPECT_EQ(scope.count(), 0u) << what;
  }
  EXPECT_EQ(first_difference(xa, xb), -1) << what;
  expect_same_six_op(a, b, what);
}

std::vector<float> six_op_frequencies(int pattern, std::size_t n) {
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    switch (pattern) {
      case 0: f[i] = 440.0f; break;
      case 1: f[i] = 220.0f * (1.0f + 0.02f * std::sin(0.2f * t)); break;
      case 2: f[i] = i % 2 ? -500.0f : 20000.0f; break;         // negative and near Nyquist
      case 3: f[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : 1e9f); break;
      default: f[i] = 0.0f; break;
    }
  }
  return f;
}

TEST(SixOpBlock, MatchesPerSampleOverAlgorithmsEnvelopesAndLengths) {
  struct Env {
    float attack, decay, sustain, release;
  };
  // Stages that end inside a run (0.1 ms = 5 samples), slow ones, full sustain.
  const Env envs[] = {{0.0f, 0.0f, 1.0f, 0.0f}, {0.002f, 0.004f, 0.5f, 0.003f}, {1.0f, 2.0f, 0.3f, 1.0f}};
  // Every layout of the table (each runs its own compiled passes) and an index past it.
  std::vector<std::uint32_t> algorithms(kSixOpAlgorithmCount);
  for (std::uint32_t a = 0; a < kSixOpAlgorithmCount; ++a) algorithms[a] = a;
  algorithms.push_back(40u);
  for (const std::uint32_t algorithm : algorithms) {
    for (const float feedback : {0.0f, 0.3f, 1.0f}) {
      for (std::size_t e = 0; e < std::size(envs); ++e) {
        for (int pattern = 0; pattern < 5; ++pattern) {
          for (const std::size_t n : kLengths) {
            const std::string what = "alg " + std::to_string(algorithm) + " fb " + std::to_string(feedback) +
                                     " env " + std::to_string(e) + " f " + std::to_string(pattern) + " n " +
                                     std::to_string(n);
            SixOpSource s = make_six_op(algorithm, feedback, envs[e].attack, envs[e].decay, envs[e].sustain,
                                        envs[e].release, algorithm * 7 + e);
            const std::vector<float> f = six_op_frequencies(pattern, n);
            compare_six_op(s, f, false, what + " held");
            // Key held for a while, then released: the release runs (and ends) inside the run.
            for (int i = 0; i < 150; ++i) render_six_op(s.state, s.envs, 300.0f, false);
            for (Envelope& env : s.envs) env.release_note();
            compare_six_op(s, f, true, what + " released");
          }
        }
      }
    }
  }
}

TEST(SixOpBlock, RandomRunsMatchPerSample) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    SixOpSource s = make_six_op(rng() % 34, unit(rng), 0.01f * unit(rng), 0.01f * unit(rng), unit(rng),
                                0.01f * unit(rng), rng());
    s.state.feedback = unit(rng) < 0.1f ? kNaN : s.state.feedback;
    const std::size_t pre = rng() % 400;
    for (std::size_t i = 0; i < pre; ++i) render_six_op(s.state, s.envs, 200.0f, false);
    const bool released = rng() % 2 == 0;
    if (released) {
      for (Envelope& e : s.envs) e.release_note();
    }
    const std::size_t n = rng() % 600;
    std::vector<float> f(n);
    float fr = 50.0f + 2000.0f * unit(rng);
    for (float& x : f) {
      fr *= 1.0f + 0.01f * (unit(rng) - 0.5f);
      x = rng() % 50 == 0 ? -fr : fr;
    }
    compare_six_op(s, f, released, "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

// Routings the table does not hold (a state changed by hand) and a phase of -0 take the
// general passes; they too match the per-sample form.
TEST(SixOpBlock, RoutingsOutsideTheTableMatchPerSample) {
  struct Case {
    const char* what;
    void (*change)(SixOpSourceState&);
  };
  const Case cases[] = {
      {"modulator after its target", [](SixOpSourceState& s) { s.operators[3].modulators[0] = 1; }},
      {"modulator twice", [](SixOpSourceState& s) {
         s.operators[0].modulators[1] = s.operators[0].modulators[0];
         s.operators[0].modulator_count = 2;
       }},
      {"self modulation", [](SixOpSourceState& s) {
         s.operators[2].modulators[0] = 2;
         s.operators[2].modulator_count = 1;
       }},
      {"modulator index and count out of range", [](SixOpSourceState& s) {
         s.operators[1].modulators = {9, 4, 200, 5, 3, 7};
         s.operators[1].modulator_count = 250;
       }},
      {"feedback operator out of range", [](SixOpSourceState& s) { s.feedback_operator = 17; }},
      {"feedback on a modulated operator", [](SixOpSourceState& s) { s.feedback_operator = 0; }},
      {"carrier flags changed", [](SixOpSourceState& s) {
         s.operators[0].carrier = false;
         s.operators[5].carrier = true;
       }},
      {"phase -0", [](SixOpSourceState& s) { s.operators[4].phase = -0.0f; }},
  };
  for (const std::uint32_t algorithm : {0u, 4u, 15u, 31u}) {
    for (const Case& c : cases) {
      for (const std::size_t n : kLengths) {
        const std::string what = std::string(c.what) + " alg " + std::to_string(algorithm) + " n " +
                                 std::to_string(n);
        SixOpSource s = make_six_op(algorithm, 0.7f, 0.002f, 0.004f, 0.5f, 0.003f, algorithm + 3);
        c.change(s.state);
        // A frequency of -0 keeps a -0 phase at -0 through the run.
        const bool minus_zero = c.change == cases[std::size(cases) - 1].change;
        const std::vector<float> f = minus_zero ? std::vector<float>(n, -0.0f) : six_op_frequencies(1, n);
        compare_six_op(s, f, false, what);
      }
    }
  }
}

// The sine reads of the fixed layouts at inputs on the edges of their fraction forms: a phase
// plus input just below 0 (whose fraction rounds to 1 and reads as 0), at -1, 1 and 2 and
// either side of them, tiny, huge and not finite. The feedback operator's first pass reads
// phase 0 (frequency 0) plus the feedback of the sine the record holds.
TEST(SixOpBlock, SineReadsAtTheEdgesOfTheFraction) {
  const float xs[] = {-1e-9f, -1e-30f, -1.0f, std::nextafter(-1.0f, -2.0f), std::nextafter(-1.0f, 0.0f),
                      std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(2.0f, 0.0f), 2.0f, 0.5f, -0.5f,
                      1e-30f, 1e30f, -1e30f, kInf, kNaN, 1.0f / 8192.0f, -1.0f / 8192.0f};
  for (const std::uint32_t algorithm : {0u, 4u, 5u, 31u}) {
    for (const float x : xs) {
      SixOpSource s = make_six_op(algorithm, 1.0f, 0.002f, 0.004f, 0.5f, 0.003f, 11);
      for (SixOpOperator& op : s.state.operators) op.phase = 0.0f;
      const std::size_t fb = s.state.feedback_operator;
      s.state.operators[fb].last_sine = x / 0.9f;
      for (SixOpOperator& op : s.state.operators) op.output = x;
      compare_six_op(s, std::vector<float>(5, 0.0f), false,
                     "alg " + std::to_string(algorithm) + " x " + std::to_string(x));
    }
  }
}

// Envelopes changed by hand so that their outputs are not their stage values (the block
// then steps them one by one) and ones that loop (their block render still serves): through
// attack, decay, sustain and release inside the run.
TEST(SixOpBlock, EnvelopesShapedOrLoopingMatchPerSample) {
  struct Case {
    const char* what;
    void (*change)(Envelope&);
  };
  const Case cases[] = {
      {"level 0.5", [](Envelope& e) { e.level = 0.5f; }},
      {"quantised", [](Envelope& e) { e.quantize = 4; }},
      {"velocity shaped", [](Envelope& e) {
         e.velocity_amount = 20.0f;
         e.velocity = 0.3f;
       }},
      {"sustain 0", [](Envelope& e) { e.sustain = 0.0f; }},
      {"sustain -0", [](Envelope& e) { e.sustain = -0.0f; }},
      {"sustain NaN", [](Envelope& e) { e.sustain = kNaN; }},
      {"looping", [](Envelope& e) {
         e.loop_count = 3;
         e.loops_left = 3;
         e.stage_loop = Envelope::kDelayDecay;
       }},
  };
  for (const Case& c : cases) {
    for (const bool released : {false, true}) {
      SixOpSource s = make_six_op(4, 0.3f, 0.0005f, 0.001f, 0.5f, 0.002f, 5);
      for (Envelope& e : s.envs) c.change(e);
      if (released) {
        for (int i = 0; i < 120; ++i) render_six_op(s.state, s.envs, 300.0f, false);
        for (Envelope& e : s.envs) e.release_note();
      }
      compare_six_op(s, six_op_frequencies(1, 300), released,
                     std::string(c.what) + (released ? " released" : " held"));
    }
  }
}

// Operators with the same ratio and detune step alike; the block computes such steps once.
TEST(SixOpBlock, OperatorsSharingAFactor) {
  for (const std::uint32_t algorithm : {0u, 4u, 18u, 31u}) {
    SixOpSource s = make_six_op(algorithm, 0.4f, 0.002f, 0.004f, 0.5f, 0.003f, algorithm + 21);
    for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
      s.state.operators[k].ratio = 1.5f;
      s.state.operators[k].detune_factor = 1.001f;
    }
    s.state.operators[3].ratio = s.state.operators[1].ratio;
    s.state.operators[3].detune_factor = s.state.operators[1].detune_factor;
    compare_six_op(s, six_op_frequencies(1, 300), false, "alg " + std::to_string(algorithm));
  }
}

// ---- Pluck ---------------------------------------------------------------------------------------

struct PluckCase {
  PluckExciter exciter;
  bool sub;
  float dispersion;
  float start_hz;
};

void start_pluck(PluckString& p, const PluckCase& c, float rate) {
  PluckSettings st;
  st.exciter = c.exciter;
  st.sub = c.sub;
  st.dispersion = c.dispersion;
  p.restart(rate, c.start_hz);
  setup_pluck(p, st, rate);
  excite_pluck(p);
  if (PluckString* sub = p.sub()) excite_pluck(*sub);
}

// The two models, started alike, give the same bits from here on: the block (then the
// per-sample calls, to see the hidden state the block left) against per-sample calls only.
void compare_pluck(const PluckCase& c, float rate, std::size_t pre, const std::vector<float>& f, bool sub_flag,
                   const std::string& what) {
  PluckString a(kPluckMaxSampleRate);
  PluckString b(kPluckMaxSampleRate);
  start_pluck(a, c, rate);
  start_pluck(b, c, rate);
  for (std::size_t i = 0; i < pre; ++i) {
    render_pluck_source(a, c.start_hz, sub_flag);
    render_pluck_source(b, c.start_hz, sub_flag);
  }
  const std::size_t n = f.size();
  std::vector<float> xa(n), xb(n);
  for (std::size_t i = 0; i < n; ++i) xa[i] = render_pluck_source(a, f[i], sub_flag);
  {
    test::AllocationScope scope;
    render_pluck_source_block(b, f.data(), sub_flag, xb.data(), n);
    EXPECT_EQ(scope.count(), 0u) << what;
  }
  EXPECT_EQ(first_difference(xa, xb), -1) << what;
  EXPECT_EQ(a.delay_length(), b.delay_length()) << what;
  for (std::size_t i = 0; i < kPluckMaxPartials; ++i) {
    EXPECT_EQ(bits(a.partials()[i].phase), bits(b.partials()[i].phase)) << what;
    EXPECT_EQ(bits(a.partials()[i].amplitude), bits(b.partials()[i].amplitude)) << what;
  }
  EXPECT_EQ(bits(a.click_amplitude()), bits(b.click_amplitude())) << what;
  std::vector<float> ya(700), yb(700);
  for (std::size_t i = 0; i < ya.size(); ++i) {
    ya[i] = render_pluck_source(a, 330.0f, true);
    yb[i] = render_pluck_source(b, 330.0f, true);
  }
  EXPECT_EQ(first_difference(ya, yb), -1) << what << " afterwards";
}

std::vector<float> pluck_frequencies(int pattern, std::size_t n) {
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    switch (pattern) {
      case 0: f[i] = 220.0f; break;
      case 1: f[i] = 220.0f * (1.0f + 0.05f * std::sin(0.05f * t)); break;  // length and fraction move
      case 2: f[i] = 30.0f * std::exp2(8.0f * t / 300.0f); break;           // stage counts change
      case 3: f[i] = i % 4 == 0 ? kNaN : (i % 4 == 1 ? 0.0f : (i % 4 == 2 ? -50.0f : 1e9f)); break;
      default: f[i] = i % 7 < 3 ? 100.0f : 5000.0f; break;
    }
  }
  return f;
}

TEST(PluckBlock, MatchesPerSampleOverExcitersSubAndLengths) {
  const PluckCase cases[] = {
      {PluckExciter::Guitar, false, 0.3f, 220.0f}, {PluckExciter::Guitar, true, 0.3f, 220.0f},
      {PluckExciter::Piano, false, 0.9f, 110.0f},  {PluckExciter::Piano, true, 0.6f, 55.0f},
      {PluckExciter::Guitar, true, 0.0f, 440.0f},  {PluckExciter::Metal, false, 0.3f, 220.0f},
      {PluckExciter::Glass, true, 0.0f, 880.0f},
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    for (int pattern = 0; pattern < 5; ++pattern) {
      for (const std::size_t n : kLengths) {
        for (const bool sub_flag : {false, true}) {
          for (const std::size_t pre : {std::size_t{0}, std::size_t{190}}) {
            const std::string what = "case " + std::to_string(c) + " f " + std::to_string(pattern) + " n " +
                                     std::to_string(n) + (sub_flag ? " sub" : "") + " pre " + std::to_string(pre);
            compare_pluck(cases[c], kRate, pre, pluck_frequencies(pattern, n), sub_flag, what);
          }
        }
      }
    }
  }
}

TEST(PluckBlock, RandomRunsMatchPerSample) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 250000.0f};
  for (int trial = 0; trial < 120; ++trial) {
    const PluckCase c{pluck_exciter_from_code(rng() % 4), rng() % 2 == 0, unit(rng), 30.0f + 2000.0f * unit(rng)};
    const std::size_t n = rng() % 700;
    std::vector<float> f(n);
    float fr = c.start_hz;
    for (float& x : f) {
      fr *= 1.0f + 0.02f * (unit(rng) - 0.5f);
      if (rng() % 100 == 0) fr = 20.0f + 4000.0f * unit(rng);
      x = fr;
    }
    compare_pluck(c, rates[rng() % 5], rng() % 300, f, rng() % 3 != 0, "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

TEST(PluckBlock, OutputMayOverwriteTheFrequencies) {
  for (const PluckExciter e : {PluckExciter::Guitar, PluckExciter::Glass}) {
    const PluckCase c{e, true, 0.3f, 220.0f};
    PluckString a(kPluckMaxSampleRate);
    PluckString b(kPluckMaxSampleRate);
    start_pluck(a, c, kRate);
    start_pluck(b, c, kRate);
    const std::vector<float> f = pluck_frequencies(1, 300);
    std::vector<float> xa(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) xa[i] = render_pluck_source(a, f[i], true);
    std::vector<float> xb = f;
    render_pluck_source_block(b, xb.data(), true, xb.data(), xb.size());
    EXPECT_EQ(first_difference(xa, xb), -1);
  }
}

TEST(PluckBlock, StringWithoutStorageIsSilentInBlocks) {
  PluckString p;
  start_pluck(p, {PluckExciter::Guitar, false, 0.3f, 440.0f}, kRate);
  std::vector<float> f(50, 440.0f), out(50, 1.0f);
  render_pluck_source_block(p, f.data(), true, out.data(), out.size());
  for (float y : out) EXPECT_EQ(bits(y), bits(0.0f));
}

}  // namespace
}  // namespace moravox
