// The analog-model filter's ladder, written once: four nonlinear one-pole stages with
// feedback from the last, two passes per sample. `ladder_step` is a template over the value
// it carries: float (the plain per-sample form), lanes::Lanes (a stereo pair or up to four
// records side by side) and sets of lanes (a group); a lane does the float form's operations
// in the same order and so gives its bits. `saturate` and `saturate_both` are soft_tanh for
// each value type (sets of lanes bring their own, found by argument lookup).
#pragma once

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/filter_common.hpp"
#include "filters/soft_tanh_lanes.hpp"

namespace moravox::ladder {

inline constexpr float kThermal = 0.000025f;
// The DC blocker's pole after every analog model.
inline constexpr float kDcPole = 0.995f;

// The analog filter's input drive factor for an amount b in (0.0001, ...]: every model's
// drive saturates c x and divides by the saturation of c (held at 9).
inline float drive_factor(float b) { return 1.0f + 2.5f * (b < 1.0f ? b : 1.0f); }

// The ladder's tune (a) and resonance correction (b) for a cutoff at a rate.
inline void coefficients(float cutoff_hz, float rate, float& a, float& b) {
  const float hi = 0.49f * rate;
  const float fc_in = cutoff_hz > 10.0f ? (cutoff_hz < hi ? cutoff_hz : hi) : 10.0f;
  const float fn = clamp_finite(fc_in / rate, 0.0f, 0.49f);
  const float fcr = 1.8730f * fn * fn * fn + 0.4955f * fn * fn - 0.6490f * fn + 0.9988f;
  const float acr = -3.9364f * fn * fn + 1.8409f * fn + 0.9968f;
  a = (1.0f - std::exp(-filter_common::kTwoPiF * (fn / 2.0f) * fcr)) / kThermal;
  b = acr;
}

// The stages (st), their saturated outputs (tn) and the last stage's two-sample memory.
template <typename T>
struct State {
  T tn0, tn1, tn2, st0, st1, st2, st3, d4, d5;
};

inline float saturate(float x) { return soft_tanh(x); }
inline void saturate_both(float& a, float& b) {
  a = soft_tanh(a);
  b = soft_tanh(b);
}
inline lanes::Lanes saturate(lanes::Lanes x) { return soft_tanh_lanes(x); }
inline void saturate_both(lanes::Lanes& a, lanes::Lanes& b) {
  a = soft_tanh_lanes(a);
  b = soft_tanh_lanes(b);
}

// One sample with tune and rq = 4 resonance b (the corrected feedback); returns the
// ladder's output before the DC blocker.
template <typename T>
inline T step(State<T>& s, T x, T tune, T rq) {
  for (int pass = 0; pass < 2; ++pass) {
    // The input's saturation and the last stage's own, both of values known at the start.
    T tin = (x - rq * s.d5) * kThermal;
    T back = s.st3 * kThermal;
    saturate_both(tin, back);
    s.st0 = s.st0 + tune * (tin - s.tn0);
    s.tn0 = saturate(s.st0 * kThermal);
    s.st1 = s.st1 + tune * (s.tn0 - s.tn1);
    s.tn1 = saturate(s.st1 * kThermal);
    s.st2 = s.st2 + tune * (s.tn1 - s.tn2);
    s.tn2 = saturate(s.st2 * kThermal);
    s.st3 = s.st3 + tune * (s.tn2 - back);
    s.d5 = (s.st3 + s.d4) * 0.5f;
    s.d4 = s.st3;
  }
  return (1.0f + 0.9f * rq) * s.d5;
}

}  // namespace moravox::ladder
