// Pieces of the voice's oscillator and noise stages that stand on their own: the noise
// generator with its eight colours, the table-level choice with its 1 % hysteresis, and the
// super wave's detune curve and gains.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mip.hpp"
#include "words.hpp"

namespace moravox {

// ---- Noise ---------------------------------------------------------------------------------
// A 32-bit xorshift source with the colour filters and impulse level of one noise slot.
struct NoiseGenerator {
  std::uint32_t state = 0;
  // Colour memories: pink's three poles, the brown/grey integrator, the previous two draws
  // (blue, violet) and the impulse level (velvet, crackle).
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  float integrator = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
  float impulse = 0.0f;

  // One draw in -1..1: (r >> 8) * 2^-24 * 2 - 1 after one xorshift step.
  float draw() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) * 0x1p-24f * 2.0f - 1.0f;
  }

  // One sample of the colour (before its gain). Unknown codes play white.
  float next(NoiseColor color);
};

// The colour's gain.
float noise_color_gain(NoiseColor color);

// ---- Table levels ----------------------------------------------------------------------------
// The level cache of an oscillator: keeps `level` while f is within 1 % of the frequency it
// was chosen for, else chooses again with `choose(f)` and remembers f.
template <typename Choose>
inline std::uint64_t cached_table_level(std::uint64_t& level, float& cached, float f,
                                        Choose&& choose) {
  if (cached > 0.0f) {
    const float r = f / cached - 1.0f;
    if (r < 0.01f && r > -0.01f) return level;
  }
  cached = f;
  level = choose(f);
  return level;
}

// The first level of a band-limited table whose top exceeds f, else the last (0 when empty).
inline std::uint64_t mip_level_choice(const MipTable& t, float f) {
  return static_cast<std::uint64_t>(mip_level_for_increment(t, f));
}

// ---- Super wave --------------------------------------------------------------------------------
inline constexpr std::size_t kSuperVoices = 7;
inline constexpr std::array<float, kSuperVoices> kSuperDetuneRatios{
    0.0f, -0.01952356f, 0.01991221f, -0.06288439f, 0.06216538f, -0.11002313f, 0.10745242f};
inline constexpr std::array<float, kSuperVoices> kSuperPans{0.5f, 0.34f, 0.66f, 0.24f,
                                                            0.76f, 0.14f, 0.86f};

// The detune spread d = min(1, max(0, D(x))) for a detune amount x (already held to 0..1).
float super_detune_spread(float x);

// Centre and side gains for the super mix m.
struct SuperGains {
  float centre = 0.0f;
  float side = 0.0f;
};
SuperGains super_mix_gains(float mix);

// Per-voice channel gains of the seven voices for given centre and side gains:
// 0.55 c sqrt(0.5) on both sides for voice 0, 0.55 g sqrt(1 - pan) / sqrt(pan) for the rest.
struct SuperChannelGains {
  std::array<float, kSuperVoices> left{};
  std::array<float, kSuperVoices> right{};
};
SuperChannelGains super_channel_gains(const SuperGains& g);

// The coefficient of the super wave's one-pole high-pass, 1 / (2 pi fc / rate + 1) with
// fc = clamp(f_hz, 20, 0.45 rate).
float super_highpass_coefficient(float f_hz, float sample_rate);

}  // namespace moravox
