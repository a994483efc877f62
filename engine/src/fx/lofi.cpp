/*
 * Reduces a stereo block to fewer levels and a lower sample rate, smooths the held steps through
 * two one-pole low-passes per channel, and mixes the result with the dry input. The block values
 * come from set_params, so it runs before process. Held samples, filter states and the counter
 * carry over between blocks.
 */
#include "fx/lofi.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "fx/delay_line.hpp"

namespace moravox {

namespace {
constexpr float kToneChangeThreshold = 0.001f;
constexpr float kMinToneHz = 20.0f;

float quantise(float x, float levels) {
  return std::round(std::min(1.0f, std::max(-1.0f, x)) * levels) / levels;
}
}  // namespace

LoFi::LoFi(float sample_rate) : sample_rate_(sample_rate) {}

void LoFi::set_params(const LoFiSettings& s) {
  // Levels per polarity: 8 bits give 2^7 = 128, so steps of 1/128; 1 bit leaves only -1, 0 and 1.
  levels_ = std::exp2(clamp_finite(s.lofiBits, 1.0f, 16.0f) - 1.0f);
  // Captures per frame: 11025 Hz at a 44100 Hz rate gives 0.25, one capture every fourth frame.
  step_ = clamp_finite(s.lofiRate / sample_rate_, 0.0001f, 1.0f);
  tone_setting_ = s.lofiTone;
  tone_hz_ = clamp_finite(s.lofiTone, kMinToneHz, 0.5f * sample_rate_);
  wet_ = clamp_finite(s.lofiMix / 100.0f, 0.0f, 1.0f);
}

void LoFi::update_tone() {
  // Compared against the setting as given; a NaN setting never redesigns.
  if (!(std::fabs(tone_setting_ - stored_tone_) > kToneChangeThreshold)) return;
  const float f = std::min(0.45f * sample_rate_, tone_hz_);
  const float k = 1.0f - std::exp(-kTwoPiF * f / sample_rate_);
  lp_l1_.coeff = lp_l2_.coeff = lp_r1_.coeff = lp_r2_.coeff = k;
  stored_tone_ = tone_setting_;
}

void LoFi::process(std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (n == 0) return;
  // The tone is looked at on every processed sample, but it cannot change inside a block.
  update_tone();
  const float k = lp_l1_.coeff;
  const float dry = 1.0f - wet_;
  for (std::size_t i = 0; i < n; ++i) {
    const float l = finite_or_zero(left[i]);
    const float r = finite_or_zero(right[i]);
    counter_ += step_;
    if (counter_ >= 1.0f) {
      // Keeping the fraction holds the average rate: a step of 0.4 captures twice in five frames.
      counter_ -= std::floor(counter_);
      held_l_ = quantise(l, levels_);
      held_r_ = quantise(r, levels_);
    }
    lp_l1_.state += k * (held_l_ - lp_l1_.state);
    lp_l2_.state += k * (lp_l1_.state - lp_l2_.state);
    lp_r1_.state += k * (held_r_ - lp_r1_.state);
    lp_r2_.state += k * (lp_r1_.state - lp_r2_.state);
    left[i] = l * dry + lp_l2_.state * wet_;
    right[i] = r * dry + lp_r2_.state * wet_;
  }
  // A non-finite state would feed itself forever, so it is cleared for the next block.
  if (!both_finite(lp_l2_.state, lp_r2_.state) || !both_finite(lp_l1_.state, lp_r1_.state) ||
      !both_finite(held_l_, held_r_)) {
    lp_l1_.state = lp_l2_.state = lp_r1_.state = lp_r2_.state = 0.0f;
    held_l_ = held_r_ = 0.0f;
  }
}

}  // namespace moravox
