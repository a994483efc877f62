// The digital filter's block, pair and group forms against the per-sample calls they stand
// for: process_block and process_block_pair against per-sample loops, and the group entry
// (several voices' stereo pairs at once) against the per-sample loop of every record and
// against process_block_pair one run after the other. Outputs and every field of the records
// must match bit for bit.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "filter_test_util.hpp"
#include "dsp/approx.hpp"
#include "filters/digital_filter.hpp"
#include "filters/filter_common.hpp"

namespace moravox {
namespace {

using namespace filter_test;

// ---- Block and pair forms ---------------------------------------------------------------

// Settings far out of their ranges, NaN and a negative zero included.
void throw_in_wild(Rng& rng, float& hz, float& reso, float& morph, float& drive, float& level) {
  hz = rng.chance(300) ? kNaN : rng.uniform(-100.0f, 40000.0f);
  reso = rng.chance(300) ? kNaN : rng.uniform(-0.5f, 1.5f);
  morph = rng.chance(300) ? -0.0f : rng.uniform(-0.5f, 1.5f);
  drive = rng.chance(300) ? kNaN : rng.uniform(-0.2f, 1.4f);
  level = rng.chance(300) ? kNaN : rng.uniform(-1.0f, 3.0f);
}

struct DigitalRun {
  std::vector<float> hz, reso, morph, drive, level;
};

DigitalRun make_digital_run(Rng& rng, std::size_t n, const Style& st) {
  DigitalRun r;
  float hz = rng.uniform(40.0f, 8000.0f), reso = rng.uniform(0.0f, 1.0f), morph = rng.uniform(0.0f, 1.0f);
  float drive = rng.chance(300) ? 0.0f : rng.uniform(0.0f, 1.0f), level = rng.uniform(0.2f, 2.0f);
  const float lfo_rate = rng.uniform(0.0005f, 0.02f);
  float phase = rng.uniform(0.0f, 6.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (!st.steady || rng.chance(60)) {
      phase += lfo_rate;
      // Sweeps across the vowel positions (20 Hz .. 20 kHz) and the morph rows.
      hz = 20.0f * std::exp2(5.0f + 5.0f * std::sin(phase));
      reso = 0.5f + 0.5f * std::sin(1.3f * phase);
      morph = 0.5f + 0.5f * std::sin(0.7f * phase);
      if (drive > 0.0f || rng.chance(20)) drive = rng.chance(50) ? 0.00005f : 0.5f + 0.5f * std::sin(0.2f * phase);
      level = 1.0f + std::sin(0.4f * phase);
    }
    if (st.wild && rng.chance(100)) throw_in_wild(rng, hz, reso, morph, drive, level);
    r.hz.push_back(hz);
    r.reso.push_back(reso);
    r.morph.push_back(morph);
    r.drive.push_back(drive);
    r.level.push_back(level);
  }
  return r;
}

DigitalFilter warm_digital(Rng& rng, std::uint8_t kind, bool post, float rate = kRate) {
  DigitalFilter f(kind, post, rate);
  f.drive = 0.3f;
  f.set_params(rng.uniform(100.0f, 5000.0f), rng.uniform(0.0f, 1.0f), rng.uniform(0.0f, 1.0f));
  for (int i = 0; i < 64; ++i) f.process(rng.uniform(-1.0f, 1.0f));
  return f;
}

void reference_block(DigitalFilter& f, std::vector<float>& x, const DigitalRun& r) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    f.drive = r.drive[i];
    f.level = r.level[i];
    f.set_params(r.hz[i], r.reso[i], r.morph[i]);
    x[i] = f.process(x[i]);
  }
}

TEST(DigitalFilterBlock, MonoMatchesPerSampleForEveryKind) {
  Rng rng(21);
  // Every kind, and one code out of range (played as the fallback kind).
  for (int kind = 0; kind <= DigitalFilter::kKindCount; ++kind) {
    for (const Style& st : kStyles) {
      for (const std::size_t n : kLengths) {
        const bool post = rng.chance(500);
        const std::string what = "kind " + std::to_string(kind) + " " + st.name + " n " + std::to_string(n);
        DigitalFilter want = warm_digital(rng, static_cast<std::uint8_t>(kind % DigitalFilter::kKindCount), post);
        want.kind = static_cast<std::uint8_t>(kind == DigitalFilter::kKindCount ? 200 : kind);
        DigitalFilter got = want;
        // Two runs, the kind switched between them with the state kept (the hardest case
        // for caches that the kind does not read).
        for (int pass = 0; pass < 2; ++pass) {
          const DigitalRun run = make_digital_run(rng, n, st);
          std::vector<float> xw = make_input(rng, n, st.bad_input), xg = xw;
          reference_block(want, xw, run);
          got.process_block(xg.data(), n, run.hz.data(), run.reso.data(), run.morph.data(), run.drive.data(),
                            run.level.data());
          expect_same_samples(xw, xg, what);
          expect_same_record(want, got, what);
          want.kind = got.kind = static_cast<std::uint8_t>(rng.next() % DigitalFilter::kKindCount);
        }
      }
    }
  }
}

TEST(DigitalFilterBlock, PairMatchesTwoPerSampleLoops) {
  Rng rng(22);
  for (int kind = 0; kind < DigitalFilter::kKindCount; ++kind) {
    for (int trial = 0; trial < 6; ++trial) {
      const Style& st = kStyles[static_cast<std::size_t>(trial) % std::size(kStyles)];
      const std::size_t n = kLengths[static_cast<std::size_t>(trial) % std::size(kLengths)] + (trial == 5 ? 300u : 0u);
      const bool post = trial % 2 == 1;
      DigitalFilter wl = warm_digital(rng, static_cast<std::uint8_t>(kind), post);
      // The right channel as the voice makes it (a copy of the left), or a record that
      // differs in kind or rate.
      DigitalFilter wr = trial == 3   ? warm_digital(rng, static_cast<std::uint8_t>((kind + 5) % 18), !post)
                         : trial == 4 ? warm_digital(rng, static_cast<std::uint8_t>(kind), post, 44100.0f)
                                      : wl;
      if (trial == 2) wr.ic1 += 0.25f, wr.s1 -= 0.25f;
      DigitalFilter gl = wl, gr = wr;
      const DigitalRun run = make_digital_run(rng, n, st);
      std::vector<float> xlw = make_input(rng, n, st.bad_input), xrw = make_input(rng, n, st.bad_input);
      std::vector<float> xlg = xlw, xrg = xrw;
      reference_block(wl, xlw, run);
      reference_block(wr, xrw, run);
      DigitalFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                        run.morph.data(), run.drive.data(), run.level.data());
      const std::string what = "kind " + std::to_string(kind) + " trial " + std::to_string(trial);
      expect_same_stereo(wl, gl, xlw, xlg, wr, gr, xrw, xrg, what);
    }
  }
}

TEST(DigitalFilterBlock, BlockFormsAllocateNothing) {
  Rng rng(23);
  const std::size_t n = 300;
  const DigitalRun run = make_digital_run(rng, n, kStyles[2]);
  std::vector<float> xl = make_input(rng, n, 20), xr = make_input(rng, n, 20);
  std::vector<DigitalFilter> filters;
  for (int kind = 0; kind < DigitalFilter::kKindCount; ++kind) {
    filters.push_back(warm_digital(rng, static_cast<std::uint8_t>(kind), kind % 2 == 0));
  }
  DigitalFilter right;
  test::AllocationScope scope;
  for (DigitalFilter& f : filters) {
    right = f;
    f.process_block(xl.data(), n, run.hz.data(), run.reso.data(), run.morph.data(), run.drive.data(),
                    run.level.data());
    DigitalFilter::process_block_pair(f, right, xl.data(), xr.data(), n, run.hz.data(), run.reso.data(),
                                      run.morph.data(), run.drive.data(), run.level.data());
  }
  EXPECT_EQ(scope.count(), 0u);
}

// ---- Groups of stereo pairs ------------------------------------------------------------

// How a voice's settings columns move over a run.
enum class Motion {
  kHeavy,   // resonance every sample, cutoff now and then, no drive, level 1 (the heavy voice)
  kSweep,   // everything every sample, the drive switching on and off
  kSteady,  // one value each over the run
  kWild,    // sweeps with out-of-range and NaN values thrown in
};

DigitalRun make_columns(Rng& rng, std::size_t n, Motion motion) {
  DigitalRun c;
  float hz = rng.uniform(40.0f, 8000.0f), reso = rng.uniform(0.0f, 1.0f), morph = rng.uniform(0.0f, 1.0f);
  float drive = motion == Motion::kHeavy ? 0.0f : rng.uniform(0.0f, 1.0f);
  float level = motion == Motion::kHeavy ? 1.0f : rng.uniform(0.2f, 2.0f);
  float phase = rng.uniform(0.0f, 6.0f);
  for (std::size_t i = 0; i < n; ++i) {
    phase += 0.013f;
    switch (motion) {
      case Motion::kHeavy:
        if (rng.chance(50)) hz *= 1.01f;
        reso = 0.5f + 0.4f * std::sin(phase);
        break;
      case Motion::kSweep:
      case Motion::kWild:
        hz = 20.0f * std::exp2(5.0f + 5.0f * std::sin(phase));
        reso = 0.5f + 0.5f * std::sin(1.3f * phase);
        morph = 0.5f + 0.5f * std::sin(0.7f * phase);
        if (rng.chance(30)) drive = rng.chance(400) ? 0.00005f : 0.5f + 0.5f * std::sin(0.2f * phase);
        level = 1.0f + std::sin(0.4f * phase);
        break;
      case Motion::kSteady:
        break;
    }
    if (motion == Motion::kWild && rng.chance(100)) throw_in_wild(rng, hz, reso, morph, drive, level);
    c.hz.push_back(hz);
    c.reso.push_back(reso);
    c.morph.push_back(morph);
    c.drive.push_back(drive);
    c.level.push_back(level);
  }
  return c;
}

// How a voice's two records and inputs start.
enum class Start {
  kCopy,         // the right record a copy of the left (as the voice makes it)
  kOwnState,     // the same caches, different filter state
  kOwnCaches,    // the right record's cutoff cache differs: one by one
  kOwnRate,      // the right record runs at another rate: one by one
  kOwnKind,      // the right record has another kind: one by one
  kPoisoned,     // a memory at infinity: the output overflows and the state starts again
  kBadInput,     // a non-finite input sample in one channel: one by one
  kFresh,        // records never run (empty caches)
};

struct Voice {
  DigitalFilter left, right;
  std::vector<float> xl, xr;
  DigitalRun cols;
};

Voice make_voice(Rng& rng, std::uint8_t kind, std::size_t n, Motion motion, Start start) {
  const bool post = rng.chance(400);
  Voice v;
  v.left = DigitalFilter(kind, post, kRate);
  if (start != Start::kFresh) {
    v.left.drive = rng.chance(500) ? 0.0f : 0.3f;
    v.left.set_params(rng.uniform(100.0f, 5000.0f), rng.uniform(0.0f, 1.0f), rng.uniform(0.0f, 1.0f));
    for (int i = 0; i < 40; ++i) v.left.process(rng.uniform(-1.0f, 1.0f));
  }
  // State of other kinds, as a change of kind that keeps the state leaves it: a restart
  // from silence must clear it too.
  if (rng.chance(700)) {
    v.left.s1 = 0.5f;
    v.left.p3 = -0.25f;
    v.left.one_pole = 0.125f;
    v.left.formants[1].z2 = 0.75f;
  }
  v.right = v.left;
  switch (start) {
    case Start::kOwnState:
      v.right.ic1 += 0.125f;
      v.right.ic2 -= 0.25f;
      break;
    case Start::kOwnCaches:
      v.right.cutoff_key *= 1.5f;
      break;
    case Start::kOwnRate:
      v.right = DigitalFilter(kind, post, 44100.0f);
      break;
    case Start::kOwnKind:
      v.right.kind = static_cast<std::uint8_t>((kind + 7) % DigitalFilter::kKindCount);
      break;
    case Start::kPoisoned:
      (rng.chance(500) ? v.left : v.right).ic1 = kInf;
      break;
    default:
      break;
  }
  for (std::size_t i = 0; i < n; ++i) {
    v.xl.push_back(rng.uniform(-1.5f, 1.5f));
    v.xr.push_back(rng.uniform(-1.5f, 1.5f));
  }
  if (start == Start::kBadInput && n > 0) (rng.chance(500) ? v.xl : v.xr)[rng.next() % n] = rng.chance(500) ? kNaN : -kInf;
  v.cols = make_columns(rng, n, motion);
  return v;
}

DigitalFilter::PairRun run_of(Voice& v) {
  return {&v.left,          &v.right,         v.xl.data(),       v.xr.data(),       v.cols.hz.data(),
          v.cols.reso.data(), v.cols.morph.data(), v.cols.drive.data(), v.cols.level.data()};
}

// The group entry over the voices against the per-sample loops and against
// process_block_pair, voice by voice.
void check_group(std::vector<Voice> voices, std::size_t n, const std::string& what) {
  std::vector<Voice> want = voices, pairwise = voices;
  for (Voice& v : want) {
    reference_block(v.left, v.xl, v.cols);
    reference_block(v.right, v.xr, v.cols);
  }
  for (Voice& v : pairwise) {
    DigitalFilter::process_block_pair(v.left, v.right, v.xl.data(), v.xr.data(), n, v.cols.hz.data(),
                                      v.cols.reso.data(), v.cols.morph.data(), v.cols.drive.data(),
                                      v.cols.level.data());
  }
  std::vector<DigitalFilter::PairRun> runs;
  for (Voice& v : voices) runs.push_back(run_of(v));
  DigitalFilter::process_block_pairs(runs.data(), runs.size(), n);
  for (std::size_t j = 0; j < voices.size(); ++j) {
    const std::string at = what + " voice " + std::to_string(j);
    for (const std::vector<Voice>* ref : {&want, &pairwise}) {
      const Voice& w = (*ref)[j];
      const std::string as = at + (ref == &want ? " (per sample)" : " (pair)");
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(w.xl[i]), bits(voices[j].xl[i])) << as << " left sample " << i;
        ASSERT_EQ(bits(w.xr[i]), bits(voices[j].xr[i])) << as << " right sample " << i;
      }
      expect_same_record(w.left, voices[j].left, as + " left");
      expect_same_record(w.right, voices[j].right, as + " right");
    }
  }
}

constexpr std::uint8_t kLaneKinds[] = {DigitalFilter::kSemLpBpHp, DigitalFilter::kSemLpNoHp, DigitalFilter::kHpMs20,
                                       DigitalFilter::kHp3Ler,    DigitalFilter::kHpStn12,   DigitalFilter::kBp3Ler,
                                       DigitalFilter::kBpStn12,   DigitalFilter::kLpStn12};

TEST(DigitalFilterPairs, GroupsOfOneKindMatchForEveryCountAndLength) {
  // Counts around the lane sets (1, 4 and 8 voices a set) and past a full group; lengths
  // around the quads and the 64-sample stretches.
  const std::size_t counts[] = {1, 3, 4, 5, 8, 9, 17};
  const std::size_t lengths[] = {1, 3, 4, 63, 64, 67, 130};
  const Motion motions[] = {Motion::kHeavy, Motion::kSweep, Motion::kSteady, Motion::kWild};
  Rng rng(31, 7u);
  for (const std::uint8_t kind : kLaneKinds) {
    for (std::size_t t = 0; t < std::size(counts); ++t) {
      const std::size_t count = counts[t];
      const std::size_t n = lengths[(t + kind) % std::size(lengths)];
      const Motion motion = motions[(t + kind) % std::size(motions)];
      std::vector<Voice> voices;
      for (std::size_t j = 0; j < count; ++j) {
        voices.push_back(make_voice(rng, kind, n, motion, j % 2 ? Start::kOwnState : Start::kCopy));
      }
      check_group(voices, n, "kind " + std::to_string(kind) + " count " + std::to_string(count) + " n " +
                                 std::to_string(n));
    }
  }
}

TEST(DigitalFilterPairs, EveryStartInOneGroup) {
  // Runs that the lanes take and runs that go one by one, side by side in one call.
  const Start starts[] = {Start::kCopy,    Start::kOwnState, Start::kOwnCaches, Start::kOwnRate,
                          Start::kOwnKind, Start::kPoisoned, Start::kBadInput,  Start::kFresh};
  Rng rng(32, 7u);
  for (const std::uint8_t kind : kLaneKinds) {
    for (const Motion motion : {Motion::kSweep, Motion::kWild}) {
      const std::size_t n = 70;
      std::vector<Voice> voices;
      for (const Start s : starts) voices.push_back(make_voice(rng, kind, n, motion, s));
      // Two more poisoned voices so that a set holds several overflowing lanes.
      voices.push_back(make_voice(rng, kind, n, motion, Start::kPoisoned));
      voices.push_back(make_voice(rng, kind, n, motion, Start::kPoisoned));
      check_group(voices, n, "kind " + std::to_string(kind));
    }
  }
}

TEST(DigitalFilterPairs, OtherKindsAndEmptyRunsGoOneByOne) {
  Rng rng(33, 7u);
  // Ladder, one-pole, eight-pole and vowel kinds, and a code out of range (played as the
  // fallback kind, which the lanes take).
  const std::uint8_t kinds[] = {DigitalFilter::kLpLdr24, DigitalFilter::kLp1Pole, DigitalFilter::kLp8Pole,
                                DigitalFilter::kVowel, 200};
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{100}}) {
    std::vector<Voice> voices;
    for (const std::uint8_t kind : kinds) {
      Voice v = make_voice(rng, kind % DigitalFilter::kKindCount, n, Motion::kSweep, Start::kCopy);
      v.left.kind = v.right.kind = kind;
      voices.push_back(v);
      voices.push_back(make_voice(rng, DigitalFilter::kLpStn12, n, Motion::kHeavy, Start::kCopy));
    }
    check_group(voices, n, "mixed n " + std::to_string(n));
  }
}

TEST(DigitalFilterPairs, SharedColumnsAndRandomGroups) {
  Rng rng(34, 7u);
  for (int trial = 0; trial < 40; ++trial) {
    const std::size_t n = 1 + rng.next() % 200;
    const std::size_t count = 1 + rng.next() % 12;
    std::vector<Voice> voices;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint8_t kind = rng.chance(800) ? kLaneKinds[rng.next() % std::size(kLaneKinds)]
                                                : static_cast<std::uint8_t>(rng.next() % DigitalFilter::kKindCount);
      const Motion motion = static_cast<Motion>(rng.next() % 4);
      const Start start = static_cast<Start>(rng.chance(700) ? rng.next() % 2 : rng.next() % 8);
      voices.push_back(make_voice(rng, kind, n, motion, start));
    }
    // Some voices read one voice's settings columns.
    if (trial % 2) {
      for (std::size_t j = 1; j < count; j += 2) voices[j].cols = voices[0].cols;
    }
    check_group(voices, n, "trial " + std::to_string(trial));
  }
}

// The mono group entry over the voices' left records against the per-sample loop and against
// process_block, voice by voice (the right records and inputs must stay untouched).
void check_mono_group(std::vector<Voice> voices, std::size_t n, const std::string& what) {
  std::vector<Voice> want = voices, one_by_one = voices;
  for (Voice& v : want) reference_block(v.left, v.xl, v.cols);
  for (Voice& v : one_by_one) {
    v.left.process_block(v.xl.data(), n, v.cols.hz.data(), v.cols.reso.data(), v.cols.morph.data(),
                         v.cols.drive.data(), v.cols.level.data());
  }
  std::vector<DigitalFilter::PairRun> runs;
  for (Voice& v : voices) runs.push_back(run_of(v));
  DigitalFilter::process_block_monos(runs.data(), runs.size(), n);
  for (std::size_t j = 0; j < voices.size(); ++j) {
    const std::string at = what + " voice " + std::to_string(j);
    for (const std::vector<Voice>* ref : {&want, &one_by_one}) {
      const Voice& w = (*ref)[j];
      const std::string as = at + (ref == &want ? " (per sample)" : " (block)");
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(w.xl[i]), bits(voices[j].xl[i])) << as << " sample " << i;
        ASSERT_EQ(bits(w.xr[i]), bits(voices[j].xr[i])) << as << " right input " << i;
      }
      expect_same_record(w.left, voices[j].left, as);
      expect_same_record(w.right, voices[j].right, as + " right record");
    }
  }
}

TEST(DigitalFilterMonos, GroupsMatchForEveryKindCountStartAndLength) {
  // Counts around the lane sets and past a full group, lengths around the quads and the
  // stretches, every start (a poisoned or bad-input voice here in its left channel half of
  // the time), mixed with kinds the lanes do not take.
  const std::size_t counts[] = {1, 3, 4, 5, 8, 9, 17};
  const std::size_t lengths[] = {0, 1, 3, 4, 63, 64, 67, 130};
  const Motion motions[] = {Motion::kHeavy, Motion::kSweep, Motion::kSteady, Motion::kWild};
  Rng rng(36, 7u);
  for (const std::uint8_t kind : kLaneKinds) {
    for (std::size_t t = 0; t < std::size(counts); ++t) {
      const std::size_t count = counts[t];
      const std::size_t n = lengths[(t + kind) % std::size(lengths)];
      std::vector<Voice> voices;
      for (std::size_t j = 0; j < count; ++j) {
        const Start start = static_cast<Start>((j + t) % 8);
        const Motion motion = motions[(j + t + kind) % std::size(motions)];
        const std::uint8_t k = j % 5 == 4 ? static_cast<std::uint8_t>(DigitalFilter::kLpLdr24 + j % 3) : kind;
        voices.push_back(make_voice(rng, k, n, motion, start));
      }
      check_mono_group(voices, n, "kind " + std::to_string(kind) + " count " + std::to_string(count) + " n " +
                                      std::to_string(n));
    }
  }
}

TEST(FilterCutoffColumn, MatchesTheScaleSampleBySampleAcrossChunks) {
  // The 0..128 cutoff column in Hz against approx::cutoff_scale_hz per sample, held and not,
  // over chunks of varied lengths that carry the last cutoff on: moving, holding, holding
  // for part of a quad, and out-of-range and NaN cutoffs.
  Rng rng(37, 7u);
  for (const bool hold : {false, true}) {
    float prev = kNaN, hz = 0.0f;
    const float lo = 10.0f, hi = 0.49f * kRate;
    for (int chunk = 0; chunk < 60; ++chunk) {
      const std::size_t m = 1 + rng.next() % 70;
      std::vector<float> cut(m), out(m);
      float c = rng.uniform(0.0f, 128.0f);
      for (std::size_t i = 0; i < m; ++i) {
        if (rng.chance(400)) c = rng.chance(900) ? rng.uniform(0.0f, 128.0f) : (rng.chance(500) ? kNaN : 200.0f);
        cut[i] = c;
      }
      filter_common::cutoff_hz_column(cut.data(), prev, hz, out.data(), m, hold, lo, hi);
      for (std::size_t i = 0; i < m; ++i) {
        float want = approx::cutoff_scale_hz(cut[i]);
        if (hold) {
          const float t = want > lo ? want : lo;
          want = t < hi ? t : hi;
        }
        // (A NaN cutoff gives a NaN, held: lo.)
        ASSERT_EQ(bits(out[i]), bits(want)) << "chunk " << chunk << " sample " << i << " cutoff " << cut[i];
      }
      ASSERT_EQ(bits(prev), bits(cut[m - 1]));
    }
  }
}

TEST(FilterSettingsColumn, LanesGiveThePerSampleValues) {
  // held on four lanes against held on each float, over values in, at and past the bounds,
  // zeros of both signs, infinities and NaN; and a settings column of every length around
  // the quads against its per-sample loop.
  const float specials[] = {-1.0f, -0.0f, 0.0f, 0.5f, 1.0f, 1.5f, 128.0f, 200.0f, kInf, -kInf, kNaN};
  for (const float a : specials) {
    for (const float b : specials) {
      const lanes::Lanes v = {a, b, -a, 0.25f * b};
      const lanes::Lanes got = filter_common::held(v, 0.0f, 1.0f);
      for (int q = 0; q < 4; ++q) ASSERT_EQ(bits(got[q]), bits(filter_common::held(v[q], 0.0f, 1.0f))) << v[q];
    }
  }
  Rng rng(38, 7u);
  for (std::size_t m = 0; m <= 70; ++m) {
    std::vector<float> x(m), y(m), out(m + 1, 7.0f);
    for (std::size_t i = 0; i < m; ++i) {
      x[i] = rng.chance(50) ? specials[rng.next() % std::size(specials)] : rng.uniform(-20.0f, 150.0f);
      y[i] = rng.uniform(-1.0f, 1.0f);
    }
    const float k = rng.uniform(-5.0f, 5.0f);
    filter_common::settings_column(out.data(), m, [&](auto at) {
      return filter_common::held(at(x.data()) + (at(y.data()) + at(k)) * at(y.data()), 0.0f, 128.0f) / at(128.0f);
    });
    for (std::size_t i = 0; i < m; ++i) {
      const float want = filter_common::held(x[i] + (y[i] + k) * y[i], 0.0f, 128.0f) / 128.0f;
      ASSERT_EQ(bits(out[i]), bits(want)) << "m " << m << " sample " << i;
    }
    ASSERT_EQ(out[m], 7.0f) << "m " << m << ": nothing written past the column";
  }
}

TEST(DigitalFilterPairs, GroupRunsAllocateNothing) {
  Rng rng(35, 7u);
  const std::size_t n = 64;
  std::vector<Voice> voices;
  for (std::size_t j = 0; j < 12; ++j) {
    voices.push_back(make_voice(rng, j < 9 ? DigitalFilter::kLpStn12 : DigitalFilter::kLpLdr12, n, Motion::kSweep,
                                j == 3 ? Start::kPoisoned : Start::kCopy));
  }
  std::vector<DigitalFilter::PairRun> runs;
  for (Voice& v : voices) runs.push_back(run_of(v));
  test::AllocationScope scope;
  DigitalFilter::process_block_pairs(runs.data(), runs.size(), n);
  DigitalFilter::process_block_pairs(runs.data(), 3, n);
  DigitalFilter::process_block_monos(runs.data(), runs.size(), n);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
