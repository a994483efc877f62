// The per-sample oscillator loop in its lane form (and, without a modulator, oscillator by
// oscillator) against the general loop, bit for bit:
// outputs and every record the loop keeps (phases, FM sums, feedback memories, table levels,
// meters), over a table of voices that reach its branches (every plain wave, pulse-width
// routes, FM depth 0 and moving, oscillators off, glide, pitch and ratio routes, feedback,
// phase and frequency modulators, and the layouts and modes that take the general loop),
// then over random voices. The same switch runs the LFO control sums as columns ahead of
// the controlled LFOs where no control route reads a controlled LFO.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "modulation/modmatrix.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice/voice_maths.hpp"
#include "voice/voice_stages.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::bits;
using test::add_route;
using test::expect_same;
using test::expect_same_block;

// Eight plain waves (sine, triangle, saw, pulse twice over) at spread pitches, FM layout
// `layout` at depth 1.
Voice front_voice(int layout) {
  Voice v = make_test_voice(110.0f);
  const OscWave waves[] = {OscWave::Sine, OscWave::Triangle, OscWave::Saw, OscWave::Pulse};
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = true;
    os.wave = waves[o % 4];
    os.level = 0.4f;
    os.env_level = 100.0f;
    os.env_source = o % 3 == 0 ? EnvSource::Self : EnvSource::Env1;
    os.increment = (110.0f + 37.0f * static_cast<float>(o)) / kTestRate;
    os.phase = 0.11f * static_cast<float>(o);
    os.width = 0.3f + 0.05f * static_cast<float>(o);
    os.pan = o % 2 ? 0.4f : -0.2f;
  }
  v.layout = build_fm_layout(static_cast<std::uint64_t>(layout));
  v.fm_depth = 1.0f;
  for (Lfo& l : v.lfos) {
    l.rate = 4.0f;
    l.start(0.0f, kTestRate);
  }
  v.settle_smoothing();
  return v;
}

struct Case {
  const char* name;
  void (*setup)(Voice&);
};

const Case kCases[] = {
    {"no FM, every plain wave", [](Voice& v) { v = front_voice(0); }},
    // Without a modulator each oscillator runs its chunk on its own.
    {"no FM, oscillators off, feedback, inversion, pitch and ratio routes",
     [](Voice& v) {
       v = front_voice(0);
       v.oscs[1].on = false;
       v.oscs[6].on = false;
       v.oscs[0].feedback = 0.6f;
       v.oscs[3].invert = true;
       add_route(v, "lfo1", "pitch", 0.3f);
       add_route(v, "env2", "osc3Ratio", 4.0f);
       add_route(v, "lfo2", "osc5Feedback", 0.5f);
       add_route(v, "lfo3", "osc4Width", 0.4f);
     }},
    {"no FM, phase offsets left by an earlier layout",
     [](Voice& v) {
       v = front_voice(0);
       for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
         v.oscs[o].pm_sum = 0.01f * static_cast<float>(o + 1);
         v.oscs[o].pm_applied = -0.02f;
       }
     }},
    // Saws and triangles whose chunk runs in two passes where the table level holds; a deep
    // vibrato moves the level inside chunks, a zero feedback and a -0 phase take the two passes.
    {"no FM, saws and triangles under deep vibrato",
     [](Voice& v) {
       v = front_voice(0);
       for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
         v.oscs[o].wave = o % 2 ? OscWave::Saw : OscWave::Triangle;
         v.oscs[o].invert = o % 3 == 1;
       }
       v.oscs[2].phase = -0.0f;
       v.oscs[4].feedback = -0.5f;
       v.oscs[5].prev_out = std::numeric_limits<float>::quiet_NaN();
       v.oscs[6].increment = 0.6f;
       add_route(v, "lfo1", "pitch", 14.0f);
     }},
    {"no FM, saws at a steady pitch, one past the table's top",
     [](Voice& v) {
       v = front_voice(0);
       for (VoiceOsc& os : v.oscs) os.wave = OscWave::Saw;
       v.oscs[3].increment = 1.2f;
       v.oscs[5].pm_sum = 0.25f;
     }},
    {"no FM, super source among the waves",
     [](Voice& v) {
       v = front_voice(0);
       VoiceOsc& os = v.oscs[2];
       OscSourceTemplate t;
       t.kind = static_cast<std::uint8_t>(OscSource::Super);
       start_osc_source(os.source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(OscWave::Saw)},
                        v.tables, 220.0f, kTestRate);
     }},
    {"layout 2, frequency FM", [](Voice& v) { v = front_voice(1); }},
    {"layout 2, FM depth 0",
     [](Voice& v) {
       v = front_voice(1);
       v.fm_depth = 0.0f;
       v.settle_smoothing();
     }},
    {"layout 2, FM depth moving",
     [](Voice& v) {
       v = front_voice(1);
       v.fm_depth = 0.0f;
       v.settle_smoothing();
       v.set_smoothing_targets(v.dfilter.cutoff, v.dfilter.reso, v.afilter.cutoff, v.afilter.reso,
                               v.amp.vca_level, 2.0f);
     }},
    {"layout 2, modulator and some carriers off",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[1].on = false;
       v.oscs[4].on = false;
       v.oscs[7].on = false;
     }},
    {"layout 2, carriers off",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[3].on = false;
       v.oscs[6].on = false;
     }},
    {"pulse-width routes",
     [](Voice& v) {
       v = front_voice(1);
       add_route(v, "lfo1", "osc4Width", 0.6f);
       add_route(v, "velocity", "osc8Width", 0.3f);
     }},
    {"glide",
     [](Voice& v) {
       v = front_voice(1);
       v.glide_offset = -7.0f;
       v.glide_factor = 0.999f;
     }},
    {"pitch and ratio routes",
     [](Voice& v) {
       v = front_voice(1);
       add_route(v, "lfo1", "pitch", 3.0f);
       add_route(v, "lfo2", "osc3Ratio", 5.0f);
       add_route(v, "velocity", "osc5Ratio", 2.0f);
       add_route(v, "modwheel", "allOscRatio", 1.0f);
       v.controllers[kCtlModWheel] = 0.5f;
     }},
    {"constant pitch route and bend",
     [](Voice& v) {
       v = front_voice(1);
       add_route(v, "velocity", "pitch", 1.5f);
       v.mpe_bend = 0.25f;
     }},
    {"feedback, fixed and routed",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[0].feedback = 0.4f;
       v.oscs[2].feedback = 0.9f;
       add_route(v, "lfo1", "osc4Feedback", 0.5f);
     }},
    {"inverted waves",
     [](Voice& v) {
       v = front_voice(3);
       v.oscs[2].invert = true;
       v.oscs[5].invert = true;
     }},
    {"phase modulators",
     [](Voice& v) {
       v = front_voice(5);
       for (VoiceOsc& os : v.oscs) os.fm_mode = FmMode::Phase;
     }},
    {"phase and frequency modulators mixed",
     [](Voice& v) {
       v = front_voice(20);
       for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
         v.oscs[o].fm_mode = o % 2 ? FmMode::Phase : FmMode::Frequency;
       }
     }},
    {"many stages", [](Voice& v) { v = front_voice(69); }},
    {"LFO control from envelopes, constants and free LFOs",
     [](Voice& v) {
       v = front_voice(1);
       add_route(v, "env2", "lfo1Rate", 3.0f);
       add_route(v, "lfo3", "lfo1Rate", 1.0f);
       add_route(v, "velocity", "lfo2Level", -0.4f);
       add_route(v, "lfo4+", "lfo2Depth", 0.7f);
       add_route(v, "modwheel", "lfo5Rate", 2.0f);  // LFO 5 controlled, read by nothing
       add_route(v, "lfo1", "pitch", 0.5f);
       add_route(v, "lfo2+", "osc2Ratio", 0.5f);
       v.controllers[kCtlModWheel] = 0.3f;
     }},
    {"LFO control from a controlled LFO (sample by sample)",
     [](Voice& v) {
       v = front_voice(1);
       add_route(v, "env2", "lfo1Rate", 3.0f);
       add_route(v, "lfo1", "lfo2Rate", 2.0f);
       add_route(v, "lfo2", "pitch", 0.5f);
     }},
    {"sync modulator (general loop)",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[1].fm_mode = FmMode::Sync;
     }},
    {"ring modulator (general loop)",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[1].fm_mode = FmMode::Ring;
     }},
    {"pulse-width modulator (general loop)",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[1].fm_mode = FmMode::PulseWidth;
     }},
    {"phase distortion (general loop)",
     [](Voice& v) {
       v = front_voice(1);
       v.oscs[1].fm_mode = FmMode::PdSaw;
     }},
    {"super source among the waves",
     [](Voice& v) {
       v = front_voice(1);
       VoiceOsc& os = v.oscs[5];
       OscSourceTemplate t;
       t.kind = static_cast<std::uint8_t>(OscSource::Super);
       start_osc_source(os.source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(OscWave::Saw)},
                        v.tables, 220.0f, kTestRate);
     }},
};


TEST(VoiceFront, LaneLoopMatchesGeneralLoopOverTheTable) {
  for (const Case& c : kCases) {
    Voice a, b;
    c.setup(a);
    c.setup(b);
    expect_same(a, b, c.name);
    if (HasFatalFailure()) return;
  }
}

// A random voice of plain waves from a seed (the same seed builds the same voice).
Voice random_voice(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const char* const sources[] = {"lfo1", "lfo2", "env2", "velocity", "modwheel", "keytrack", "lfo3+"};
  const char* const dests[] = {"pitch", "osc1Ratio", "osc2Ratio", "allOscRatio", "osc4Width", "osc8Width",
                               "osc3Feedback", "osc1Feedback", "allOscLevel", "osc5EnvLevel",
                               "lfo1Rate", "lfo2Depth", "lfo3Level", "lfo2Rate"};
  const FmMode modes[] = {FmMode::Frequency, FmMode::Frequency, FmMode::Phase, FmMode::Frequency,
                          FmMode::Sync, FmMode::Ring, FmMode::PdSquare};
  Voice v = front_voice(static_cast<int>(rng() % kFmLayoutCount));
  // Mostly modes the lane loop takes; every third voice now and then one that sends the
  // block to the general loop.
  const std::size_t mode_count = seed % 3 == 0 ? std::size(modes) : 4;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = rng() % 5 != 0;
    os.wave = static_cast<OscWave>(rng() % 4);
    os.invert = rng() % 4 == 0;
    os.feedback = rng() % 3 == 0 ? unit(rng) : 0.0f;
    os.increment = (30.0f + 3000.0f * unit(rng)) / kTestRate * (rng() % 8 == 0 ? -1.0f : 1.0f);
    os.phase = unit(rng);
    os.width = 0.02f + 0.96f * unit(rng);
    os.fm_mode = modes[rng() % mode_count];
  }
  v.fm_depth = rng() % 4 == 0 ? 0.0f : 3.0f * unit(rng);
  v.settle_smoothing();
  if (rng() % 3 == 0) {
    v.set_smoothing_targets(v.dfilter.cutoff, v.dfilter.reso, v.afilter.cutoff, v.afilter.reso,
                            v.amp.vca_level, 3.0f * unit(rng));
  }
  if (rng() % 3 == 0) {
    v.glide_offset = 12.0f * (unit(rng) - 0.5f);
    v.glide_factor = 0.995f;
  }
  v.controllers[kCtlModWheel] = unit(rng);
  const std::size_t route_count = rng() % 8;
  for (std::size_t r = 0; r < route_count; ++r) {
    add_route(v, sources[rng() % std::size(sources)], dests[rng() % std::size(dests)], 2.0f * (unit(rng) - 0.5f));
  }
  return v;
}

TEST(VoiceFront, LaneLoopMatchesGeneralLoopOnRandomVoices) {
  for (std::uint32_t round = 0; round < 150; ++round) {
    Voice a = random_voice(1000 + round);
    Voice b = random_voice(1000 + round);
    expect_same(a, b, "random voice " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
}

// An LFO whose control routes read only block constants runs ahead with the plan's sums; the
// same voice with one more control route from a modulator at amount 0 (which adds +0 to every
// sum) runs the LFO under per-sample control. Both must render the same bits, with the LFO
// read by a route, read by nothing, and read through its unipolar form.
TEST(VoiceFront, ControlOfBlockConstantsRunsAsThePerSampleControl) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> control;
    const char* reader;
  };
  const Case cases[] = {
      {"rate read", {{"velocity", "lfo1Rate"}, {"notenum", "lfo1Rate"}}, "lfo1"},
      {"rate and level", {{"velocity", "lfo1Rate"}, {"constant", "lfo1Level"}}, "lfo1+"},
      {"depth routed", {{"modwheel", "lfo1Depth"}, {"constant", "lfo1Depth"}}, "lfo1"},
      {"not read", {{"velocity", "lfo1Rate"}, {"constant", "lfo1Level"}}, nullptr},
  };
  for (const Case& c : cases) {
    const auto make = [&c](Voice& v) {
      v = make_test_voice(220.0f);
      v.velocity = 0.8f;
      v.controllers[128] = 0.6f;
      v.lfos[0].rate = 4.0f;
      v.lfos[0].start(0.2f, kTestRate);
      for (const auto& [src, dst] : c.control) add_route(v, src, dst, 7.5f);
      if (c.reader) add_route(v, c.reader, "pitch", 0.5f);
    };
    Voice ahead, per_sample;
    make(ahead);
    make(per_sample);
    for (const auto& [src, dst] : c.control) add_route(per_sample, "env1", dst, 0.0f);
    const std::size_t sizes[] = {128, 1, 63, 200, 64, 333, 7};
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
      ASSERT_NO_FATAL_FAILURE(expect_same_block(ahead, per_sample, sizes[b], 1.0f,
                                                std::string(c.name) + " block " + std::to_string(b)));
      const Lfo& a = ahead.lfos[0];
      const Lfo& s = per_sample.lfos[0];
      ASSERT_EQ(bits(a.phase), bits(s.phase)) << c.name << " block " << b;
      ASSERT_EQ(bits(a.rate), bits(s.rate)) << c.name << " block " << b;
      ASSERT_EQ(bits(a.level_factor), bits(s.level_factor)) << c.name << " block " << b;
      ASSERT_EQ(bits(a.depth_factor), bits(s.depth_factor)) << c.name << " block " << b;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.elapsed), std::bit_cast<std::uint64_t>(s.elapsed)) << c.name;
    }
  }
}

// The amplifier's gain and the filters' resonance columns worked out once per chunk
// (smoothing at rest, their sums and the LFO 3 factor holding one value) against the same
// values as columns, which a block with smoothing on takes: a voice whose smoothing is turned
// on with every target already reached renders the same bits as its twin at rest.
TEST(VoiceFront, StillSettingsMatchTheirColumns) {
  struct Case {
    const char* name;
    float lfo3_amount;
    LfoDest direct;
    std::vector<std::pair<const char*, const char*>> routes;
    bool filters = false;
  };
  const Case cases[] = {
      {"LFO 3 read elsewhere, no LFO 3 amount", 0.0f, LfoDest::Off, {{"lfo3", "pitch"}}},
      {"LFO 3 amount and its route cancel", 8.0f, LfoDest::Off, {{"lfo3", "pitch"}, {"constant", "vcaLfo3"}}},
      {"LFO 3 amount", 20.0f, LfoDest::Off, {}},
      {"direct destination cutoff", 0.0f, LfoDest::Cutoff, {{"lfo3+", "cutoff"}}},
      {"direct destination level", 0.0f, LfoDest::Level, {}},
      {"vca level routed by a block constant", 0.0f, LfoDest::Off, {{"velocity", "vcaLevel"}, {"lfo3", "pan"}}},
      {"filters, resonances still", 0.0f, LfoDest::Off, {{"env1", "cutoff"}, {"lfo2", "aCutoff"}}, true},
      {"filters, resonances of block constants",
       0.0f,
       LfoDest::Off,
       {{"velocity", "dReso"}, {"modwheel", "aReso"}, {"constant", "dMorph"}, {"velocity", "aPreDrive"}},
       true},
      {"filters, a resonance moving", 0.0f, LfoDest::Off, {{"lfo3", "dReso"}, {"velocity", "dLevel"}}, true},
  };
  for (const Case& c : cases) {
    const auto make = [&c](Voice& v) {
      v = make_test_voice(220.0f);
      v.velocity = 0.7f;
      v.envs[0].decay = 0.004f;
      v.envs[0].sustain = 0.4f;
      v.envs[0].start(1.0f, kTestRate);
      v.amp.vca_level = 100.0f;
      v.amp.lfo3_amount = c.lfo3_amount;
      v.lfos[2].rate = 7.0f;
      v.lfos[2].start(0.3f, kTestRate);
      v.lfo_dest[0] = c.direct;
      v.lfo_amount[0] = c.direct == LfoDest::Off ? 0.0f : 0.6f;
      for (const auto& [src, dst] : c.routes) add_route(v, src, dst, std::string(dst) == "vcaLfo3" ? -8.0f : 0.3f);
      if (c.filters) {
        v.dfilter.bypass = false;
        v.dfilter.cutoff = 70.0f;
        v.dfilter.reso = 60.0f;
        v.dfilter.kind = 14;
        v.dfilter.morph_drive = 30.0f;
        v.afilter.bypass = false;
        v.afilter.cutoff = 90.0f;
        v.afilter.reso = 50.0f;
        v.afilter.pre_drive = 20.0f;
      }
      v.settle_smoothing();
    };
    Voice still, columns;
    make(still);
    make(columns);
    const std::size_t sizes[] = {128, 64, 77, 200};
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
      if (b > 0) columns.smoothing.active = true;
      ASSERT_NO_FATAL_FAILURE(expect_same_block(still, columns, sizes[b], 0.9f,
                                                std::string(c.name) + " block " + std::to_string(b)));
    }
  }
}

// A setting whose sum slot only block constants write is worked out once and filled; the
// same voice with one more route of amount 0 from envelope 1 (adding +0 every sample) makes
// the slot move, and takes the per-sample columns: both render the same bits.
TEST(VoiceFront, StillSlotsFillWhatTheirColumnsHold) {
  const char* const dests[] = {"noise1Level", "osc9Pan", "dMorph", "dDrive", "dLevel", "aPreDrive",
                               "ring",        "scan",      "allOscLevel", "osc1Ratio", "pitch", "dReso"};
  for (const char* dst : dests) {
    const auto make = [dst](Voice& v) {
      v = make_test_voice(220.0f);
      v.velocity = 0.6f;
      v.noises[0].on = true;
      v.noises[0].level = 0.2f;
      v.noises[0].pan = 0.3f;
      v.noises[0].env_level = 90.0f;
      v.dfilter.bypass = false;
      v.dfilter.kind = 14;
      v.dfilter.cutoff = 80.0f;
      v.dfilter.morph_drive = 40.0f;
      v.afilter.bypass = false;
      v.afilter.cutoff = 95.0f;
      v.ring_amount = 0.3f;
      add_route(v, "lfo1", "cutoff", 20.0f);
      add_route(v, "velocity", dst, 0.15f);
      add_route(v, "modwheel", dst, 0.05f);
      v.settle_smoothing();
    };
    Voice still, moving;
    make(still);
    make(moving);
    add_route(moving, "env1", dst, 0.0f);
    const std::size_t sizes[] = {128, 64, 77};
    for (std::size_t b = 0; b < std::size(sizes); ++b) {
      ASSERT_NO_FATAL_FAILURE(expect_same_block(still, moving, sizes[b], 1.0f,
                                                std::string(dst) + " block " + std::to_string(b)));
    }
  }
}

// The route sums as columns (each slot's routes two a pass, slot by slot) against the
// matrix walked sample by sample: the sums start at 0, the direct destinations add first,
// then every route in route order. Slots reached by one, two, three and four routes, block
// constants before, between and after moving sources, and a direct destination's slot.
TEST(VoiceFront, RouteSumColumnsMatchTheMatrixWalkedPerSample) {
  Voice v = make_test_voice(220.0f);
  v.velocity = 0.7f;
  v.controllers[128] = 0.35f;
  v.envs[1].decay = 0.002f;
  v.envs[1].sustain = 0.3f;
  v.envs[1].start(1.0f, kTestRate);
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    v.lfos[k].rate = 3.0f + static_cast<float>(k);
    v.lfos[k].start(0.1f * static_cast<float>(k), kTestRate);
  }
  v.lfo_dest[3] = LfoDest::Pitch;
  v.lfo_amount[3] = 0.25f;
  v.lfo_dest[1] = LfoDest::WaveScan;  // before the routes to its slot
  v.lfo_amount[1] = -3.0f;
  v.lfo_dest[4] = LfoDest::Pitch;  // a second direct destination to one slot
  v.lfo_amount[4] = 0.6f;
  const std::pair<const char*, const char*> routes[] = {
      {"velocity", "cutoff"}, {"lfo1", "pitch"},   {"env2", "cutoff"},   {"modwheel", "pitch"},
      {"lfo2+", "cutoff"},    {"keytrack", "pan"}, {"lfo3", "pan"},      {"velocity", "dReso"},
      {"modwheel", "dReso"},  {"lfo4", "scan"},    {"env2", "cutoff"},   {"voicemod", "scan"},
      {"lfo5", "allOscLevel"}, {"constant", "pan"}, {"lfo2", "aCutoff"}, {"modwheel", "osc3Ratio"}};
  float amount = 0.37f;
  for (const auto& [src, dst] : routes) {
    add_route(v, src, dst, amount);
    amount = -amount * 1.31f;
  }
  auto b = std::make_unique<VoiceBlock>();
  std::vector<float> left(128, 0.0f), right(128, 0.0f);
  ASSERT_TRUE(begin_voice_block(*b, v, left.data(), right.data(), 128, 1.0f));
  const VoicePlan& p = b->plan;
  for (std::size_t base = 0; base < 128; base += kVoiceChunk) {
    const std::size_t m = kVoiceChunk;
    front_modulators(*b, base, m);
    front_controlled_lfos(*b, m);
    front_sum_columns(*b, m);
    for (std::size_t i = 0; i < m; ++i) {
      std::array<float, mod_sum::kCount> sums{};
      for (std::size_t d = 0; d < p.direct.count; ++d) {
        const CompiledLfoDirect::Entry& de = p.direct.entries[d];
        const std::size_t slot = lfo_direct_sum_slot(de.dest);
        if (slot != mod_sum::kDiscard) sums[slot] += de.amount * b->col.lfo_buf[de.lfo][i];
      }
      for (std::size_t r = 0; r < p.matrix.count; ++r) {
        const CompiledMatrix::Entry& e = p.matrix.entries[r];
        const float* const col = voice_source_column(*b, e.src);
        sums[e.dst] += e.amount * (col ? col[i] : p.src[e.src]);
      }
      for (std::size_t slot = 0; slot < mod_sum::kLfoRate; ++slot) {
        if (!p.slot_written[slot]) continue;
        ASSERT_EQ(bits(b->col.sum_col[slot][i]), bits(sums[slot])) << "slot " << slot << " sample " << base + i;
      }
    }
  }
  end_voice_block(*b, v, false);
}

// The oscillators' level, mix level and frequency columns against their formulas sample by
// sample, for oscillators that share a mix level and ones that do not, under a moving and a
// still all-oscillator level, initial level and ratio.
TEST(VoiceFront, OscillatorColumnsFollowTheirFormulas) {
  // The third pass gives the oscillators equal level terms, two of them following their own
  // envelopes (which run alike): the level columns they share are worked out once.
  for (const int pass : {0, 1, 2}) {
    const bool moving = pass == 0;
    const bool shared = pass == 2;
    Voice v = make_test_voice(220.0f);
    v.velocity = 0.8f;
    const float levels[] = {0.3f, 0.3f, 0.5f, 0.3f, 1.5f, 0.5f};
    for (std::size_t o = 0; o < std::size(levels); ++o) {
      VoiceOsc& os = v.oscs[o];
      os.on = true;
      os.wave = o % 2 ? OscWave::Saw : OscWave::Triangle;
      os.level = levels[o];
      os.initial_level = shared ? 10.0f : 10.0f * static_cast<float>(o);
      os.env_level = shared ? 70.0f : 100.0f - 30.0f * static_cast<float>(o);
      os.env_source = (shared ? o < 2 : o % 3 == 0) ? EnvSource::Self : EnvSource::Env1;
      os.increment = (100.0f + 50.0f * static_cast<float>(o)) / kTestRate;
      os.velocity = 20.0f;
    }
    v.envs[0].decay = 0.003f;
    v.envs[0].sustain = 0.2f;
    v.envs[0].start(1.0f, kTestRate);
    for (Lfo& l : v.lfos) {
      l.rate = 5.0f;
      l.start(0.2f, kTestRate);
    }
    add_route(v, moving ? "lfo1" : "velocity", "allOscLevel", 0.8f);
    add_route(v, moving ? "lfo2" : "modwheel", "allOscInitial", 30.0f);
    add_route(v, moving ? "lfo3+" : "velocity", "osc2Ratio", 5.0f);
    add_route(v, "lfo4", "pitch", 0.5f);
    add_route(v, "env1", "osc3EnvLevel", -40.0f);
    v.settle_smoothing();
    auto b = std::make_unique<VoiceBlock>();
    std::vector<float> left(128, 0.0f), right(128, 0.0f);
    ASSERT_TRUE(begin_voice_block(*b, v, left.data(), right.data(), 128, 1.0f));
    const VoicePlan& p = b->plan;
    const VoiceColumns& c = b->col;
    for (std::size_t base = 0; base < 128; base += kVoiceChunk) {
      const std::size_t m = kVoiceChunk;
      front_modulators(*b, base, m);
      front_controlled_lfos(*b, m);
      front_sum_columns(*b, m);
      front_smoothing_and_pitch(*b, m);
      front_osc_settings(*b, m);
      const float* const sai = voice_sum_column(*b, mod_sum::kAllOscInitial);
      const float* const sal = voice_sum_column(*b, mod_sum::kAllOscLevel);
      for (std::size_t o = 0; o < std::size(levels); ++o) {
        const VoiceOsc& os = v.oscs[o];
        const float* const e = os.env_source == EnvSource::Self ? c.own_buf[o] : c.env_buf[0];
        const float* const si = voice_sum_column(*b, mod_sum::kInitialLevel + o);
        const float* const se = voice_sum_column(*b, mod_sum::kEnvLevel + o);
        const float* const rho = b->rho_of[o];
        for (std::size_t i = 0; i < m; ++i) {
          const float lam = voice_maths::clampf(
                                p.osc_vp[o] * (sai[i] + os.initial_level + si[i]) + e[i] * (os.env_level + se[i]),
                                0.0f, 128.0f) /
                            128.0f;
          const float mu = voice_maths::clampf(sal[i] + os.level, 0.0f, 2.0f);
          const float f = rho[i] * os.increment * c.pitch_buf[i];
          ASSERT_EQ(bits(b->lam_of[o][i]), bits(lam)) << pass << " osc " << o << " sample " << base + i;
          ASSERT_EQ(bits(b->mu_of[o][i]), bits(mu)) << pass << " osc " << o << " sample " << base + i;
          ASSERT_EQ(bits(c.f_buf[o][i]), bits(f)) << pass << " osc " << o << " sample " << base + i;
        }
      }
    }
    end_voice_block(*b, v, false);
  }
}

TEST(VoiceFront, LaneLoopAllocatesNothing) {
  Voice v = front_voice(1);
  add_route(v, "lfo1", "pitch", 1.0f);
  add_route(v, "lfo2", "osc3Ratio", 1.0f);
  std::vector<float> l(256), r(256);
  v.render(l.data(), r.data(), 256, 1.0f);
  test::AllocationScope scope;
  for (int k = 0; k < 4; ++k) v.render(l.data(), r.data(), 256, 1.0f);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
