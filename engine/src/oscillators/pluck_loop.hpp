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

// The stage count acting at a delay length: all of them above 119 samples, at most two from
// 60 to 119, one below.
inline int stages_at(int stages, std::uint32_t delay) {
  return delay > 119 ? stages : (delay >= 60 ? std::min(stages, 2) : 1);
}

// The loop's DC blocker, y = x - x1 + R y1, takes out what a trip gain above 1 would
// otherwise let grow without bound: at the top of the keyboard the two-point average and
// the loop filter lose more per trip than a long decay allows, so the gain that makes it up
// exceeds 1, and DC is the one frequency that loses nothing in the filters. Its corner sits
// at a fixed share of the fundamental, 1 - R = kDcBlockShare x w0, so it leads the
// fundamental by about kDcBlockShare radians at every pitch; the line is made longer by
// that lead (kDcTuneStretch of the period) and its small loss at the fundamental is made up
// in the gain with the others.
constexpr float kDcBlockShare = 0.02f;
constexpr float kDcTuneStretch = 1.0f + kDcBlockShare / 6.2831853f;
// The most a trip may gain: the loop stays stable (the blocker leaves a low mode near
// 0.06 w0 at about 0.94 of the trip gain), and the top notes' decays are made up up to it.
constexpr float kMaxTripGain = 1.05f;

// What a trip's gain depends on besides the line's length.
struct TripShape {
  float decay_log2 = -9.965784f;  // log2 of the gain per sample of the set decay
  float loop_a = 0.0f;            // loop-filter coefficient (its delay)
  float lowest_a = 0.0f;          // the coefficient at the least damping (its loss is made up)
  float allpass_c = 0.0f;         // dispersion allpass coefficient
  int stages = 1;                 // dispersion stages set

  friend bool operator==(const TripShape&, const TripShape&) = default;
};

// The gain a sample is written back with, and the DC blocker's R, for a line of `delay`
// samples.
struct TripGain {
  float gain = 0.0f;
  float dc = 0.0f;
};

// G for a line of `delay` samples whose tuning allpass delays `frac`: the set decay's share
// of a trip, 10^(-3 P / decay), over the loss at the fundamental of the two-point average
// (cos(w0 / 2)), of the loop filter at the least damping and of the DC blocker, with P the
// trip's length in samples (the line with its filters' delays, less the blocker's lead)
// and w0 = 2 pi / P. At the top of the keyboard a trip loses so little that the loss must
// be made up at the fundamental the loop really has: a whole sample's error in P there
// would move the decay time by half. More damping than the least adds its loss on top, so
// damping only ever shortens the decay. At most kMaxTripGain. One out-of-line function
// serves every form of the model, so that their gains agree to the bit.
TripGain loop_trip(std::uint32_t delay, float frac, const TripShape& shape);
// The same with the library's cosines and power of two: the reference the fast form is
// checked against.
TripGain loop_trip_plain(std::uint32_t delay, float frac, const TripShape& shape);

// The trip gain of one delay length over the tuning fraction. Under vibrato the fraction
// moves every sample while the length stays for many, and over [0.1, 1.1] the gain is a
// smooth function of the fraction: the cubic through its exact values at four Chebyshev
// nodes agrees with it within 1.3e-8 relative from kTripCurveFrom samples up, so the curve
// is fitted once per length and read with a few products; shorter lines take loop_trip.
// The DC blocker's R is worked out as loop_trip works it out. What `at` returns depends on
// its arguments alone (the curve is refitted whenever the length or the shape differ from
// the fitted ones), so every form of the model gets the same gains to the bit.
constexpr std::uint32_t kTripCurveFrom = 16;

class TripCurve {
 public:
  TripGain at(std::uint32_t delay, float frac, const TripShape& shape);

 private:
  void fit(std::uint32_t delay, const TripShape& shape);

  TripShape shape_{};
  std::uint32_t delay_ = 0;  // 0: nothing fitted yet
  // The trip's length less the fraction, in loop_trip's order of sums: (delay - 0.5), the
  // loop filter's delay and the acting dispersion.
  double lead_ = 0.0;
  double filter_delay_ = 0.0;
  double dispersion_ = 0.0;
  // The cubic in Newton's form over the nodes (the unclamped gain).
  double newton_[4] = {};
};

// The 10 % lift over the first 200 samples: 1 + 0.1 (1 - min(count / 200, 1)). From 200 on
// the quotient is at least 1 and the lift exactly 1, without the division.
inline float lift_for(std::uint32_t count) {
  if (count >= 200u) return 1.0f;
  return 1.0f + 0.1f * (1.0f - std::min(static_cast<float>(count) / kLiftSamples, 1.0f));
}

}  // namespace moravox::pluck_detail
