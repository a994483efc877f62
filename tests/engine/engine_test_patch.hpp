// Engine patches for tests and developer tools, made without the patch model: the initial
// patch as the instrument builder would make it, and small variations of it.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "engine.hpp"
#include "engine_patch.hpp"

namespace moravox::test {

// The initial patch at a sample rate: oscillator 1 a saw at level 1, oscillator 2 a sine an
// octave up at 0.5, the others off; envelope 2 a short pluck to the cutoff; LFO 1 to the
// cutoff; the six routes of the initial patch after the built-in envelope route; both
// filters on and open; eight voices. The band-limited tables are fetched here.
EnginePatch initial_engine_patch(float sample_rate = 48000.0f);

// One plain sine on oscillator 1 (level 1, no envelope shaping beyond envelope 1 at full
// sustain), every other oscillator, the noises, both filters, LFO directs and routes other
// than the built-in one off. A clean signal to measure.
EnginePatch sine_engine_patch(float sample_rate = 48000.0f);

// The dearest patch the instrument plays: the initial patch with all eight oscillators on
// (super on 4-6, pluck on 7, six-operator on 8), the first noise, both filters closed down
// and resonant, 32 routes from every kind of source and 32 voices.
EnginePatch heavy_engine_patch(float sample_rate = 48000.0f);

// A loop of one period of a sine in 16 bits, as a one-zone SoundFont preset over all keys
// with the sample recorded at key 69.
SoundFontPresetHandle sine_soundfont_preset();

// A patch that passes the plain-SoundFont test: oscillator 1 plays `preset`.
EnginePatch plain_soundfont_patch(SoundFontPresetHandle preset, float sample_rate = 48000.0f);

// Renders n samples of an engine in blocks of 256, discarding the output.
inline void render_samples(Engine& e, std::size_t n) {
  std::vector<float> l(256), r(256);
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, 256);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    e.render(std::span<float>(l.data(), k), std::span<float>(r.data(), k));
    n -= k;
  }
}

}  // namespace moravox::test
