// The filters' block forms against the per-sample calls they replace: outputs and every
// field of the records must match bit for bit.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "filter_test_rng.hpp"
#include "filters/filters.hpp"

namespace moravox {
namespace {

using Rng = test::FilterRng;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0f;
// Length 0 checks that an empty run leaves the record as it was, even though data() of an empty
// vector may be null. Length 1 has no earlier sample of its own run to lean on, so it rests on the
// record's carried state.
constexpr std::size_t kLengths[] = {0, 1, 7, 128, 300};

// Comparing bit patterns makes two NaNs of the same pattern equal and tells -0.0 from +0.0. A
// plain float comparison would do the opposite in both cases.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// A fatal assertion in a helper returns only from the helper, so the calling test goes on and
// still compares the records. Stopping at the first differing sample keeps the log short, since
// feedback would spread one difference over the samples after it.
void expect_same_samples(const std::vector<float>& want, const std::vector<float>& got,
                         const std::string& what) {
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(bits(want[i]), bits(got[i])) << what << " sample " << i << ": " << want[i] << " vs " << got[i];
  }
}

// ---- Analog-model filter ----------------------------------------------------------------

void expect_same_record(const AnalogFilter& a, const AnalogFilter& b, const std::string& what) {
  // Both lists must name the same fields in the same order, because a failure reports only the
  // position: field 3 is resonance. A float added to the record is compared only once it stands in
  // both lists.
  const float fa[] = {a.pre_drive, a.sample_rate, a.cutoff, a.resonance, a.tn0, a.tn1, a.tn2,
                      a.st0, a.st1, a.st2, a.st3, a.d4, a.d5, a.ladder_rate, a.tune, a.res_quad,
                      a.svf_rate, a.svf_s1, a.svf_s2, a.svf_g, a.svf_2r_g, a.svf_h, a.acid_s1,
                      a.acid_s2, a.acid_hp, a.s1a, a.s2a, a.s1b, a.s2b, a.dc_in, a.dc_out,
                      a.coef_cutoff_key, a.coef_rate_key, a.coef_a, a.coef_b};
  const float fb[] = {b.pre_drive, b.sample_rate, b.cutoff, b.resonance, b.tn0, b.tn1, b.tn2,
                      b.st0, b.st1, b.st2, b.st3, b.d4, b.d5, b.ladder_rate, b.tune, b.res_quad,
                      b.svf_rate, b.svf_s1, b.svf_s2, b.svf_g, b.svf_2r_g, b.svf_h, b.acid_s1,
                      b.acid_s2, b.acid_hp, b.s1a, b.s2a, b.s1b, b.s2b, b.dc_in, b.dc_out,
                      b.coef_cutoff_key, b.coef_rate_key, b.coef_a, b.coef_b};
  // EXPECT rather than ASSERT, so one failure lists every differing field and shows whether
  // settings, state or cached coefficients went apart.
  for (std::size_t i = 0; i < std::size(fa); ++i) {
    EXPECT_EQ(bits(fa[i]), bits(fb[i])) << what << " field " << i;
  }
  EXPECT_EQ(a.model, b.model) << what;
  EXPECT_EQ(a.coef_model, b.coef_model) << what;
}

// Per-sample settings of one voice's analog filter over a run.
struct AnalogRun {
  // The three arrays have equal length, and entry i holds the settings in force when sample i is
  // processed.
  std::vector<float> hz, reso, pre;
};

// How the run's inputs and settings are drawn.
struct Style {
  const char* name;
  std::uint32_t bad_input;  // per thousand samples: NaN or infinite input
  bool steady;              // settings held for stretches (the caches hit)
  bool wild;                // settings outside their ranges, NaN included
};

// Tests also pick styles by position: the poisoned-state test takes entry 0 for its absence of bad
// inputs, and the allocation tests take entry 2. Reordering the rows changes what those tests
// cover.
constexpr Style kStyles[] = {
    {"moving", 0, false, false},
    {"steady", 0, true, false},
    {"bad inputs", 40, false, false},
    {"wild settings", 10, true, true},
};

// Draws one set of settings per sample from a slow phase. The starting values of hz and reso reach
// the output only in styles that hold settings, where they last until the first refresh; otherwise
// sample 0 already replaces them.
AnalogRun make_analog_run(Rng& rng, std::size_t n, const Style& st) {
  AnalogRun r;
  float hz = rng.uniform(40.0f, 8000.0f);
  float reso = rng.uniform(0.0f, 1.0f);
  float pre = rng.chance(300) ? 0.0f : rng.uniform(0.0f, 1.0f);
  const float lfo_rate = rng.uniform(0.0005f, 0.01f);
  float phase = rng.uniform(0.0f, 6.0f);
  for (std::size_t i = 0; i < n; ++i) {
    // Steady styles refresh on about 60 of 1000 samples, so a setting holds for some 17 samples on
    // average. Other styles refresh on each sample and, through the short circuit, draw no random
    // number here.
    if (!st.steady || rng.chance(60)) {
      phase += lfo_rate;
      // The sine moves the exponent between -3 and 3, so the cutoff sweeps from 1000 / 8 = 125 Hz
      // to 1000 * 8 = 8000 Hz.
      hz = 1000.0f * std::exp2(3.0f * std::sin(phase));
      reso = 0.5f + 0.49f * std::sin(1.7f * phase);
      // A drive that starts at zero stays at zero, which gives runs with the drive off throughout.
      // NaN and negative values also fail the comparison, so after such a wild draw the next
      // refresh returns to 0 and the drive stays off until another wild draw makes it positive.
      pre = pre > 0.0f ? 0.5f + 0.5f * std::sin(0.3f * phase) : 0.0f;
      if (st.wild) {
        // Wild draws sit inside the refresh, so a NaN is held until the next refresh instead of
        // lasting one sample. The upper end, 40000 Hz, lies well above half the 48000 Hz rate.
        if (rng.chance(100)) hz = rng.chance(500) ? kNaN : rng.uniform(-100.0f, 40000.0f);
        if (rng.chance(100)) reso = rng.chance(300) ? kNaN : rng.uniform(-0.5f, 1.5f);
        if (rng.chance(100)) pre = rng.chance(300) ? kNaN : rng.uniform(-0.2f, 1.4f);
      }
    }
    r.hz.push_back(hz);
    r.reso.push_back(reso);
    r.pre.push_back(pre);
  }
  return r;
}

// Normal samples reach 1.2, a little past full scale. Of the bad ones about half are NaN and a
// quarter each are plus and minus infinity.
std::vector<float> make_input(Rng& rng, std::size_t n, std::uint32_t bad_per_thousand) {
  std::vector<float> x(n);
  for (float& v : x) {
    v = rng.uniform(-1.2f, 1.2f);
    if (rng.chance(bad_per_thousand)) v = rng.chance(500) ? kNaN : (rng.chance(500) ? kInf : -kInf);
  }
  return x;
}

// A record with the given model that has already run a while (non-zero state).
AnalogFilter warm_analog(Rng& rng, std::uint8_t model) {
  AnalogFilter f(model, kRate, 0.3f, rng.uniform(100.0f, 5000.0f), rng.uniform(0.0f, 1.0f));
  for (int i = 0; i < 64; ++i) f.process(rng.uniform(-1.0f, 1.0f));
  return f;
}

// Settings are written before each sample is processed, so the last entry of the run stays in the
// record. The block form has to leave the same values in pre_drive, cutoff and resonance, since
// the record comparison includes them.
void reference_block(AnalogFilter& f, std::vector<float>& x, const AnalogRun& r) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    f.pre_drive = r.pre[i];
    f.cutoff = r.hz[i];
    f.resonance = r.reso[i];
    x[i] = f.process(x[i]);
  }
}

// Both channels take their settings from one run but keep their own state. The outputs are read
// back from xl and xr, and xr must be at least as long as xl, which sets the loop count.
void reference_pair(AnalogFilter& l, AnalogFilter& r, std::vector<float>& xl, std::vector<float>& xr,
                    const AnalogRun& run) {
  for (std::size_t i = 0; i < xl.size(); ++i) {
    l.pre_drive = r.pre_drive = run.pre[i];
    l.cutoff = r.cutoff = run.hz[i];
    l.resonance = r.resonance = run.reso[i];
    AnalogFilter::process_pair(l, r, xl[i], xr[i]);
  }
}

TEST(AnalogFilterBlock, MonoMatchesPerSampleForEveryModel) {
  Rng rng(11);
  for (std::uint8_t model = 0; model < AnalogFilter::kModelCount; ++model) {
    for (const Style& st : kStyles) {
      for (const std::size_t n : kLengths) {
        const std::string what = "model " + std::to_string(model) + " " + st.name + " n " + std::to_string(n);
        AnalogFilter want = warm_analog(rng, model);
        // Copied after the warm-up, so both records start from the same state and settings.
        AnalogFilter got = want;
        // Two runs with a model change between them: the second starts from cleared state.
        for (int pass = 0; pass < 2; ++pass) {
          const AnalogRun run = make_analog_run(rng, n, st);
          std::vector<float> xw = make_input(rng, n, st.bad_input);
          // The copy has to come before the reference runs, because that overwrites xw with its
          // output.
          std::vector<float> xg = xw;
          reference_block(want, xw, run);
          got.process_block(xg.data(), n, run.hz.data(), run.reso.data(), run.pre.data());
          expect_same_samples(xw, xg, what);
          expect_same_record(want, got, what);
          // One draw serves both records, as two draws could pick different models. The draw may
          // also give the model already in use, so setting an unchanged model is covered too.
          const std::uint8_t next = static_cast<std::uint8_t>(rng.next() % AnalogFilter::kModelCount);
          want.set_model(next);
          got.set_model(next);
        }
      }
    }
  }
}

TEST(AnalogFilterBlock, PairMatchesPerSamplePairs) {
  Rng rng(12);
  for (int trial = 0; trial < 24; ++trial) {
    for (const std::size_t n : kLengths) {
      const Style& st = kStyles[static_cast<std::size_t>(trial) % std::size(kStyles)];
      // Mostly ladders; now and then the other channel runs another model.
      const std::uint8_t ml = trial % 6 == 5 ? std::uint8_t{2} : std::uint8_t{AnalogFilter::kLadder};
      // The left channel is model 2 in trials 5, 11, 17 and 23 and the right is model 3 in trials
      // 4, 10, 16 and 22, so at least one channel is a ladder in each trial.
      const std::uint8_t mr = trial % 6 == 4 ? std::uint8_t{3} : std::uint8_t{AnalogFilter::kLadder};
      const std::string what = "trial " + std::to_string(trial) + " n " + std::to_string(n);
      AnalogFilter wl = warm_analog(rng, ml), wr = warm_analog(rng, mr);
      // This must happen before the records are copied, so that both sides see the changed rate.
      // It applies in trials 7, 15 and 23; in the first two both channels are ladders.
      if (trial % 8 == 7) wr.ladder_rate = 44100.0f;  // channels that cannot share coefficients
      AnalogFilter gl = wl, gr = wr;
      const AnalogRun run = make_analog_run(rng, n, st);
      // The channels get separate inputs, so swapped or mixed channels would show up as differing
      // samples.
      std::vector<float> xlw = make_input(rng, n, st.bad_input), xrw = make_input(rng, n, st.bad_input);
      std::vector<float> xlg = xlw, xrg = xrw;
      reference_pair(wl, wr, xlw, xrw, run);
      AnalogFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                       run.pre.data());
      expect_same_samples(xlw, xlg, what + " left");
      expect_same_samples(xrw, xrg, what + " right");
      expect_same_record(wl, gl, what + " left");
      expect_same_record(wr, gr, what + " right");
    }
  }
}

// Records whose state is already broken, and inputs far out of range: the DC blocker's
// overflow branch clears a record in the middle of a run, a NaN inside the ladder stays there
// (the saturation turns it to 0), and the saturations reach their clamps.
TEST(AnalogFilterBlock, PoisonedStatesTakeTheSameBranches) {
  Rng rng(13);
  const std::size_t n = 300;
  for (int poison = 0; poison < 5; ++poison) {
    AnalogFilter wl = warm_analog(rng, AnalogFilter::kLadder), wr = warm_analog(rng, AnalogFilter::kLadder);
    // Each case breaks a different part of the state, mostly in one channel only, so a healthy
    // channel runs next to the broken one. In case 2, 3.0e38 is still finite but close to the
    // float limit of about 3.4e38, so a modest gain on it overflows.
    switch (poison) {
      case 0: wl.dc_out = kInf; break;
      case 1: wr.st1 = kNaN; break;
      case 2: wl.st3 = 3.0e38f; wr.d5 = -kInf; break;
      case 3: wr.dc_in = kNaN; break;
      default: break;  // inputs far beyond full scale below
    }
    AnalogFilter gl = wl, gr = wr;
    // Style 0 has tame settings, and the inputs below are drawn with no bad samples, so what goes
    // wrong in a run comes from the poison alone.
    AnalogRun run = make_analog_run(rng, n, kStyles[0]);
    std::vector<float> xlw = make_input(rng, n, 0), xrw = make_input(rng, n, 0);
    if (poison == 4) {
      // The boosted stretch covers samples 100 to 139, leaving 160 samples to compare how both
      // forms carry on afterwards. The left input reaches at most 1.2 * 3.0e35 = 3.6e35, which is
      // huge but still finite, while the right stays near 2.4e6 with its sign flipped.
      for (float& p : run.pre) p = 0.0f;  // the input drive would saturate them first
      // The saturations' clamps at +-9 and +-1 inside the ladder.
      for (std::size_t i = 100; i < 140; ++i) xlw[i] *= 3.0e35f, xrw[i] *= -2.0e6f;
    }
    // Copied only after the boost, so both forms read the same enlarged inputs.
    std::vector<float> xlg = xlw, xrg = xrw;
    reference_pair(wl, wr, xlw, xrw, run);
    AnalogFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                     run.pre.data());
    const std::string what = "poison " + std::to_string(poison);
    expect_same_samples(xlw, xlg, what + " left");
    expect_same_samples(xrw, xrg, what + " right");
    expect_same_record(wl, gl, what + " left");
    expect_same_record(wr, gr, what + " right");
  }
}

TEST(AnalogFilterBlock, BlockFormsAllocateNothing) {
  Rng rng(16);
  const std::size_t n = 300;
  const AnalogRun run = make_analog_run(rng, n, kStyles[2]);
  std::vector<float> x[4];
  // The run holds settings only and ignores the style's bad-input rate, so the rate for the input
  // is given here directly.
  for (auto& v : x) v = make_input(rng, n, 20);
  AnalogFilter f[4];
  for (auto& r : f) r = warm_analog(rng, AnalogFilter::kLadder);
  AnalogFilter other = warm_analog(rng, AnalogFilter::kAcid);
  // Counting starts once all vectors and records are built, so their own allocations stay out of
  // the total. Anything added between here and the check is counted as well.
  test::AllocationScope scope;
  f[0].process_block(x[0].data(), n, run.hz.data(), run.reso.data(), run.pre.data());
  other.process_block(x[1].data(), n, run.hz.data(), run.reso.data(), run.pre.data());
  AnalogFilter::process_block_pair(f[0], f[1], x[0].data(), x[1].data(), n, run.hz.data(), run.reso.data(),
                                   run.pre.data());
  EXPECT_EQ(scope.count(), 0u);
}

// Groups of records: any count (past the sixteen one run holds too), mixed models, records
// that share settings arrays (a stereo voice's two) or not, a rate that forbids sharing,
// poisoned states and bad inputs; each record must end as its own per-sample loop leaves it.
TEST(AnalogFilterBlock, LadderGroupsMatchPerSampleLoopsOneByOne) {
  Rng rng(17);
  const std::size_t counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 19};
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t count = counts[static_cast<std::size_t>(trial) % std::size(counts)];
    // Counts and styles both repeat every 12 trials, so a count keeps its style: 1, 2 and 3 run
    // with moving settings, while 13, 16 and 19 run with wild ones. Changing the length of either
    // list changes these pairings.
    const Style& st = kStyles[static_cast<std::size_t>(trial / 3) % std::size(kStyles)];
    // With pairs, records 0 and 1 share run 0, records 2 and 3 share run 1, and so on. An odd
    // count leaves the last record alone: with 5 records there are 3 runs, and record 4 uses
    // runs[2].
    const bool pairs = trial % 2 == 0;
    const std::string what = "trial " + std::to_string(trial) + " count " + std::to_string(count);
    std::vector<AnalogFilter> want;
    for (std::size_t c = 0; c < count; ++c) {
      const bool mixed = trial % 3 == 2 && rng.chance(400);
      want.push_back(warm_analog(rng, mixed ? static_cast<std::uint8_t>(1 + rng.next() % 3)
                                            : std::uint8_t{AnalogFilter::kLadder}));
    }
    // The count check keeps the index in range: trial 24 meets the first condition but has a
    // single record. The line below needs no check, as count / 2 is below count for any count of
    // at least 1.
    if (trial % 5 == 4 && count > 1) want[1].ladder_rate = 96000.0f;
    if (trial % 7 == 6) want[count / 2].dc_out = kInf;
    std::vector<AnalogFilter> got = want;
    // The records are not reset between lengths or passes, so their state carries through all ten
    // runs. A first mismatch is therefore the one to study, as later ones may only follow from it.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::size_t n : kLengths) {
        std::vector<AnalogRun> runs;
        for (std::size_t c = 0; c < count; ++c) {
          if (!pairs || c % 2 == 0) runs.push_back(make_analog_run(rng, n, st));
        }
        // The explicit reference return type matters: without it the lambda would return a copy,
        // and the pointers stored in the group would dangle. The references hold because runs is
        // already complete and does not grow again.
        const auto run_of = [&](std::size_t c) -> const AnalogRun& { return runs[pairs ? c / 2 : c]; };
        std::vector<std::vector<float>> xw, xg;
        for (std::size_t c = 0; c < count; ++c) xw.push_back(make_input(rng, n, st.bad_input));
        xg = xw;
        // The reference handles one record after another, so it has no notion of a group. This
        // shows that the grouped form lets no record affect its neighbours.
        for (std::size_t c = 0; c < count; ++c) reference_block(want[c], xw[c], run_of(c));
        std::vector<AnalogFilter::LadderRun> group;
        for (std::size_t c = 0; c < count; ++c) {
          const AnalogRun& r = run_of(c);
          // The group holds plain pointers into got, xg and runs, so none of these may be resized
          // before the block call below has finished.
          group.push_back({&got[c], xg[c].data(), r.hz.data(), r.reso.data(), r.pre.data()});
        }
        AnalogFilter::process_block_ladders(group.data(), count, n);
        for (std::size_t c = 0; c < count; ++c) {
          const std::string at = what + " pass " + std::to_string(pass) + " n " + std::to_string(n) +
                                 " record " + std::to_string(c);
          expect_same_samples(xw[c], xg[c], at);
          expect_same_record(want[c], got[c], at);
        }
      }
    }
  }
}

TEST(AnalogFilterBlock, LadderGroupsAllocateNothing) {
  Rng rng(18);
  const std::size_t n = 300;
  const AnalogRun run = make_analog_run(rng, n, kStyles[2]);
  std::vector<float> x[16];
  for (auto& v : x) v = make_input(rng, n, 20);
  AnalogFilter f[16];
  for (auto& r : f) r = warm_analog(rng, AnalogFilter::kLadder);
  // One record of another model among the ladders makes the allocation check cover a mixed group
  // too.
  f[5].set_model(AnalogFilter::kAcid);
  AnalogFilter::LadderRun group[16];
  for (std::size_t c = 0; c < 16; ++c) group[c] = {&f[c], x[c].data(), run.hz.data(), run.reso.data(), run.pre.data()};
  test::AllocationScope scope;
  AnalogFilter::process_block_ladders(group, 16, n);
  // The second call takes only the first 9 records and the first 64 samples, going on from the
  // state and the in-place output of the first call.
  AnalogFilter::process_block_ladders(group, 9, 64);
  EXPECT_EQ(scope.count(), 0u);
}

// ---- Digital filter ---------------------------------------------------------------------

void expect_same_record(const DigitalFilter& a, const DigitalFilter& b, const std::string& what) {
  // These are vectors because the formants are appended below. The 24 plain fields come first,
  // then 7 per formant, so a reported field 33 is 24 + 7 + 2, the b2 of formants[1].
  std::vector<float> fa = {a.p1, a.p2, a.p3, a.p4, a.s1, a.s2, a.s3, a.s4, a.one_pole, a.ic1, a.ic2,
                           a.cached_q, a.drive, a.level, a.sample_rate, a.cutoff, a.resonance, a.morph,
                           a.drive_key, a.drive_gain, a.drive_norm, a.cutoff_key, a.g, a.t};
  std::vector<float> fb = {b.p1, b.p2, b.p3, b.p4, b.s1, b.s2, b.s3, b.s4, b.one_pole, b.ic1, b.ic2,
                           b.cached_q, b.drive, b.level, b.sample_rate, b.cutoff, b.resonance, b.morph,
                           b.drive_key, b.drive_gain, b.drive_norm, b.cutoff_key, b.g, b.t};
  for (std::size_t j = 0; j < 3; ++j) {
    for (const DigitalFilter::Formant* f : {&a.formants[j]}) fa.insert(fa.end(), {f->b0, f->b1, f->b2, f->a1, f->a2, f->z1, f->z2});
    for (const DigitalFilter::Formant* f : {&b.formants[j]}) fb.insert(fb.end(), {f->b0, f->b1, f->b2, f->a1, f->a2, f->z1, f->z2});
  }
  for (std::size_t i = 0; i < fa.size(); ++i) EXPECT_EQ(bits(fa[i]), bits(fb[i])) << what << " field " << i;
  EXPECT_EQ(a.vowel_index, b.vowel_index) << what;
  EXPECT_EQ(a.cached_vowel, b.cached_vowel) << what;
  EXPECT_EQ(a.cached_row, b.cached_row) << what;
  EXPECT_EQ(a.kind, b.kind) << what;
  EXPECT_EQ(a.post_drive, b.post_drive) << what;
}

struct DigitalRun {
  std::vector<float> hz, reso, morph, drive, level;
};

// Works like the analog run but with five settings, whose waves run at different speeds so that
// they do not peak together.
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
      // A drive of zero, a negative one or NaN keeps its value until a chance of about 20 in 1000
      // per refresh switches it on; the analog run turns these to 0 instead. About 50 in 1000
      // updates give 0.00005, a drive that is positive but almost off.
      if (drive > 0.0f || rng.chance(20)) drive = rng.chance(50) ? 0.00005f : 0.5f + 0.5f * std::sin(0.2f * phase);
      level = 1.0f + std::sin(0.4f * phase);
    }
    // Unlike in the analog run, this stands outside the refresh, so wild values also break into
    // held stretches. All five settings are replaced together and then hold until the next refresh
    // or wild draw.
    if (st.wild && rng.chance(100)) {
      hz = rng.chance(300) ? kNaN : rng.uniform(-100.0f, 40000.0f);
      reso = rng.chance(300) ? kNaN : rng.uniform(-0.5f, 1.5f);
      // Negative zero compares equal to zero but has other bits, so a stored morph or a cache that
      // mixes the two up is caught by the bitwise record check.
      morph = rng.chance(300) ? -0.0f : rng.uniform(-0.5f, 1.5f);
      drive = rng.chance(300) ? kNaN : rng.uniform(-0.2f, 1.4f);
      level = rng.chance(300) ? kNaN : rng.uniform(-1.0f, 3.0f);
    }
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
  // Set before the warm-up, so the 64 samples already run with drive and the state they leave
  // reflects it.
  f.drive = 0.3f;
  f.set_params(rng.uniform(100.0f, 5000.0f), rng.uniform(0.0f, 1.0f), rng.uniform(0.0f, 1.0f));
  for (int i = 0; i < 64; ++i) f.process(rng.uniform(-1.0f, 1.0f));
  return f;
}

// Drive and level are plain fields written directly, while the other three go through set_params.
// It is called for each sample even when nothing changed, so the block form must match however it
// treats repeated settings.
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
        // The extra code past the last kind wraps to kind 0 for the warm-up. The next line then
        // forces 200 into the record, so the fallback starts from state that another kind left
        // behind.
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
      // Trials 0 to 5 give lengths 0, 1, 7, 128, 300 and 300. The last wraps round to length 0 and
      // gets 300 added, which gives a long run with steady settings.
      const std::size_t n = kLengths[static_cast<std::size_t>(trial) % std::size(kLengths)] + (trial == 5 ? 300u : 0u);
      const bool post = trial % 2 == 1;
      DigitalFilter wl = warm_digital(rng, static_cast<std::uint8_t>(kind), post);
      // The right channel as the voice makes it (a copy of the left), or a record that
      // differs in kind or rate.
      DigitalFilter wr = trial == 3   ? warm_digital(rng, static_cast<std::uint8_t>((kind + 5) % 18), !post)
                         : trial == 4 ? warm_digital(rng, static_cast<std::uint8_t>(kind), post, 44100.0f)
                                      : wl;
      // Here the channels agree in kind, rate and settings but not in state, so a form that
      // carried the left state over to the right would fail.
      if (trial == 2) wr.ic1 += 0.25f, wr.s1 -= 0.25f;
      DigitalFilter gl = wl, gr = wr;
      const DigitalRun run = make_digital_run(rng, n, st);
      std::vector<float> xlw = make_input(rng, n, st.bad_input), xrw = make_input(rng, n, st.bad_input);
      std::vector<float> xlg = xlw, xrg = xrw;
      // The reference is two separate mono loops, so the pair form must keep the channels
      // independent, including in trial 3 where kind and post drive differ.
      reference_block(wl, xlw, run);
      reference_block(wr, xrw, run);
      DigitalFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                        run.morph.data(), run.drive.data(), run.level.data());
      const std::string what = "kind " + std::to_string(kind) + " trial " + std::to_string(trial);
      expect_same_samples(xlw, xlg, what + " left");
      expect_same_samples(xrw, xrg, what + " right");
      expect_same_record(wl, gl, what + " left");
      expect_same_record(wr, gr, what + " right");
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
  // Made before counting starts, while the assignment to it in the loop is counted, so copying a
  // record must not allocate either.
  DigitalFilter right;
  test::AllocationScope scope;
  for (DigitalFilter& f : filters) {
    right = f;
    f.process_block(xl.data(), n, run.hz.data(), run.reso.data(), run.morph.data(), run.drive.data(),
                    run.level.data());
    // The right record was copied before the mono call, so the left is one block ahead here and
    // the pair form runs with channels in different states. Both buffers carry their output on
    // into the next kind.
    DigitalFilter::process_block_pair(f, right, xl.data(), xr.data(), n, run.hz.data(), run.reso.data(),
                                      run.morph.data(), run.drive.data(), run.level.data());
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
