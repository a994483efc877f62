// The wave pass without modulators, where phases that only step run side by side in lanes
// (oscillators that are off, sharing a lane when they are alike; sources other than the plain
// wave; the saws and triangles that read one table over a chunk), against the general loop,
// bit for bit: outputs and every record the pass keeps, over a table of voices that reach its
// branches, and the FM lane pass over its carriers' edge cases.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "modulation/modmatrix.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice/voice_plan.hpp"
#include "voice/voice_stages.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::bits;
using test::add_route;
using test::expect_same;

// The template gives all six operators the level 0.7 whatever the kind, so a six-operator source
// is audible. The oscillator's increment is set from the same pitch the source starts at: 330 Hz
// gives 330 / 48000 = 0.006875 cycles a sample. Phase, phase offsets and feedback are not written
// here, so a case can set them before or after the call, but a level, increment or on flag of its
// own has to come after it.
void set_source(Voice& v, std::size_t o, OscSource kind, float hz) {
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(kind);
  for (auto& op : t.six_op.operators) op.level = 0.7f;
  start_osc_source(v.oscs[o].source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(OscWave::Saw)},
                   v.tables, hz, kTestRate);
  v.oscs[o].on = true;
  v.oscs[o].level = 0.5f;
  v.oscs[o].increment = hz / kTestRate;
}

// Oscillator 1 a saw under vibrato, the seven others off, all at one phase and increment
// (as a patch's unused oscillators are).
Voice apart_voice() {
  Voice v = make_test_voice(220.0f);
  // Oscillator 0 keeps what the test voice gave it. The others were switched off there, so their
  // waves and levels matter only to cases that turn them on.
  for (std::size_t o = 1; o < kVoiceOscCount; ++o) {
    v.oscs[o].increment = 261.6f / kTestRate;
    v.oscs[o].phase = 0.25f;
    v.oscs[o].wave = OscWave::Saw;
    v.oscs[o].level = 0.6f;
    v.oscs[o].env_level = 100.0f;
    v.oscs[o].env_source = EnvSource::Env1;
  }
  // The test voice has already started its LFOs, so they are started again once their rate is
  // changed.
  for (Lfo& l : v.lfos) {
    l.rate = 5.0f;
    l.start(0.0f, kTestRate);
  }
  // Route 0 is the built-in envelope route, which makes this vibrato route 1. The steady pitch
  // case drops it by setting the count back to 1.
  add_route(v, "lfo1", "pitch", 0.2f);
  return v;
}

// One entry of a case table. The setup is a plain function pointer, so its lambda captures
// nothing, and it is run once for each of the two voices compared: it has to leave the same state
// both times.
struct Case {
  const char* name;
  void (*setup)(Voice&);
};

// These setups amend a voice that apart_voice has already filled, so they state only what differs
// from it.
const Case kCases[] = {
    {"seven alike oscillators off", [](Voice&) {}},
    {"oscillators off in three kinds, one stepping backwards",
     [](Voice& v) {
       // Oscillators 1 and 7 keep the common phase and increment, while 2 and 3 are alike at
       // another phase, so there are two groups to share lanes and three oscillators that match no
       // other.
       v.oscs[2].phase = 0.5f;
       v.oscs[3].phase = 0.5f;
       v.oscs[4].increment = -300.0f / kTestRate;
       // -0 compares equal to +0 but has another bit pattern, so only a comparison of bits shows
       // whether a pass has turned one into the other.
       v.oscs[5].phase = -0.0f;
       v.oscs[6].phase = 0.999f;
       // 0.999 + 0.3 passes a whole cycle on the very first step.
       v.oscs[6].increment = 0.3f;
     }},
    {"off phases below 0 and not a number",
     [](Voice& v) {
       v.oscs[1].phase = -0.4f;
       // A value that is not a number is unequal even to itself. The checks can still hold for it
       // because they compare bit patterns as integers.
       v.oscs[3].phase = std::numeric_limits<float>::quiet_NaN();
     }},
    {"four saws and a triangle, two inverted, the rest off",
     [](Voice& v) {
       // Pitches run 110, 163, 216, 269 and 322 Hz and phases 0 to 0.52, so no two of the five
       // read the table at the same place.
       for (std::size_t o = 0; o < 5; ++o) {
         v.oscs[o].on = true;
         v.oscs[o].increment = (110.0f + 53.0f * static_cast<float>(o)) / kTestRate;
         v.oscs[o].phase = 0.13f * static_cast<float>(o);
       }
       v.oscs[3].wave = OscWave::Triangle;
       v.oscs[1].invert = true;
       v.oscs[4].invert = true;
     }},
    {"saws with a -0 phase, a feedback and a phase offset still to apply",
     [](Voice& v) {
       for (std::size_t o = 0; o < 4; ++o) v.oscs[o].on = true;
       v.oscs[1].phase = -0.0f;
       v.oscs[2].feedback = 0.3f;
       v.oscs[3].pm_sum = 0.2f;
     }},
    {"six-operator and super sources with the saw",
     [](Voice& v) {
       set_source(v, 2, OscSource::SixOp, 330.0f);
       set_source(v, 5, OscSource::Super, 165.0f);
       v.oscs[2].pm_sum = 0.125f;
       // The summed and the applied offset differ by 0.125 - (-0.5) = 0.625 cycle, so this source
       // starts with a phase correction outstanding.
       v.oscs[2].pm_applied = -0.5f;
       v.oscs[5].phase = -0.0f;
     }},
    {"a source whose offset is not a number, one whose ratio a route moves",
     [](Voice& v) {
       set_source(v, 1, OscSource::SixOp, 330.0f);
       set_source(v, 3, OscSource::SixOp, 440.0f);
       v.oscs[1].pm_sum = std::numeric_limits<float>::infinity();
       // Route names count oscillators from 1 and the array from 0: "osc4Ratio" moves oscs[3], the
       // 440 Hz source set above.
       add_route(v, "lfo2", "osc4Ratio", 2.0f);
     }},
    {"every oscillator on: saws, a pulse and sources",
     [](Voice& v) {
       for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
         v.oscs[o].on = true;
         v.oscs[o].increment = (90.0f + 71.0f * static_cast<float>(o)) / kTestRate;
       }
       v.oscs[6].wave = OscWave::Pulse;
       // Comes after the loop because it replaces the increment given there: 587 Hz becomes 150 Hz
       // for oscillator 7.
       set_source(v, 7, OscSource::SixOp, 150.0f);
     }},
    {"saws stepping near a whole cycle a sample, past it under the vibrato",
     [](Voice& v) {
       // A rise in pitch of little more than 0.5 percent takes this step past one cycle (0.995 *
       // 1.0051 is above 1), while the 0.9 step below would need about 11 percent.
       v.oscs[0].increment = 0.995f;
       v.oscs[1].on = true;
       v.oscs[1].increment = 0.9f;
       v.oscs[1].phase = 0.75f;
     }},
    {"steady pitch (no vibrato)", [](Voice& v) { v.routes.count = 1; }},
};


// FM layouts in the lane pass: eight plain waves (saws, triangles, pulses) at spread pitches,
// layout `layout` at depth 1.
Voice fm_voice(int layout) {
  // The argument is an index from 0, so fm_voice(1) is what the case names call layout 2. The
  // waves repeat every four oscillators: saws at 0, 3, 4 and 7, pulses at 1 and 5, triangles at 2
  // and 6. Pitches run from 110 to 369 Hz. The vibrato, levels and envelope settings come from
  // apart_voice.
  Voice v = apart_voice();
  const OscWave waves[] = {OscWave::Saw, OscWave::Pulse, OscWave::Triangle, OscWave::Saw};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = true;
    os.wave = waves[o % 4];
    os.increment = (110.0f + 37.0f * static_cast<float>(o)) / kTestRate;
    os.phase = 0.11f * static_cast<float>(o);
    os.width = 0.3f + 0.05f * static_cast<float>(o);
  }
  v.layout = build_fm_layout(static_cast<std::uint64_t>(layout));
  v.fm_depth = 1.0f;
  // Comes after the depth is written. A case that changes fm_depth later settles the smoothing
  // again, as the layout 10 case does.
  v.settle_smoothing();
  return v;
}

// Setups here replace the whole voice, so the assignment from fm_voice has to come first: it would
// wipe out routes or fields set before it. What the voice held earlier does not matter.
const Case kFmCases[] = {
    {"layout 2", [](Voice& v) { v = fm_voice(1); }},
    {"layout 6, phase modulators, width routes",
     [](Voice& v) {
       v = fm_voice(5);
       for (VoiceOsc& os : v.oscs) os.fm_mode = FmMode::Phase;
       // Both width routes land on pulses, oscs[1] and oscs[5].
       add_route(v, "lfo2", "osc2Width", 0.6f);
       add_route(v, "lfo3", "osc6Width", 0.3f);
     }},
    {"carriers with a -0 phase, a memory that is not a number, inversion and feedback",
     [](Voice& v) {
       v = fm_voice(1);
       v.oscs[0].phase = -0.0f;
       v.oscs[2].prev_out = std::numeric_limits<float>::quiet_NaN();
       v.oscs[3].prev_out = -std::numeric_limits<float>::infinity();
       v.oscs[3].invert = true;
       v.oscs[4].feedback = 0.4f;
       // This reaches oscs[5], so feedback that a route moves runs beside the fixed 0.4 and -0.2
       // of its neighbours.
       add_route(v, "lfo2", "osc6Feedback", 0.5f);
       v.oscs[7].feedback = -0.2f;
     }},
    {"a carrier whose phase is not a number",
     [](Voice& v) {
       v = fm_voice(1);
       v.oscs[2].phase = std::numeric_limits<float>::quiet_NaN();
       v.oscs[5].increment = std::numeric_limits<float>::infinity();
     }},
    {"many stages, ratio routes", [](Voice& v) {
       // Index 20 is one that the plan test below expects not to be staged.
       v = fm_voice(20);
       add_route(v, "lfo1", "osc3Ratio", 3.0f);
     }},
};

// Two-stage layouts, which the staged FM pass runs: its branches and its edge cases.
const Case kStagedCases[] = {
    {"layout 2: a pulse modulating saws, pulses and triangles", [](Voice& v) { v = fm_voice(1); }},
    {"layout 14: six modulators with feedback, inversion, one off, a feedback route",
     [](Voice& v) {
       v = fm_voice(13);
       v.oscs[3].feedback = 0.3f;
       v.oscs[4].invert = true;
       v.oscs[5].on = false;
       v.oscs[0].invert = true;
       add_route(v, "lfo2", "osc7Feedback", 0.5f);
       add_route(v, "lfo3", "osc8Width", 0.4f);
     }},
    {"layout 9: phase modulators, ratio routes, -0 phases and an offset still to apply",
     [](Voice& v) {
       v = fm_voice(8);
       v.oscs[2].fm_mode = FmMode::Phase;
       v.oscs[5].fm_mode = FmMode::Phase;
       add_route(v, "lfo1", "allOscRatio", 0.5f);
       // Reaches oscs[4], which the route above moves as well and whose summed and applied offsets
       // start 0.4 cycle apart.
       add_route(v, "lfo3", "osc5Ratio", 2.0f);
       v.oscs[0].phase = -0.0f;
       v.oscs[2].phase = -0.0f;
       v.oscs[4].pm_sum = 0.3f;
       v.oscs[4].pm_applied = -0.1f;
       v.oscs[6].pm_applied = -0.0f;
       // A -0 phase that the offset step keeps -0 (-0 + (-0 - +0)), on a carrier and a
       // modulator that read in lanes.
       v.oscs[3].phase = -0.0f;
       v.oscs[3].pm_sum = -0.0f;
       v.oscs[5].phase = -0.0f;
       v.oscs[5].pm_sum = -0.0f;
       v.oscs[5].pm_applied = 0.0f;
     }},
    {"layout 15: modes mixed, sines, memories and phases that are not numbers",
     [](Voice& v) {
       v = fm_voice(14);
       v.oscs[2].fm_mode = FmMode::Phase;
       v.oscs[4].fm_mode = FmMode::Phase;
       v.oscs[3].wave = OscWave::Sine;
       v.oscs[0].wave = OscWave::Sine;
       v.oscs[1].prev_out = std::numeric_limits<float>::quiet_NaN();
       v.oscs[5].phase = std::numeric_limits<float>::quiet_NaN();
       v.oscs[6].prev_out = std::numeric_limits<float>::infinity();
       v.oscs[7].increment = -200.0f / kTestRate;
     }},
    {"the heavy patch's shape: sources as carriers, deep vibrato moving the table levels",
     [](Voice& v) {
       v = fm_voice(1);
       // Sources are set after fm_voice, whose assignment would undo them. With 3, 4 and 6 turned
       // into sources and 7 off, oscillators 0, 1, 2 and 5 remain as sounding plain waves.
       set_source(v, 3, OscSource::Super, 165.0f);
       set_source(v, 4, OscSource::SixOp, 330.0f);
       set_source(v, 6, OscSource::Pluck, 220.0f);
       v.oscs[7].on = false;
       v.oscs[7].phase = -0.0f;
       // Joins the 0.2 vibrato that apart_voice routed from the same LFO; it does not replace it.
       add_route(v, "lfo1", "pitch", 24.0f);
       add_route(v, "lfo2", "osc2Width", 0.7f);
       add_route(v, "lfo3", "osc3Ratio", 1.5f);
     }},
    {"layout 10: modulators off or stepping backwards, a carrier's phase past a cycle",
     [](Voice& v) {
       v = fm_voice(9);
       v.oscs[4].on = false;
       v.oscs[7].increment = -0.3f;
       // Leaving vibrato and modulation aside, the phase runs 0.699, 0.399, 0.099 and then falls
       // below 0 on the fourth step.
       v.oscs[7].phase = 0.999f;
       v.oscs[1].phase = 3.5f;
       v.oscs[2].feedback = 1.5f;
       v.fm_depth = 4.0f;
       v.settle_smoothing();
     }},
};

// A fatal assertion returns only from the helper it stands in, so the check after expect_same is
// what stops the table at the first failing case.
TEST(VoiceWaves, FmLanePassMatchesTheGeneralLoop) {
  for (const Case& c : kFmCases) {
    Voice a, b;
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

// The rest of the chunk after the wave pass.
void chunk_after_waves(VoiceBlock& b, std::size_t base, std::size_t m) {
  // Both blocks go through these same stages in the same order, so the staged and the lane voice
  // differ in nothing but the wave pass, and the next chunk starts from fully processed state.
  // Only the output stage needs the chunk's position in the block.
  front_other_sources(b, m);
  voice_sources(b, m);
  voice_mix(b, m);
  voice_digital(b, m);
  voice_analog(b, m);
  voice_output(b, base, m);
}

// The staged FM pass against the lane pass on two copies of a voice, chunk by chunk: what the
// pass writes (the waves' columns, the last outputs, peaks) and every record it keeps, bit for
// bit, then the blocks' outputs.
void expect_staged_as_lane_pass(const Case& c) {
  const std::string name = c.name;
  Voice va, vb;
  c.setup(va);
  c.setup(vb);
  // The two blocks are kept for all the sizes below, so whatever one render leaves in them is
  // still there when the next begins.
  auto sa = std::make_unique<VoiceBlock>();
  auto sb = std::make_unique<VoiceBlock>();
  VoiceBlock& a = *sa;
  VoiceBlock& g = *sb;
  // 800 samples in all, the same sizes expect_same uses. The voices carry their state from one
  // size to the next.
  const std::size_t sizes[] = {128, 1, 63, 200, 64, 333, 7, 4};
  for (std::size_t blk = 0; blk < std::size(sizes); ++blk) {
    const std::size_t n = sizes[blk];
    std::vector<float> l1(n, 0.0f), r1(n, 0.0f), l2(n, 0.0f), r2(n, 0.0f);
    const bool ra = begin_voice_block(a, va, l1.data(), r1.data(), n, 1.0f);
    const bool rb = begin_voice_block(g, vb, l2.data(), r2.data(), n, 1.0f);
    ASSERT_TRUE(ra && rb) << name;
    // The staged pass is called directly below, so a case belongs in this table only if its plan
    // chooses that pass.
    ASSERT_TRUE(a.plan.fm_staged) << name;
    for (std::size_t base = 0; base < a.plan.n_run; base += kVoiceChunk) {
      // The last chunk takes what is left of the run, so m may be smaller than kVoiceChunk.
      const std::size_t m = std::min(kVoiceChunk, a.plan.n_run - base);
      front_before_waves(a, base, m);
      front_before_waves(g, base, m);
      // The only step where the two sides part. Comparing right after it, before the later stages
      // run, ties a difference to this chunk and oscillator instead of to a mixed output sample.
      front_waves_staged(a, m);
      front_waves_lane_pass(g, m);
      const std::string at = name + ", block " + std::to_string(blk) + ", chunk at " + std::to_string(base);
      // Only the columns the plan lists as lane waves are compared here. The records below are
      // checked for all oscillators, those that are off included.
      for (std::size_t j = 0; j < a.plan.lane_wave_count; ++j) {
        const std::size_t o = a.plan.lane_waves[j];
        for (std::size_t i = 0; i < m; ++i) {
          ASSERT_EQ(bits(a.col.wave_buf[o][i]), bits(g.col.wave_buf[o][i])) << at << " osc " << o << " sample " << i;
        }
      }
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        const VoiceOsc& x = va.oscs[o];
        const VoiceOsc& y = vb.oscs[o];
        ASSERT_EQ(bits(x.phase), bits(y.phase)) << at << " osc " << o;
        ASSERT_EQ(bits(x.pm_sum), bits(y.pm_sum)) << at << " osc " << o;
        ASSERT_EQ(bits(x.pm_applied), bits(y.pm_applied)) << at << " osc " << o;
        ASSERT_EQ(bits(x.prev_out), bits(y.prev_out)) << at << " osc " << o;
        ASSERT_EQ(bits(x.fm_sign), bits(y.fm_sign)) << at << " osc " << o;
        ASSERT_EQ(x.table_level, y.table_level) << at << " osc " << o;
        ASSERT_EQ(bits(x.table_freq), bits(y.table_freq)) << at << " osc " << o;
        ASSERT_EQ(bits(a.run.o_mono[o]), bits(g.run.o_mono[o])) << at << " osc " << o;
        ASSERT_EQ(bits(a.run.peaks[o]), bits(g.run.peaks[o])) << at << " osc " << o;
        ASSERT_EQ(a.run.peak_in_mix[o], g.run.peak_in_mix[o]) << at << " osc " << o;
      }
      ASSERT_EQ(a.run.count, g.run.count) << at;
      chunk_after_waves(a, base, m);
      chunk_after_waves(g, base, m);
    }
    end_voice_block(a, va, true);
    end_voice_block(g, vb, true);
    // Covers all n samples, though the chunks ran only up to n_run; both sides started from
    // cleared buffers.
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(bits(l1[i]), bits(l2[i])) << name << " block " << blk << " sample " << i;
      ASSERT_EQ(bits(r1[i]), bits(r2[i])) << name << " block " << blk << " sample " << i;
    }
  }
}

TEST(VoiceWaves, StagedFmPassMatchesTheLanePassAndTheGeneralLoop) {
  for (const Case& c : kStagedCases) {
    expect_staged_as_lane_pass(c);
    if (HasFatalFailure()) return;
    // Fresh voices, because the chunk comparison rendered its own pair. This second check goes
    // through Voice::render and compares with the general loop.
    Voice a, b;
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

// The staged pass takes the two-stage layouts only; where a modulator reaches another, the
// lane pass runs.
TEST(VoiceWaves, StagedFmPassTakesTheLayoutsWhoseModulatorsNoModulatorReaches) {
  const struct {
    int layout;
    bool staged;
  } kLayouts[] = {{1, true}, {13, true}, {14, true}, {15, false}, {20, false}, {69, false}};
  // Planning alone, with nothing rendered. lanes_front is expected for the layouts that are not
  // staged too, since those still run in the lane pass.
  for (const auto& k : kLayouts) {
    Voice v = fm_voice(k.layout);
    auto plan = std::make_unique<VoicePlan>();
    plan_voice_block(v, 64, *plan);
    EXPECT_TRUE(plan->lanes_front) << k.layout;
    EXPECT_EQ(plan->fm_staged, k.staged) << "layout index " << k.layout;
  }
  // A modulator of a later stage that is not a plain wave modulates nothing: layout 16
  // ("4>3>125678") with oscillator 3 a source stages again.
  const Case source_middle = {"layout 16, its middle stage a source", [](Voice& v) {
                                // The table above expects index 15 not to be staged, so the
                                // changed plan is due to the source at oscs[2], which is
                                // oscillator 3 in the layout's text.
                                v = fm_voice(15);
                                set_source(v, 2, OscSource::Super, 200.0f);
                              }};
  Voice v;
  source_middle.setup(v);
  auto plan = std::make_unique<VoicePlan>();
  plan_voice_block(v, 64, *plan);
  EXPECT_TRUE(plan->fm_staged);
  expect_staged_as_lane_pass(source_middle);
  Voice a, b;
  source_middle.setup(a);
  source_middle.setup(b);
  expect_same(a, b, source_middle.name);
}

TEST(VoiceWaves, StepLanesMatchTheGeneralLoop) {
  for (const Case& c : kCases) {
    // Both voices are filled before the setup runs, unlike in the FM tests, because the setups in
    // kCases only amend.
    Voice a = apart_voice(), b = apart_voice();
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace moravox
