/*
 * Sweeps notches through a stereo signal by mixing it with a copy sent through a chain of all-pass
 * stages. setup turns the settings into working values; process refreshes the coefficients when
 * its countdown runs out, then runs each channel with its own state and feedback. A new rate needs
 * prepare and then setup, since the LFO increment depends on it.
 */
#include "fx/phaser.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {
// sqrt(160 * 5200): the geometric centre of the sweep.
constexpr float kCentreHz = 912.14038f;
// log2(32.5): at full depth the sweep spans 5200/160 = 32.5.
constexpr float kSweepOctaves = 5.022368f;
constexpr float kMinFreqHz = 20.0f;
constexpr float kMaxFreqRatio = 0.45f;
constexpr float kMinRateHz = 0.001f;
constexpr float kMaxRateHz = 20.0f;
constexpr float kMaxFeedback = 0.9f;
constexpr float kFeedbackFloor = 1e-20f;
}  // namespace

Phaser::Phaser() { prepare(44100.0f); }

void Phaser::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  max_freq_ = kMaxFreqRatio * sr_;
  reset();
}

void Phaser::reset() {
  in_ = {};
  out_ = {};
  fb_ = {};
  a_ = {};
  // Zero makes the next process call compute coefficients before it filters, so the cleared a_ is
  // not used.
  countdown_ = 0;
  phase_ = 0.0f;
}

int Phaser::stage_count(float phaser_stages) {
  // Halves away from zero; negative counts and NaN act as 0, which becomes the minimum.
  const int rounded = saturating_cast<int>(std::round(phaser_stages));
  if (rounded < 2) return 2;
  const int even = rounded & ~1;
  return even > kMaxStages ? kMaxStages : even;
}

void Phaser::setup(const PhaserSettings& s) {
  stages_ = stage_count(s.phaserStages);
  depth_ = clamp_finite(s.phaserDepth / 128.0f, 0.0f, 1.0f);
  const float rate = clamp_finite(s.phaserRate, kMinRateHz, kMaxRateHz);
  phase_inc_ = static_cast<float>(kUpdateInterval) * rate / sr_;
  offset_ = s.phaserOffset / 360.0f;
  // Held below 1 so that the loop around the unity-gain stages dies away; a setting of 63 gives
  // 0.9.
  feedback_ = clamp_finite(s.phaserFeedback / 63.0f, -kMaxFeedback, kMaxFeedback);
  wet_ = clamp_finite(s.phaserMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
}

void Phaser::update_coefficients() {
  const float sines[2] = {std::sin(kTwoPiF * phase_),
                          std::sin(kTwoPiF * wrap_turns(phase_ + offset_))};
  for (int ch = 0; ch < 2; ++ch) {
    // The exponent covers half the sweep each way: at full depth 2.51 octaves, a factor of about
    // 5.7, so 160 to 5200 Hz.
    const float f =
        hold(kCentreHz * std::exp2(sines[ch] * depth_ * kSweepOctaves * 0.5f), kMinFreqHz,
             max_freq_);
    const float t = std::tan(kPiF * f / sr_);
    a_[static_cast<std::size_t>(ch)] = (t - 1.0f) / (t + 1.0f);
  }
  // Advanced after use, so the first update sees the start phase.
  phase_ = wrap_turns(phase_ + phase_inc_);
}

float Phaser::run_channel(int ch, float x) {
  const auto c = static_cast<std::size_t>(ch);
  const float a = a_[c];
  auto& in = in_[c];
  auto& out = out_[c];
  float v = x + feedback_ * fb_[c];
  for (int i = 0; i < stages_; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const float y = a * v + in[k] - a * out[k];
    in[k] = v;
    out[k] = y;
    v = y;
  }
  fb_[c] = std::fabs(v) < kFeedbackFloor ? 0.0f : v;
  return dry_ * x + wet_ * v;
}

void Phaser::process(float& l, float& r) {
  if (countdown_ == 0) {
    update_coefficients();
    countdown_ = kUpdateInterval;
  }
  --countdown_;
  const float xl = finite_or_zero(l);
  const float xr = finite_or_zero(r);
  l = run_channel(0, xl);
  r = run_channel(1, xr);
  // A non-finite result clears the filter memory, which would otherwise carry it on, and the dry
  // input goes out instead.
  if (!both_finite(l, r)) {
    in_ = {};
    out_ = {};
    fb_ = {};
    l = xl;
    r = xr;
  }
}

void Phaser::process_block(float* left, float* right, int frames, const PhaserSettings& s) {
  setup(s);
  for (int i = 0; i < frames; ++i) process(left[i], right[i]);
}

}  // namespace moravox
