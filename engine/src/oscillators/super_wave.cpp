#include "oscillators/super_wave.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "oscillators/table_read.hpp"
#include "wavetables/mip.hpp"
#include "wavetables/wavetable.hpp"

namespace moravox {

SuperGains super_mix_gains(float m) {
  SuperGains g;
  const float c = 0.99785f - 0.55366f * m;
  const float s = -0.73764f * m * m + 1.2841f * m + 0.044372f;
  g.centre = c > 0.0f ? c : 0.0f;
  g.side = s > 0.0f ? s : 0.0f;
  return g;
}

SuperVoiceGains super_voice_gains(float mix) {
  const SuperGains g = super_mix_gains(mix);
  SuperVoiceGains out;
  out.left[0] = out.right[0] = 0.55f * g.centre * std::sqrt(0.5f);
  for (std::size_t j = 1; j < kSuperVoiceCount; ++j) {
    out.left[j] = 0.55f * g.side * std::sqrt(1.0f - kSuperPans[j]);
    out.right[j] = 0.55f * g.side * std::sqrt(kSuperPans[j]);
  }
  return out;
}

SuperQuietBand super_quiet_band(float tuned) {
  const SuperQuietBand none;
  const float top = std::min(tuned, 0.45f);
  if (!(tuned > 0.0f) || !super_keeps_tuning(top, tuned)) return none;
  // Neighbours of non-negative floats by their bits, which order them as their values.
  const auto up = [](float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) + 1u); };
  const auto down = [](float x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) - 1u); };
  constexpr int kSteps = 16;
  // The top: down from the guess into the range (top lies in it), then up to its end.
  float hi = std::min(tuned * 1.01f, 0.45f);
  int steps = 0;
  while (!super_keeps_tuning(hi, tuned)) {
    if (++steps > kSteps || hi <= top) return none;
    hi = down(hi);
  }
  while (super_keeps_tuning(up(hi), tuned)) {
    if (++steps > kSteps) return none;
    hi = up(hi);
  }
  // The bottom: 0 when 0 keeps the tuning, else up from the guess into the range, then down.
  float lo = 0.0f;
  if (!super_keeps_tuning(0.0f, tuned)) {
    lo = std::min(tuned * 0.99f, top);
    steps = 0;
    while (!super_keeps_tuning(lo, tuned)) {
      if (++steps > kSteps || lo >= top) return none;
      lo = up(lo);
    }
    while (lo > 0.0f && super_keeps_tuning(down(lo), tuned)) {
      if (++steps > kSteps) return none;
      lo = down(lo);
    }
  }
  return {lo, hi};
}

// A retune: the table level and the high-pass follow the frequency fa.
void super_retune(SuperSourceState& s, float fa, const SharedMipTables* tables, const WavetableMips* wt) {
  s.tuned_frequency = fa;
  if (wt) {
    const std::size_t count = wt->levels.size();
    std::size_t level = count == 0 ? 0 : count - 1;
    for (std::size_t l = 0; l < count; ++l) {
      if (wt->levels[l].top > fa) {
        level = l;
        break;
      }
    }
    s.level = level;
  } else if (tables) {
    s.level = mip_level_for_increment(tables->saw, fa);
  }
  s.hp_coefficient = super_highpass_coefficient(fa * s.sample_rate, s.sample_rate);
}

StereoSample render_super(SuperSourceState& s, float f, float d, const SuperVoiceGains& gains,
                          float frame_position) {
  const float fa = std::max(std::fabs(f), 1e-9f);
  const SharedMipTables* tables = s.tables.get();
  const WavetableMips* wt = s.wavetable.get();
  // Level and filters follow the frequency when it moves by more than 1 %.
  const bool retune = !(s.tuned_frequency > 0.0f) || std::fabs(fa / s.tuned_frequency - 1.0f) > 0.01f;
  if (retune) {
    super_retune(s, fa, tables, wt);
  }


  // The table this sample reads (none for the sine and for missing tables).
  const float* table = nullptr;
  std::size_t length = 0;
  if (!wt && tables && s.wave != 0) {
    const MipTable& t = s.wave == 1 ? tables->triangle : tables->saw;
    if (!t.levels.empty()) {
      const auto& lv = t.levels[std::min(s.level, t.levels.size() - 1)].table;
      table = lv.data();
      length = lv.size();
    }
  }
  // The voices are read in order (the sums keep their order), the wave chosen once for all
  // seven; the phases then move on together.
  float left = 0.0f;
  float right = 0.0f;
  const auto sum_voices = [&](auto read) {
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float v = read(s.phases[j]);
      left += v * gains.left[j];
      right += v * gains.right[j];
    }
  };
  if (wt) {
    sum_voices([&](float ph) { return read_wavetable(*wt, s.level, frame_position, ph); });
  } else if (s.wave == 0) {
    const float* const sine_tab = sine_table().data();
    sum_voices([sine_tab](float ph) { return sine_read(sine_tab, ph); });
  } else if (s.wave == 3) {
    // The square: pulse_read at width 0.5, whose divisor max(0.5, 1 - 0.5) is 0.5; dividing
    // by 0.5 and multiplying by 2 give the same bits, without a division per voice.
    sum_voices([table, length](float ph) {
      return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
    });
  } else {
    sum_voices([table, length](float ph) { return table_read(table, length, ph); });
  }
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    const float ph = s.phases[j];
    float next = ph + f * (1.0f + d * kSuperDetuneRatios[j]);
    if (next >= 1.0f) {
      next -= 1.0f;
    } else if (next < 0.0f) {
      next += 1.0f;
    }
    s.phases[j] = next;
  }

  const float k = s.hp_coefficient;
  const float out_l = k * (s.hp_out[0] + left - s.hp_in[0]);
  const float out_r = k * (s.hp_out[1] + right - s.hp_in[1]);
  s.hp_in = {left, right};
  s.hp_out = {out_l, out_r};
  return {out_l, out_r};
}

}  // namespace moravox
