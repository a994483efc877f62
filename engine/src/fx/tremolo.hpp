// Tremolo: both channels' level swung by one sine LFO (no stereo offset).
#pragma once

#include <cmath>

namespace moravox {

// The tremolo's fields of the effect parameter block, same names and scales.
struct TremoloSettings {
  float tremoloRate = 0.0f;   // Hz
  float tremoloDepth = 0.0f;  // 0..128; 128 swings the gain between 0 and 1
  float tremoloMix = 0.0f;    // percent
};

class Tremolo {
 public:
  Tremolo();

  void prepare(float sample_rate);  // sets the rate and clears the LFO phase
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const TremoloSettings& s);
  // One stereo sample pair, in place.
  void process(float& l, float& r);
  void process_block(float* left, float* right, int frames, const TremoloSettings& s);

  float lfo_phase() const { return phase_; }
  // Starts the LFO at `turns` (wrapped into 0..1); used to randomise a new engine's rack.
  void set_start_phase(float turns) {
    phase_ = turns - std::floor(turns);
    if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f;
  }

 private:
  float phase_ = 0.0f;
  float sr_ = 44100.0f;
  float inc_ = 0.0f;
  float depth_ = 0.0f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
};

}  // namespace moravox
