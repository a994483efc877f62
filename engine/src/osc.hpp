// Pieces of the voice's oscillator and noise stages that stand on their own: the noise
// generator with its eight colours, the table-level choice with its 1 % hysteresis, the
// super wave (detune curve, gains, one sample) and one sample of the six-operator source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mip.hpp"
#include "modulation.hpp"
#include "special.hpp"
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
inline constexpr std::array<float, kSuperVoiceCount> kSuperDetuneRatios{
    0.0f, -0.01952356f, 0.01991221f, -0.06288439f, 0.06216538f, -0.11002313f, 0.10745242f};
inline constexpr std::array<float, kSuperVoiceCount> kSuperPans{0.5f, 0.34f, 0.66f, 0.24f,
                                                                0.76f, 0.14f, 0.86f};

// The detune spread d = min(1, max(0, D(x))) for a detune amount x (already held to 0..1).
float super_detune_spread(float x);

// Centre and side gains for the super mix m.
struct SuperGains {
  float centre = 0.0f;
  float side = 0.0f;
};
SuperGains super_mix_gains(float mix);

// One sample of the super wave at the normalised frequency f (cycles per sample, the
// oscillator's frequency this sample), with the detune route sum and the oscillator's frame
// position for a wavetable. Advances the seven phases and the two high-pass filters.
StereoSample render_super(SuperSourceState& s, float f, float detune_sum, float frame_position);

// ---- Six-operator FM ------------------------------------------------------------------------------
inline constexpr int kSixOpRelaxationPasses = 4;

// The operators' running envelopes, built from the operators' envelope settings: delay 0,
// hold 0, curves 0, output scale 1, no velocity shaping, steps or loops.
using SixOpEnvelopes = std::array<Envelope, kSixOpOperatorCount>;

// Takes the operators' current envelope settings, keeping stage and value running (a patch
// change reaching a sounding source).
void update_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate);
// The same, then every envelope restarts at value 0 (note start).
void restart_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate);

// One sample at `f_hz`: steps the envelopes, advances the operator phases and runs the four
// relaxation passes; the carriers' sum, clamped to -2..2. `released` is the voice's flag.
float render_six_op(SixOpSourceState& s, SixOpEnvelopes& envs, float f_hz, bool released);

}  // namespace moravox
