#include <bit>
#include "soundfont/zonebank.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint64_t kCycle = 100;   // one sine cycle: 480 Hz at the root key
constexpr std::uint64_t kCycles = 40;
constexpr std::uint64_t kLength = kCycle * kCycles;

std::vector<std::int16_t> sine_samples() {
  std::vector<std::int16_t> s(kLength);
  for (std::uint64_t i = 0; i < kLength; ++i) {
    s[i] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(kTwoPi * static_cast<double>(i % kCycle) / kCycle)));
  }
  return s;
}

// A zone over the whole sine, looped over its last 20 cycles, root key 60, 48 kHz, with
// instantaneous envelopes and a sustain at full level.
SoundFontZone looped_zone(std::uint8_t key_low = 0, std::uint8_t key_high = 127) {
  SoundFontZone z;
  z.sample_start = 0;
  z.sample_end = kLength;
  z.loop_start = kLength / 2;
  z.loop_end = kLength;
  z.generators[sf2gen::kSampleModes] = 1;
  z.sample_rate = 48000;
  z.key_low = key_low;
  z.key_high = key_high;
  return z;
}

std::shared_ptr<SoundFontPreset> preset_of(std::vector<SoundFontZone> zones,
                                           std::vector<SoundFontModulator> mods = {}) {
  auto p = std::make_shared<SoundFontPreset>();
  p->zones = std::move(zones);
  p->modulators = std::move(mods);
  p->shared_samples = {make_sample_data(sine_samples())};
  return p;
}

ZoneBank started(const SoundFontPresetHandle& preset, float note, float velocity = 0.8f) {
  ZoneBank b;
  b.reset(preset, kRate);
  b.start(note, velocity);
  return b;
}

float frequency_of(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

std::vector<StereoSample> render(ZoneBank& b, float note, std::size_t n) {
  std::vector<StereoSample> out(n);
  const float f = frequency_of(note);
  for (auto& s : out) s = b.render(f);
  return out;
}

TEST(ZoneBank, SelectsEveryMatchingZoneUpToEight) {
  // Overlapping zones: key 60 lies in the first two.
  auto p = preset_of({looped_zone(0, 127), looped_zone(50, 70), looped_zone(80, 90)});
  EXPECT_EQ(started(p, 60.0f).active_count(), 2u);
  EXPECT_EQ(started(p, 85.0f).active_count(), 2u);
  EXPECT_EQ(started(p, 49.6f).active_count(), 2u);  // the note rounds to 50
  EXPECT_EQ(started(p, 49.4f).active_count(), 1u);

  // Nine overlapping zones: the first eight in preset order play.
  std::vector<SoundFontZone> nine;
  for (std::uint64_t i = 0; i < 9; ++i) {
    SoundFontZone z = looped_zone();
    z.sample_start = i * 10;  // tells the zones apart
    nine.push_back(z);
  }
  ZoneBank b = started(preset_of(nine), 60.0f);
  ASSERT_EQ(b.active_count(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(b.voice(i).start, i * 10);
  EXPECT_TRUE(b.playing());

  // No match: nothing plays and the output is exactly 0.
  ZoneBank none = started(preset_of({looped_zone(0, 10)}), 60.0f);
  EXPECT_EQ(none.active_count(), 0u);
  for (const StereoSample& s : render(none, 60.0f, 64)) EXPECT_EQ(s.left + s.right, 0.0f);
}

TEST(ZoneBank, VelocityZeroSelectsAsOne) {
  SoundFontZone silent = looped_zone();
  silent.velocity_low = 0;
  silent.velocity_high = 0;
  SoundFontZone soft = looped_zone();
  soft.velocity_low = 1;
  soft.velocity_high = 1;
  SoundFontZone loud = looped_zone();
  loud.velocity_low = 127;
  loud.velocity_high = 127;
  soft.sample_start = 10;
  loud.sample_start = 20;
  auto p = preset_of({silent, soft, loud});
  struct Case {
    float velocity;
    std::uint64_t expected_zone;  // by position in the preset
  };
  for (const Case& c : {Case{0.0f, 1}, Case{0.004f, 1}, Case{1.0f, 2}, Case{2.5f, 2}}) {
    ZoneBank b = started(p, 60.0f, c.velocity);
    ASSERT_EQ(b.active_count(), 1u) << c.velocity;
    EXPECT_EQ(b.voice(0).start, c.expected_zone * 10) << c.velocity;
  }
  EXPECT_EQ(started(p, 60.0f, std::numeric_limits<float>::quiet_NaN()).active_count(), 1u);
}

TEST(ZoneBank, PitchFollowsKeyRootTuningAndSampleRate) {
  struct Case {
    float note;
    std::int32_t overriding_root;
    std::int32_t coarse;
    std::int32_t fine;
    std::int8_t correction;
    std::uint32_t sample_rate;
    std::int32_t scale;
    double step;
  };
  const Case cases[] = {
      {60.0f, -1, 0, 0, 0, 48000, 100, 1.0},
      {72.0f, -1, 0, 0, 0, 48000, 100, 2.0},      // an octave up
      {72.0f, 72, 0, 0, 0, 48000, 100, 1.0},      // the overriding root key
      {60.0f, -1, 12, 0, 0, 24000, 100, 1.0},     // coarse tune against half the rate
      {60.0f, -1, 0, 50, 50, 48000, 100, std::exp2(100.0 / 1200.0)},
      {72.0f, -1, 0, 0, 0, 48000, 0, 1.0},        // scale tuning 0: every key at the root
      {60.0f, -1, 0, 0, 0, 1, 100, 400.0 / 48000.0},  // the sample rate is held at 400 Hz
      {127.0f, -1, 48, 0, 0, 384000, 100, 64.0},  // at most 64
  };
  for (const Case& c : cases) {
    SoundFontZone z = looped_zone();
    z.generators[sf2gen::kOverridingRootKey] = c.overriding_root;
    z.generators[sf2gen::kCoarseTune] = c.coarse;
    z.generators[sf2gen::kFineTune] = c.fine;
    z.generators[sf2gen::kScaleTuning] = c.scale;
    z.pitch_correction = c.correction;
    z.sample_rate = c.sample_rate;
    ZoneBank b = started(preset_of({z}), c.note);
    render(b, c.note, 1);
    EXPECT_NEAR(b.voice(0).step, c.step, 1e-5 * c.step) << c.note << " " << c.coarse;
  }

  // Heard: key 72 on root 60 plays the 480 Hz sine at 960 Hz.
  ZoneBank b = started(preset_of({looped_zone()}), 72.0f);
  const auto out = render(b, 72.0f, 48000);
  int crossings = 0;
  for (std::size_t i = 24001; i < out.size(); ++i) crossings += (out[i - 1].left < 0.0f) != (out[i].left < 0.0f);
  EXPECT_NEAR(crossings / 2.0, 480.0, 2.0);
}

TEST(ZoneBank, ModulatorsShapeGenerators) {
  // Fine tune (generator 52) moved by one modulator of amount 1200 cents: the step tells
  // the source value.
  struct Case {
    std::uint16_t source;
    std::uint16_t amount_source;
    std::uint16_t transform;
    float amount;
    float expected;  // source value times amount-source value
  };
  constexpr std::uint16_t cc = kSf2ModControllerFlag;
  const Case cases[] = {
      {0, 0, 0, 1200.0f, 1.0f},                                  // no controller
      {2, 0, 0, 1200.0f, 100.0f / 127.0f},                       // velocity
      {3, 0, 0, 1200.0f, 60.0f / 127.0f},                        // key
      {std::uint16_t(cc | 7), 0, 0, 1200.0f, 100.0f / 127.0f},   // volume controller
      {std::uint16_t(cc | 10), 0, 0, 1200.0f, 64.0f / 127.0f},   // pan controller
      {std::uint16_t(cc | 1), 0, 0, 1200.0f, 0.0f},              // mod wheel: 0
      {14, 0, 0, 1200.0f, 0.5f},                                 // pitch wheel
      {std::uint16_t(14 | kSf2ModPolarityFlag), 0, 0, 1200.0f, 0.0f},
      {std::uint16_t(3 | kSf2ModDirectionFlag), 0, 0, 1200.0f, 67.0f / 127.0f},
      {std::uint16_t(14 | (3 << kSf2ModTypeShift)), 0, 0, 1200.0f, 1.0f},  // switch
      {std::uint16_t(14 | kSf2ModPolarityFlag | kSf2ModDirectionFlag), 0, kSf2TransformAbsolute, -1200.0f, 0.0f},
      {std::uint16_t(cc | 11), std::uint16_t(cc | 7), 0, 1200.0f, 100.0f / 127.0f},
  };
  for (const Case& c : cases) {
    SoundFontModulator m{c.amount, c.source, 52, c.amount_source, c.transform};
    SoundFontZone z = looped_zone();
    z.modulator_begin = 0;
    z.modulator_end = 1;
    ZoneBank b = started(preset_of({z}, {m}), 60.0f, 100.0f / 127.0f);
    render(b, 60.0f, 1);
    const double cents = 1200.0 * std::log2(b.voice(0).step);
    EXPECT_NEAR(cents, c.expected * 1200.0, 0.05) << c.source;
  }
  // Concave and convex curves of the velocity, and the overriding velocity.
  SoundFontZone z = looped_zone();
  z.modulator_end = 1;
  const std::uint16_t concave = 2 | (1 << kSf2ModTypeShift);
  ZoneBank b = started(preset_of({z}, {{1200.0f, concave, 52, 0, 0}}), 60.0f, 0.5f);
  render(b, 60.0f, 1);
  const double x = 64.0 / 127.0;
  EXPECT_NEAR(1200.0 * std::log2(b.voice(0).step), 1200.0 * (-0.41666666 * std::log10(1.0 - x)), 0.05);
  z.generators[sf2gen::kVelocity] = 256 + 127;  // low byte 127
  b = started(preset_of({z}, {{1200.0f, 2, 52, 0, 0}}), 60.0f, 0.1f);
  render(b, 60.0f, 1);
  EXPECT_NEAR(1200.0 * std::log2(b.voice(0).step), 1200.0, 0.05);
  // A destination beyond the generators is ignored.
  z.generators[sf2gen::kVelocity] = -1;
  b = started(preset_of({z}, {{1200.0f, 0, 61, 0, 0}}), 60.0f);
  render(b, 60.0f, 1);
  EXPECT_NEAR(b.voice(0).step, 1.0, 1e-6);
}

// A zone's stored attenuation counts at 0.4 of its centibels; what modulators add (here a
// constant source, as the velocity, volume and expression routes do) counts in full. The
// level of the rendered sustain follows.
TEST(ZoneBank, StoredAttenuationCountsAtFourTenths) {
  struct Case {
    std::int32_t stored;
    float modulated;
    float centibels;
  };
  const Case cases[] = {{0, 0.0f, 0.0f}, {200, 0.0f, 80.0f}, {1000, 0.0f, 400.0f},
                        {200, 200.0f, 280.0f}, {0, 150.0f, 150.0f}, {-300, 0.0f, 0.0f},
                        {5000, 0.0f, 1440.0f}};
  const auto sustain_peak = [](ZoneBank& b) {
    const auto out = render(b, 60.0f, 4800);
    float peak = 0.0f;
    for (std::size_t i = 2400; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i].left));
    return peak;
  };
  ZoneBank reference = started(preset_of({looped_zone()}), 60.0f);
  const float full = sustain_peak(reference);
  ASSERT_GT(full, 0.1f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    SoundFontZone z = looped_zone();
    z.generators[sf2gen::kInitialAttenuation] = c.stored;
    std::vector<SoundFontModulator> mods;
    if (c.modulated != 0.0f) {
      mods.push_back({c.modulated, 0, static_cast<std::uint16_t>(sf2gen::kInitialAttenuation), 0, 0});
      z.modulator_end = 1;
    }
    ZoneBank b = started(preset_of({z}, mods), 60.0f);
    EXPECT_NEAR(b.voice(0).attenuation, c.centibels, 1e-3f);
    if (c.centibels < 1000.0f) {
      const double db = 20.0 * std::log10(sustain_peak(b) / full);
      EXPECT_NEAR(db, -c.centibels / 10.0, 0.05);
    }
  }
}

TEST(ZoneBank, EnvelopeTimecentLimits) {
  struct Case {
    std::int32_t release;
    std::int32_t attack;
    float release_s;
    float attack_s;
  };
  for (const Case& c : {Case{-12000, -12000, 0.004f, 0.0f}, Case{-32768, -20000, 0.004f, 0.0f},
                        Case{-11999, -11999, 0.004f, std::exp2(-11999.0f / 1200.0f)},
                        Case{0, 1200, 1.0f, 2.0f}, Case{20000, 9000, std::exp2(8000.0f / 1200.0f), std::exp2(8000.0f / 1200.0f)}}) {
    SoundFontZone z = looped_zone();
    z.generators[sf2gen::kReleaseVolEnv] = c.release;
    z.generators[sf2gen::kReleaseModEnv] = c.release;
    z.generators[sf2gen::kAttackVolEnv] = c.attack;
    ZoneBank b = started(preset_of({z}), 60.0f);
    EXPECT_NEAR(b.voice(0).vol_release, c.release_s, 1e-6f * c.release_s) << c.release;
    EXPECT_NEAR(b.voice(0).mod_release, c.release_s, 1e-6f * c.release_s);
    EXPECT_NEAR(b.voice(0).vol_attack, c.attack_s, 1e-6f * c.attack_s + 1e-9f);
  }
  // An instantaneous attack reaches full level at the first control frame; the 4 ms release
  // then ends the zone after about 4 ms.
  ZoneBank b = started(preset_of({looped_zone()}), 60.0f);
  render(b, 60.0f, 1);
  EXPECT_EQ(b.voice(0).vol_level, 0.0f);
  render(b, 60.0f, 999);
  b.release();
  std::size_t n = 0;
  while (b.playing() && n < 48000) {
    b.render(frequency_of(60.0f));
    ++n;
  }
  EXPECT_GE(n, 160u);
  EXPECT_LE(n, 0.004f * kRate + 2 * kZoneControlPeriod);

  // Key-scaled decay: keynum-to-decay 100 halves the decay time an octave above key 60... and
  // doubles it an octave below (1200 timecents per octave at 100 per key).
  SoundFontZone k = looped_zone();
  k.generators[sf2gen::kDecayVolEnv] = 0;
  k.generators[sf2gen::kKeynumToVolEnvDecay] = 100;
  EXPECT_NEAR(started(preset_of({k}), 72.0f).voice(0).vol_decay, 0.5f, 1e-5f);
  EXPECT_NEAR(started(preset_of({k}), 48.0f).voice(0).vol_decay, 2.0f, 1e-5f);
}

TEST(ZoneBank, ReleaseIsTakenOnceAndStartsFromTheCurrentLevel) {
  SoundFontZone z = looped_zone();
  z.generators[sf2gen::kAttackVolEnv] = 1200;    // 2 s attack
  z.generators[sf2gen::kReleaseVolEnv] = 1200;   // 2 s release
  ZoneBank b = started(preset_of({z}), 60.0f);
  render(b, 60.0f, 4800);  // 0.1 s into the attack: amplitude 0.05
  const float level = b.voice(0).vol_level;
  EXPECT_NEAR(level, 20.0f * std::log10(0.05f), 0.3f);
  b.release();
  EXPECT_EQ(b.voice(0).vol_stage, ZoneEnvStage::Release);
  EXPECT_EQ(b.voice(0).vol_release_from, level);
  render(b, 60.0f, 4800);
  const float later = b.voice(0).vol_level;
  b.release();  // a second release changes nothing
  EXPECT_EQ(b.voice(0).vol_release_from, level);
  EXPECT_LT(later, level);
}

TEST(ZoneBank, PanLaw) {
  struct Case {
    std::int32_t pan;
    float left;
    float right;
  };
  const float r2 = std::sqrt(2.0f);
  const Case cases[] = {{0, 1.0f, 1.0f},
                        {-500, r2, 0.0f},
                        {500, 0.0f, r2},
                        {-2000, r2, 0.0f},
                        {250, r2 * std::cos(0.75f * static_cast<float>(kPi) / 2.0f),
                         r2 * std::sin(0.75f * static_cast<float>(kPi) / 2.0f)}};
  for (const Case& c : cases) {
    SoundFontZone z = looped_zone();
    z.generators[sf2gen::kPan] = c.pan;
    ZoneBank b = started(preset_of({z}), 60.0f);
    EXPECT_NEAR(b.voice(0).pan_left, c.left, 1e-6f) << c.pan;
    EXPECT_NEAR(b.voice(0).pan_right, c.right, 1e-6f) << c.pan;
  }
  // Pan 0 gives the same signal on both sides.
  ZoneBank b = started(preset_of({looped_zone()}), 60.0f);
  for (const StereoSample& s : render(b, 60.0f, 2000)) EXPECT_EQ(s.left, s.right);
}

TEST(ZoneBank, UnloopedSampleStopsAtItsEndWhileHeld) {
  struct Case {
    std::int32_t mode;
    std::uint64_t loop_start;
    std::uint64_t loop_end;
    bool loops;
  };
  const Case cases[] = {
      {0, kLength / 2, kLength, false},      // no loop mode
      {2, kLength / 2, kLength, false},      // mode 2 counts as 0
      {1, 1000, 1002, false},                // a loop shorter than three samples
      {1, 1000, 1003, true},
      {3, kLength / 2, kLength, true},
      {1, 5000, 9000, false},                // loop outside the sample: becomes empty
  };
  for (const Case& c : cases) {
    SoundFontZone z = looped_zone();
    z.generators[sf2gen::kSampleModes] = c.mode;
    z.loop_start = c.loop_start;
    z.loop_end = c.loop_end;
    ZoneBank b = started(preset_of({z}), 60.0f);
    EXPECT_EQ(b.voice(0).looping, c.loops) << c.mode << " " << c.loop_end;
    render(b, 60.0f, kLength + 100);
    EXPECT_EQ(b.playing(), c.loops) << c.mode << " " << c.loop_end;
    if (!c.loops) {
      for (const StereoSample& s : render(b, 60.0f, 64)) EXPECT_EQ(s.left + s.right, 0.0f);
    }
  }
  // Mode 3 loops while held and plays on to the sample's end once released.
  SoundFontZone z = looped_zone();
  z.generators[sf2gen::kSampleModes] = 3;
  z.generators[sf2gen::kReleaseVolEnv] = 4800;  // 16 s: the envelope does not end first
  ZoneBank b = started(preset_of({z}), 60.0f);
  render(b, 60.0f, 3 * kLength);
  ASSERT_TRUE(b.playing());
  b.release();
  render(b, 60.0f, kLength / 2 + 10);
  EXPECT_FALSE(b.playing());
}

TEST(ZoneBank, SampleOffsetsAreApplied) {
  SoundFontZone z = looped_zone();
  z.generators[sf2gen::kStartAddrsOffset] = 100;
  z.generators[sf2gen::kEndAddrsOffset] = -100;
  z.generators[sf2gen::kStartloopAddrsOffset] = 50;
  z.generators[sf2gen::kEndloopAddrsOffset] = -300;
  ZoneBank b = started(preset_of({z}), 60.0f);
  EXPECT_EQ(b.voice(0).start, 100u);
  EXPECT_EQ(b.voice(0).end, kLength - 100);
  EXPECT_EQ(b.voice(0).loop_start, kLength / 2 + 50);
  EXPECT_EQ(b.voice(0).loop_end, kLength - 300);
  // A negative start offset is ignored; coarse offsets count 32768 samples.
  z.generators[sf2gen::kStartAddrsOffset] = -100;
  z.generators[sf2gen::kEndAddrsCoarseOffset] = 1;
  b = started(preset_of({z}), 60.0f);
  EXPECT_EQ(b.voice(0).start, 0u);
  EXPECT_EQ(b.voice(0).end, kLength);
}

TEST(ZoneBank, HostilePresetsNeverReadOutsideTheSampleData) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  std::vector<SoundFontZone> zones;
  auto add = [&](auto edit) {
    SoundFontZone z = looped_zone();
    z.modulator_begin = 0;
    z.modulator_end = 4;
    edit(z);
    zones.push_back(z);
  };
  add([&](SoundFontZone& z) { z.sample_end = huge; z.loop_end = huge; });
  add([&](SoundFontZone& z) { z.sample_start = huge; });
  add([&](SoundFontZone& z) { z.sample_start = 3000; z.sample_end = 10; z.loop_start = 2; z.loop_end = 1; });
  add([&](SoundFontZone& z) { z.loop_start = huge - 5; z.loop_end = huge; });
  add([&](SoundFontZone& z) {
    z.generators[sf2gen::kStartAddrsCoarseOffset] = std::numeric_limits<std::int32_t>::max();
    z.generators[sf2gen::kEndAddrsCoarseOffset] = std::numeric_limits<std::int32_t>::min();
    z.generators[sf2gen::kStartloopAddrsCoarseOffset] = std::numeric_limits<std::int32_t>::min();
    z.generators[sf2gen::kEndloopAddrsCoarseOffset] = std::numeric_limits<std::int32_t>::max();
  });
  add([&](SoundFontZone& z) {
    z.generators[sf2gen::kStartloopAddrsOffset] = -1000000;
    z.generators[sf2gen::kEndloopAddrsOffset] = 1000000;
    z.modulator_begin = 3;
    z.modulator_end = 1000000;  // beyond the list
  });
  add([&](SoundFontZone& z) {
    for (auto& g : z.generators) g = std::numeric_limits<std::int32_t>::max();
    z.sample_rate = 0;
  });
  add([&](SoundFontZone& z) {
    for (auto& g : z.generators) g = std::numeric_limits<std::int32_t>::min();
    z.generators[sf2gen::kSampleModes] = 1;
  });
  std::vector<SoundFontModulator> mods = {
      {nan, 0, 8, 0, 0}, {inf, 0, 51, 0, 0}, {-3e38f, 0, 48, 0, 2}, {3e38f, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
      {1e30f, 0, 0, 0, 0}};
  auto p = preset_of(zones, mods);
  auto empty = std::make_shared<SoundFontPreset>(*p);
  empty->shared_samples.clear();

  for (const SoundFontPresetHandle& preset : {SoundFontPresetHandle(p), SoundFontPresetHandle(empty)}) {
    const std::size_t data_size = zone_sample_data(*preset, SoundFontZone{}).size();  // every zone's
    for (std::size_t i = 0; i < preset->zones.size(); i += 8) {
      ZoneBank b;
      b.reset(preset, kRate);
      for (float note : {0.0f, 60.0f, 127.0f}) {
        b.start(note, 1.0f);
        for (std::size_t v = 0; v < b.active_count(); ++v) {
          const ZoneVoice& z = b.voice(v);
          if (!z.playing) continue;
          EXPECT_LT(z.start, z.end);
          EXPECT_LE(z.end, data_size);
          EXPECT_LE(z.loop_start, z.loop_end);
          EXPECT_LE(z.loop_end, z.end);
        }
        for (int k = 0; k < 3000; ++k) {
          const StereoSample s = b.render(k % 2 ? 1e9f : nan);
          ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right));
        }
        b.release();
        for (int k = 0; k < 3000; ++k) {
          const StereoSample s = b.render(frequency_of(note));
          ASSERT_TRUE(std::isfinite(s.left) && std::isfinite(s.right));
        }
      }
    }
  }
  // A bank without a preset plays nothing.
  ZoneBank b;
  b.reset(nullptr, kRate);
  b.start(60.0f, 1.0f);
  EXPECT_FALSE(b.playing());
  EXPECT_EQ(b.render(440.0f).left, 0.0f);
}

TEST(ZoneBank, SwellScalesTheOutput) {
  auto p = preset_of({looped_zone()});
  ZoneBank plain = started(p, 60.0f);
  ZoneBank swelled = started(p, 60.0f);
  swelled.set_swell(3.0f, 1000);
  const auto a = render(plain, 60.0f, 3000);
  const auto b = render(swelled, 60.0f, 3000);
  EXPECT_FLOAT_EQ(b[500].left, a[500].left * 2.0f);
  EXPECT_FLOAT_EQ(b[2500].left, a[2500].left * 3.0f);
  // A new start clears the swell.
  swelled.start(60.0f, 0.8f);
  plain.start(60.0f, 0.8f);
  EXPECT_EQ(render(swelled, 60.0f, 100)[50].left, render(plain, 60.0f, 100)[50].left);
}

// The run form against the per-sample form: zones that loop, stop at their end, filter,
// wrap their neighbours at the loop and start away from a control point, in runs of
// several lengths, with a release and a swell on the way. The run form reads its samples
// directly only inside a window (above the first sample, two below the last and three
// below the loop end): zones that wrap back to their first sample, start inside the data,
// crawl through the window or leap across it check the window's edges.
TEST(ZoneBank, RunsMatchSampleBySampleRendering) {
  SoundFontZone plain = looped_zone();
  SoundFontZone once = looped_zone();
  once.generators[sf2gen::kSampleModes] = 0;
  once.sample_end = 700;
  SoundFontZone filtered = looped_zone();
  filtered.generators[sf2gen::kInitialFilterFc] = 6000;
  filtered.generators[sf2gen::kInitialFilterQ] = 120;
  filtered.generators[sf2gen::kModLfoToFilterFc] = 2400;
  filtered.generators[sf2gen::kFreqModLfo] = 500;
  SoundFontZone tight = looped_zone();
  tight.loop_start = kLength - 5;  // a short loop: the neighbours wrap on most samples
  tight.generators[sf2gen::kCoarseTune] = 19;
  SoundFontZone whole = looped_zone();
  whole.loop_start = 0;  // the loop wraps to the first sample, whose left neighbour is held
  whole.generators[sf2gen::kCoarseTune] = 7;
  SoundFontZone inside = looped_zone();
  inside.sample_start = 1000;  // starts and loops well inside the sample data
  inside.loop_start = 1000;  // wraps to its first sample, whose left neighbour is held
  inside.loop_end = 1400;
  inside.sample_end = 1500;
  inside.generators[sf2gen::kFineTune] = 37;
  SoundFontZone crawl = looped_zone();
  crawl.generators[sf2gen::kCoarseTune] = -40;  // about a tenth of a sample per step
  crawl.generators[sf2gen::kInitialFilterFc] = 5000;
  crawl.generators[sf2gen::kInitialFilterQ] = 60;
  SoundFontZone leap = looped_zone();
  leap.sample_end = 2000;
  leap.loop_start = 1990;  // a ten-sample loop stepped by about 16 samples
  leap.loop_end = 2000;
  leap.generators[sf2gen::kCoarseTune] = 48;
  const auto preset = preset_of({plain, once, filtered, tight, whole, inside, crawl, leap});
  for (const std::size_t run : {std::size_t{1}, std::size_t{7}, std::size_t{32}, std::size_t{128}, std::size_t{501}}) {
    ZoneBank a = started(preset, 64.3f);
    ZoneBank b = started(preset, 64.3f);
    const float f = frequency_of(64.3f);
    std::vector<StereoSample> out(run);
    for (std::size_t pos = 0; pos < 9000; pos += run) {
      if (pos >= 3000 && !a.released()) {
        a.release();
        b.release();
      }
      if (pos == 6000 / run * run) {
        a.set_swell(0.25f, 1000);
        b.set_swell(0.25f, 1000);
      }
      b.render_run(f, out);
      for (std::size_t i = 0; i < run; ++i) {
        const StereoSample want = a.render(f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].left), std::bit_cast<std::uint32_t>(want.left)) << run << " " << pos + i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i].right), std::bit_cast<std::uint32_t>(want.right)) << run << " " << pos + i;
      }
    }
    EXPECT_EQ(a.playing(), b.playing());
  }
}

// Columns of moving frequencies (a vibrato, a glide through the control steps) against the
// per-sample form, in calls of several lengths that start anywhere in a control period.
TEST(ZoneBank, ColumnsMatchSampleBySampleRendering) {
  SoundFontZone filtered = looped_zone();
  filtered.generators[sf2gen::kInitialFilterFc] = 7000;
  filtered.generators[sf2gen::kInitialFilterQ] = 90;
  SoundFontZone once = looped_zone();
  once.generators[sf2gen::kSampleModes] = 0;
  once.sample_end = 2500;
  const auto preset = preset_of({looped_zone(), filtered, once});
  for (const std::size_t n : {std::size_t{1}, std::size_t{13}, std::size_t{32}, std::size_t{100}}) {
    ZoneBank a = started(preset, 62.0f);
    ZoneBank b = started(preset, 62.0f);
    std::vector<float> f(n), l(n), r(n);
    std::size_t t = 0;
    for (std::size_t pos = 0; pos < 6000; pos += n) {
      if (pos >= 4000 && !a.released()) {
        a.release();
        b.release();
      }
      for (std::size_t i = 0; i < n; ++i, ++t) {
        const double x = static_cast<double>(t);
        f[i] = static_cast<float>((1.0 + 0.03 * std::sin(x * 0.002) + x * 2e-5) * frequency_of(62.0f) / kRate);
      }
      b.render_columns(f.data(), kRate, l.data(), r.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const StereoSample want = a.render(f[i] * kRate);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(want.left)) << n << " " << pos + i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(want.right)) << n << " " << pos + i;
      }
    }
    EXPECT_EQ(a.playing(), b.playing());
  }
}

TEST(SoundFontSubEngine, RepeatedKeyReleasesThePreviousNote) {
  SoundFontSubEngine e(preset_of({looped_zone()}), 2, kRate, {});
  ASSERT_EQ(e.voices().size(), 4u);  // at least four voices
  soundfont_note_on(e, 60, 0.8f);
  soundfont_note_on(e, 60, 0.8f);
  EXPECT_FALSE(e.voices()[0].active);
  EXPECT_TRUE(e.voices()[0].bank.released());
  EXPECT_TRUE(e.voices()[0].bank.playing());  // still in its release
  EXPECT_TRUE(e.voices()[1].active);
  EXPECT_EQ(e.voices()[1].key, 60);
  EXPECT_EQ(e.active_voice_for_key(60), &e.voices()[1]);

  // Free voices first, then the oldest inactive one, then the oldest of all.
  soundfont_note_on(e, 62, 0.8f);
  soundfont_note_on(e, 64, 0.8f);
  EXPECT_EQ(e.voices()[2].key, 62);
  EXPECT_EQ(e.voices()[3].key, 64);
  soundfont_note_on(e, 65, 0.8f);  // voice 0 is inactive but still sounding: the oldest inactive
  EXPECT_EQ(e.voices()[0].key, 65);
  EXPECT_TRUE(e.voices()[0].active);
  soundfont_note_on(e, 67, 0.8f);  // every voice active: the oldest of all (key 60)
  EXPECT_EQ(e.voices()[1].key, 67);

  soundfont_note_off(e, 62);
  EXPECT_FALSE(e.voices()[2].active);
  EXPECT_TRUE(e.voices()[2].bank.released());
  e.release_all();
  for (const auto& v : e.voices()) {
    EXPECT_FALSE(v.active);
    EXPECT_TRUE(v.bank.released());
  }
}

TEST(SoundFontSubEngine, TransposeMixAndRebind) {
  SoundFontMix mix{0.5f, 1.0f, 2.0f, 12.0f};
  auto p = preset_of({looped_zone()});
  SoundFontSubEngine e(p, 8, kRate, mix);
  soundfont_note_on(e, 48, 1.0f);
  EXPECT_NEAR(e.voices()[0].bank.note(), 60.0f, 1e-4f);
  std::vector<float> left(512, 0.0f), right(512, 0.0f);
  e.render(left, right);
  ZoneBank ref = started(p, 60.0f, 1.0f);
  const auto want = render(ref, 60.0f, 512);
  for (std::size_t i = 0; i < 512; ++i) {
    EXPECT_FLOAT_EQ(left[i], want[i].left * 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(right[i], want[i].right * 2.0f);
  }
  e.rebind(p);  // same preset: the notes go on
  EXPECT_TRUE(e.voices()[0].active);
  e.rebind(preset_of({looped_zone()}));
  EXPECT_FALSE(e.voices()[0].active);
  EXPECT_FALSE(e.voices()[0].bank.playing());
}

TEST(ZoneBank, StartReleaseAndRenderAllocateNothing) {
  std::vector<SoundFontZone> zones(9, looped_zone());
  SoundFontZone filtered = looped_zone();
  filtered.generators[sf2gen::kInitialFilterFc] = 6000;
  filtered.generators[sf2gen::kInitialFilterQ] = 100;
  zones.push_back(filtered);
  auto p = preset_of(zones);
  SoundFontSubEngine e(p, 32, kRate, {});
  ZoneBank b;
  std::vector<float> left(256), right(256);
  test::AllocationScope scope;
  b.reset(p, kRate);
  b.start(60.0f, 0.7f);
  float sum = 0.0f;
  for (int i = 0; i < 4000; ++i) sum += b.render(261.0f).left;
  b.release();
  for (int i = 0; i < 4000; ++i) sum += b.render(261.0f).left;
  for (int k = 0; k < 40; ++k) {
    soundfont_note_on(e, 40 + k, 0.9f);
    e.render(left, right);
    soundfont_note_off(e, 40 + k - 3);
  }
  e.release_all();
  e.render(left, right);
  EXPECT_TRUE(std::isfinite(sum));
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
