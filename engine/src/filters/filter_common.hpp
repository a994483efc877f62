// What the voice's two filter units share: the circle constants in float, the lowest rate
// they run at, and a bitwise compare for their caches' keys.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include <cstddef>

#include "dsp/approx.hpp"
#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"

namespace moravox::filter_common {

inline constexpr float kPiF = static_cast<float>(kPi);
inline constexpr float kTwoPiF = static_cast<float>(kTwoPi);
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The filters never run below this rate: the cutoff range 10 .. 0.49 rate must not be empty.
inline constexpr float kMinSampleRate = 20.5f;

inline float usable_rate(float rate) { return rate >= kMinSampleRate ? rate : kMinSampleRate; }

inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// All four lanes finite: v - v is 0 for a finite v and NaN otherwise.
inline bool all_finite(lanes::Lanes v) {
  const lanes::Lanes d = v - v;
  return lanes::all_lanes(d == d);
}

// clampf's rule on a float or on four lanes: v > lo ? v : lo, then t < hi ? t : hi (a NaN
// gives lo). On x86-64 the lanes take one maxps (maxps(v, lo) is v > lo ? v : lo) and one
// minps (minps(t, hi) is t < hi ? t : hi), the same choices lane by lane.
inline float held(float v, float lo, float hi) {
  const float t = v > lo ? v : lo;
  return t < hi ? t : hi;
}
inline lanes::Lanes held(lanes::Lanes v, float lo, float hi) {
#if defined(__SSE__)
  return _mm_min_ps(_mm_max_ps(v, lanes::splat(lo)), lanes::splat(hi));
#else
  const lanes::Lanes l = lanes::broadcast<lanes::Lanes>(lo), h = lanes::broadcast<lanes::Lanes>(hi);
  const lanes::Lanes t = v > l ? v : l;
  return t < h ? t : h;
#endif
}

// A settings column's reads: a column at sample i as a float (At1) or at samples i..i+3 as
// four lanes (At4), and a constant as itself or in every lane (its sign kept).
struct At1 {
  std::size_t i;
  float operator()(const float* p) const { return p[i]; }
  float operator()(float k) const { return k; }
};
struct At4 {
  std::size_t i;
  lanes::Lanes operator()(const float* p) const { return lanes::load(p + i); }
  lanes::Lanes operator()(float k) const { return lanes::broadcast<lanes::Lanes>(k); }
};

// out[i] = f(at sample i) for i < m, four samples at a time. f is written once, generic over
// its reader (At1 or At4), and so does the same operations in each lane as for one float:
// the lanes give the per-sample values.
template <typename F>
inline void settings_column(float* __restrict out, std::size_t m, F f) {
  std::size_t i = 0;
  // Two quads a pass: the loop's own count and test then cost half as much per sample.
  for (; i + 8 <= m; i += 8) {
    const lanes::Lanes a = f(At4{i}), b = f(At4{i + 4});
    lanes::store(out + i, a);
    lanes::store(out + i + 4, b);
  }
  for (; i + 4 <= m; i += 4) lanes::store(out + i, f(At4{i}));
  for (; i < m; ++i) out[i] = f(At1{i});
}

// A filter's cutoff column in Hz from its column on the 0..128 scale: out[i] =
// approx::cutoff_scale_hz(cut[i]), held to lo..hi when hold is set (v > lo ? v : lo, then
// t < hi ? t : hi), four samples at a time. Four samples equal to the last one take its Hz
// (the same value); prev and hz carry the last cutoff and its Hz (not held) from chunk to
// chunk (prev NaN: none yet).
inline void cutoff_hz_column(const float* cut, float& prev, float& hz, float* __restrict out, std::size_t m,
                             bool hold, float lo, float hi) {
  const lanes::Lanes lo4 = lanes::splat(lo), hi4 = lanes::splat(hi);
  const auto held4 = [&](lanes::Lanes v) {
    if (!hold) return v;
    const lanes::Lanes t = v > lo4 ? v : lo4;
    return t < hi4 ? t : hi4;
  };
  const auto held = [&](float v) {
    if (!hold) return v;
    const float t = v > lo ? v : lo;
    return t < hi ? t : hi;
  };
  // The last cutoff and its Hz in every lane, from quad to quad.
  lanes::Lanes last4 = lanes::Lanes{prev, prev, prev, prev}, h4 = lanes::Lanes{hz, hz, hz, hz};
  const approx::ScaleLaneConstants k = approx::scale_lane_constants();
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const lanes::Lanes c = lanes::load(cut + i);
    if (lanes::all_lanes(c == last4)) {
      lanes::store(out + i, held4(h4));
      continue;
    }
    const lanes::Lanes v = approx::cutoff_scale_hz_lanes(c, k);
    lanes::store(out + i, held4(v));
    last4 = __builtin_shuffle(c, lanes::Ints{3, 3, 3, 3});
    h4 = __builtin_shuffle(v, lanes::Ints{3, 3, 3, 3});
  }
  float last = last4[0], h = h4[0];
  for (; i < m; ++i) {
    if (!(cut[i] == last)) {
      last = cut[i];
      h = approx::cutoff_scale_hz(last);
    }
    out[i] = held(h);
  }
  prev = last, hz = h;
}

}  // namespace moravox::filter_common
