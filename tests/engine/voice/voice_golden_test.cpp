// Bit-exact renders of fixed patches through the engine stack: a guard for work on the voice
// render that must not change its sound. Each case plays a fixed note sequence (chord,
// controller moves, a live patch change, partial and full release) and hashes every output
// float's bits. The expected values were taken from the render before any speed work; a
// change to any of them means the sound changed, not that the values need re-recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine.hpp"
#include "engine_test_patch.hpp"
#include "stack.hpp"
#include "voice/voice.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

struct Fnv1a {
  std::uint64_t h = 0xcbf29ce484222325ull;
  float peak = 0.0f;
  void add(std::span<const float> xs) {
    for (float x : xs) {
      peak = std::max(peak, std::abs(x));
      const auto bits = std::bit_cast<std::uint32_t>(x);
      for (int b = 0; b < 4; ++b) {
        h ^= (bits >> (8 * b)) & 0xFFu;
        h *= 0x100000001b3ull;
      }
    }
  }
};

// Plays `notes` keys from 36 up in steps of 5 semitones (velocities varying), moves the mod
// wheel and pitch bend, applies `changed` live halfway, releases half the keys, then all.
// Block lengths vary so that segment boundaries fall at odd places.
Fnv1a render_hash(EnginePatch patch, int notes, EnginePatch changed) {
  patch.randomise = false;
  changed.randomise = false;
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(std::move(patch)));
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(1.24f);
  Engine& e = *stack.engines().front();
  for (int k = 0; k < notes; ++k) e.note_on(36 + 5 * k % 60, 0.4f + 0.5f * static_cast<float>(k % 4) / 3.0f);
  // The unison phases come from the process-wide draw counter, which earlier tests in the
  // same process move on: fix them so that the render depends on this test alone.
  for (std::size_t slot = 0; slot < e.polyphony(); ++slot) {
    if (!e.slot_in_use(slot)) continue;
    for (VoiceOsc& o : e.slot_voice(slot).oscs) {
      if (o.source.kind != OscSource::Super) continue;
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        const float p = 0.137f * static_cast<float>(j) + 0.031f * static_cast<float>(slot);
        o.source.super_source.phases[j] = p - std::floor(p);
      }
    }
  }

  Fnv1a hash;
  std::vector<float> l(256), r(256);
  const std::size_t lengths[] = {128, 128, 100, 256, 37, 128};
  const auto play = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      const std::size_t n = lengths[static_cast<std::size_t>(b) % std::size(lengths)];
      std::fill(l.begin(), l.end(), 0.0f);
      std::fill(r.begin(), r.end(), 0.0f);
      stack.render(std::span<float>(l.data(), n), std::span<float>(r.data(), n));
      hash.add(std::span<const float>(l.data(), n));
      hash.add(std::span<const float>(r.data(), n));
    }
  };
  play(24);
  e.set_controller(1, 90);
  e.set_pitch_bend(0.3f);
  play(12);
  e.apply_patch(changed);
  play(12);
  for (int k = 0; k < notes; k += 2) e.note_off(36 + 5 * k % 60);
  play(16);
  for (int k = 1; k < notes; k += 2) e.note_off(36 + 5 * k % 60);
  play(16);
  return hash;
}

// The heavy patch with other filter models and kinds, the FM section in every mode, ring,
// drift and the pluck's sub model.
EnginePatch variant(int which) {
  EnginePatch p = test::heavy_engine_patch(kRate);
  p.voices = 8;
  const std::uint8_t models[] = {1, 2, 3, 0};
  const std::uint8_t kinds[] = {0, 8, 17, 16};
  p.afilter.model = models[which % 4];
  p.dfilter.kind = kinds[which % 4];
  p.dfilter.morphDrive = 40.0f;
  p.dfilter.envAmt = 20.0f;
  p.afilter.lfoAmt = 10.0f;
  const FmMode modes[] = {FmMode::Frequency, FmMode::Phase,  FmMode::Ring,   FmMode::PulseWidth,
                          FmMode::Sync,      FmMode::PdSquare, FmMode::PdSaw, FmMode::PdPulse};
  for (std::size_t i = 0; i < kOscCount; ++i) {
    p.oscs[i].mode = modes[(i + static_cast<std::size_t>(which)) % std::size(modes)];
    p.oscs[i].feedback = 0.2f;
    p.oscs[i].pan = i % 2 ? 0.4f : -0.4f;
    p.oscs[i].envSource = static_cast<std::uint8_t>(i % 3);
  }
  p.oscs[6].ksSub = true;
  p.oscs[6].ksExcite = static_cast<std::uint8_t>(which % 4);
  p.oscs[7].dx7Algorithm = static_cast<std::uint8_t>(7 * which % 32);
  p.algorithm = static_cast<std::uint32_t>(1 + which);
  p.modIndex = 0.6f;
  p.ringAmount = 0.3f;
  p.analog = 0.4f;
  p.noise[1].on = true;
  p.noise[1].level = 0.05f;
  p.noise[1].kind = 1;
  return p;
}

EnginePatch changed_copy(EnginePatch p) {
  p.dfilter.cutoff *= 0.7f;
  p.afilter.reso += 10.0f;
  p.vca.vcaLevel = 100.0f;
  p.level = 0.8f;
  p.modIndex *= 0.5f;
  p.oscs[3].superDetune = 0.8f;
  return p;
}


// A small two-frame wavetable (a sine morphing into a square-ish wave).
WavetableMipsHandle golden_wavetable() {
  Wavetable t;
  t.frame_length = 256;
  t.frame_count = 2;
  for (std::uint32_t f = 0; f < 2; ++f) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const double x = std::sin(2.0 * 3.14159265358979 * i / 256.0);
      t.samples.push_back(static_cast<float>(f == 0 ? x : std::tanh(4.0 * x)));
    }
  }
  return std::make_shared<const WavetableMips>(build_wavetable_mips(t));
}

// The paths the fixed cases above leave out: a mono voice (no pan anywhere) with the drive,
// the ring, a wavetable oscillator moved by a route, two noises, few voices so
// that notes are stolen and fade; and a sample-zone source.
EnginePatch mono_drive_patch() {
  EnginePatch p = test::initial_engine_patch(kRate);
  p.voices = 3;
  p.analog = 0.5f;
  p.ringAmount = 0.2f;
  p.oscs[2].on = true;
  p.oscs[2].level = 0.4f;
  p.oscs[2].wavetable = golden_wavetable();
  p.oscs[2].pitchValue = 7.0f;
  p.noise[0].on = true;
  p.noise[0].level = 0.2f;
  p.noise[1].on = true;
  p.noise[1].level = 0.1f;
  p.noise[1].kind = 2;
  p.dfilter.kind = 4;
  p.mods.push_back(ModRoute{ModDest::Scan, 0, ModSource::Lfo, 0, 1, 60.0f});
  p.mods.push_back(ModRoute{ModDest::LfoRate, 2, ModSource::Lfo, 0, 0, 2.0f});
  p.lfos[0].dest = static_cast<std::uint8_t>(LfoDest::Level);
  p.lfos[0].amount = 10.0f;
  return p;
}

struct GoldenCase {
  const char* name;
  std::uint64_t expected;
};

TEST(VoiceGolden, FixedPatchesRenderBitExact) {
  // Values recorded from the render before the speed work (re-recorded once when the
  // limiter began counting the sample leaving its look-ahead, and for the patches with a
  // plucked string, "heavy" and variants 0 and 1, once when the string's decay began
  // following its decay time; and for every patch but "sample zones" once when the pitch and
  // ratio powers, the cutoff scale and the digital filter's tangent moved from the maths
  // library to the polynomials of dsp/approx.hpp, whose error tests bound them to 1e-6;
  // and for every patch but "sample zones" once more when the digital filter's tangent and
  // the filters' cutoff scale moved to the single-precision tables of cells of dsp/approx.hpp,
  // bound there to 5e-7; and for the patches whose pitch or ratio moves, "heavy" and the
  // variants, once when the semitone power and the analog ladder's tune moved to the
  // single-precision polynomials of dsp/approx_float.hpp, bound there to 3e-7; and for the
  // patches that run the analog ladder, "initial chord", "heavy", "variant 3" and "mono
  // drive", once when the ladder's saturation took its argument itself where that lies
  // within 5e-7 of the rational, filters/ladder_core.hpp; and for the patches with a
  // six-operator source, "heavy" and the variants, once when its sine moved from the table to
  // the polynomial of oscillators/six_op_sine.hpp, bound there to 2.1e-7; and for every patch
  // but "sample zones" once when the LFOs' sine moved to the same polynomial; and for the
  // patches with a plucked string, "heavy" and variants 0 and 1, once more when the string's
  // trip gain began making up its filters' loss at the fundamental, behind a DC blocker in
  // its loop; and for "heavy" once when a vibrato's string gain moved to the cubic over the
  // tuning fraction of oscillators/pluck_loop.hpp, bound there to 1.2e-7 with the float's own
  // rounding); see the comment at the top.
  const GoldenCase cases[] = {
      {"initial chord", 0x65519c0c55a975e1ull},
      {"heavy", 0xafb3368c770f7483ull},
      {"variant 0", 0x42bc0d5b5bf04277ull},
      {"variant 1", 0x212a06af3578b4b1ull},
      {"variant 2", 0xb6def4808ac84f96ull},
      {"variant 3", 0xc6796062d4585215ull},
      {"mono drive", 0x2b187d07780317d1ull},
      {"sample zones", 0xf3d56b682f96c5f5ull},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EnginePatch p;
    int notes = 8;
    if (i == 0) {
      p = test::initial_engine_patch(kRate);
      notes = 16;
    } else if (i == 1) {
      p = test::heavy_engine_patch(kRate);
      notes = 32;
    } else if (i == 6) {
      p = mono_drive_patch();
    } else if (i == 7) {
      p = test::plain_soundfont_patch(test::sine_soundfont_preset(), kRate);
      p.voices = 6;
      p.oscs[1].on = true;
      p.oscs[1].level = 0.3f;
      p.afilter.bypass = false;
      p.afilter.model = 1;
    } else {
      p = variant(static_cast<int>(i) - 2);
    }
    EnginePatch changed = changed_copy(p);
    const Fnv1a h = render_hash(std::move(p), notes, std::move(changed));
    EXPECT_GT(h.peak, 0.01f) << cases[i].name << " must sound";
    EXPECT_EQ(h.h, cases[i].expected) << cases[i].name << ": got 0x" << std::hex << h.h;
  }
}

}  // namespace
}  // namespace moravox
