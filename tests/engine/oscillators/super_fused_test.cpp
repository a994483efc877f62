// The super block's one-pass chunks (phases in the cycle, one table level: phases, reads, sums
// and filters four samples at a time; the quiet chunks without a retune, with the filters in
// registers) against the per-sample render_super, bit for bit, with the record left behind: every wave, steady and moving detunes, chunk tails,
// phases on the tables' last interval, filters left pending by a chunk that took the other
// path, retunes that keep or change the level, signed zeros, levels whose length is not a
// power of two, and runs of 64-sample calls as the voice makes them.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"
#include "wavetables/wavetable.hpp"
#include "osc_test_harness.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

using osc_test::bits;

const WavetableMipsHandle& fused_wavetable() {
  static const WavetableMipsHandle mips = [] {
    Wavetable w;
    w.frame_length = 512;
    w.frame_count = 2;
    w.samples.resize(512 * 2);
    for (std::size_t i = 0; i < 512; ++i) {
      const float x = static_cast<float>(i) / 512.0f;
      w.samples[i] = 2.0f * x - 1.0f;
      w.samples[512 + i] = std::sin(static_cast<float>(kTwoPi) * x * 2.0f);
    }
    return std::make_shared<const WavetableMips>(build_wavetable_mips(w));
  }();
  return mips;
}

// kind 0..3: the built-in waves (sine, triangle, saw, square); 4: the wavetable.
SuperSourceState fused_super(int kind, float phase_step) {
  SuperSourceState s;
  s.sample_rate = kRate;
  s.tables = get_shared_mip_tables(kRate);
  if (kind == 4) s.wavetable = fused_wavetable();
  s.wave = static_cast<std::uint8_t>(kind == 4 ? 2 : kind);
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    s.phases[j] = std::fmod(phase_step * static_cast<float>(j + 1), 1.0f);
  }
  return s;
}

// Renders the columns per sample and as blocks of `call` samples (as the voice calls it) and
// expects the same bits and the same record.
void expect_fused_matches(const SuperSourceState& start, const std::vector<float>& f, const std::vector<float>& d,
                          std::size_t call, float frame_position, const std::string& what) {
  osc_test::expect_super_block_matches(start, f, d, 0.6f, frame_position, call, what);
}

enum class Detune { Steady, SteadySignedZeros, Moving, MovingFromTheSecond };

float detune_at(Detune how, std::size_t i) {
  switch (how) {
    case Detune::Steady: return super_detune_spread(0.5f);
    case Detune::SteadySignedZeros: return i % 3 == 0 ? -0.0f : 0.0f;  // equal as numbers
    case Detune::Moving: return super_detune_spread(0.5f + 0.3f * std::sin(0.05f * static_cast<float>(i)));
    case Detune::MovingFromTheSecond: return i % 64 == 0 ? 0.3f : 0.31f;
  }
  return 0.0f;
}

TEST(SuperFused, MatchesPerSampleOverWavesDetunesAndLengths) {
  const Detune detunes[] = {Detune::Steady, Detune::SteadySignedZeros, Detune::Moving, Detune::MovingFromTheSecond};
  const std::size_t lengths[] = {1, 3, 4, 5, 63, 64, 65, 130, 256};
  for (int kind = 0; kind <= 4; ++kind) {
    for (const Detune how : detunes) {
      for (const std::size_t n : lengths) {
        for (const std::size_t call : {std::size_t{64}, n}) {
          std::vector<float> f(n), d(n);
          for (std::size_t i = 0; i < n; ++i) {
            // A vibrato inside the 1 % band: one level, the coefficient held.
            f[i] = 220.0f / kRate * (1.0f + 0.004f * std::sin(0.02f * static_cast<float>(i)));
            d[i] = detune_at(how, i);
          }
          SuperSourceState s = fused_super(kind, 0.137f);
          s.tuned_frequency = 220.0f / kRate;
          s.level = kind == 4 ? 0 : mip_level_for_increment(s.tables->saw, 220.0f / kRate);
          s.hp_coefficient = super_highpass_coefficient(220.0f, kRate);
          s.hp_in = {0.2f, -0.1f};
          s.hp_out = {0.05f, 0.02f};
          const std::string what = "kind " + std::to_string(kind) + " detune " + std::to_string(static_cast<int>(how)) +
                                   " n " + std::to_string(n) + " call " + std::to_string(call);
          expect_fused_matches(s, f, d, call, 0.4f, what);
          expect_fused_matches(fused_super(kind, 0.29f), f, d, call, 0.4f, what + " fresh");
        }
      }
    }
  }
}

TEST(SuperFused, LastIntervalPendingFiltersAndRetunes) {
  struct Case {
    const char* what;
    float start_phase;  // every voice a little below it
    float f_first, f_rest;  // the first chunk's frequency, the rest's
    float glide;            // per-sample factor on f_rest (a retune when it leaves the band)
  };
  const Case cases[] = {
      // Phases on the last table interval: the reads whose second sample wraps to the first.
      {"last interval", 1.0f, 1e-6f, 1e-6f, 1.0f},
      {"square second read on the last interval", 0.5f, 1e-6f, 1e-6f, 1.0f},
      // A first chunk outside the cycle (a negative frequency) leaves its filters pending
      // for the next, in-cycle chunk.
      {"pending filters", 0.3f, -0.004f, 0.004f, 1.0f},
      {"pending filters, past a cycle", 0.3f, 0.7f, 0.01f, 1.0f},
      // Glides that retune inside a chunk: small ones keep the level, large ones change it.
      {"retune keeps the level", 0.2f, 0.01f, 0.01f, 1.0004f},
      {"retune changes the level", 0.2f, 0.002f, 0.002f, 1.03f},
  };
  for (int kind = 0; kind <= 4; ++kind) {
    for (const Case& c : cases) {
      const std::size_t n = 200;
      std::vector<float> f(n), d(n, super_detune_spread(0.6f));
      float fr = c.f_rest;
      for (std::size_t i = 0; i < n; ++i) {
        if (i < 64) {
          f[i] = c.f_first;
        } else {
          f[i] = fr;
          fr = std::min(fr * c.glide, 0.45f);
        }
      }
      SuperSourceState s = fused_super(kind, 0.1f);
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        s.phases[j] = c.start_phase - 3e-5f * static_cast<float>(j + 1);
      }
      const std::string what = std::string(c.what) + " kind " + std::to_string(kind);
      expect_fused_matches(s, f, d, 64, 0.6f, what);
      expect_fused_matches(s, f, d, n, 0.6f, what + " one call");
    }
  }
}

// Quiet chunks at their edges: zero phases and frequencies of either sign (a phase of -0 plus
// a step of -0 stays -0), a frequency at the very bottom of the retune band, and levels whose
// length is not a power of two (the chunk then takes the general path).
TEST(SuperFused, QuietChunksWithSignedZerosAndOddLevels) {
  const SharedMipTablesHandle odd = [] {
    auto copy = std::make_shared<SharedMipTables>(*get_shared_mip_tables(kRate));
    for (MipTable* shape : {&copy->saw, &copy->triangle}) {
      for (MipLevel& level : shape->levels) level.table.resize(1000);
    }
    return SharedMipTablesHandle(std::move(copy));
  }();
  struct Case {
    const char* what;
    float phase;  // every voice's start phase
    float f;      // the frequency of every sample
    float tuned;  // the frequency the level and filters were chosen for
    bool odd_levels;
  };
  const Case cases[] = {
      {"-0 phases, -0 frequency", -0.0f, -0.0f, 1e-9f, false},
      {"-0 phases, +0 frequency", -0.0f, 0.0f, 1e-9f, false},
      {"+0 phases, -0 frequency", 0.0f, -0.0f, 1e-9f, false},
      {"frequency at the bottom of the band", 0.4f, 0.99f * 0.01f, 0.01f, false},
      // The square's second read at 1 - 2^-24 + 0.5, which rounds to 1.5: the last entries of
      // the extended period (a read past them would show under the address sanitizer; the saw
      // there is about 0, so the values alone would hardly tell).
      {"phases a hair below 1", 0.99999994f, 0.0f, 1e-9f, false},
      {"levels of 1000 samples", 0.3f, 0.01f, 0.01f, true},
      // The steps of a group of four samples: phases that reach 1 exactly (the wrap then
      // takes it back to 0) on a group's last step and on its second, and steps so large that
      // nearly every group wraps.
      {"1 exactly on a group's last step", 0.5f, 0.125f, 0.125f, false},
      {"1 exactly on a group's second step", 0.75f, 0.125f, 0.125f, false},
      {"a wrap in nearly every group", 0.3f, 0.44f, 0.44f, false},
      // Low frequencies, whose groups step first without the wrap test: 1 reached exactly
      // on a group's last and on its second step.
      {"low, 1 exactly on a group's last step", 0.984375f, 0.00390625f, 0.00390625f, false},
      {"low, 1 exactly on a group's second step", 0.9921875f, 0.00390625f, 0.00390625f, false},
  };
  for (int kind = 0; kind <= 3; ++kind) {
    for (const Case& c : cases) {
      const std::size_t n = 150;
      const std::vector<float> f(n, c.f), d(n, 0.0f);
      SuperSourceState s = fused_super(kind, 0.1f);
      if (c.odd_levels) s.tables = odd;
      for (float& p : s.phases) p = c.phase;
      s.tuned_frequency = c.tuned;
      s.level = mip_level_for_increment(s.tables->saw, c.tuned);
      s.hp_coefficient = super_highpass_coefficient(c.tuned * kRate, kRate);
      s.hp_in = {-0.0f, 0.25f};
      s.hp_out = {0.0f, -0.125f};
      const std::string what = std::string(c.what) + " kind " + std::to_string(kind);
      expect_fused_matches(s, f, d, 64, 0.0f, what);
      expect_fused_matches(s, f, d, n, 0.0f, what + " one call");
    }
  }
}

// The quiet chunks' range of frequencies holds exactly those that keep the tuning as
// render_super tests it (and lie in 0..0.45): at its ends and the floats around them, across
// the retune band and at the edges (0, -0, the 1e-9 floor, 0.45, negatives, NaN, infinity),
// for tunings from the floor to above 0.45.
TEST(SuperQuietBand, HoldsExactlyTheFrequenciesThatKeepTheTuning) {
  const auto keeps = [](float f, float tuned) {  // render_super's rule, written out again
    const float fa = std::max(std::fabs(f), 1e-9f);
    const bool retune = !(tuned > 0.0f) || std::fabs(fa / tuned - 1.0f) > 0.01f;
    return f >= 0.0f && f <= 0.45f && !retune;
  };
  std::vector<float> tunings = {1e-9f, 1.004e-9f, 1.02e-9f, 3e-7f, 1e-4f, 0.00137f, 0.01f, 0.1f, 0.3f,
                                0.44f, 0.4455f, 0.45f, 0.452f, 0.46f};
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> exponent(-30.0f, -1.1f);
  for (int k = 0; k < 3000; ++k) tunings.push_back(std::exp2(exponent(rng)));
  const float inf = std::numeric_limits<float>::infinity();
  for (const float tuned : tunings) {
    const SuperQuietBand band = super_quiet_band(tuned);
    if (tuned >= 1e-9f && tuned <= 0.445f) {
      ASSERT_LE(band.lo, band.hi) << "no range for " << tuned;
    }
    std::vector<float> fs = {0.0f, -0.0f, 1e-9f, 0.45f, -tuned, tuned, std::nanf(""), inf, -inf,
                             band.lo, band.hi, 1e-9f * 0.99f, 1e-9f * 1.01f};
    for (int q = 0; q <= 400; ++q) fs.push_back(tuned * (0.98f + 0.0001f * static_cast<float>(q)));
    const std::size_t ends = fs.size();
    for (std::size_t e = 0; e < ends; ++e) {
      float below = fs[e], above = fs[e];
      for (int step = 0; step < 4; ++step) {
        below = std::nextafter(below, -inf);
        above = std::nextafter(above, inf);
        fs.push_back(below);
        fs.push_back(above);
      }
    }
    for (const float f : fs) {
      ASSERT_EQ(f >= band.lo && f <= band.hi, keeps(f, tuned)) << "f " << f << " tuned " << tuned;
      ASSERT_EQ(super_keeps_tuning(f, tuned), keeps(f, tuned)) << "f " << f << " tuned " << tuned;
    }
  }
  for (const float tuned : {0.0f, -0.0f, -0.01f, std::nanf(""), inf}) {
    const SuperQuietBand band = super_quiet_band(tuned);
    EXPECT_GT(band.lo, band.hi) << tuned;
  }
}

TEST(SuperFused, RandomInCycleRunsMatchPerSample) {
  std::mt19937 rng(1327);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const int kind = static_cast<int>(rng() % 5);
    const std::size_t n = 1 + rng() % 300;
    SuperSourceState s = fused_super(kind, unit(rng));
    for (float& p : s.phases) p = unit(rng);
    if (rng() % 2) {
      s.tuned_frequency = unit(rng) * 0.05f;
      s.level = rng() % 12;
      s.hp_coefficient = 0.9f + 0.1f * unit(rng);
      s.hp_in = {unit(rng) - 0.5f, unit(rng) - 0.5f};
      s.hp_out = {unit(rng) - 0.5f, unit(rng) - 0.5f};
    }
    std::vector<float> f(n), d(n);
    float fr = std::exp2(-3.0f - 9.0f * unit(rng));
    const bool moving = rng() % 2;
    const float d0 = unit(rng);
    for (std::size_t i = 0; i < n; ++i) {
      fr = std::min(0.45f, fr * (1.0f + 0.02f * (unit(rng) - 0.5f)));
      f[i] = fr;
      d[i] = moving ? unit(rng) : d0;
    }
    const std::size_t call = rng() % 2 ? 64 : n;
    expect_fused_matches(s, f, d, call, 1.5f * unit(rng), "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace moravox
