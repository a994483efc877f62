/*
 * Turns block settings into ready-made factors, then drives, biases, clips and scales each sample
 * with them, keeping nothing from one sample to the next.
 */
#include "fx/distortion.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
constexpr float kHardLimit = 0.7f;
}  // namespace

void Distortion::set_params(const DistortionSettings& s) {
  const float d = clamp_finite(s.distDrive, 0.0f, 128.0f) / 128.0f;
  drive_ = 1.0f + 24.0f * d;
  bias_ = 0.25f * clamp_finite(s.distAsym / 128.0f, 0.0f, 1.0f);
  curve_ = clamp_finite(s.distCurve / 128.0f, 0.0f, 1.0f);
  // Rises with drive to offset the louder clipped signal: 1.12 at drive 0, 4 at drive 128.
  norm_ = 1.0f + 0.12f * drive_;
  wet_ = clamp_finite(s.distMix / 100.0f, 0.0f, 1.0f);
  gain_ = std::pow(10.0f, clamp_finite(s.distOutput, -36.0f, 24.0f) / 20.0f);
}

float Distortion::process_sample(float x) const {
  x = std::isfinite(x) ? x : 0.0f;  // a NaN or an infinity is silence, as in every unit
  // The bias makes the halves clip unevenly: at drive factor 1 and bias 0.25 the hard clipper
  // limits at inputs 0.45 and -0.95.
  const float u = drive_ * x + bias_;
  const float hard = std::min(kHardLimit, std::max(-kHardLimit, u)) / kHardLimit;
  const float y = ((1.0f - curve_) * std::tanh(u) + curve_ * hard) / norm_;
  return (x * (1.0f - wet_) + y * wet_) * gain_;
}

void Distortion::process(std::span<float> left, std::span<float> right) const {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = process_sample(left[i]);
    right[i] = process_sample(right[i]);
  }
}

}  // namespace moravox
