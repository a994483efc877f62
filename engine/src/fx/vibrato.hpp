// Vibrato: pure pitch modulation. Each channel is read from a short delay line at a
// sine-swept distance (the right side a quarter turn ahead), 1 sample to 12 ms at full
// depth.
#pragma once

#include <cmath>

#include <cstddef>

#include "fx/delay_line.hpp"

namespace moravox {

// The vibrato's fields of the effect parameter block, same names and scales.
struct VibratoSettings {
  float vibratoRate = 0.0f;   // Hz
  float vibratoDepth = 0.0f;  // 0..128; 128 swings the delay by 12 ms
  float vibratoMix = 0.0f;    // percent
};

class Vibrato {
 public:
  // Allocates every line for `capacity_rate` (held to kFxMaxSampleRate at most; a unit
  // prepared for a higher rate later has its longest delays cut short) and prepares for
  // 44,100 Hz. A rack builds its units for its own rate.
  explicit Vibrato(float capacity_rate = kFxMaxSampleRate);

  // trunc(0.012*sr) + 4.
  static std::size_t line_length(float sample_rate);

  void prepare(float sample_rate);
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const VibratoSettings& s);
  void process(float& l, float& r);
  void process_block(float* left, float* right, int frames, const VibratoSettings& s);

  float lfo_phase() const { return phase_; }
  // Starts the LFO at `turns` (wrapped into 0..1); used to randomise a new engine's rack.
  void set_start_phase(float turns) {
    phase_ = turns - std::floor(turns);
    if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f;
  }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    f(left_.storage());
    f(right_.storage());
  }

 private:
  DelayLine left_;
  DelayLine right_;
  float phase_ = 0.0f;
  float sr_ = 44100.0f;

  float inc_ = 0.0f;
  float swing_seconds_ = 0.0f;  // K
  float wet_ = 0.0f;
  float dry_ = 1.0f;
};

}  // namespace moravox
