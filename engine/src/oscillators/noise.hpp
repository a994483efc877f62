// The noise generator of a voice's noise slot: a 32-bit xorshift source with its eight
// colour filters and their gains.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "words.hpp"

namespace moravox {

// A 32-bit xorshift source with the colour filters and impulse level of one noise slot.
struct NoiseGenerator {
  std::uint32_t state = 0;
  // Colour memories: pink's three poles, the brown/grey integrator, the previous two draws
  // (blue, violet) and the impulse level (velvet, crackle).
  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  float integrator = 0.0f;
  float w1 = 0.0f, w2 = 0.0f;
  float impulse = 0.0f;

  // One draw in -1..1: (r >> 8) * 2^-24 * 2 - 1 after one xorshift step.
  float draw() {
    state = xorshift32(state);
    return static_cast<float>(state >> 8) * 0x1p-24f * 2.0f - 1.0f;
  }

  // One sample of the colour (before its gain). Unknown codes play white.
  float next(NoiseColor color);
  // next(color) into out[i] for each i < n whose level is not at most 0.0005 (a NaN level
  // draws), in order; 0 where the level skips the sample (no draw).
  void fill(NoiseColor color, const float* level, float* out, std::size_t n);
};

// The colour's gain.
float noise_color_gain(NoiseColor color);

}  // namespace moravox
