// Lo-fi: sample-rate and bit-depth reduction followed by a two-pole smoothing low-pass.
#pragma once

#include <span>

namespace moravox {

struct LoFiSettings {
  float lofiBits = 16.0f;     // 1..16, fractional depths give fractional level counts
  float lofiRate = 48000.0f;  // Hz
  float lofiTone = 20000.0f;  // Hz
  float lofiMix = 100.0f;     // percent
};

class LoFi {
 public:
  explicit LoFi(float sample_rate);

  // Per-block set-up: levels, resampling step, tone and mix.
  void set_params(const LoFiSettings& s);

  // Processes min(left.size(), right.size()) frames in place.
  void process(std::span<float> left, std::span<float> right);

  // The pair currently held by the sample-and-hold (for inspection).
  float held_left() const { return held_l_; }
  float held_right() const { return held_r_; }

 private:
  struct OnePole {
    float state = 0.0f;
    float coeff = 1.0f;
  };

  void update_tone();

  float sample_rate_;
  OnePole lp_l1_, lp_l2_, lp_r1_, lp_r2_;
  float held_l_ = 0.0f;
  float held_r_ = 0.0f;
  float counter_ = 1.0f;  // starts full so the very first sample is taken at once
  float stored_tone_ = -1.0f;

  // Block values.
  float levels_ = 32768.0f;  // Q
  float step_ = 1.0f;
  float tone_setting_ = 20000.0f;  // lofiTone as given, compared with stored_tone_
  float tone_hz_ = 20000.0f;       // fT
  float wet_ = 1.0f;
};

}  // namespace moravox
