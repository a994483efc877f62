// What the pluck model's plain and block forms share: the loop's limits and constants and
// the lift of the first samples after an excitation. Internal to the oscillators.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace moravox::pluck_detail {

constexpr float kPianoSecondLineGain = 0.9994f;
constexpr float kLiftSamples = 200.0f;
constexpr float kDispersionActive = 0.001f;
// The fractional part of the loop delay is kept in [0.1, 1.1) so that the tuning allpass
// coefficient stays away from -1.
constexpr float kTuneFracMin = 0.1f;
constexpr float kTuneFracMax = 1.1f;
constexpr std::uint32_t kMinDelay = 8;
// Smallest line that can hold the shortest delay plus the two read taps.
constexpr std::uint32_t kMinLine = kMinDelay + 2;

// log2 of the gain per sample of a decay to -60 dB in `decay_samples` samples:
// log2(10^(-3 / decay_samples)).
inline float decay_log2_per_sample(float decay_samples) { return -9.965784f / decay_samples; }

// G, the gain a sample is written back to a line of `delay` samples with: the whole trip's
// share of the decay, 10^(-3 L / decay_samples) as 2^(L log2_per_sample), so that the
// string's T60 is the decay time whatever its pitch.
inline float loop_trip_gain(std::uint32_t delay, float log2_per_sample) {
  return std::exp2(static_cast<float>(delay) * log2_per_sample);
}

// The 10 % lift over the first 200 samples: 1 + 0.1 (1 - min(count / 200, 1)). From 200 on
// the quotient is at least 1 and the lift exactly 1, without the division.
inline float lift_for(std::uint32_t count) {
  if (count >= 200u) return 1.0f;
  return 1.0f + 0.1f * (1.0f - std::min(static_cast<float>(count) / kLiftSamples, 1.0f));
}

}  // namespace moravox::pluck_detail
