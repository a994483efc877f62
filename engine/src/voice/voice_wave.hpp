// One plain wave's sample, shared by the general and the lane form of the oscillator pass.
#pragma once

#include <algorithm>
#include <cstdint>

#include "voice/voice_maths.hpp"
#include "voice/voice_stages.hpp"

namespace moravox {

// Oscillator o's plain wave at theta (before the inversion), sample i of the chunk; the
// table level follows fa through the oscillator's level cache.
__attribute__((always_inline)) inline float plain_wave_sample(const VoiceBlock& b, VoiceOsc& os, std::size_t o,
                                                              std::size_t i, float theta, float fa,
                                                              float wave_pos) {
  float s = 0.0f;
  if (os.wavetable) {
    const WavetableMips* w = os.wavetable_mips.get();
    if (w && !w->levels.empty()) {
      const std::uint64_t lv =
          cached_table_level(os.table_level, os.table_freq, fa, [w](float x) -> std::uint64_t {
            const std::size_t count = w->levels.size();
            for (std::size_t l = 0; l < count; ++l) {
              if (w->levels[l].top > x) return l;
            }
            return count - 1;
          });
      s = read_wavetable(*w, static_cast<std::size_t>(lv), wave_pos, theta);
    }
    return s;
  }
  const MipTable* const saw = b.plan.saw;
  switch (os.wave) {
    case OscWave::Sine:
      s = sine_read(b.sine_tab, theta);
      break;
    case OscWave::Triangle:
    case OscWave::Saw:
    case OscWave::Pulse: {
      if (!saw || saw->levels.empty()) break;
      const std::uint64_t lv = cached_table_level(os.table_level, os.table_freq, fa,
                                                  [saw](float x) { return mip_level_choice(*saw, x); });
      if (os.wave == OscWave::Pulse) {
        const auto& tab = saw->levels[std::min<std::size_t>(lv, saw->levels.size() - 1)].table;
        s = pulse_read(tab.data(), tab.size(), theta,
                       voice_maths::clampf(os.width + voice_sum_column(b, mod_sum::kWidth + o)[i], 0.02f, 0.98f));
      } else {
        const MipTable& t = os.wave == OscWave::Saw ? *saw : *b.plan.tri;
        if (!t.levels.empty()) {
          const auto& tab = t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
          s = table_read(tab.data(), tab.size(), theta);
        }
      }
      break;
    }
  }
  return s;
}

}  // namespace moravox
