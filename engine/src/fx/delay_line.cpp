/*
 * Implements how the circular line is sized and cleared, and the per-sample step of the swept
 * stereo pair. Storage is claimed in the constructors; later calls only choose a length within it
 * and zero the part that may have been written. The pair's two lines share one length and one LFO
 * phase, and each step reads both before writing them.
 */
#include "fx/delay_line.hpp"

#include <algorithm>

namespace moravox {

namespace {
constexpr float kMinDelayMs = 0.05f;
constexpr float kMaxFeedback = 0.95f;
constexpr float kMinRateHz = 0.001f;
}  // namespace

DelayLine::DelayLine(std::size_t capacity)
    : buf_(std::max(capacity, kMinLength)), len_(buf_.size()) {}

void DelayLine::set_length(std::size_t length) {
  // What was written under the old length must still be cleared under the new one.
  if (written_) extent_ = std::max(extent_, len_);
  // Dropping the flag here keeps clear() from measuring by the new length: a line written at
  // length 100 and cut to 50 still has its first 100 samples zeroed.
  written_ = false;
  len_ = std::clamp(length, kMinLength, buf_.size());
  clear();
}

void DelayLine::clear() {
  if (written_) extent_ = std::max(extent_, len_);
  written_ = false;
  std::fill(buf_.begin(), buf_.begin() + extent_, 0.0f);
  extent_ = 0;
  w_ = 0;
}

ModDelayPair::ModDelayPair(float base_ms, float depth_ms, float capacity_rate)
    : left_(line_length(fx_capacity_rate(capacity_rate), base_ms, depth_ms)),
      right_(line_length(fx_capacity_rate(capacity_rate), base_ms, depth_ms)),
      base_(base_ms),
      depth_(depth_ms) {
  prepare(44100.0f);
}

std::size_t ModDelayPair::line_length(float sample_rate, float base_ms, float depth_ms) {
  const float sr = hold_fx_sample_rate(sample_rate);
  // For 14 ms plus 9 ms at 44,100 Hz this gives 2028 + 4 = 2032 samples, twice the longest sweep
  // of about 1014.
  const std::size_t len = trunc_length((base_ms + depth_ms) * 2.0f * sr / 1000.0f) + 4;
  return std::max(len, DelayLine::kMinLength);
}

void ModDelayPair::prepare(float sample_rate) {
  sr_ = hold_fx_sample_rate(sample_rate);
  const std::size_t len = line_length(sr_, base_, depth_);
  left_.set_length(len);
  right_.set_length(len);
  phase_ = 0.0f;
}

void ModDelayPair::reset() {
  left_.clear();
  right_.clear();
  phase_ = 0.0f;
}

StereoPair ModDelayPair::process(float in_l, float in_r, float rate_hz, float depth,
                                   float offset_deg, float feedback) {
  phase_ = advance_turns(phase_, clamp_finite(rate_hz, kMinRateHz, kFxMaxRateHeld) / sr_);
  const float phase_r = wrap_turns(phase_ + offset_deg / 360.0f);
  const float s_l = std::sin(kTwoPiF * phase_);
  const float s_r = std::sin(kTwoPiF * phase_r);

  const float swing = clamp_finite(depth, 0.0f, 1.0f) * depth_;
  const float max_d = static_cast<float>(left_.length() - 2);
  const float d_l = hold(sr_ * std::max(base_ + swing * s_l, kMinDelayMs) / 1000.0f, 1.0f, max_d);
  const float d_r = hold(sr_ * std::max(base_ + swing * s_r, kMinDelayMs) / 1000.0f, 1.0f, max_d);

  const float y_l = left_.read_linear(d_l);
  const float y_r = right_.read_linear(d_r);
  // Below 1 in size, so what recirculates through a line shrinks on every pass.
  const float fb = clamp_finite(feedback, -kMaxFeedback, kMaxFeedback);
  left_.write(in_l + fb * y_l);
  right_.write(in_r + fb * y_r);
  return {y_l, y_r};
}

}  // namespace moravox
