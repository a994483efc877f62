// Pieces of the voice's oscillator and noise stages that stand on their own: the noise
// generator with its eight colours, the table-level choice with its 1 % hysteresis, the
// super wave (detune curve, gains, one sample) and one sample of the six-operator source.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "modulation/modulation.hpp"
#include "oscillators/osc_source.hpp"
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
    state = xorshift32(state);
    return static_cast<float>(state >> 8) * 0x1p-24f * 2.0f - 1.0f;
  }

  // One sample of the colour (before its gain). Unknown codes play white.
  float next(NoiseColor color);
};

// The colour's gain.
float noise_color_gain(NoiseColor color);

// ---- Inline table reads ------------------------------------------------------------------------
// The same arithmetic as sine_lookup, read_table_linear and read_pulse, inlined for the
// per-sample oscillator loops.

// The 4097-entry sine table read at the fraction of a phase (0 for a fraction outside 0..1).
inline float sine_read_fraction(const float* table, float frac) {
  if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;
  const float pos = frac * 4096.0f;
  int j = static_cast<int>(pos);
  if (j > 4095) j = 4095;
  const float f = pos - static_cast<float>(j);
  const float a = table[j];
  const float b = table[j + 1];
  return a + (b - a) * f;
}

// Sine of a phase in cycles from the 4097-entry sine table.
inline float sine_read(const float* table, float phase) {
  // A phase already in 0..1 is its own fraction; only others pay for the floor.
  return sine_read_fraction(table, phase >= 0.0f && phase < 1.0f ? phase : phase - std::floor(phase));
}

// Linear read of one period (wrapping from the last sample to the first); 0 when empty.
// The fraction of a phase: phase - floor(phase). A phase in 0..2 (a pulse's second read,
// a feedback offset) takes a select instead of a branch the processor cannot predict; for
// 1..2 the floor is 1, so the value is the same.
inline float table_phase_fraction(float phase) {
  float f = phase >= 1.0f ? phase - 1.0f : phase;
  if (!(f >= 0.0f && f < 1.0f)) f = phase - std::floor(phase);
  return f;
}

// A table's length never exceeds PTRDIFF_MAX (it is a vector's size), so the conversions
// between it and float go through the signed 64-bit forms, which give the same values
// without the unsigned forms' extra branches.
inline float table_read(const float* table, std::size_t length, float phase) {
  if (length == 0) return 0.0f;
  const float f = table_phase_fraction(phase);
  const float x = f * static_cast<float>(static_cast<std::int64_t>(length));
  std::size_t i = x > 0.0f ? static_cast<std::size_t>(static_cast<std::int64_t>(x)) : 0;
  if (i > length - 1) i = length - 1;
  const std::size_t j = i + 1 == length ? 0 : i + 1;
  return table[i] + (table[j] - table[i]) * (x - static_cast<float>(static_cast<std::int64_t>(i)));
}

// Pulse from two reads of one saw level; `width` already held to 0.02..0.98.
inline float pulse_read(const float* saw, std::size_t length, float phase, float width) {
  const float a = table_read(saw, length, phase);
  const float b = table_read(saw, length, phase + width);
  return (a - b) * 0.5f / std::max(width, 1.0f - width);
}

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
// Inline: the voice evaluates it per sample while a route moves the detune.
inline float super_detune_spread(float x) {
  // Horner form of the eleventh-order detune curve.
  float d = 10028.731f;
  d = d * x - 50818.863f;
  d = d * x + 111363.484f;
  d = d * x - 138150.67f;
  d = d * x + 106649.664f;
  d = d * x - 53046.965f;
  d = d * x + 17019.951f;
  d = d * x - 3425.0837f;
  d = d * x + 404.2704f;
  d = d * x - 24.187883f;
  d = d * x + 0.6717418f;
  d = d * x + 0.0030115596f;
  if (!(d > 0.0f)) d = 0.0f;
  return d < 1.0f ? d : 1.0f;
}

// Centre and side gains for the super mix m.
struct SuperGains {
  float centre = 0.0f;
  float side = 0.0f;
};
SuperGains super_mix_gains(float mix);

// The seven voices' channel gains for a mix: 0.55 c sqrt(0.5) on both sides for the centre
// voice, 0.55 g sqrt(1 - pan) and 0.55 g sqrt(pan) for the others.
struct SuperVoiceGains {
  std::array<float, kSuperVoiceCount> left{};
  std::array<float, kSuperVoiceCount> right{};
};
SuperVoiceGains super_voice_gains(float mix);

// One sample of the super wave at the normalised frequency f (cycles per sample, the
// oscillator's frequency this sample) with the detune spread d (super_detune_spread of the
// detune plus its route sum, held to 0..1) and the oscillator's frame position for a
// wavetable. Advances the seven phases and the two high-pass filters.
StereoSample render_super(SuperSourceState& s, float f, float d, const SuperVoiceGains& gains,
                          float frame_position);
// n samples of render_super, sample i at f[i] and d[i]; the same values, bit for bit, and
// the record left as n calls leave it. `out_l` may be `f` or `d`.
void render_super_block(SuperSourceState& s, const float* f, const float* d, const SuperVoiceGains& gains,
                        float frame_position, float* out_l, float* out_r, std::size_t n);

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
// n samples of render_six_op, sample i at f_hz[i]; the same values, bit for bit, and the
// source and envelopes left as n calls leave them. The envelopes step over the run first.
void render_six_op_block(SixOpSourceState& s, SixOpEnvelopes& envs, const float* f_hz, bool released,
                         float* out, std::size_t n);

// One source of a group render: its record and envelopes, its frequency column (Hz), the
// voice's released flag and its output column.
struct SixOpGroupItem {
  SixOpSourceState* state;
  SixOpEnvelopes* envs;
  const float* f_hz;
  bool released;
  float* out;
};
// render_six_op_block of every item over n samples: the same values and records, bit for
// bit. The items must be distinct sources whose columns overlap nothing else. Sources in
// the same layout run side by side, one per vector lane; the others one by one.
void render_six_op_group(const SixOpGroupItem* items, std::size_t count, std::size_t n);

}  // namespace moravox
