#include "osc.hpp"

#include <cmath>

#include "dsp_common.hpp"

namespace moravox {

float NoiseGenerator::next(NoiseColor color) {
  switch (color) {
    case NoiseColor::White:
    default:
      return draw();
    case NoiseColor::Pink: {
      const float w = draw();
      b0 = 0.99765f * b0 + 0.099046f * w;
      b1 = 0.963f * b1 + 0.296516f * w;
      b2 = 0.57f * b2 + 1.052691f * w;
      return (b0 + b1 + b2 + 0.1848f * w) * 0.2f;
    }
    case NoiseColor::Brown: {
      const float w = draw();
      integrator = (integrator + 0.02f * w) * 0.998f;
      return clamp_finite(4.0f * integrator, -1.0f, 1.0f) * 0.65f;
    }
    case NoiseColor::Grey: {
      const float w = draw();
      integrator = clamp_finite(integrator + 0.05f * w, -1.0f, 1.0f) * 0.995f;
      return clamp_finite(0.45f * w + 2.4f * integrator, -1.0f, 1.0f);
    }
    case NoiseColor::Blue: {
      const float w = draw();
      const float z = (w - w1) * 0.7f;
      w1 = w;
      return z;
    }
    case NoiseColor::Violet: {
      const float w = draw();
      const float z = (w - 2.0f * w1 + w2) * 0.45f;
      w2 = w1;
      w1 = w;
      return z;
    }
    case NoiseColor::Velvet: {
      impulse *= 0.92f;
      if (impulse < 0.0001f) impulse = 0.0f;
      if (draw() > 0.995f) impulse = 1.0f;
      return impulse * draw();
    }
    case NoiseColor::Crackle: {
      impulse *= 0.82f;
      if (impulse < 0.001f) impulse = 0.0f;
      if (draw() > 0.9992f) impulse = 1.0f;
      const float w = draw();
      const float sign = w > 0.0f ? 1.0f : (w < 0.0f ? -1.0f : 0.0f);
      return impulse * sign * 0.9f;
    }
  }
}

float noise_color_gain(NoiseColor color) {
  switch (color) {
    case NoiseColor::White: return 0.7f;
    case NoiseColor::Pink: return 1.15f;
    case NoiseColor::Brown: return 0.97f;
    case NoiseColor::Grey: return 0.62f;
    case NoiseColor::Blue: return 0.7f;
    case NoiseColor::Violet: return 0.63f;
    case NoiseColor::Velvet: return 2.0f;
    case NoiseColor::Crackle: return 3.0f;
    default: return 0.7f;
  }
}

float super_detune_spread(float x) {
  // Horner form of the eleventh-order detune curve.
  float d = 10028.731f;
  d = d * x - 50818.863f;
  d = d * x + 111363.484f;
  d = d * x - 138150.67f;
  d = d * x + 106649.664f;
  d = d * x - 53046.965f;
  d = d * x + 17019.951f;
  d = d * x - 3425.0837f;
  d = d * x + 404.2704f;
  d = d * x - 24.187883f;
  d = d * x + 0.6717418f;
  d = d * x + 0.0030115596f;
  if (!(d > 0.0f)) d = 0.0f;
  return d < 1.0f ? d : 1.0f;
}

SuperGains super_mix_gains(float m) {
  SuperGains g;
  const float c = 0.99785f - 0.55366f * m;
  const float s = -0.73764f * m * m + 1.2841f * m + 0.044372f;
  g.centre = c > 0.0f ? c : 0.0f;
  g.side = s > 0.0f ? s : 0.0f;
  return g;
}

SuperChannelGains super_channel_gains(const SuperGains& g) {
  SuperChannelGains out;
  const float centre = 0.55f * g.centre * std::sqrt(0.5f);
  out.left[0] = centre;
  out.right[0] = centre;
  for (std::size_t j = 1; j < kSuperVoices; ++j) {
    out.left[j] = 0.55f * g.side * std::sqrt(1.0f - kSuperPans[j]);
    out.right[j] = 0.55f * g.side * std::sqrt(kSuperPans[j]);
  }
  return out;
}

float super_highpass_coefficient(float f_hz, float sample_rate) {
  const float fc = clamp_finite(f_hz, 20.0f, 0.45f * sample_rate);
  return 1.0f / (static_cast<float>(kTwoPi) * fc / sample_rate + 1.0f);
}

}  // namespace moravox
