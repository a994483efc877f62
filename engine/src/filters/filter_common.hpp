// What the voice's two filter units share: the circle constants in float, the lowest rate
// they run at, and a bitwise compare for their caches' keys.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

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

}  // namespace moravox::filter_common
