// The block plan on its own: the fade's length, the lists the chunk loop walks for every FM
// layout, which form the oscillator pass takes for each FM mode, how the LFO control runs,
// which writer of a sum slot sets it, and which slots hold one value over a chunk.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>

#include "modulation/modmatrix.hpp"
#include "oscillators/osc_source.hpp"
#include "oscillators/super_wave.hpp"
#include "voice/voice_plan.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::make_test_voice;
using test::add_route;

// Eight plain waves, every one on, FM layout `layout`.
Voice eight_wave_voice(std::uint64_t layout) {
  Voice v = make_test_voice(110.0f);
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    v.oscs[o].on = true;
    v.oscs[o].wave = o % 2 ? OscWave::Pulse : OscWave::Saw;
    v.oscs[o].fm_mode = FmMode::Frequency;
  }
  v.layout = build_fm_layout(layout);
  return v;
}

std::unique_ptr<VoicePlan> plan_of(const Voice& v, std::size_t n = 256) {
  auto p = std::make_unique<VoicePlan>();
  plan_voice_block(v, n, *p);
  return p;
}

TEST(VoicePlan, FadeEndsTheRunOnTheSampleItReachesZero) {
  struct Case {
    float gain, step;
    std::size_t n, n_run;
    bool ends;
  };
  const Case cases[] = {
      {1.0f, 0.0f, 100, 100, false},   // no fade
      {1.0f, 0.25f, 100, 4, true},     // 0.75, 0.5, 0.25, 0
      {1.0f, 0.001f, 100, 100, false}, // goes on past the block
      {0.5f, 0.5f, 10, 1, true},
      {0.1f, 0.25f, 10, 1, true},      // below 0 after the first sample
      {1.0f, 0.25f, 0, 0, false},
  };
  for (const Case& c : cases) {
    Voice v = make_test_voice();
    v.fade_gain = c.gain;
    v.fade_step = c.step;
    const auto p = plan_of(v, c.n);
    EXPECT_EQ(p->n_run, c.n_run) << c.gain << " by " << c.step;
    EXPECT_EQ(p->fade_ends, c.ends) << c.gain << " by " << c.step;
  }
}

// For every layout: the loop visits each oscillator once in the layout's order, the
// modulators are the non-carriers in that order with the layout's links, and the mixer takes
// exactly the carriers, ascending.
TEST(VoicePlan, ListsFollowEveryLayout) {
  for (std::uint64_t layout = 0; layout < 70; ++layout) {
    const Voice v = eight_wave_voice(layout);
    const auto p = plan_of(v);
    SCOPED_TRACE(layout);
    ASSERT_EQ(p->on_count, kVoiceOscCount);
    std::size_t mods = 0;
    for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
      const std::size_t o = v.layout.order[j] & 7u;
      EXPECT_EQ(p->on_order[j], o);
      if (v.layout.carriers[o]) continue;
      ASSERT_LT(mods, p->fm_mod_count);
      EXPECT_EQ(p->fm_mods[mods], o);
      std::size_t links = 0;
      for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
        if (v.layout.links[o][c]) {
          EXPECT_EQ(p->fm_links[mods][links++], c);
        }
      }
      EXPECT_EQ(p->fm_link_count[mods], links);
      ++mods;
    }
    EXPECT_EQ(p->fm_mod_count, mods);
    std::size_t carriers = 0;
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      if (v.layout.carriers[o]) {
        EXPECT_EQ(p->mix_list[carriers++], o);
      }
    }
    EXPECT_EQ(p->mix_count, carriers);
    EXPECT_EQ(p->wave_mix_count, carriers);
    EXPECT_EQ(p->source_count, 0u);
    EXPECT_TRUE(p->lanes_front);
  }
}

// The lane pass takes only phase and frequency modulators; the passes the others need are
// planned where they can happen.
TEST(VoicePlan, ModulatorModesChooseTheOscillatorPass) {
  struct Case {
    FmMode mode;
    bool lanes, pd, pw;
  };
  const Case cases[] = {
      {FmMode::Frequency, true, false, false}, {FmMode::Phase, true, false, false},
      {FmMode::Sync, false, false, false},     {FmMode::Ring, false, false, false},
      {FmMode::PulseWidth, false, false, true}, {FmMode::PdSquare, false, true, false},
      {FmMode::PdSaw, false, true, false},     {FmMode::PdPulse, false, true, false},
  };
  Voice v = eight_wave_voice(1);
  std::size_t first_mod = kVoiceOscCount;
  for (std::size_t j = 0; j < kVoiceOscCount && first_mod == kVoiceOscCount; ++j) {
    const std::size_t o = v.layout.order[j] & 7u;
    if (!v.layout.carriers[o]) first_mod = o;
  }
  ASSERT_LT(first_mod, kVoiceOscCount) << "layout 2 has a modulator";
  for (const Case& c : cases) {
    v.oscs[first_mod].fm_mode = c.mode;
    const auto p = plan_of(v);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(p->lanes_front, c.lanes);
    EXPECT_FALSE(p->waves_apart);  // a modulator is in the pass
    EXPECT_EQ(p->pd_possible, c.pd);
    EXPECT_EQ(p->pw_mod >= 0, c.pw);
    if (c.pw) {
      // Every pulse carrier that is on and reads the mip table.
      std::size_t pulses = 0;
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        pulses += v.layout.carriers[o] && v.oscs[o].wave == OscWave::Pulse;
      }
      EXPECT_EQ(p->pw_carrier_count, pulses);
    }
  }
  v.oscs[first_mod].fm_mode = FmMode::Frequency;
  // Without a modulator each oscillator runs on its own.
  Voice apart = eight_wave_voice(0);
  EXPECT_TRUE(plan_of(apart)->waves_apart);
  apart.front_lanes = false;
  EXPECT_FALSE(plan_of(apart)->waves_apart);
  v.front_lanes = false;
  EXPECT_FALSE(plan_of(v)->lanes_front);
  EXPECT_FALSE(plan_of(v)->ctl_sums_ahead);
}

TEST(VoicePlan, ControlledLfosRunByTheirRoutes) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> routes;
    std::vector<std::uint8_t> free, step, idle;
    bool ahead;
  };
  const Case cases[] = {
      {"none", {}, {0, 1, 2, 3, 4}, {}, {}, true},
      // LFO 2 controlled by LFO 1; its output unused.
      {"rate from a free lfo", {{"lfo1", "lfo2Rate"}}, {0, 2, 3, 4}, {}, {1}, true},
      // LFO 2 controlled and read by a route.
      {"controlled and read", {{"lfo1", "lfo2Depth"}, {"lfo2", "pitch"}}, {0, 2, 3, 4}, {1}, {}, true},
      // A control route that reads a controlled LFO: control sums run sample by sample.
      {"controlled reads controlled", {{"lfo1", "lfo2Rate"}, {"lfo2", "lfo1Level"}}, {2, 3, 4}, {0, 1}, {}, false},
      // Control routes of block constants only: the LFO runs ahead with their sums; one
      // modulator among them makes it controlled.
      {"control of block constants", {{"velocity", "lfo2Rate"}, {"modwheel", "lfo2Depth"}, {"lfo2", "pitch"}},
       {0, 1, 2, 3, 4}, {}, {}, true},
      {"constants and a modulator", {{"velocity", "lfo2Rate"}, {"env2", "lfo2Rate"}}, {0, 2, 3, 4}, {}, {1}, true},
  };
  for (const Case& c : cases) {
    Voice v = make_test_voice();
    for (const auto& [src, dst] : c.routes) add_route(v, src, dst, 0.5f);
    const auto p = plan_of(v);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::vector<std::uint8_t>(p->free_lfos.begin(), p->free_lfos.begin() + p->free_lfo_count), c.free);
    EXPECT_EQ(std::vector<std::uint8_t>(p->ctl_step.begin(), p->ctl_step.begin() + p->ctl_step_count), c.step);
    EXPECT_EQ(std::vector<std::uint8_t>(p->ctl_idle.begin(), p->ctl_idle.begin() + p->ctl_idle_count), c.idle);
    EXPECT_EQ(p->ctl_sums_ahead, c.ahead);
  }
}

// An LFO whose control routes all read block constants takes their sums from the plan, each
// worked out in route order as a sample would (the first writer sets 0 + amount x value).
TEST(VoicePlan, ControlOfBlockConstantsIsSummedOnceInRouteOrder) {
  Voice v = make_test_voice();
  v.velocity = 0.7f;
  v.voicemod = -0.3f;
  add_route(v, "velocity", "lfo3Rate", 3.0f);
  add_route(v, "voicemod", "lfo3Rate", 0.1f);
  add_route(v, "constant", "lfo3Level", -0.25f);
  const auto p = plan_of(v);
  EXPECT_FALSE(p->lfo_controlled[2]);
  EXPECT_EQ(p->ctl_count, 0u);
  const float rate = 0.0f + 3.0f * 0.7f;
  EXPECT_EQ(p->free_ctl[2].rate, rate + 0.1f * -0.3f);
  EXPECT_EQ(p->free_ctl[2].level, 0.0f + -0.25f * 1.0f);
  EXPECT_EQ(p->free_ctl[2].depth, 0.0f);
  EXPECT_EQ(p->free_ctl[1].rate, 0.0f);
}

// A slot's first writer sets it and the later ones add: an LFO's direct destination comes
// before every route to the same slot; the control routes are kept apart from the columns.
TEST(VoicePlan, FirstWriterOfEachSumSlot) {
  Voice v = make_test_voice();
  v.lfo_dest[0] = LfoDest::Cutoff;
  v.lfo_amount[0] = 0.3f;
  add_route(v, "velocity", "cutoff", 1.0f);
  add_route(v, "env2", "pitch", 2.0f);
  add_route(v, "lfo3", "pitch", 2.0f);
  add_route(v, "env3", "lfo4Rate", 1.0f);
  const auto p = plan_of(v);
  ASSERT_EQ(p->direct_slot_count, 1u);
  EXPECT_EQ(p->direct_slots[0], mod_sum::kCutoff);
  ASSERT_EQ(p->ctl_count, 1u);
  EXPECT_EQ(p->ctl_routes[0].dst, mod_sum::kLfoRate + 3);
  EXPECT_TRUE(p->ctl_first[0]);
  EXPECT_TRUE(p->lfo_needed[0]);  // the direct destination reads LFO 1
  EXPECT_TRUE(p->lfo_needed[2]);
  EXPECT_TRUE(p->env_needed[1]);
  // The built-in route of the test voice comes first; find the three column routes after it.
  std::vector<std::pair<std::uint16_t, bool>> cols;
  for (std::size_t r = 0; r < p->col_count; ++r) cols.emplace_back(p->col_routes[r].dst, p->col_first[r]);
  const std::vector<std::pair<std::uint16_t, bool>> tail(cols.end() - 3, cols.end());
  const std::vector<std::pair<std::uint16_t, bool>> expect = {
      {mod_sum::kCutoff, false}, {mod_sum::kPitch, true}, {mod_sum::kPitch, false}};
  EXPECT_EQ(tail, expect);
  EXPECT_TRUE(p->slot_written[mod_sum::kCutoff]);
  EXPECT_TRUE(p->slot_written[mod_sum::kPitch]);
  EXPECT_FALSE(p->slot_written[mod_sum::kLfoRate + 3]);  // a control slot, not a column
  EXPECT_TRUE(p->slot_taken[mod_sum::kLfoRate + 3]);
}

// A slot's column holds one value over a chunk exactly when every writer adds a block
// constant: slots nothing writes, slots only constant sources write (one or several), and
// not slots a modulator's column or a direct destination reaches, even beside constants.
TEST(VoicePlan, StillSlotsAreThoseOnlyBlockConstantsWrite) {
  Voice v = make_test_voice();
  v.lfo_dest[1] = LfoDest::Pan;
  v.lfo_amount[1] = 0.5f;
  add_route(v, "velocity", "cutoff", 1.0f);
  add_route(v, "modwheel", "cutoff", 2.0f);
  add_route(v, "velocity", "pitch", 1.0f);
  add_route(v, "lfo1", "pitch", 1.0f);
  add_route(v, "env2", "ring", 1.0f);
  add_route(v, "constant", "pan", 1.0f);
  add_route(v, "keytrack", "lfo2Rate", 1.0f);
  const auto p = plan_of(v);
  struct Want {
    std::size_t slot;
    bool still;
  };
  const Want wants[] = {
      {mod_sum::kCutoff, true},   // two constant routes
      {mod_sum::kPitch, false},   // a constant, then an LFO
      {mod_sum::kRing, false},    // an envelope
      {mod_sum::kPan, false},     // a direct destination beside a constant
      {mod_sum::kScan, true},     // nothing writes it
      {mod_sum::kVcaLfo3, true},  // nothing writes it
  };
  for (const Want& w : wants) EXPECT_EQ(p->slot_still[w.slot], w.still) << "slot " << w.slot;
  EXPECT_FALSE(p->slot_still[mod_sum::kLevel]);  // the built-in route from envelope 1
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// A plan serves voice after voice: the super waves' gains follow each voice's mix (kept
// while the mix holds, worked out again when another voice's differs).
TEST(VoicePlan, SuperGainsFollowTheMixOfEachVoice) {
  const auto super_voice = [](float mix) {
    Voice v = make_test_voice(110.0f);
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(OscSource::Super);
    start_osc_source(v.oscs[0].source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(OscWave::Saw)},
                     v.tables, 110.0f, test::kTestRate);
    v.oscs[0].source.super_source.mix = mix;
    return v;
  };
  auto p = std::make_unique<VoicePlan>();
  for (const float mix : {0.2f, 0.2f, 0.75f, 0.0f, 0.75f}) {
    const Voice v = super_voice(mix);
    plan_voice_block(v, 64, *p);
    const SuperVoiceGains want = super_voice_gains(mix);
    for (std::size_t j = 0; j < want.left.size(); ++j) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(p->super_gains[0].left[j]), std::bit_cast<std::uint32_t>(want.left[j]))
          << mix;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(p->super_gains[0].right[j]), std::bit_cast<std::uint32_t>(want.right[j]))
          << mix;
    }
  }
}

}  // namespace
}  // namespace moravox
