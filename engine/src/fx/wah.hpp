// Wah: a band-pass state-variable filter per channel, either swept around a centre
// frequency by a sine LFO (auto) or parked at the centre (manual).
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "fx/svf.hpp"

namespace moravox {

// `wahMode` values.
inline constexpr std::uint8_t kWahModeAuto = 0;
inline constexpr std::uint8_t kWahModeManual = 1;
// What `parse_wah_mode` answers for a word it does not know.
inline constexpr std::uint8_t kWahModeUnknown = 2;

// "auto" -> 0, "manual" -> 1 (ASCII letters in any case, no trimming), anything else -> 2.
std::uint8_t parse_wah_mode(std::string_view word);

// The wah's fields of the effect parameter block, same names and scales.
struct WahSettings {
  float wahRate = 0.0f;     // Hz
  float wahDepth = 0.0f;    // octaves of sweep each way
  float wahCutoff = 0.0f;   // centre frequency, Hz
  float wahQ = 0.5f;        // 0.5..10
  float wahMix = 0.0f;      // percent
  std::uint8_t wahMode = kWahModeAuto;  // 0 auto; any other value acts as manual
};

class Wah {
 public:
  Wah();

  void prepare(float sample_rate);  // sets the rate, clears filters and LFO phase
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const WahSettings& s);
  // One stereo sample pair, in place. Both filters are redesigned every sample.
  void process(float& l, float& r);
  void process_block(float* left, float* right, int frames, const WahSettings& s);

  float lfo_phase() const { return phase_; }
  // Starts the LFO at `turns` (wrapped into 0..1); used to randomise a new engine's rack.
  void set_start_phase(float turns) {
    phase_ = turns - std::floor(turns);
    if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f;
  }

 private:
  Svf left_{SvfMode::kBandPass};
  Svf right_{SvfMode::kBandPass};
  float phase_ = 0.0f;
  float sr_ = 44100.0f;

  float inc_ = 0.0f;
  float depth_ = 0.0f;
  float cutoff_ = 1000.0f;
  float q_ = 0.5f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
  float max_freq_ = 0.45f * 44100.0f;
  bool manual_ = false;
};

}  // namespace moravox
