/*
 * Bends pitch by reading each channel's delay line at a distance that a sine keeps changing.
 * `setup` derives the phase step, swing and mix from the settings and the prepared rate; `process`
 * then writes, reads and blends one sample pair.
 */
#include "fx/vibrato.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
constexpr float kMaxSwingSeconds = 0.006f;
constexpr float kMinRateHz = 0.001f;
constexpr float kMinDelaySamples = 1.0f;
}  // namespace

Vibrato::Vibrato(float capacity_rate)
    : left_(line_length(fx_capacity_rate(capacity_rate))), right_(line_length(fx_capacity_rate(capacity_rate))) {
  prepare(44100.0f);
}

std::size_t Vibrato::line_length(float sample_rate) {
  // 0.012 s is twice the largest swing, the farthest read. At 44,100 Hz the length is 529 + 4 =
  // 533, so the limit of 531 in `process` clears the 529.2 samples needed.
  return trunc_length(0.012f * hold_fx_sample_rate(sample_rate)) + 4;
}

void Vibrato::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  left_.set_length(line_length(sr_));
  right_.set_length(line_length(sr_));
  phase_ = 0.0f;
}

void Vibrato::reset() {
  left_.clear();
  right_.clear();
  phase_ = 0.0f;
}

void Vibrato::setup(const VibratoSettings& s) {
  inc_ = clamp_finite(s.vibratoRate, kMinRateHz, kFxMaxRateHeld) / sr_;
  const float k = kMaxSwingSeconds * clamp_finite(s.vibratoDepth / 128.0f, 0.0f, 1.0f);
  swing_seconds_ = k;
  wet_ = clamp_finite(s.vibratoMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
}

void Vibrato::process(float& l, float& r) {
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  left_.write(l);
  right_.write(r);
  const float s_l = std::sin(kTwoPiF * phase_);
  // The right channel runs a quarter turn ahead, so the two sides bend at different moments.
  const float s_r = std::sin(kTwoPiF * wrap_turns(phase_ + 0.25f));
  phase_ = advance_turns(phase_, inc_);
  const float max_d = static_cast<float>(left_.length() - 2);
  // At zero depth the lower limit still applies, so the wet signal is one sample late.
  const float d_l = hold((1.0f + s_l) * swing_seconds_ * sr_, kMinDelaySamples, max_d);
  const float d_r = hold((1.0f + s_r) * swing_seconds_ * sr_, kMinDelaySamples, max_d);
  const float y_l = left_.read_linear(d_l);
  const float y_r = right_.read_linear(d_r);
  l = l * dry_ + y_l * wet_;
  r = r * dry_ + y_r * wet_;
}

void Vibrato::process_block(float* left, float* right, int frames, const VibratoSettings& s) {
  setup(s);
  for (int i = 0; i < frames; ++i) process(left[i], right[i]);
}

}  // namespace moravox
