// The wave pass without modulators, where phases that only step run side by side in lanes
// (oscillators that are off, sharing a lane when they are alike; sources other than the plain
// wave; the saws and triangles that read one table over a chunk), against the general loop,
// bit for bit: outputs and every record the pass keeps, over a table of voices that reach its
// branches, and the FM lane pass over its carriers' edge cases.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "modulation/modmatrix.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::bits;
using test::add_route;
using test::expect_same;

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
  for (std::size_t o = 1; o < kVoiceOscCount; ++o) {
    v.oscs[o].increment = 261.6f / kTestRate;
    v.oscs[o].phase = 0.25f;
    v.oscs[o].wave = OscWave::Saw;
    v.oscs[o].level = 0.6f;
    v.oscs[o].env_level = 100.0f;
    v.oscs[o].env_source = EnvSource::Env1;
  }
  for (Lfo& l : v.lfos) {
    l.rate = 5.0f;
    l.start(0.0f, kTestRate);
  }
  add_route(v, "lfo1", "pitch", 0.2f);
  return v;
}

struct Case {
  const char* name;
  void (*setup)(Voice&);
};

const Case kCases[] = {
    {"seven alike oscillators off", [](Voice&) {}},
    {"oscillators off in three kinds, one stepping backwards",
     [](Voice& v) {
       v.oscs[2].phase = 0.5f;
       v.oscs[3].phase = 0.5f;
       v.oscs[4].increment = -300.0f / kTestRate;
       v.oscs[5].phase = -0.0f;
       v.oscs[6].phase = 0.999f;
       v.oscs[6].increment = 0.3f;
     }},
    {"off phases below 0 and not a number",
     [](Voice& v) {
       v.oscs[1].phase = -0.4f;
       v.oscs[3].phase = std::numeric_limits<float>::quiet_NaN();
     }},
    {"four saws and a triangle, two inverted, the rest off",
     [](Voice& v) {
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
       v.oscs[2].pm_applied = -0.5f;
       v.oscs[5].phase = -0.0f;
     }},
    {"a source whose offset is not a number, one whose ratio a route moves",
     [](Voice& v) {
       set_source(v, 1, OscSource::SixOp, 330.0f);
       set_source(v, 3, OscSource::SixOp, 440.0f);
       v.oscs[1].pm_sum = std::numeric_limits<float>::infinity();
       add_route(v, "lfo2", "osc4Ratio", 2.0f);
     }},
    {"every oscillator on: saws, a pulse and sources",
     [](Voice& v) {
       for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
         v.oscs[o].on = true;
         v.oscs[o].increment = (90.0f + 71.0f * static_cast<float>(o)) / kTestRate;
       }
       v.oscs[6].wave = OscWave::Pulse;
       set_source(v, 7, OscSource::SixOp, 150.0f);
     }},
    {"saws stepping near a whole cycle a sample, past it under the vibrato",
     [](Voice& v) {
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
  v.settle_smoothing();
  return v;
}

const Case kFmCases[] = {
    {"layout 2", [](Voice& v) { v = fm_voice(1); }},
    {"layout 6, phase modulators, width routes",
     [](Voice& v) {
       v = fm_voice(5);
       for (VoiceOsc& os : v.oscs) os.fm_mode = FmMode::Phase;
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
       v = fm_voice(20);
       add_route(v, "lfo1", "osc3Ratio", 3.0f);
     }},
};

TEST(VoiceWaves, FmLanePassMatchesTheGeneralLoop) {
  for (const Case& c : kFmCases) {
    Voice a, b;
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

TEST(VoiceWaves, StepLanesMatchTheGeneralLoop) {
  for (const Case& c : kCases) {
    Voice a = apart_voice(), b = apart_voice();
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace moravox
