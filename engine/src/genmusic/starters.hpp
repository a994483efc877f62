// Small pieces shared by the session step and the layer note starters: the equal-power
// pan gains, the pulse set of a pulse width, the first free voice of a pool and a freshly
// set-up oscillator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "genmusic/session.hpp"

namespace moravox::genmusic {

// theta = (clamp(p, -1, 1) + 1) * pi/4; {cos, sin} as left and right.
inline PanGains pan_gains(double pan) {
  constexpr double kQuarterPi = 0.78539816339744830962;
  const double theta = (std::clamp(pan, -1.0, 1.0) + 1.0) * kQuarterPi;
  return {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
}

// The pulse set of a width w: round((round(100 w)/100 - 0.1)/0.01), held to 0..40.
inline std::uint64_t pulse_index(double width) {
  const double v = std::round((std::round(100.0 * width) / 100.0 - 0.1) / 0.01);
  if (!(v > 0.0)) return 0;
  return v >= 40.0 ? 40 : static_cast<std::uint64_t>(v);
}

inline BandLimitedOsc fresh_osc(std::uint8_t wave, std::uint64_t pulse = GenVoice::kPulseIndex) {
  BandLimitedOsc o;
  o.wave = wave;
  o.pulse_index = pulse;
  return o;
}

// The first voice in pool order whose active flag is clear, or null.
template <class Voice>
Voice* first_free(std::vector<Voice>& pool) {
  for (Voice& v : pool) {
    if (!v.active) return &v;
  }
  return nullptr;
}

}  // namespace moravox::genmusic
