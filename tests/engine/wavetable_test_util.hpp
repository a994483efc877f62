// Measurements shared by the wavetable tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "wavetables/wavetable.hpp"

namespace moravox::wavetable_test {

inline constexpr std::size_t kFrameLength = 2048;

inline std::span<const float> frame(const Wavetable& t, std::size_t f) {
  return std::span<const float>(t.samples).subspan(f * kFrameLength, kFrameLength);
}

inline float peak(std::span<const float> s) {
  float p = 0.0f;
  for (const float v : s) p = std::max(p, std::fabs(v));
  return p;
}

// Magnitude of harmonic k of one frame, as a fraction of a full-scale sine.
inline double harmonic(std::span<const float> s, int k) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double a = 2.0 * 3.14159265358979323846 * k * double(i) / double(s.size());
    re += s[i] * std::cos(a);
    im += s[i] * std::sin(a);
  }
  return 2.0 * std::hypot(re, im) / double(s.size());
}

}  // namespace moravox::wavetable_test
