// The small scalar steps the voice's planning and stages share. Each is the exact operation
// the stages' contracts are written in: a lane form elsewhere must give these bits.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/approx.hpp"
#include "dsp/approx_float.hpp"
#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"

namespace moravox::voice_maths {

inline constexpr float kKeytrackScale = 1.0666667f;  // 128/120 of a step per semitone

// clamp_finite's rule (NaN gives lo) in a form the compiler turns into max/min instructions.
inline float clampf(float v, float lo, float hi) {
  const float t = v > lo ? v : lo;
  return t < hi ? t : hi;
}
inline float max0(float v) { return v > 0.0f ? v : 0.0f; }

// The same steps in each of four lanes: gt_or(a, b) is a > b ? a : b and lt_or(a, b) is
// a < b ? a : b (on x86-64 one maxps or minps each, which choose just so, NaN included), so
// clampf_lanes is clampf and max0_lanes is max0 lane by lane.
inline lanes::Lanes gt_or(lanes::Lanes a, lanes::Lanes b) {
#if defined(__SSE__)
  return _mm_max_ps(a, b);
#else
  return a > b ? a : b;
#endif
}
inline lanes::Lanes lt_or(lanes::Lanes a, lanes::Lanes b) {
#if defined(__SSE__)
  return _mm_min_ps(a, b);
#else
  return a < b ? a : b;
#endif
}
inline lanes::Lanes clampf_lanes(lanes::Lanes v, float lo, float hi) {
  return lt_or(gt_or(v, lanes::broadcast<lanes::Lanes>(lo)), lanes::broadcast<lanes::Lanes>(hi));
}
inline lanes::Lanes max0_lanes(lanes::Lanes v) { return gt_or(v, lanes::Lanes{}); }

// A double the float range holds as it is; anything else through narrow_to_float.
inline float to_float(double d) {
  constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());
  return d <= kFloatMax && d >= -kFloatMax ? static_cast<float>(d) : narrow_to_float(d);
}

// 20 * 1000^(c/128): the 0..128 cutoff scale in Hz, as 20 x 2^(c log2(1000) / 128).
inline constexpr double kLog2Of1000Per128 = 0.07785768972392255;
inline float cutoff_hz(float c) { return to_float(20.0 * approx::exp2(static_cast<double>(c) * kLog2Of1000Per128)); }

// 2^(s/12): the factor of a pitch or ratio offset of s semitones; 1 within 0.0001 of none
// (and for NaN). Within +-1200 semitones (wider than any pitch a voice plays: the float factor
// runs from 2^-100 to 2^100 there) in single precision (approx_float::semitone_power, proven
// below 1e-6 relative); past it, the double-precision power, which also gives the infinity or
// the 0 past what a float holds.
inline float semitone_factor(float s) {
  const float a = std::fabs(s);
  if (!(a > 0.0001f)) return 1.0f;
  if (a <= approx_float::kSemitoneRange) return approx_float::semitone_power(s);
  return to_float(approx::exp2(static_cast<double>(s) / 12.0));
}
// A column of m copies of v, four at a time (the optimiser leaves std::fill's loop for an
// unknown length scalar).
inline void fill_column(float* out, float v, std::size_t m) {
  const lanes::Lanes x = lanes::broadcast<lanes::Lanes>(v);
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    lanes::store(out + i, x);
    lanes::store(out + i + 4, x);
    lanes::store(out + i + 8, x);
    lanes::store(out + i + 12, x);
  }
  for (; i + 4 <= m; i += 4) lanes::store(out + i, x);
  for (; i < m; ++i) out[i] = v;
}

// out[i] = semitone_factor(s[i]) for i < m, bit for bit, in lanes (voice_maths_lanes.cpp);
// out may be s.
void semitone_factor_column(const float* s, float* out, std::size_t m);

// One smoothing step of v towards its target; true while it moved without arriving.
inline bool smooth_step(float& v, float target, float k, float threshold) {
  const float diff = target - v;
  if (std::fabs(diff) <= threshold) {
    v = target;
    return false;
  }
  const float next = v + k * diff;
  if (next == v) {
    v = target;
    return false;
  }
  v = next;
  return true;
}

// One wrap into 0..1 per sample: -1 at or above 1, +1 below 0.
inline float wrap_once(float p) {
  if (p >= 1.0f) return p - 1.0f;
  if (p < 0.0f) return p + 1.0f;
  return p;
}

inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The stored sign of an FM value: +1 for positive and +0, -1 for a negative sign, NaN kept.
inline float fm_sign_of(float v) {
  if (v != v) return v;
  return std::signbit(v) ? -1.0f : 1.0f;
}

}  // namespace moravox::voice_maths
