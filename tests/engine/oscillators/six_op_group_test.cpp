// The group render of six-operator sources against each source's own block render: the
// same bits out, the same records left behind, nothing allocated.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice_test_util.hpp"
#include "osc_test_harness.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using osc_test::bits;

struct Source {
  SixOpSourceState state;
  SixOpEnvelopes envs;
  std::vector<float> f;  // Hz per sample
  bool released = false;
};

Source make_source(std::uint32_t algorithm, float feedback, std::uint32_t seed) {
  osc_test::SixOpSource s = osc_test::random_six_op(algorithm, feedback, {0.004f, 0.004f, 0.6f, 0.003f}, seed, kRate);
  return Source{s.state, s.envs, {}, false};
}

// Frequencies that keep the phases in 0..1, that wrap past 2 (the floor), that go negative,
// that are not finite, and 0.
std::vector<float> frequencies(int pattern, std::size_t n, float base) {
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    switch (pattern) {
      case 0: f[i] = base * (1.0f + 0.02f * std::sin(0.2f * t)); break;
      case 1: f[i] = i % 2 ? -500.0f : 20000.0f; break;
      case 2: f[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : 1e9f); break;
      case 3: f[i] = i % 17 == 5 ? 2e5f : base; break;  // now and then a step past 2 cycles
      default: f[i] = 0.0f; break;
    }
  }
  return f;
}

// Runs the sources once one by one and once as a group; both must give the same.
void compare_group(const std::vector<Source>& start, std::size_t n, const std::string& what) {
  std::vector<Source> a = start;
  std::vector<Source> b = start;
  const std::size_t count = start.size();
  std::vector<std::vector<float>> xa(count, std::vector<float>(n + 1, 7.0f));
  std::vector<std::vector<float>> xb(count, std::vector<float>(n + 1, 7.0f));
  for (std::size_t v = 0; v < count; ++v) {
    ASSERT_GE(start[v].f.size(), n);
    render_six_op_block(a[v].state, a[v].envs, a[v].f.data(), a[v].released, xa[v].data(), n);
  }
  std::vector<SixOpGroupItem> items(count);
  for (std::size_t v = 0; v < count; ++v) {
    items[v] = {&b[v].state, &b[v].envs, b[v].f.data(), b[v].released, xb[v].data()};
  }
  {
    test::AllocationScope scope;
    render_six_op_group(items.data(), count, n);
    EXPECT_EQ(scope.count(), 0u) << what;
  }
  for (std::size_t v = 0; v < count; ++v) {
    const std::string w = what + " source " + std::to_string(v);
    for (std::size_t i = 0; i <= n; ++i) {
      ASSERT_EQ(bits(xa[v][i]), bits(xb[v][i])) << w << " sample " << i;
    }
    EXPECT_EQ(a[v].state.key_held, b[v].state.key_held) << w;
    for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
      const SixOpOperator& x = a[v].state.operators[k];
      const SixOpOperator& y = b[v].state.operators[k];
      EXPECT_EQ(bits(x.phase), bits(y.phase)) << w << " op " << k;
      EXPECT_EQ(std::signbit(x.phase), std::signbit(y.phase)) << w << " op " << k;
      EXPECT_EQ(bits(x.input), bits(y.input)) << w << " op " << k;
      EXPECT_EQ(bits(x.output), bits(y.output)) << w << " op " << k;
      EXPECT_EQ(bits(x.last_sine), bits(y.last_sine)) << w << " op " << k;
      EXPECT_EQ(bits(x.last_input), bits(y.last_input)) << w << " op " << k;
      const Envelope& e = a[v].envs[k];
      const Envelope& g = b[v].envs[k];
      EXPECT_EQ(bits(e.value), bits(g.value)) << w << " env " << k;
      EXPECT_EQ(e.stage, g.stage) << w << " env " << k;
      EXPECT_EQ(bits(e.release_start), bits(g.release_start)) << w << " env " << k;
    }
  }
}

// Holds the key for a while, then releases the operators' envelopes.
void release_after(Source& s, int held) {
  for (int i = 0; i < held; ++i) render_six_op(s.state, s.envs, 300.0f, false);
  for (Envelope& e : s.envs) e.release_note();
  s.released = true;
}

// Groups of 1..12 sources (past one window of eight), all in one layout or in mixed ones,
// with and without feedback, over frequency patterns that reach the wrap, floor, negative
// and not-finite paths, held and released, over lengths inside and across chunks.
TEST(SixOpGroup, MatchesOneByOneOverGroupsLayoutsAndStates) {
  struct Mix {
    const char* what;
    std::uint32_t (*algorithm)(std::size_t v);
    float (*feedback)(std::size_t v);
  };
  const Mix mixes[] = {
      {"one layout with feedback", [](std::size_t) { return 4u; }, [](std::size_t) { return 0.4f; }},
      {"one layout without feedback", [](std::size_t) { return 17u; }, [](std::size_t) { return 0.0f; }},
      {"feedback on and off", [](std::size_t) { return 4u; },
       [](std::size_t v) { return v % 2 ? 0.0f : 1.0f; }},
      {"layouts mixed", [](std::size_t v) { return static_cast<std::uint32_t>((v * 5) % 32); },
       [](std::size_t v) { return 0.25f * static_cast<float>(v % 4); }},
      {"two layouts and one outside the table", [](std::size_t v) { return v % 3 == 2 ? 40u : (v % 3 ? 0u : 31u); },
       [](std::size_t) { return 0.7f; }},
  };
  for (const Mix& mx : mixes) {
    for (std::size_t count = 1; count <= 12; ++count) {
      for (int pattern = 0; pattern < 5; ++pattern) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{150}}) {
          std::vector<Source> group;
          for (std::size_t v = 0; v < count; ++v) {
            Source s = make_source(mx.algorithm(v), mx.feedback(v), static_cast<std::uint32_t>(v * 31 + count));
            // Each lane its own frequencies: the rare paths hit some lanes and not others.
            s.f = frequencies(v % 3 == 0 ? pattern : 0, n, 110.0f * static_cast<float>(v + 1));
            if (v % 2 == 1) release_after(s, 40 + static_cast<int>(v) * 10);
            group.push_back(std::move(s));
          }
          compare_group(group, n,
                        std::string(mx.what) + " count " + std::to_string(count) + " f " + std::to_string(pattern) +
                            " n " + std::to_string(n));
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The reads at the edges of their fraction forms, a different edge in each lane: inputs
// just below 0, at -1, 1 and 2 and either side, tiny, huge and not finite (the feedback
// operator's first read is phase 0 plus the feedback of the sine the record holds). Also a
// -0 phase, which sends its source to the general passes while the rest share lanes, a NaN
// feedback gain, levels that are not finite, and loud operators whose sums pass -2..2.
TEST(SixOpGroup, EdgesOfTheReadsAndRecordsInSomeLanes) {
  const float xs[] = {-1e-9f, -1e-30f, -1.0f, std::nextafter(-1.0f, -2.0f), std::nextafter(-1.0f, 0.0f),
                      std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(2.0f, 0.0f), 2.0f, 0.5f, -0.5f,
                      1e-30f, 1e30f, -1e30f, kInf, kNaN, 1.0f / 8192.0f, -1.0f / 8192.0f};
  constexpr std::size_t kCount = std::size(xs);
  for (const std::uint32_t algorithm : {0u, 4u, 5u, 31u}) {
    for (std::size_t shift = 0; shift < 4; ++shift) {
      std::vector<Source> group;
      for (std::size_t v = 0; v < 8; ++v) {
        Source s = make_source(algorithm, 1.0f, 11);
        if (shift == 3) {
          // At sustain with loud operators: sums past 2 and below -2 in some lanes.
          for (int i = 0; i < 600; ++i) render_six_op(s.state, s.envs, 0.0f, false);
          const float levels[] = {4.0f, -4.0f, 1.0f, 2.5f};
          for (SixOpOperator& op : s.state.operators) op.level = levels[v % 4];
        }
        const float x = xs[(v * 4 + shift) % kCount];
        for (SixOpOperator& op : s.state.operators) {
          op.phase = 0.0f;
          op.output = x;
        }
        s.state.operators[s.state.feedback_operator].last_sine = x / 0.9f;
        if (shift == 3) {
          for (SixOpOperator& op : s.state.operators) op.phase = 0.25f;  // the carriers near their peaks
        }
        s.f.assign(5, 0.0f);
        group.push_back(std::move(s));
      }
      if (shift == 1) group[2].state.operators[3].phase = -0.0f;
      if (shift == 2) {
        group[5].state.feedback = kNaN;
        // Outputs that are not numbers (the carriers' sum as well) and infinite ones.
        for (SixOpOperator& op : group[6].state.operators) op.level = kNaN;
        for (SixOpOperator& op : group[7].state.operators) op.level = kInf;
      }
      compare_group(group, 5, "alg " + std::to_string(algorithm) + " shift " + std::to_string(shift));
    }
  }
}

TEST(SixOpGroup, RandomGroupsMatchOneByOne) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 150; ++trial) {
    const std::size_t count = 1 + rng() % 10;
    const std::size_t n = rng() % 300;
    // Few layouts per trial, so that lanes fill.
    const std::uint32_t layouts[2] = {static_cast<std::uint32_t>(rng() % 34), static_cast<std::uint32_t>(rng() % 32)};
    std::vector<Source> group;
    for (std::size_t v = 0; v < count; ++v) {
      Source s = make_source(layouts[rng() % 2], unit(rng) < 0.2f ? 0.0f : unit(rng), static_cast<std::uint32_t>(rng()));
      const std::size_t pre = rng() % 300;
      for (std::size_t i = 0; i < pre; ++i) render_six_op(s.state, s.envs, 200.0f, false);
      if (rng() % 2) release_after(s, 0);
      s.f.resize(n);
      float fr = 50.0f + 2000.0f * unit(rng);
      for (float& x : s.f) {
        fr *= 1.0f + 0.01f * (unit(rng) - 0.5f);
        x = rng() % 50 == 0 ? -fr : (rng() % 80 == 0 ? 3e5f : fr);
      }
      group.push_back(std::move(s));
    }
    compare_group(group, n, "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

// ---- Operators that share envelopes and phase steps ----------------------------------------

// The patch gives the six operators one envelope setting, and often one ratio: such
// operators' envelopes are rendered once and their steps computed once, in every lane that
// agrees. Cases where they agree throughout, in part, or differ in one field of the record.
struct SharedCase {
  const char* what;
  void (*change)(SixOpSettings&);
  void (*after_start)(SixOpEnvelopes&);
};

const SharedCase kSharedCases[] = {
    {"all alike", [](SixOpSettings&) {}, [](SixOpEnvelopes&) {}},
    {"ratios in pairs",
     [](SixOpSettings& t) {
       for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) t.operators[k].ratio = k % 2 ? 2.0f : 1.0f;
     },
     [](SixOpEnvelopes&) {}},
    {"one decay differs", [](SixOpSettings& t) { t.operators[3].decay = 0.003f; }, [](SixOpEnvelopes&) {}},
    {"one detuned, one louder",
     [](SixOpSettings& t) {
       t.operators[2].detune = 3.0f;
       t.operators[5].level = 1.0f;
     },
     [](SixOpEnvelopes&) {}},
    {"one envelope a step ahead", [](SixOpSettings&) {}, [](SixOpEnvelopes& e) { e[2].step(); }},
    {"one envelope released early", [](SixOpSettings&) {}, [](SixOpEnvelopes& e) { e[4].release_note(); }},
    {"sustains apart in the last bits",
     [](SixOpSettings& t) { t.operators[1].sustain = std::nextafter(t.operators[0].sustain, 1.0f); },
     [](SixOpEnvelopes&) {}},
};

Source shared_source(const SharedCase& c, std::uint32_t algorithm, float feedback, float hz) {
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
  t.six_op.algorithm = algorithm;
  t.six_op.feedback = feedback;
  for (SixOpOperatorTemplate& op : t.six_op.operators) {
    op.attack = 0.001f;
    op.decay = 0.004f;
    op.sustain = 0.6f;
    op.release = 0.002f;
  }
  c.change(t.six_op);
  OscSourceState slot;
  start_osc_source(slot, t, OscWaveSelection{}, nullptr, hz, kRate);
  Source s{*slot.six_op, {}, std::vector<float>(700, hz), false};
  restart_six_op_envelopes(s.state, s.envs, kRate);
  c.after_start(s.envs);
  return s;
}

// Groups in one layout: the first four sources share a lane run in which the second source
// takes another case (the lanes disagree), the last two share one in which they agree. Each
// source against its own per-sample render, held over the attack and decay into the
// sustain, then released into the release and its end.
TEST(SixOpGroup, SharedEnvelopesAndStepsMatchPerSample) {
  constexpr std::size_t kCases = std::size(kSharedCases);
  for (const std::uint32_t algorithm : {0u, 4u, 31u}) {
    for (const float feedback : {0.0f, 0.5f}) {
      for (std::size_t c = 0; c < kCases; ++c) {
        std::vector<Source> ref, grp;
        for (std::size_t v = 0; v < 6; ++v) {
          const std::size_t which = (c + (v == 1 ? 1 : 0) + (v >= 4 ? 3 : 0)) % kCases;
          ref.push_back(shared_source(kSharedCases[which], algorithm, feedback, 150.0f + 40.0f * static_cast<float>(v)));
          grp.push_back(ref.back());
        }
        for (const std::size_t n : {std::size_t{300}, std::size_t{400}}) {
          const bool released = n == 400;
          if (released) {
            for (std::size_t v = 0; v < 6; ++v) {
              for (Envelope& e : ref[v].envs) e.release_note();
              for (Envelope& e : grp[v].envs) e.release_note();
            }
          }
          std::vector<std::vector<float>> xa(6, std::vector<float>(n)), xb(6, std::vector<float>(n));
          std::vector<SixOpGroupItem> items;
          for (std::size_t v = 0; v < 6; ++v) {
            for (std::size_t i = 0; i < n; ++i) xa[v][i] = render_six_op(ref[v].state, ref[v].envs, ref[v].f[i], released);
            items.push_back({&grp[v].state, &grp[v].envs, grp[v].f.data(), released, xb[v].data()});
          }
          render_six_op_group(items.data(), items.size(), n);
          for (std::size_t v = 0; v < 6; ++v) {
            const std::string w = std::string(kSharedCases[c].what) + " alg " + std::to_string(algorithm) + " fb " +
                                  std::to_string(feedback) + (released ? " released" : " held") + " source " +
                                  std::to_string(v);
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(bits(xa[v][i]), bits(xb[v][i])) << w << " sample " << i;
            for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
              const SixOpOperator& x = ref[v].state.operators[k];
              const SixOpOperator& y = grp[v].state.operators[k];
              EXPECT_EQ(bits(x.phase), bits(y.phase)) << w << " op " << k;
              EXPECT_EQ(bits(x.output), bits(y.output)) << w << " op " << k;
              EXPECT_EQ(bits(x.last_sine), bits(y.last_sine)) << w << " op " << k;
              EXPECT_TRUE(ref[v].envs[k].same_record(grp[v].envs[k])) << w << " env " << k;
              EXPECT_EQ(ref[v].envs[k].stage, grp[v].envs[k].stage) << w << " env " << k;
            }
          }
        }
      }
    }
  }
}

// The renders keep what they found about a source's routing and phase factors beside its
// envelopes; a source whose routing, feedback or ratios change after a render, or that is
// handed another source's envelopes, must follow its own record from then on.
TEST(SixOpGroup, RoutingMemoFollowsTheRecord) {
  struct Change {
    const char* what;
    void (*apply)(Source& s, const Source& other);
  };
  const Change changes[] = {
      {"another layout", [](Source& s, const Source&) { set_six_op_routing(s.state, 17); }},
      {"feedback off", [](Source& s, const Source&) { s.state.feedback = 0.0f; }},
      {"feedback on again", [](Source& s, const Source&) { s.state.feedback = 0.7f; }},
      {"ratios all alike", [](Source& s, const Source&) {
         for (SixOpOperator& op : s.state.operators) op.ratio = op.detune_factor = 1.0f;
       }},
      {"ratios all apart", [](Source& s, const Source&) {
         for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) s.state.operators[k].ratio = 0.5f + static_cast<float>(k);
       }},
      {"a modulator past the table", [](Source& s, const Source&) {
         s.state.operators[0].modulators[s.state.operators[0].modulator_count++] = 4;
       }},
      {"another source's envelopes", [](Source& s, const Source& other) { s.envs = other.envs; }},
  };
  for (const std::uint32_t algorithm : {4u, 0u, 31u}) {
    for (const Change& c : changes) {
      std::vector<Source> group;
      for (std::uint32_t v = 0; v < 4; ++v) {
        group.push_back(make_source(algorithm, 0.4f, 40 + v));
        group.back().f = frequencies(0, 256, 180.0f + 30.0f * static_cast<float>(v));
        // Operators 1 and 3 step alike at first.
        SixOpOperator* const ops = group.back().state.operators.data();
        ops[3].ratio = ops[1].ratio;
        ops[3].detune_factor = ops[1].detune_factor;
      }
      const Source other = [] {
        Source o = make_source(9, 0.2f, 77);
        o.f = frequencies(0, 64, 300.0f);
        render_six_op_block(o.state, o.envs, o.f.data(), false, std::vector<float>(64).data(), 64);
        return o;
      }();
      // A first render fills the memo; then every other record changes, and the renders
      // after it (the group over one chunk, then the block and the group over the next)
      // must match the per-sample form from there on.
      std::vector<std::vector<float>> xa(group.size(), std::vector<float>(128)), xb = xa, first = xa;
      std::vector<SixOpGroupItem> items;
      for (std::size_t v = 0; v < group.size(); ++v) {
        items.push_back({&group[v].state, &group[v].envs, group[v].f.data(), false, first[v].data()});
      }
      render_six_op_group(items.data(), items.size(), 64);
      for (std::size_t v = 0; v < group.size(); v += 2) c.apply(group[v], other);
      std::vector<Source> ref = group;
      for (std::size_t v = 0; v < group.size(); ++v) {
        for (std::size_t i = 0; i < 128; ++i) xa[v][i] = render_six_op(ref[v].state, ref[v].envs, group[v].f[64 + i], false);
        items[v] = {&group[v].state, &group[v].envs, group[v].f.data() + 64, false, xb[v].data()};
      }
      render_six_op_group(items.data(), items.size(), 64);
      render_six_op_block(group[0].state, group[0].envs, group[0].f.data() + 128, false, xb[0].data() + 64, 64);
      for (std::size_t v = 1; v < group.size(); ++v) {
        items[v] = {&group[v].state, &group[v].envs, group[v].f.data() + 128, false, xb[v].data() + 64};
      }
      render_six_op_group(items.data() + 1, items.size() - 1, 64);
      for (std::size_t v = 0; v < group.size(); ++v) {
        const std::string w = std::string(c.what) + " alg " + std::to_string(algorithm) + " source " + std::to_string(v);
        for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(bits(xa[v][i]), bits(xb[v][i])) << w << " sample " << i;
      }
    }
  }
}

// ---- In the voice group render ------------------------------------------------------------

// A voice with one or two six-operator oscillators beside a plain saw. The kinds: layouts
// shared or not, feedback on or off, an inverted source, a voice that fades out inside a
// block (its last chunk is shorter than the others'), a released voice, one at another rate
// and one with no usable rate.
enum SixOpVoiceKind : int {
  kLayout4,
  kLayout4NoFeedback,
  kLayout0Inverted,
  kTwoSources,
  kFading,
  kReleased,
  kOtherRate,
  kRateless,
  kSixOpVoiceKinds,
};

Voice six_op_voice(int kind, float hz) {
  const float rate = kind == kOtherRate ? 96000.0f : kRate;
  Voice v = test::make_test_voice(hz, rate);
  const std::size_t first = kind == kTwoSources ? 2 : 1;
  for (std::size_t i = 1; i <= first; ++i) {
    VoiceOsc& o = v.oscs[i * 3];
    o.on = true;
    o.level = 0.6f;
    o.env_level = 100.0f;
    o.pan = 0.3f * static_cast<float>(i);
    const float f = hz * static_cast<float>(i + 1);
    o.increment = f / rate;
    o.invert = kind == kLayout0Inverted;
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
    t.six_op.algorithm = kind == kLayout0Inverted || i == 2 ? 0u : 4u;
    t.six_op.feedback = kind == kLayout4NoFeedback ? 0.0f : 0.3f;
    for (SixOpOperatorTemplate& op : t.six_op.operators) {
      op.sustain = 0.7f;
      op.decay = 0.002f;
      op.release = 0.003f;
    }
    t.six_op.operators[1].ratio = 2.0f;
    start_osc_source(o.source, t, OscWaveSelection{}, v.tables, f, rate);
    restart_six_op_envelopes(*o.source.six_op, *o.op_envs, rate);
  }
  if (kind == kFading) v.fade_step = 0.006f;
  if (kind == kRateless) v.sample_rate = 0.0f;
  if (kind == kReleased) v.release_note();
  v.settle_smoothing();
  return v;
}

void expect_group_matches(const std::vector<int>& kinds, const std::vector<std::size_t>& blocks,
                          const std::string& what) {
  std::vector<Voice> one_by_one, grouped;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const float hz = 110.0f + 37.0f * static_cast<float>(i);
    one_by_one.push_back(six_op_voice(kinds[i], hz));
    grouped.push_back(six_op_voice(kinds[i], hz));
  }
  std::vector<Voice*> group;
  for (Voice& v : grouped) group.push_back(&v);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::size_t n = blocks[b];
    std::vector<float> l1(n, 0.25f), r1(n, -0.25f), l2(n, 0.25f), r2(n, -0.25f);
    for (Voice& v : one_by_one) v.render(l1.data(), r1.data(), n, 1.0f);
    {
      test::AllocationScope scope;
      Voice::render_group(group.data(), group.size(), l2.data(), r2.data(), n, 1.0f);
      EXPECT_EQ(scope.count(), 0u) << what;
    }
    const std::string at = what + " block " + std::to_string(b);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(bits(l1[i]), bits(l2[i])) << at << " left at " << i;
      ASSERT_EQ(bits(r1[i]), bits(r2[i])) << at << " right at " << i;
    }
    for (std::size_t v = 0; v < kinds.size(); ++v) {
      const std::string w = at + " voice " + std::to_string(v);
      EXPECT_EQ(one_by_one[v].meters, grouped[v].meters) << w;
      EXPECT_EQ(one_by_one[v].samples, grouped[v].samples) << w;
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        const SixOpSourceState& x = *one_by_one[v].oscs[o].source.six_op;
        const SixOpSourceState& y = *grouped[v].oscs[o].source.six_op;
        EXPECT_EQ(x.key_held, y.key_held) << w;
        for (std::size_t k = 0; k < kSixOpOperatorCount; ++k) {
          EXPECT_EQ(bits(x.operators[k].phase), bits(y.operators[k].phase)) << w << " osc " << o << " op " << k;
          EXPECT_EQ(bits(x.operators[k].output), bits(y.operators[k].output)) << w << " osc " << o << " op " << k;
          EXPECT_EQ(bits((*one_by_one[v].oscs[o].op_envs)[k].value), bits((*grouped[v].oscs[o].op_envs)[k].value))
              << w << " osc " << o << " env " << k;
        }
      }
    }
  }
}

const std::vector<std::size_t> kBlocks = {128, 1, 64, 65, 300, 0, 37, 128};

TEST(SixOpGroupVoices, GroupsOfEverySizeMatchOneByOne) {
  for (std::size_t size = 1; size <= kVoiceGroupMax + 3; ++size) {
    for (int start = 0; start < kSixOpVoiceKinds; start += 3) {
      std::vector<int> kinds;
      for (std::size_t i = 0; i < size; ++i) kinds.push_back(static_cast<int>((start + i) % kSixOpVoiceKinds));
      expect_group_matches(kinds, kBlocks, "size " + std::to_string(size) + " start " + std::to_string(start));
      if (HasFailure()) return;
    }
  }
  // One layout throughout: full sets of lanes.
  expect_group_matches(std::vector<int>(kVoiceGroupMax, kLayout4), kBlocks, "all in layout 4");
  expect_group_matches(std::vector<int>(kVoiceGroupMax, kTwoSources), kBlocks, "all with two sources");
}

TEST(SixOpGroupVoices, RandomGroupsMatchOneByOne) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 10; ++trial) {
    std::vector<int> kinds(1 + rng() % (kVoiceGroupMax + 2));
    for (int& k : kinds) k = static_cast<int>(rng() % kSixOpVoiceKinds);
    std::vector<std::size_t> blocks(5);
    for (std::size_t& n : blocks) n = rng() % 400;
    expect_group_matches(kinds, blocks, "trial " + std::to_string(trial));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace moravox
