// The LFO's maths shared by its per-sample form (lfo.cpp) and its block forms (lfo_lanes.cpp):
// the random source, the eleven waves, the fade. Internal to the LFO's two files.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "modulation/lfo.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/six_op_sine.hpp"

namespace moravox::modulation_detail {

// R(y): y * 7919 truncated to 32 bits (past 2^32 the whole part of y wrapped, times 7919),
// mixed by two multiply-xorshift rounds into 24 bits, as a fraction of 2^24 - 1.
[[gnu::always_inline]] inline float hash_unit(float y) {
  if (!(y >= 0.0f)) y = 0.0f;
  constexpr float kTwoPow32 = 4294967296.0f;
  const float product = y * 7919.0f;
  std::uint32_t k = 0;
  if (product < kTwoPow32) {
    k = saturating_cast<std::uint32_t>(product);
  } else {
    const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(y));
    k = static_cast<std::uint32_t>(whole & 0xFFFFFFFFu) * 7919u;
  }
  const std::uint32_t h = (k * 0x9E3779B9u) ^ (k >> 16);
  const std::uint32_t r = ((h * 0xEBCA6Bu) & 0xFFFFFFu) ^ (h >> 13);
  return static_cast<float>(r) / 16777215.0f;
}

// The LFO's sine, sin(2 pi x) at the fraction of a phase x in cycles: the six-operator
// source's single-precision polynomial (oscillators/six_op_sine.hpp, within 2.1e-7 relative
// of the formula; lfo_sine_test.cpp checks it densely over the phases an LFO reads), in
// place of the table read. The fraction is taken as the table read takes it (a phase in 0..1
// is its own; a NaN or infinite phase reads at 0), so every phase reads a value in -1..1.
[[gnu::always_inline]] inline float lfo_sine(float x) {
  float f = x;
  if (!(f >= 0.0f && f < 1.0f)) {
    f = x - std::floor(x);
    if (!(f >= 0.0f) || f >= 1.0f) f = 0.0f;
  }
  return six_op_sine::sine_turn<true>(f);
}

// t = cycles + frac(x) of the random waves. A phase already in 0..1 is its own fraction
// (for -0 the sum is the same +0 the subtraction would give, cycles being >= 0).
inline float random_time(std::uint64_t cycles, float x) {
  const float frac = x >= 0.0f && x < 1.0f ? x : x - std::floor(x);
  return static_cast<float>(cycles) + frac;
}

// Wave kWave at phase x, with t = cycles + frac(x) for the random waves and s (2..64) steps.
template <int kWave>
[[gnu::always_inline]] inline float wave_of(const float* step_values, int s,
                                            std::uint64_t cycles, float x) {
  if constexpr (kWave == Lfo::kTriangle) {
    return 1.0f - 4.0f * std::fabs(x - 0.5f);
  } else if constexpr (kWave == Lfo::kSawUp) {
    return 2.0f * x - 1.0f;
  } else if constexpr (kWave == Lfo::kSawDown) {
    return 1.0f - 2.0f * x;
  } else if constexpr (kWave == Lfo::kSquare) {
    return x < 0.5f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kPulse27) {
    return x < 0.27f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kPulse13) {
    return x < 0.13f ? 1.0f : -1.0f;
  } else if constexpr (kWave == Lfo::kSampleHold) {
    return 2.0f * hash_unit(std::floor(random_time(cycles, x))) - 1.0f;
  } else if constexpr (kWave == Lfo::kNoise) {
    const float t = random_time(cycles, x);
    return 2.0f * hash_unit(4096.0f * (t - std::floor(t))) - 1.0f;
  } else if constexpr (kWave == Lfo::kSmoothRandom) {
    const float t = random_time(cycles, x);
    const float whole = std::floor(t);
    const float a = hash_unit(whole);
    const float b = hash_unit(whole + 1.0f);
    return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
  } else if constexpr (kWave == Lfo::kSteps) {
    // Truncation instead of the floor: the two differ only below 0, where the index is
    // held at 0 either way (NaN converts to 0 as well).
    int i = saturating_cast<int>(static_cast<float>(s) * x);
    i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
    return step_values[static_cast<std::size_t>(i)];
  } else {
    return lfo_sine(x);
  }
}

// The count of steps the steps wave reads: the setting held to 2..64.
inline int held_steps(std::uint8_t steps) {
  return steps < 3 ? 2 : (steps > Lfo::kMaxSteps ? Lfo::kMaxSteps : steps);
}

// The LFO's own wave at phase x; codes past the last read as sine.
[[gnu::always_inline]] inline float wave_at(const Lfo& l, float x) {
  const float* const sv = l.step_values.data();
  switch (l.wave) {
    case Lfo::kSine:
    default:
      return wave_of<Lfo::kSine>(sv, 0, l.cycles, x);
    case Lfo::kTriangle:
      return wave_of<Lfo::kTriangle>(sv, 0, l.cycles, x);
    case Lfo::kSawUp:
      return wave_of<Lfo::kSawUp>(sv, 0, l.cycles, x);
    case Lfo::kSawDown:
      return wave_of<Lfo::kSawDown>(sv, 0, l.cycles, x);
    case Lfo::kSquare:
      return wave_of<Lfo::kSquare>(sv, 0, l.cycles, x);
    case Lfo::kPulse27:
      return wave_of<Lfo::kPulse27>(sv, 0, l.cycles, x);
    case Lfo::kPulse13:
      return wave_of<Lfo::kPulse13>(sv, 0, l.cycles, x);
    case Lfo::kSampleHold:
      return wave_of<Lfo::kSampleHold>(sv, 0, l.cycles, x);
    case Lfo::kNoise:
      return wave_of<Lfo::kNoise>(sv, 0, l.cycles, x);
    case Lfo::kSmoothRandom:
      return wave_of<Lfo::kSmoothRandom>(sv, 0, l.cycles, x);
    case Lfo::kSteps:
      return wave_of<Lfo::kSteps>(sv, held_steps(l.steps), l.cycles, x);
  }
}

// The fade at time t (s since the start): 0 inside the delay, then rising over the fade-in
// (when one counts, fading = fade-in above 1e-6 s) to 1.
[[gnu::always_inline]] inline float fade_at(double t, double delay_s, bool fading, double fade_s) {
  if (t < delay_s) return 0.0f;
  if (!fading) return 1.0f;
  const double f = (t - delay_s) / fade_s;
  return f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
}

// The same from the settings as the record holds them, testing the delay first.
[[gnu::always_inline]] inline float fade_at(double t, float delay, float fade_in) {
  if (t < static_cast<double>(delay)) return 0.0f;
  return fade_at(t, static_cast<double>(delay), fade_in > 0.000001f, static_cast<double>(fade_in));
}

// The value of one sample after the wave: quantised to q steps (q = 0: not), locked to
// semitones of a two-octave range, in that order.
[[gnu::always_inline]] inline float quantised_wave(float v, std::uint8_t quantize, bool semi_lock) {
  if (quantize != 0) {
    const float q = static_cast<float>(quantize);
    v = round_half_away(v * q) / q;
  }
  if (semi_lock) v = round_half_away(v * 24.0f) / 24.0f;
  return v;
}

// Whether an LFO's run needs none of quantising, semitone lock and smoothing.
inline bool plain_shape(const Lfo& l) {
  return l.quantize == 0 && !l.semi_lock && !(clamp_finite(l.smooth, 0.0f, 0.999f) > 0.000001f);
}

}  // namespace moravox::modulation_detail
