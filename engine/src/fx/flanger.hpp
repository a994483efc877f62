// Flanger: the classic chorus algorithm (`ModDelayPair`) on a short delay, 2 ms centre with
// a swing of up to 2.6 ms, with feedback.
#pragma once

#include <cstddef>

#include "fx/delay_line.hpp"

namespace moravox {

// The flanger's fields of the effect parameter block, same names and scales.
struct FlangerSettings {
  float flangerRate = 0.0f;      // Hz
  float flangerDepth = 0.0f;     // 0..128
  float flangerOffset = 0.0f;    // degrees
  float flangerFeedback = 0.0f;  // -63..63 (held to +-0.95 after division by 63)
  float flangerMix = 0.0f;       // percent
};

class Flanger {
 public:
  // Allocates every line for `capacity_rate` (held to kFxMaxSampleRate at most; a unit
  // prepared for a higher rate later has its longest delays cut short) and prepares for
  // 44,100 Hz. A rack builds its units for its own rate.
  explicit Flanger(float capacity_rate = kFxMaxSampleRate);

  static std::size_t line_length(float sample_rate);

  void prepare(float sample_rate);
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const FlangerSettings& s);
  void process(float& l, float& r);
  void process_block(float* left, float* right, int frames, const FlangerSettings& s);

 public:
  void set_start_phase(float turns) { pair_.set_phase(turns); }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    pair_.for_each_line(f);
  }

 private:
  ModDelayPair pair_;
  float rate_ = 0.0f;
  float depth01_ = 0.0f;
  float offset_ = 0.0f;
  float feedback_ = 0.0f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
};

}  // namespace moravox
