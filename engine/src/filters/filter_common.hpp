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
  float last = prev, h = hz;
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const lanes::Lanes c = lanes::load(cut + i);
    if (lanes::all_lanes(c == lanes::splat(last))) {
      lanes::store(out + i, held4(lanes::splat(h)));
      continue;
    }
    const lanes::Lanes v = approx::cutoff_scale_hz_lanes(c);
    lanes::store(out + i, held4(v));
    last = c[3];
    h = v[3];
  }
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
