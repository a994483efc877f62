/*
 * Scales both channels by one sine-driven gain and blends the result with the input; `setup` must
 * follow `prepare`, as the phase step depends on the rate.
 */
#include "fx/tremolo.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {
constexpr float kMinRateHz = 0.001f;
}  // namespace

Tremolo::Tremolo() { prepare(44100.0f); }

void Tremolo::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  reset();
}

void Tremolo::reset() { phase_ = 0.0f; }

void Tremolo::setup(const TremoloSettings& s) {
  inc_ = clamp_finite(s.tremoloRate, kMinRateHz, kFxMaxRateHeld) / sr_;
  depth_ = clamp_finite(s.tremoloDepth / 128.0f, 0.0f, 1.0f);
  wet_ = clamp_finite(s.tremoloMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
}

void Tremolo::process(float& l, float& r) {
  l = std::isfinite(l) ? l : 0.0f;  // a NaN or an infinity is silence, as in every unit
  r = std::isfinite(r) ? r : 0.0f;
  const float s = std::sin(kTwoPiF * phase_);
  phase_ = advance_turns(phase_, inc_);
  // The gain only dips below unity: at depth 64 (0.5) it runs from 1 at the sine's trough to 0.5
  // at its peak. Phase 0 starts halfway, at 0.75.
  const float g = 1.0f - depth_ * (0.5f + 0.5f * s);
  l = l * dry_ + l * g * wet_;
  r = r * dry_ + r * g * wet_;
}

void Tremolo::process_block(float* left, float* right, int frames, const TremoloSettings& s) {
  setup(s);
  for (int i = 0; i < frames; ++i) process(left[i], right[i]);
}

}  // namespace moravox
