// The super wave: seven detuned voices of one wave, panned across the stereo field and
// high-passed; the detune curve, the mix gains and the plain and block renders.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "oscillators/osc_source.hpp"

namespace moravox {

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

// Whether a frequency f keeps the tuning without a retune and in the block render's quiet
// range: f in 0..0.45 and |max(|f|, 1e-9) / tuned - 1| <= 0.01, render_super's test.
inline bool super_keeps_tuning(float f, float tuned) {
  if (!(f >= 0.0f && f <= 0.45f)) return false;
  const float fa = f > 1e-9f ? f : 1e-9f;  // std::max(std::fabs(f), 1e-9f) for f >= 0
  return std::fabs(fa / tuned - 1.0f) <= 0.01f;
}

// The frequencies that keep a tuning, as one range: for every float f (NaN and -0 included),
// super_keeps_tuning(f, tuned) == (f >= lo && f <= hi). They form one range because
// max(f, 1e-9) / tuned, rounded, never falls as f rises, and so neither does the rounded
// difference to 1. Found from guesses near tuned (1 -/+ 0.01) stepped a float at a time;
// lo > hi (no range) when tuned is not above 0, does not keep itself or the steps run out.
struct SuperQuietBand {
  float lo = 0.0f;
  float hi = -1.0f;
};
SuperQuietBand super_quiet_band(float tuned);

// A retune: the table level and the high-pass follow the frequency fa (the plain and the
// block render call it when the frequency leaves the 1 % band).
void super_retune(SuperSourceState& s, float fa, const SharedMipTables* tables, const WavetableMips* wt);

}  // namespace moravox
