// The analog-model filter's pair, block and group forms against the per-sample calls they
// stand for: outputs and every field of the records must match bit for bit.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "filter_test_util.hpp"
#include "filters/analog_filter.hpp"
#include "filters/ladder_core.hpp"

namespace moravox {
namespace {

using namespace filter_test;

struct AnalogRun {
  std::vector<float> hz, reso, pre;
};


AnalogRun make_analog_run(Rng& rng, std::size_t n, const Style& st) {
  AnalogRun r;
  float hz = rng.uniform(40.0f, 8000.0f);
  float reso = rng.uniform(0.0f, 1.0f);
  float pre = rng.chance(300) ? 0.0f : rng.uniform(0.0f, 1.0f);
  const float lfo_rate = rng.uniform(0.0005f, 0.01f);
  float phase = rng.uniform(0.0f, 6.0f);
  for (std::size_t i = 0; i < n; ++i) {
    if (!st.steady || rng.chance(60)) {
      phase += lfo_rate;
      hz = 1000.0f * std::exp2(3.0f * std::sin(phase));
      reso = 0.5f + 0.49f * std::sin(1.7f * phase);
      pre = pre > 0.0f ? 0.5f + 0.5f * std::sin(0.3f * phase) : 0.0f;
      if (st.wild) {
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

// A record with the given model that has already run a while (non-zero state).
AnalogFilter warm_analog(Rng& rng, std::uint8_t model) {
  AnalogFilter f(model, kRate, 0.3f, rng.uniform(100.0f, 5000.0f), rng.uniform(0.0f, 1.0f));
  for (int i = 0; i < 64; ++i) f.process(rng.uniform(-1.0f, 1.0f));
  return f;
}

void reference_block(AnalogFilter& f, std::vector<float>& x, const AnalogRun& r) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    f.pre_drive = r.pre[i];
    f.cutoff = r.hz[i];
    f.resonance = r.reso[i];
    x[i] = f.process(x[i]);
  }
}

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
        AnalogFilter got = want;
        // Two runs with a model change between them: the second starts from cleared state.
        for (int pass = 0; pass < 2; ++pass) {
          const AnalogRun run = make_analog_run(rng, n, st);
          std::vector<float> xw = make_input(rng, n, st.bad_input);
          std::vector<float> xg = xw;
          reference_block(want, xw, run);
          got.process_block(xg.data(), n, run.hz.data(), run.reso.data(), run.pre.data());
          expect_same_samples(xw, xg, what);
          expect_same_record(want, got, what);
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
      const std::uint8_t mr = trial % 6 == 4 ? std::uint8_t{3} : std::uint8_t{AnalogFilter::kLadder};
      const std::string what = "trial " + std::to_string(trial) + " n " + std::to_string(n);
      AnalogFilter wl = warm_analog(rng, ml), wr = warm_analog(rng, mr);
      if (trial % 8 == 7) wr.ladder_rate = 44100.0f;  // channels that cannot share coefficients
      AnalogFilter gl = wl, gr = wr;
      const AnalogRun run = make_analog_run(rng, n, st);
      std::vector<float> xlw = make_input(rng, n, st.bad_input), xrw = make_input(rng, n, st.bad_input);
      std::vector<float> xlg = xlw, xrg = xrw;
      reference_pair(wl, wr, xlw, xrw, run);
      AnalogFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                       run.pre.data());
      expect_same_stereo(wl, gl, xlw, xlg, wr, gr, xrw, xrg, what);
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
    switch (poison) {
      case 0: wl.dc_out = kInf; break;
      case 1: wr.st1 = kNaN; break;
      case 2: wl.st3 = 3.0e38f; wr.d5 = -kInf; break;
      case 3: wr.dc_in = kNaN; break;
      default: break;  // inputs far beyond full scale below
    }
    AnalogFilter gl = wl, gr = wr;
    AnalogRun run = make_analog_run(rng, n, kStyles[0]);
    std::vector<float> xlw = make_input(rng, n, 0), xrw = make_input(rng, n, 0);
    if (poison == 4) {
      for (float& p : run.pre) p = 0.0f;  // the input drive would saturate them first
      // The saturations' clamps at +-9 and +-1 inside the ladder.
      for (std::size_t i = 100; i < 140; ++i) xlw[i] *= 3.0e35f, xrw[i] *= -2.0e6f;
    }
    std::vector<float> xlg = xlw, xrg = xrw;
    reference_pair(wl, wr, xlw, xrw, run);
    AnalogFilter::process_block_pair(gl, gr, xlg.data(), xrg.data(), n, run.hz.data(), run.reso.data(),
                                     run.pre.data());
    const std::string what = "poison " + std::to_string(poison);
    expect_same_stereo(wl, gl, xlw, xlg, wr, gr, xrw, xrg, what);
  }
}

TEST(AnalogFilterBlock, BlockFormsAllocateNothing) {
  Rng rng(16);
  const std::size_t n = 300;
  const AnalogRun run = make_analog_run(rng, n, kStyles[2]);
  std::vector<float> x[4];
  for (auto& v : x) v = make_input(rng, n, 20);
  AnalogFilter f[4];
  for (auto& r : f) r = warm_analog(rng, AnalogFilter::kLadder);
  AnalogFilter other = warm_analog(rng, AnalogFilter::kAcid);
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
    const Style& st = kStyles[static_cast<std::size_t>(trial / 3) % std::size(kStyles)];
    const bool pairs = trial % 2 == 0;
    const std::string what = "trial " + std::to_string(trial) + " count " + std::to_string(count);
    std::vector<AnalogFilter> want;
    for (std::size_t c = 0; c < count; ++c) {
      const bool mixed = trial % 3 == 2 && rng.chance(400);
      want.push_back(warm_analog(rng, mixed ? static_cast<std::uint8_t>(1 + rng.next() % 3)
                                            : std::uint8_t{AnalogFilter::kLadder}));
    }
    if (trial % 5 == 4 && count > 1) want[1].ladder_rate = 96000.0f;
    if (trial % 7 == 6) want[count / 2].dc_out = kInf;
    std::vector<AnalogFilter> got = want;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::size_t n : kLengths) {
        std::vector<AnalogRun> runs;
        for (std::size_t c = 0; c < count; ++c) {
          if (!pairs || c % 2 == 0) runs.push_back(make_analog_run(rng, n, st));
        }
        const auto run_of = [&](std::size_t c) -> const AnalogRun& { return runs[pairs ? c / 2 : c]; };
        std::vector<std::vector<float>> xw, xg;
        for (std::size_t c = 0; c < count; ++c) xw.push_back(make_input(rng, n, st.bad_input));
        xg = xw;
        for (std::size_t c = 0; c < count; ++c) reference_block(want[c], xw[c], run_of(c));
        std::vector<AnalogFilter::LadderRun> group;
        for (std::size_t c = 0; c < count; ++c) {
          const AnalogRun& r = run_of(c);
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

// Settings held over whole stretches, as a voice at rest sends them: a group then takes each
// record's coefficients and drive once per stretch. Per case, the sample at which one record's
// settings move (none: every stretch is held), its cutoff, resonance or drive amount moving,
// and drive amounts that do drive, do not (0) or sit at the threshold.
TEST(AnalogFilterBlock, LadderGroupsMatchOverHeldSettings) {
  struct Case {
    const char* name;
    std::size_t move_at;  // n: nothing moves
    int what;             // 0 cutoff, 1 resonance, 2 drive amount
    float pre;
  };
  const std::size_t n = 256;
  const Case cases[] = {
      {"all held, driven", n, 0, 0.125f},   {"all held, no drive", n, 0, 0.0f},
      {"cutoff moves", 100, 0, 0.125f},     {"resonance moves", 64, 1, 0.3f},
      {"drive moves", 130, 2, 0.125f},      {"drive at its threshold", 70, 2, 0.0001f},
  };
  Rng rng(29);
  for (const Case& cs : cases) {
    for (const std::size_t count : {2u, 5u, 8u, 16u}) {
      const std::string what = std::string(cs.name) + " count " + std::to_string(count);
      std::vector<AnalogFilter> want;
      for (std::size_t c = 0; c < count; ++c) want.push_back(warm_analog(rng, AnalogFilter::kLadder));
      std::vector<AnalogFilter> got = want;
      // Stereo pairs share their settings (records 2v and 2v + 1); the last of an odd count
      // has its own.
      std::vector<AnalogRun> runs((count + 1) / 2);
      for (std::size_t v = 0; v < runs.size(); ++v) {
        AnalogRun& r = runs[v];
        const float hz = rng.uniform(80.0f, 6000.0f), reso = rng.uniform(0.0f, 1.0f);
        const float pre = v % 3 == 2 ? 0.0f : cs.pre;
        r.hz.assign(n, hz);
        r.reso.assign(n, reso);
        r.pre.assign(n, pre);
        if (v == runs.size() - 1) {
          std::vector<float>& moved = cs.what == 0 ? r.hz : cs.what == 1 ? r.reso : r.pre;
          for (std::size_t i = cs.move_at; i < n; ++i) {
            moved[i] = cs.what == 0 ? hz * 1.5f : cs.what == 1 ? 0.5f * reso : (i % 2 ? 0.0002f : 0.0001f);
          }
        }
      }
      std::vector<std::vector<float>> xw, xg;
      for (std::size_t c = 0; c < count; ++c) xw.push_back(make_input(rng, n, 0));
      xg = xw;
      std::vector<AnalogFilter::LadderRun> group;
      for (std::size_t c = 0; c < count; ++c) {
        const AnalogRun& r = runs[c / 2];
        reference_block(want[c], xw[c], r);
        group.push_back({&got[c], xg[c].data(), r.hz.data(), r.reso.data(), r.pre.data()});
      }
      AnalogFilter::process_block_ladders(group.data(), count, n);
      for (std::size_t c = 0; c < count; ++c) {
        expect_same_samples(xw[c], xg[c], what + " record " + std::to_string(c));
        expect_same_record(want[c], got[c], what + " record " + std::to_string(c));
      }
    }
  }
}

// The ladder's coefficients for four cutoffs at once give each lane the scalar bits, over the
// cutoffs the voice sends and the ones its clamps exist for, at several rates.
TEST(AnalogFilterBlock, LadderCoefficientLanesGiveTheScalarBits) {
  std::vector<float> cutoffs = {kNaN, -kInf, -100.0f, -0.0f, 0.0f, 9.99f, 10.0f, 10.001f, 55.0f, 440.0f,
                                1234.5f, 8000.0f, 21608.9f, 21609.0f, 23520.0f, 23520.002f, 40000.0f, kInf};
  Rng rng(19);
  for (int i = 0; i < 400; ++i) cutoffs.push_back(10.0f * std::exp2(rng.uniform(0.0f, 12.0f)));
  for (const float rate : {44100.0f, 48000.0f, 96000.0f, 22050.0f}) {
    for (std::size_t i = 0; i < cutoffs.size(); ++i) {
      lanes::Lanes hz;
      for (std::size_t q = 0; q < 4; ++q) hz[q] = cutoffs[(i + 5 * q) % cutoffs.size()];
      lanes::Lanes a, b;
      ladder::coefficients(hz, rate, a, b);
      for (std::size_t q = 0; q < 4; ++q) {
        float sa = 0.0f, sb = 0.0f;
        ladder::coefficients(hz[q], rate, sa, sb);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(a[q]), std::bit_cast<std::uint32_t>(sa)) << hz[q] << " at " << rate;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(b[q]), std::bit_cast<std::uint32_t>(sb)) << hz[q] << " at " << rate;
      }
    }
  }
}

// Records whose stages run from tiny to far outside the saturation's linear range within one
// group (inputs from a whisper to many times full scale, no drive to hold them back, every
// resonance): each set's steps guess linear, and take the full saturations when a lane
// leaves that range, so the group must still give every record's per-sample bits.
TEST(AnalogFilterBlock, LadderGroupsMatchWhenStagesLeaveTheLinearRange) {
  Rng rng(23);
  const float loudness[] = {0.001f, 1.0f, 12.0f, 40.0f, 3000.0f};
  const std::size_t n = 700;
  double widest = 0.0;
  for (const std::size_t count : {4u, 7u, 16u}) {
    std::vector<AnalogFilter> want;
    std::vector<AnalogRun> runs;
    std::vector<std::vector<float>> xw;
    for (std::size_t c = 0; c < count; ++c) {
      want.push_back(warm_analog(rng, AnalogFilter::kLadder));
      AnalogRun r = make_analog_run(rng, n, kStyles[0]);
      for (float& p : r.pre) p = 0.0f;
      for (std::size_t i = 0; i < n; ++i) r.reso[i] = static_cast<float>(c % 5) / 4.0f;
      runs.push_back(r);
      std::vector<float> x = make_input(rng, n, 0);
      // Loudness that changes along the run, differently per record.
      for (std::size_t i = 0; i < n; ++i) x[i] *= loudness[(c + i / 100) % std::size(loudness)];
      xw.push_back(x);
    }
    std::vector<AnalogFilter> got = want;
    std::vector<std::vector<float>> xg = xw;
    for (std::size_t c = 0; c < count; ++c) {
      AnalogFilter& f = want[c];
      for (std::size_t i = 0; i < n; ++i) {
        f.pre_drive = runs[c].pre[i];
        f.cutoff = runs[c].hz[i];
        f.resonance = runs[c].reso[i];
        xw[c][i] = f.process(xw[c][i]);
        for (const float st : {f.st0, f.st1, f.st2, f.st3}) widest = std::max(widest, std::fabs(double{st}) * 0.000025);
      }
    }
    std::vector<AnalogFilter::LadderRun> group;
    for (std::size_t c = 0; c < count; ++c) {
      group.push_back({&got[c], xg[c].data(), runs[c].hz.data(), runs[c].reso.data(), runs[c].pre.data()});
    }
    AnalogFilter::process_block_ladders(group.data(), count, n);
    for (std::size_t c = 0; c < count; ++c) {
      const std::string at = "count " + std::to_string(count) + " record " + std::to_string(c);
      expect_same_samples(xw[c], xg[c], at);
      expect_same_record(want[c], got[c], at);
    }
  }
  // The stages did leave the linear range (|argument| above 1.23e-3).
  EXPECT_GT(widest, 0.01);

  // The same loudness through the one-record and stereo-pair block forms.
  for (int trial = 0; trial < 10; ++trial) {
    AnalogFilter want_l = warm_analog(rng, AnalogFilter::kLadder);
    AnalogFilter want_r = warm_analog(rng, AnalogFilter::kLadder);
    AnalogRun r = make_analog_run(rng, n, kStyles[trial % 2]);
    for (float& p : r.pre) p = trial % 3 == 0 ? 0.5f : 0.0f;
    std::vector<float> xl = make_input(rng, n, 0), xr = make_input(rng, n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      xl[i] *= loudness[(static_cast<std::size_t>(trial) + i / 70) % std::size(loudness)];
      xr[i] *= loudness[(static_cast<std::size_t>(trial) + 2 + i / 90) % std::size(loudness)];
    }
    AnalogFilter got_l = want_l, got_r = want_r, one = want_l;
    std::vector<float> wl = xl, wr = xr, gl = xl, gr = xr, g1 = xl;
    reference_block(want_l, wl, r);
    reference_block(want_r, wr, r);
    one.process_block(g1.data(), n, r.hz.data(), r.reso.data(), r.pre.data());
    AnalogFilter::process_block_pair(got_l, got_r, gl.data(), gr.data(), n, r.hz.data(), r.reso.data(), r.pre.data());
    const std::string at = "loud trial " + std::to_string(trial);
    expect_same_samples(wl, g1, at + " one record");
    expect_same_record(want_l, one, at + " one record");
    expect_same_samples(wl, gl, at + " pair left");
    expect_same_samples(wr, gr, at + " pair right");
    expect_same_record(want_l, got_l, at + " pair left");
    expect_same_record(want_r, got_r, at + " pair right");
  }
}

// Two sets stepped as one ladder::Sets<2> value give each set the bits of its own step, with
// the full saturations and with the linear guess, from quiet states to ones far outside the
// linear range (where the guess must fail).
TEST(AnalogFilterBlock, LadderSetsStepLikeEachSetAlone) {
  using lanes::Lanes;
  Rng rng(29);
  const float scales[] = {0.0f, 1e-3f, 1.0f, 30.0f, 49.0f, 60.0f, 3000.0f};
  const auto random_lanes = [&](float scale) {
    Lanes v;
    for (int q = 0; q < 4; ++q) v[q] = scale * rng.uniform(-1.0f, 1.0f);
    return v;
  };
  const auto random_state = [&](float scale) {
    ladder::State<Lanes> s;
    for (Lanes* f : {&s.st0, &s.st1, &s.st2, &s.st3, &s.d4, &s.d5}) *f = random_lanes(scale);
    // The stages' saturated values as the last pass left them.
    s.tn0 = ladder::saturate(s.st0 * ladder::kThermal);
    s.tn1 = ladder::saturate(s.st1 * ladder::kThermal);
    s.tn2 = ladder::saturate(s.st2 * ladder::kThermal);
    return s;
  };
  const auto bits = [](const ladder::State<Lanes>& s) {
    std::vector<std::uint32_t> b;
    for (const Lanes* f : {&s.tn0, &s.tn1, &s.tn2, &s.st0, &s.st1, &s.st2, &s.st3, &s.d4, &s.d5}) {
      for (int q = 0; q < 4; ++q) b.push_back(std::bit_cast<std::uint32_t>((*f)[q]));
    }
    return b;
  };
  for (int trial = 0; trial < 400; ++trial) {
    const float scale0 = scales[static_cast<std::size_t>(trial) % std::size(scales)];
    const float scale1 = scales[static_cast<std::size_t>(trial / 7) % std::size(scales)];
    ladder::State<Lanes> one[2] = {random_state(scale0), random_state(scale1)};
    Lanes x[2] = {random_lanes(scale0 + 1.0f), random_lanes(scale1 + 1.0f)};
    Lanes tune[2], rq[2];
    for (int g = 0; g < 2; ++g) {
      for (int q = 0; q < 4; ++q) {
        float a = 0.0f, b = 0.0f;
        ladder::coefficients(rng.uniform(20.0f, 20000.0f), kRate, a, b);
        tune[g][q] = a;
        rq[g][q] = 4.0f * rng.uniform(0.0f, 1.0f) * b;
      }
    }
    ladder::State<ladder::Sets<2>> both;
    for (int g = 0; g < 2; ++g) {
      both.tn0.v[g] = one[g].tn0, both.tn1.v[g] = one[g].tn1, both.tn2.v[g] = one[g].tn2;
      both.st0.v[g] = one[g].st0, both.st1.v[g] = one[g].st1, both.st2.v[g] = one[g].st2;
      both.st3.v[g] = one[g].st3, both.d4.v[g] = one[g].d4, both.d5.v[g] = one[g].d5;
    }
    const ladder::Sets<2> xs = {{x[0], x[1]}}, ts = {{tune[0], tune[1]}}, rs = {{rq[0], rq[1]}};
    // The linear guess over both sets holds only where each set's own guess holds.
    ladder::State<ladder::Sets<2>> guessed;
    ladder::LinearGuessSets<2> guess;
    const ladder::Sets<2> vg = ladder::step_into(both, guessed, xs, ts, rs, guess);
    ladder::State<ladder::Sets<2>> full;
    const ladder::Sets<2> vf = ladder::step_into(both, full, xs, ts, rs);
    bool each_held = true;
    for (int g = 0; g < 2; ++g) {
      const std::string at = "trial " + std::to_string(trial) + " set " + std::to_string(g);
      ladder::State<Lanes> alone_next;
      ladder::LinearGuess alone_guess;
      const Lanes va_guess = ladder::step_into(one[g], alone_next, x[g], tune[g], rq[g], alone_guess);
      each_held = each_held && alone_guess.held();
      ladder::State<Lanes> want = one[g];
      const Lanes want_v = ladder::step(want, x[g], tune[g], rq[g]);
      ladder::State<Lanes> got;
      got.tn0 = full.tn0.v[g], got.tn1 = full.tn1.v[g], got.tn2 = full.tn2.v[g];
      got.st0 = full.st0.v[g], got.st1 = full.st1.v[g], got.st2 = full.st2.v[g];
      got.st3 = full.st3.v[g], got.d4 = full.d4.v[g], got.d5 = full.d5.v[g];
      EXPECT_EQ(bits(want), bits(got)) << at;
      for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(want_v[q]), std::bit_cast<std::uint32_t>(vf.v[g][q])) << at;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(va_guess[q]), std::bit_cast<std::uint32_t>(vg.v[g][q])) << at;
      }
      if (alone_guess.held()) {
        for (int q = 0; q < 4; ++q) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(want_v[q]), std::bit_cast<std::uint32_t>(va_guess[q])) << at;
        }
      }
    }
    EXPECT_EQ(guess.held(), each_held) << "trial " << trial;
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
  f[5].set_model(AnalogFilter::kAcid);
  AnalogFilter::LadderRun group[16];
  for (std::size_t c = 0; c < 16; ++c) group[c] = {&f[c], x[c].data(), run.hz.data(), run.reso.data(), run.pre.data()};
  test::AllocationScope scope;
  AnalogFilter::process_block_ladders(group, 16, n);
  AnalogFilter::process_block_ladders(group, 9, 64);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
