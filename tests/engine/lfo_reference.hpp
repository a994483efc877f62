// The LFO as first written, for the tests that hold the current paths to it bit for bit,
// and a field-by-field comparison of two LFO records.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <same_bits.hpp>

#include "dsp/dsp_common.hpp"
#include "modulation/modulation.hpp"
#include "oscillators/six_op_sine.hpp"

namespace moravox::test::lfo_ref {

// ---- Reference: the LFO step as first written ------------------------------------------------
namespace ref {

// Turns y into a repeatable value in 0..1. The final XOR joins a 24-bit and a 19-bit number, so r
// cannot exceed 16777215 and the quotient cannot exceed 1.
inline float lfo_hash(float y) {
  // The negated comparison also sends NaN to 0.
  if (!(y >= 0.0f)) y = 0.0f;
  constexpr float kTwoPow32 = 4294967296.0f;
  const float product = y * 7919.0f;
  std::uint32_t k = 0;
  if (product < kTwoPow32) {
    k = saturating_cast<std::uint32_t>(product);
  } else {
    // From about y = 542363 the product no longer fits 32 bits. The whole part is then multiplied
    // modulo 2^32, and the fraction of y drops out.
    const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(y));
    k = static_cast<std::uint32_t>(whole & 0xFFFFFFFFu) * 7919u;
  }
  const std::uint32_t h = (k * 0x9E3779B9u) ^ (k >> 16);
  const std::uint32_t r = ((h * 0xEBCA6Bu) & 0xFFFFFFu) ^ (h >> 13);
  return static_cast<float>(r) / 16777215.0f;
}

// sin(2 pi x) at the fraction of the phase (a NaN or infinite phase reads at 0), through the
// polynomial sine of oscillators/six_op_sine.hpp (bound there and in lfo_sine_test.cpp).
inline float sine_read(float phase) {
  float frac = phase >= 0.0f && phase < 1.0f ? phase : phase - std::floor(phase);
  // Infinity minus its floor is NaN, and a tiny negative phase such as -1e-30 rounds up to exactly
  // 1; both read at 0.
  if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;
  return six_op_sine::sine_turn<true>(frac);
}

inline void advance_phase(Lfo& l) {
  // The division runs again only when a key differs. A NaN rate never equals its key, so it is
  // recomputed on every call.
  if (!(l.rate == l.inc_rate_key && l.sample_rate == l.inc_sample_rate_key)) {
    l.inc_rate_key = l.rate;
    l.inc_sample_rate_key = l.sample_rate;
    l.increment = l.rate / l.sample_rate;
    if (!(l.increment >= 0.0f)) l.increment = 0.0f;
  }
  l.phase += l.increment;
  if (l.phase >= 1.0f) {
    l.phase -= 1.0f;
    ++l.cycles;
    if (l.one_shot) l.done = true;
    // Needed when the increment passes 1: phase 0.5 plus 2.25 is 2.75, then 1.75, then 0.75, while
    // cycles rises by one only.
    if (!(l.phase < 1.0f)) l.phase = l.phase >= 1.0f ? l.phase - std::floor(l.phase) : 0.0f;
  }
}

// Maps phase x to the raw wave, before quantizing, smoothing and fading. Wave numbers without a
// case of their own read as sine.
inline float wave_value(const Lfo& l, float x) {
  switch (l.wave) {
    case Lfo::kSine:
    default:
      return sine_read(x);
    case Lfo::kTriangle:
      return 1.0f - 4.0f * std::fabs(x - 0.5f);
    case Lfo::kSawUp:
      return 2.0f * x - 1.0f;
    case Lfo::kSawDown:
      return 1.0f - 2.0f * x;
    case Lfo::kSquare:
      return x < 0.5f ? 1.0f : -1.0f;
    case Lfo::kPulse27:
      return x < 0.27f ? 1.0f : -1.0f;
    case Lfo::kPulse13:
      return x < 0.13f ? 1.0f : -1.0f;
    case Lfo::kSampleHold: {
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      // The floor stays the same for a whole cycle, so one random value is held until cycles
      // changes.
      return 2.0f * lfo_hash(std::floor(t)) - 1.0f;
    }
    case Lfo::kNoise: {
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      return 2.0f * lfo_hash(4096.0f * (t - std::floor(t))) - 1.0f;
    }
    case Lfo::kSmoothRandom: {
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      const float whole = std::floor(t);
      const float a = lfo_hash(whole);
      const float b = lfo_hash(whole + 1.0f);
      // The end value b of one cycle is the start value a of the next, so the line has no jump at
      // the wrap.
      return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
    }
    case Lfo::kSteps: {
      const int s = l.steps < 3 ? 2 : (l.steps > Lfo::kMaxSteps ? Lfo::kMaxSteps : l.steps);
      int i = saturating_cast<int>(std::floor(static_cast<float>(s) * x));
      i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
      return l.step_values[static_cast<std::size_t>(i)];
    }
  }
}

// Keeps time and phase running for a sample whose output is not wanted. The smoothing memory in
// previous is left as it was.
inline void advance(Lfo& l) {
  l.elapsed += l.period_cache.at(l.sample_rate);
  if (!l.done) advance_phase(l);
}

// The value is read before the phase moves, so the sample on which a one-shot finishes is still
// output; zeros start with the next call.
inline float step(Lfo& l) {
  l.elapsed += l.period_cache.at(l.sample_rate);
  if (l.done) return 0.0f;
  float fade = 1.0f;
  if (l.elapsed < static_cast<double>(l.delay)) {
    fade = 0.0f;
  } else if (l.fade_in > 0.000001f) {
    const double f = (l.elapsed - static_cast<double>(l.delay)) / static_cast<double>(l.fade_in);
    fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
  }
  float v = wave_value(l, l.phase);
  if (l.quantize != 0) {
    const float q = static_cast<float>(l.quantize);
    // Rounds to multiples of 1/q: with quantize 4, 0.3 becomes 1.2, then 1, then 0.25.
    v = std::round(v * q) / q;
  }
  if (l.semi_lock) v = std::round(v * 24.0f) / 24.0f;
  advance_phase(l);
  const float s = clamp_finite(l.smooth, 0.0f, 0.999f);
  if (s > 0.000001f) {
    // previous holds the smoothed value without the fade, so the fade does not feed back into the
    // filter.
    v = v * (1.0f - s) + s * l.previous;
    l.previous = v;
  }
  return v * fade;
}

// Sets the rate from rate_base plus the sum, not from the last rate, so repeated calls do not
// accumulate.
inline void apply_control(Lfo& l, float rate_sum, float level_sum, float depth_sum, bool depth_routed) {
  const float r = clamp_finite(l.rate_base + rate_sum, 0.0f, Lfo::kMaxRateHz);
  if (std::fabs(r - l.rate) > 0.000001f) l.rate = r;
  l.level_factor = clamp_finite(1.0f + level_sum, 0.0f, 1.0f);
  l.depth_factor = depth_routed ? clamp_finite(depth_sum, 0.0f, 1.0f) : 1.0f;
}

}  // namespace ref

using test::bits;

// The fields of two LFO records that differ, bit for bit.
inline std::string record_difference(const Lfo& a, const Lfo& b) {
  // Returns an empty text when the records agree. The cached increment and its keys are compared
  // too, and a field added to Lfo has to be added here to be covered.
  test::FieldDiff d;
  d.each("step_values", a.step_values, b.step_values);
  d("cycles", a.cycles, b.cycles)("rate", a.rate, b.rate)("sample_rate", a.sample_rate, b.sample_rate);
  d("phase", a.phase, b.phase)("delay", a.delay, b.delay)("fade_in", a.fade_in, b.fade_in);
  d("smooth", a.smooth, b.smooth)("elapsed", a.elapsed, b.elapsed)("previous", a.previous, b.previous);
  d("steps", a.steps, b.steps)("quantize", a.quantize, b.quantize)("wave", a.wave, b.wave);
  d("one_shot", a.one_shot, b.one_shot)("semi_lock", a.semi_lock, b.semi_lock)("done", a.done, b.done);
  d("rate_base", a.rate_base, b.rate_base)("level_factor", a.level_factor, b.level_factor);
  d("depth_factor", a.depth_factor, b.depth_factor)("level", a.level, b.level);
  d("period_cache.rate", a.period_cache.rate, b.period_cache.rate);
  d("period_cache.seconds", a.period_cache.seconds, b.period_cache.seconds);
  d("inc_rate_key", a.inc_rate_key, b.inc_rate_key)("inc_sample_rate_key", a.inc_sample_rate_key, b.inc_sample_rate_key);
  d("increment", a.increment, b.increment);
  return d.text();
}

}  // namespace moravox::test::lfo_ref
