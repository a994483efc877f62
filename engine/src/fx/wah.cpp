/*
 * Turns cutoff and LFO settings into a stereo band-pass signal mixed with the input. `prepare`
 * fixes the rate that `setup` divides by to get the LFO step, so a rate change needs a fresh
 * `setup` before `process` runs again. `process` shares one phase between both channels, so they
 * sweep together.
 */
#include "fx/wah.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {
constexpr float kMinRateHz = 0.001f;
constexpr float kMinFreqHz = 20.0f;
constexpr float kMaxFreqRatio = 0.45f;
constexpr float kMinQ = 0.5f;
constexpr float kMaxQ = 10.0f;
}  // namespace

std::uint8_t parse_wah_mode(std::string_view word) {
  if (equals_ascii_nocase(word, "auto")) return kWahModeAuto;
  if (equals_ascii_nocase(word, "manual")) return kWahModeManual;
  return kWahModeUnknown;
}

Wah::Wah() { prepare(44100.0f); }

void Wah::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  max_freq_ = kMaxFreqRatio * sr_;
  left_.prepare(sr_);
  right_.prepare(sr_);
  reset();
}

void Wah::reset() {
  left_.reset();
  right_.reset();
  phase_ = 0.0f;
}

void Wah::setup(const WahSettings& s) {
  inc_ = clamp_finite(s.wahRate, kMinRateHz, kFxMaxRateHeld) / sr_;
  depth_ = s.wahDepth;
  cutoff_ = s.wahCutoff;
  q_ = clamp_finite(s.wahQ, kMinQ, kMaxQ);
  wet_ = clamp_finite(s.wahMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
  manual_ = s.wahMode != kWahModeAuto;
}

void Wah::process(float& l, float& r) {
  float f = cutoff_;
  if (!manual_) {
    const float s = std::sin(kTwoPiF * phase_);
    phase_ = advance_turns(phase_, inc_);
    // Depth counts octaves: a 1000 Hz cutoff with depth 1 moves between 500 and 2000 Hz, before
    // the limits below.
    f = cutoff_ * std::exp2(depth_ * s);
  }
  f = hold(f, kMinFreqHz, max_freq_);
  left_.design(f, q_);
  right_.design(f, q_);
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  const float yl = left_.process(l);
  const float yr = right_.process(r);
  // One bad output clears both filters, so it cannot circulate in their states, and this pair
  // leaves as dry input.
  if (!both_finite(yl, yr)) {
    left_.reset();
    right_.reset();
    return;
  }
  l = l * dry_ + yl * wet_;
  r = r * dry_ + yr * wet_;
}

void Wah::process_block(float* left, float* right, int frames, const WahSettings& s) {
  setup(s);
  for (int i = 0; i < frames; ++i) process(left[i], right[i]);
}

}  // namespace moravox
