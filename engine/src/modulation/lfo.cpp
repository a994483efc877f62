// The LFO's plain per-sample form: the reference its block forms in lfo_lanes.cpp follow.
#include "modulation/lfo.hpp"

#include <cmath>

#include "modulation/lfo_wave.hpp"

namespace moravox {

namespace modulation_detail {

float lfo_hash(float y) { return hash_unit(y); }

}  // namespace modulation_detail

void Lfo::start(float start_phase, float engine_rate) {
  float p = start_phase - std::floor(start_phase);
  if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;
  phase = p;
  sample_rate = engine_rate;
  rate = clamp_finite(rate, 0.0f, kMaxRateHz);
  rate_base = rate;
  delay = delay > 0.0f ? delay : 0.0f;
  fade_in = fade_in > 0.0f ? fade_in : 0.0f;
  smooth = clamp_finite(smooth, 0.0f, 0.999f);
  steps = steps < 2 ? 2 : (steps > kMaxSteps ? kMaxSteps : steps);
  cycles = 0;
  elapsed = 0.0;
  previous = 0.0f;
  done = false;
  level_factor = 1.0f;
  depth_factor = 1.0f;
}

void Lfo::wrap_phase() {
  modulation_detail::wrap_cycle(phase, cycles);
  if (one_shot) done = true;
}

float Lfo::wave_value(float x) const { return modulation_detail::wave_at(*this, x); }

// One sample: the time moves on and gives the fade; the wave at the phase is quantised, the
// phase steps, then the value is smoothed and faded.
float Lfo::step() {
  using namespace modulation_detail;
  elapsed += period_cache.at(sample_rate);
  if (done) return 0.0f;
  const float fade = fade_at(elapsed, delay, fade_in);
  float v = wave_at(*this, phase);
  v = quantised_wave(v, quantize, semi_lock);
  advance_phase();
  const float s = clamp_finite(smooth, 0.0f, 0.999f);
  if (s > 0.000001f) {
    v = v * (1.0f - s) + s * previous;
    previous = v;
  }
  return v * fade;
}

}  // namespace moravox
