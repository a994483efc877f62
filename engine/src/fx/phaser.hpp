// Stereo phaser: up to twelve first-order all-pass stages per channel sharing one
// coefficient, swept geometrically between 160 Hz and 5.2 kHz by a sine LFO (the right
// channel shifted by an offset), with feedback around the chain. Coefficients follow the
// LFO on a 32-sample grid that runs on across blocks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace moravox {

// The phaser's fields of the effect parameter block, same names and scales.
struct PhaserSettings {
  float phaserRate = 0.0f;      // Hz
  float phaserDepth = 0.0f;     // 0..128
  float phaserOffset = 0.0f;    // degrees, right-channel LFO offset
  float phaserFeedback = 0.0f;  // -63..63
  float phaserStages = 2.0f;    // 2..12, rounded to an even count
  float phaserMix = 0.0f;       // percent
};

class Phaser {
 public:
  static constexpr int kMaxStages = 12;
  static constexpr std::uint32_t kUpdateInterval = 32;

  Phaser();

  // Sets the rate and clears all state (as a freshly built rack).
  void prepare(float sample_rate);
  void reset();

  // Per-block set-up: derives the working values from the settings. Advances nothing.
  void setup(const PhaserSettings& s);
  // One stereo sample pair, in place.
  void process(float& l, float& r);
  // setup followed by `frames` samples.
  void process_block(float* left, float* right, int frames, const PhaserSettings& s);

  // The number of stages the current settings run (2, 4, ..., 12).
  static int stage_count(float phaser_stages);

  // The current all-pass coefficient of a channel (0 left, 1 right) and the LFO phase.
  float coefficient(int channel) const { return a_[channel == 0 ? 0 : 1]; }
  float lfo_phase() const { return phase_; }
  // Starts the LFO at `turns` (wrapped into 0..1); used to randomise a new engine's rack.
  void set_start_phase(float turns) {
    phase_ = turns - std::floor(turns);
    if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f;
  }

 private:
  void update_coefficients();
  float run_channel(int ch, float x);

  std::array<std::array<float, kMaxStages>, 2> in_{};
  std::array<std::array<float, kMaxStages>, 2> out_{};
  std::array<float, 2> fb_{};
  std::array<float, 2> a_{};
  std::uint32_t countdown_ = 0;
  float phase_ = 0.0f;
  float sr_ = 44100.0f;

  // Block values.
  int stages_ = 2;
  float depth_ = 0.0f;
  float phase_inc_ = 0.0f;  // per update (32 samples)
  float offset_ = 0.0f;     // turns
  float feedback_ = 0.0f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
  float max_freq_ = 0.45f * 44100.0f;
};

}  // namespace moravox
