// The mixer's lane forms against its plain form, bit for bit, over columns of varied values
// (signs, zeros of both signs, large and tiny magnitudes, a NaN) and chunk lengths that leave
// every remainder of four: the oscillators' 64-bit sums and the peaks they take
// (mix_oscillators_lanes), and the one-channel mixer's outputs and peaks (mix_one_channel).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"
#include "voice/voice_stages.hpp"
#include "voice_test_util.hpp"

namespace moravox {
namespace {

using test::kTestRate;
using test::make_test_voice;
using test::bits;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
// Oscillators 1..8: plain waves panned apart, two six-operator sources (one inverted) and a
// super wave, some off, at an oscillator mix level from the seed. Every third seed puts the
// sources last (oscillators 6..8), after all the plain waves.
Voice mix_voice(std::uint32_t seed, bool centred) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Voice v = make_test_voice(220.0f);
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = rng() % 6 != 0;
    os.pan = centred ? 0.0f : 2.0f * unit(rng) - 1.0f;
    os.increment = (100.0f + 50.0f * static_cast<float>(o)) / kTestRate;
  }
  const OscSource kinds[] = {OscSource::SixOp, OscSource::SixOp, OscSource::Super};
  const std::size_t tail = seed % 3 == 0 ? 1 : 0;
  const std::size_t at[] = {2 + 3 * tail, 5 + tail, 6 + tail};
  for (std::size_t k = 0; k < 3; ++k) {
    if (centred && kinds[k] == OscSource::Super) continue;  // its channels differ
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(kinds[k]);
    start_osc_source(v.oscs[at[k]].source, t, OscWaveSelection{nullptr, 2}, v.tables, 220.0f, kTestRate);
  }
  v.oscs[at[1]].invert = true;
  v.amp.oscs_level = 128.0f * 1.7f * unit(rng);
  return v;
}

float draw(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  switch (rng() % 16) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return 3e4f * unit(rng);
    case 3: return 1e-20f * unit(rng);
    default: return 2.0f * unit(rng);
  }
}

// Fills the columns the mixer reads; `one` keeps every source's right channel its left.
void fill_columns(VoiceBlock& b, std::mt19937& rng, bool one) {
  VoiceColumns& c = b.col;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    for (std::size_t i = 0; i < kVoiceChunk; ++i) {
      c.wave_buf[o][i] = draw(rng);
      c.srcl_buf[o][i] = draw(rng);
      c.srcr_buf[o][i] = one ? c.srcl_buf[o][i] : draw(rng);
      c.lam_buf[o][i] = std::fabs(draw(rng));
      c.mu_buf[o][i] = 2.0f * std::fabs(draw(rng)) / 3e4f + (rng() % 2 ? 0.5f : 0.0f);
    }
    b.run.peaks[o] = rng() % 3 == 0 ? 0.0f : std::fabs(draw(rng));
  }
  c.wave_buf[1][5] = std::numeric_limits<float>::quiet_NaN();
  c.srcl_buf[2][9] = std::numeric_limits<float>::quiet_NaN();
  if (one) c.srcr_buf[2][9] = c.srcl_buf[2][9];
}

struct Pair {
  Voice voice;
  std::unique_ptr<VoiceBlock> a = std::make_unique<VoiceBlock>();
  std::unique_ptr<VoiceBlock> b = std::make_unique<VoiceBlock>();
  std::vector<float> l = std::vector<float>(kVoiceChunk), r = std::vector<float>(kVoiceChunk);

  // alone >= 0 keeps that oscillator alone on (a single term).
  Pair(std::uint32_t seed, bool centred, bool one, int alone = -1) : voice(mix_voice(seed, centred)) {
    if (alone >= 0) {
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) voice.oscs[o].on = o == static_cast<std::size_t>(alone);
      voice.amp.oscs_level = seed % 16 == 0 || seed % 16 == 4 ? 128.0f : 77.0f;
    }
    EXPECT_TRUE(begin_voice_block(*a, voice, l.data(), r.data(), kVoiceChunk, 1.0f));
    EXPECT_TRUE(begin_voice_block(*b, voice, l.data(), r.data(), kVoiceChunk, 1.0f));
    std::mt19937 rng(seed * 7919u + 1u);
    fill_columns(*a, rng, one);
    b->col = a->col;
    b->run.peaks = a->run.peaks;
  }
};

TEST(VoiceMixLanes, OscillatorSumsMatchThePlainForm) {
  const std::size_t lengths[] = {64, 1, 2, 3, 5, 31, 62};
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    for (const bool left_only : {false, true}) {
      for (const std::size_t m : lengths) {
        // Every eighth seed keeps one oscillator alone: a plain wave or a source.
        Pair p(seed, false, false, seed % 8 == 0 ? (seed % 16 == 0 ? 6 : 0) : -1);
        // Some plain waves leave their peaks to the mixer.
        for (std::size_t j = 0; j < p.a->plan.wave_mix_count; ++j) {
          const std::size_t o = p.a->plan.wave_mix_list[j];
          p.a->run.peak_in_mix[o] = p.b->run.peak_in_mix[o] = (seed + o) % 3 != 0;
        }
        mix_oscillators(*p.a, m, left_only);
        mix_oscillators_lanes(*p.b, m, left_only);
        const std::string at = "seed " + std::to_string(seed) + " m " + std::to_string(m);
        for (std::size_t i = 0; i < m; ++i) {
          ASSERT_EQ(bits(p.a->col.mixl_buf[i]), bits(p.b->col.mixl_buf[i])) << at << " sample " << i;
          if (!left_only) {
            ASSERT_EQ(bits(p.a->col.mixr_buf[i]), bits(p.b->col.mixr_buf[i])) << at << " sample " << i;
          }
        }
        for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
          ASSERT_EQ(bits(p.a->run.peaks[o]), bits(p.b->run.peaks[o])) << at << " osc " << o;
          ASSERT_EQ(p.a->run.peak_in_mix[o], p.b->run.peak_in_mix[o]) << at << " osc " << o;
          for (std::size_t i = 0; i < m; ++i) {
            ASSERT_EQ(bits(p.a->col.srcl_buf[o][i]), bits(p.b->col.srcl_buf[o][i])) << at;
            ASSERT_EQ(bits(p.a->col.srcr_buf[o][i]), bits(p.b->col.srcr_buf[o][i])) << at;
          }
        }
      }
    }
  }
}

// The reference of the one-channel mixer: the left sum narrowed, on both channels; the
// plain waves' peaks from their outputs and mix levels where the mixer takes them.
TEST(VoiceMixLanes, OneChannelMixerMatchesThePlainForm) {
  const std::size_t lengths[] = {64, 1, 3, 4, 7, 33};
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    for (const std::size_t m : lengths) {
      // Every fourth seed keeps one oscillator alone: a source at mix level 1, or a centred wave.
      Pair p(seed, true, true, seed % 4 == 0 ? (seed % 8 == 0 ? 2 : 0) : -1);
      for (std::size_t j = 0; j < p.a->plan.wave_mix_count; ++j) {
        const std::size_t o = p.a->plan.wave_mix_list[j];
        p.b->run.peak_in_mix[o] = (seed + o) % 2 == 0;
      }
      mix_oscillators(*p.a, m, true);
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        if (p.b->run.peak_in_mix[o]) {
          p.a->run.peaks[o] = wave_chunk_peak(p.a->run.peaks[o], p.a->col.wave_buf[o], p.a->col.mu_buf[o], m);
        }
      }
      mix_one_channel(*p.b, m);
      const std::string at = "seed " + std::to_string(seed) + " m " + std::to_string(m);
      for (std::size_t i = 0; i < m; ++i) {
        const float x = static_cast<float>(p.a->col.mixl_buf[i]);
        ASSERT_EQ(bits(x), bits(p.b->col.xl_buf[i])) << at << " sample " << i;
        ASSERT_EQ(bits(x), bits(p.b->col.xr_buf[i])) << at << " sample " << i;
      }
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        ASSERT_EQ(bits(p.a->run.peaks[o]), bits(p.b->run.peaks[o])) << at << " osc " << o;
      }
    }
  }
}

// One noise into the sums: levels at, below and above the skip threshold and a NaN one, sums
// of both signed zeros, draws and gains from the fill, inversion, running peaks from 0 and
// above.
TEST(VoiceMixLanes, NoiseSumsMatchThePlainForm) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const std::size_t lengths[] = {64, 1, 3, 4, 9, 62};
  for (std::uint32_t round = 0; round < 40; ++round) {
    for (const std::size_t m : lengths) {
      float nu[kVoiceChunk], z[kVoiceChunk], al[kVoiceChunk], gl[kVoiceChunk], gr[kVoiceChunk];
      double ml[kVoiceChunk], mr[kVoiceChunk];
      for (std::size_t i = 0; i < kVoiceChunk; ++i) {
        const std::uint32_t pick = rng() % 8;
        nu[i] = pick == 0 ? 0.0005f : pick == 1 ? 0.0f : pick == 2 ? 0.0006f : unit(rng);
        z[i] = 2.0f * unit(rng) - 1.0f;
        al[i] = 128.0f * unit(rng);
        gl[i] = unit(rng);
        gr[i] = std::sqrt(1.0f - gl[i] * gl[i]);
        ml[i] = rng() % 5 == 0 ? -0.0 : (rng() % 5 == 0 ? 0.0 : static_cast<double>(draw(rng)) / 3.0);
        mr[i] = rng() % 5 == 0 ? -0.0 : static_cast<double>(draw(rng)) / 7.0;
      }
      if (round % 3 == 0) nu[2] = std::numeric_limits<float>::quiet_NaN();
      if (round % 4 == 1) al[1] = 1e38f;  // a sample whose peak term caps at 1
      double ml2[kVoiceChunk], mr2[kVoiceChunk];
      std::copy(ml, ml + kVoiceChunk, ml2);
      std::copy(mr, mr + kVoiceChunk, mr2);
      const bool invert = round % 2 == 1;
      const float peak0 = round % 5 == 0 ? 0.0f : 0.2f * unit(rng);
      const float want = add_noise_mix(ml, mr, nu, z, 0.7f, al, gl, gr, invert, peak0, m);
      const float got = add_noise_mix_lanes(ml2, mr2, nu, z, 0.7f, al, gl, gr, invert, peak0, m);
      const std::string at = "round " + std::to_string(round) + " m " + std::to_string(m);
      ASSERT_EQ(bits(want), bits(got)) << at;
      for (std::size_t i = 0; i < m; ++i) {
        ASSERT_EQ(bits(ml[i]), bits(ml2[i])) << at << " sample " << i;
        ASSERT_EQ(bits(mr[i]), bits(mr2[i])) << at << " sample " << i;
      }
    }
  }
}

}  // namespace
}  // namespace moravox
