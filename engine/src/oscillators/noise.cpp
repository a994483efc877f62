#include "oscillators/noise.hpp"

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"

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

void NoiseGenerator::fill(NoiseColor color, const float* level, float* out, std::size_t n) {
  // White is one draw a sample: the colour's choice is made once for the run. Where four
  // samples in a row all draw, their states step one after the other as draw() steps them and
  // their samples come four at a time: (r >> 8) is below 2^24, so its conversion is exact
  // either way, and each lane then does draw()'s float operations in its order.
  if (color == NoiseColor::White) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
      if (!lanes::no_lanes(lanes::load(level + i) <= 0.0005f)) {
        for (std::size_t k = i; k < i + 4; ++k) out[k] = level[k] <= 0.0005f ? 0.0f : draw();
        continue;
      }
      const std::uint32_t s0 = xorshift32(state), s1 = xorshift32(s0), s2 = xorshift32(s1), s3 = xorshift32(s2);
      state = s3;
      const __m128i r = _mm_srli_epi32(
          _mm_set_epi32(static_cast<int>(s3), static_cast<int>(s2), static_cast<int>(s1), static_cast<int>(s0)), 8);
      const lanes::Lanes x = _mm_cvtepi32_ps(r);
      lanes::store(out + i, x * 0x1p-24f * 2.0f - 1.0f);
    }
#endif
    for (; i < n; ++i) out[i] = level[i] <= 0.0005f ? 0.0f : draw();
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = level[i] <= 0.0005f ? 0.0f : next(color);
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

}  // namespace moravox
