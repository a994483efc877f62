// The FM section of the voice: the FM pass, the pulse-width pass and the phase advance with
// phase distortion, checked on voices filled directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "voice/voice.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::render_voice;

// Layout indexes used below (0-based `algorithm` values):
constexpr std::uint64_t kAllCarriers = 0;   // layout 1: every oscillator a carrier
constexpr std::uint64_t kTwoFeedsAll = 1;   // layout 2: osc 2 modulates every other one
constexpr std::uint64_t kThreeFeedFive = 11;  // layout 12: osc 6, 7, 8 modulate osc 1..5
constexpr std::uint64_t kChain4to3 = 15;    // layout 16: osc 4 -> osc 3 -> osc 1, 2, 5..8

// Every oscillator off; when switched on, a sine at level 1 (initialLevel 128, no envelope)
// standing still at `phase` unless given an increment.
Voice make_fm_voice(std::uint64_t layout, float depth) {
  Voice v = make_test_voice();
  for (VoiceOsc& o : v.oscs) {
    o.on = false;
    o.wave = OscWave::Sine;
    o.initial_level = 128.0f;
    o.env_level = 0.0f;
    o.level = 1.0f;
    o.increment = 0.0f;
  }
  v.layout = build_fm_layout(layout);
  v.fm_depth = depth;
  v.settle_smoothing();
  return v;
}

void set_osc(Voice& v, std::size_t o, OscWave wave, float phase, float increment,
             FmMode mode = FmMode::Frequency) {
  VoiceOsc& os = v.oscs[o];
  os.on = true;
  os.wave = wave;
  os.phase = phase;
  os.start_phase = phase;
  os.increment = increment;
  os.fm_mode = mode;
}

TEST(FmModeWords, LowerCasedWordsAndFrequencyForTheRest) {
  struct Case {
    std::string_view word;
    FmMode mode;
  };
  const Case cases[] = {
      {"phase", FmMode::Phase},   {"PHASE", FmMode::Phase},      {"ring", FmMode::Ring},
      {"pw", FmMode::PulseWidth}, {"Sync", FmMode::Sync},        {"pdsq", FmMode::PdSquare},
      {"pdsaw", FmMode::PdSaw},   {"pdPulse", FmMode::PdPulse},  {"fm", FmMode::Frequency},
      {"", FmMode::Frequency},    {" phase", FmMode::Frequency}, {"frequency", FmMode::Frequency},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_fm_mode(c.word), c.mode) << c.word;
}

TEST(FmLayouts, TheLayoutsTheseTestsRelyOn) {
  const FmLayout all = build_fm_layout(kAllCarriers);
  for (std::size_t o = 0; o < 8; ++o) EXPECT_TRUE(all.carriers[o]);
  const FmLayout three = build_fm_layout(kThreeFeedFive);
  EXPECT_EQ(three.modulator_counts[0], 3);
  EXPECT_TRUE(three.links[5][0] && three.links[6][0] && three.links[7][0]);
  const FmLayout chain = build_fm_layout(kChain4to3);
  EXPECT_TRUE(chain.links[3][2]);
  EXPECT_FALSE(chain.links[3][0]);
  EXPECT_TRUE(chain.carriers[0] && chain.carriers[1]);
  EXPECT_FALSE(chain.carriers[2] || chain.carriers[3]);
}

TEST(FmSection, LayoutOneChangesNothing) {
  const auto make = [](float depth) {
    Voice v = make_fm_voice(kAllCarriers, depth);
    for (std::size_t o = 0; o < 8; ++o) {
      set_osc(v, o, o % 2 ? OscWave::Saw : OscWave::Pulse, 0.1f * static_cast<float>(o),
              (100.0f + 50.0f * static_cast<float>(o)) / kTestRate, static_cast<FmMode>(o));
    }
    return v;
  };
  Voice plain = make(0.0f);
  Voice deep = make(5.0f);
  const test::Stereo a = render_voice(plain, 2000);
  const test::Stereo b = render_voice(deep, 2000);
  EXPECT_EQ(a.left, b.left);
  // Every phase advanced at speed 1.
  for (std::size_t o = 0; o < 8; ++o) {
    float p = 0.1f * static_cast<float>(o);
    const float inc = (100.0f + 50.0f * static_cast<float>(o)) / kTestRate;
    for (int i = 0; i < 2000; ++i) {
      p += 1.0f * 1.0f * inc * 1.0f;
      if (p >= 1.0f) p -= 1.0f;
    }
    EXPECT_EQ(deep.oscs[o].phase, p) << o;
    EXPECT_EQ(deep.oscs[o].pm_sum, 0.0f);
  }
}

TEST(FmSection, SeveralModulatorsShareOneCarrierEqually) {
  const float inc = 0.001f;
  for (const int on_count : {3, 1}) {
    Voice v = make_fm_voice(kThreeFeedFive, 0.3f);
    set_osc(v, 0, OscWave::Saw, 0.0f, inc);
    for (int m = 0; m < on_count; ++m) set_osc(v, 5 + m, OscWave::Sine, 0.25f, 0.0f, FmMode::Phase);
    render_voice(v, 1, 1);
    // Each modulator's value is 0.3 (depth x level x sine(0.25)); each counts one third.
    const float expected = on_count == 3 ? 0.3f * (1.0f / 3.0f) * 3.0f : 0.3f * (1.0f / 3.0f);
    EXPECT_FLOAT_EQ(v.oscs[0].pm_sum, expected) << on_count;
    EXPECT_EQ(v.oscs[0].phase, inc);  // applied from the next sample
    render_voice(v, 1, 1);
    EXPECT_FLOAT_EQ(v.oscs[0].phase, inc + expected + inc);
    render_voice(v, 1, 1);  // the offset does not accumulate
    EXPECT_FLOAT_EQ(v.oscs[0].phase, 3.0f * inc + expected);
    EXPECT_FLOAT_EQ(v.oscs[0].pm_applied, expected);
  }
}

TEST(FmSection, SyncResetsOnRisingEdgesOnly) {
  Voice v = make_fm_voice(kTwoFeedsAll, 1.0f);
  const float carrier_inc = 0.0037f;
  set_osc(v, 0, OscWave::Saw, 0.3f, carrier_inc);
  set_osc(v, 1, OscWave::Sine, 0.05f, 0.0123f, FmMode::Sync);
  float sign = 0.0f;
  float carrier = 0.3f;
  int resets = 0;
  for (int i = 0; i < 1000; ++i) {
    const float value = sine_lookup(v.oscs[1].phase);  // depth 1, levels 1
    const bool rising = value > 0.0f && sign <= 0.0f;
    sign = std::signbit(value) ? -1.0f : 1.0f;
    render_voice(v, 1, 1);
    carrier = (rising ? 0.3f : carrier) + carrier_inc;
    if (carrier >= 1.0f) carrier -= 1.0f;
    ASSERT_EQ(v.oscs[0].phase, carrier) << i;
    if (rising) ++resets;
    if (i == 0) {
      EXPECT_TRUE(rising);  // positive in the first sample counts as rising
    }
  }
  EXPECT_EQ(resets, 13);  // 1000 samples at 0.0123 cycles: the first sample and 12 more
}

// The fraction of positive output samples over whole cycles.
double positive_fraction(const std::vector<float>& x) {
  std::size_t pos = 0;
  for (float s : x) pos += s > 0.0f ? 1 : 0;
  return static_cast<double>(pos) / static_cast<double>(x.size());
}

TEST(FmSection, PulseWidthModulatorReachesEveryPulseCarrier) {
  // Osc 4 only links to osc 3, yet it widens the pulses of the carriers osc 1 and osc 2.
  for (const std::size_t carrier : {0u, 1u}) {
    for (const float depth : {0.0f, 0.4f}) {
      Voice v = make_fm_voice(kChain4to3, depth);
      set_osc(v, carrier, OscWave::Pulse, 0.0f, 0.01f);
      set_osc(v, 3, OscWave::Sine, 0.25f, 0.0f, FmMode::PulseWidth);  // value 1
      const test::Stereo out = render_voice(v, 4800);
      // width 0.5 + depth x 1 x 1 x 0.5: the pulse is high for that part of its cycle.
      EXPECT_NEAR(positive_fraction(out.left), 0.5 + 0.5 * depth, 0.02) << carrier << " " << depth;
    }
  }
}

TEST(FmSection, ModesActOnTheLinkedCarrier) {
  struct Case {
    FmMode mode;
    float depth;
    float mod_phase;      // 0.25: value +depth, 0.75: value -depth
    float carrier_phase;  // start phase of the carrier
    float speed;          // the carrier's expected advance, in increments
    float jump;           // an extra phase move, in increments (frequency mode)
  };
  const Case cases[] = {
      {FmMode::Frequency, 0.5f, 0.25f, 0.2f, 1.0f, 0.5f},
      {FmMode::Frequency, 0.5f, 0.75f, 0.2f, 1.0f, -0.5f},
      {FmMode::PdSaw, 1.0f, 0.25f, 0.0f, 0.05f, 0.0f},  // clamped at the cycle's start
      {FmMode::PdSaw, 1.0f, 0.25f, 0.5f, 1.0f, 0.0f},   // 1 at its middle
      {FmMode::PdSaw, 1.0f, 0.25f, 0.9f, 2.6f, 0.0f},   // towards 3 at its end
      {FmMode::PdSaw, 1.0f, 0.75f, 0.9f, 2.6f, 0.0f},   // the sum takes |v|
      {FmMode::PdSaw, 0.5f, 0.25f, 0.9f, 1.8f, 0.0f},
      {FmMode::PdSquare, 1.0f, 0.25f, 0.2f, 3.0f, 0.0f},
      {FmMode::PdSquare, 1.0f, 0.25f, 0.7f, 0.05f, 0.0f},
      {FmMode::PdPulse, 1.0f, 0.25f, 0.2f, 0.05f, 0.0f},
      {FmMode::PdPulse, 1.0f, 0.25f, 0.7f, 0.2f, 0.0f},
      {FmMode::PulseWidth, 1.0f, 0.25f, 0.2f, 1.0f, 0.0f},  // nothing in the FM pass
      {FmMode::Ring, 1.0f, 0.25f, 0.2f, 1.0f, 0.0f},
  };
  const float inc = 0.001f;
  for (const Case& c : cases) {
    Voice v = make_fm_voice(kTwoFeedsAll, c.depth);
    set_osc(v, 0, OscWave::Saw, c.carrier_phase, inc);
    set_osc(v, 1, OscWave::Sine, c.mod_phase, 0.0f, c.mode);
    render_voice(v, 1, 1);
    const float expected = c.carrier_phase + c.jump * inc + c.speed * inc;
    EXPECT_NEAR(v.oscs[0].phase, expected, 2e-6f) << static_cast<int>(c.mode) << " " << c.carrier_phase;
  }
}

TEST(FmSection, RingModulatorScalesOnlyWhenActive) {
  struct Case {
    float depth;
    float mod_level;
    float mod_phase;
    double ratio;  // carrier output against the carrier alone
  };
  const Case cases[] = {
      {0.5f, 1.0f, 0.25f, 0.5},
      {0.5f, 1.0f, 0.75f, -0.5},
      {0.0f, 1.0f, 0.25f, 1.0},  // modIndex 0: inactive, the factor stays 1
      {0.5f, 0.0f, 0.25f, 1.0},  // mix level 0: inactive
  };
  const auto carrier_sum = [](float depth, float mod_level, float mod_phase, bool ring) {
    Voice v = make_fm_voice(kTwoFeedsAll, depth);
    set_osc(v, 0, OscWave::Saw, 0.0f, 0.005f);
    if (ring) {
      set_osc(v, 1, OscWave::Sine, mod_phase, 0.0f, FmMode::Ring);
      v.oscs[1].level = mod_level;
    }
    const test::Stereo out = render_voice(v, 1000);
    double s = 0.0;
    for (float x : out.left) s += x;
    double a = 0.0;
    for (float x : out.left) a += std::fabs(x);
    return std::pair{s, a};
  };
  for (const Case& c : cases) {
    const auto [alone_sum, alone_abs] = carrier_sum(c.depth, c.mod_level, c.mod_phase, false);
    const auto [ring_sum, ring_abs] = carrier_sum(c.depth, c.mod_level, c.mod_phase, true);
    EXPECT_NEAR(ring_abs / alone_abs, std::fabs(c.ratio), 1e-5) << c.depth << " " << c.mod_level;
    if (std::fabs(alone_sum) > 1e-3) {
      EXPECT_NEAR(ring_sum / alone_sum, c.ratio, 1e-4) << c.depth;
    }
  }
}

TEST(FmSection, ModulatorsAreNotHeard) {
  // In layout 2 osc 2 is a modulator: alone, with every carrier off, the voice is silent.
  Voice v = make_fm_voice(kTwoFeedsAll, 1.0f);
  set_osc(v, 1, OscWave::Saw, 0.0f, 0.01f, FmMode::Phase);
  const test::Stereo out = render_voice(v, 512);
  for (float x : out.left) ASSERT_EQ(x, 0.0f);
  EXPECT_EQ(v.meters[1], 0.0f);  // an oscillator that only modulates shows 0
}

}  // namespace
}  // namespace moravox
