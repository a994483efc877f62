// Rotary speaker: the mono sum is split at a crossover into a horn band (high-pass) and a
// drum band (low-pass); each band runs through a short delay line read at a distance that
// swings with its rotor angle (Doppler) and at a level that swings with it too. Reading
// each line at the rotor angle and at the angle plus a spread gives the stereo image.
// Two models with separate state: "cabinet", whose rotor speed follows `rotarySpeed`
// smoothly, and "leslie122", two speeds switched at half travel with counter-rotating
// rotors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fx/delay_line.hpp"
#include "fx/svf.hpp"

namespace moravox {

// `rotaryMode` values.
inline constexpr std::uint8_t kRotaryModeCabinet = 0;
inline constexpr std::uint8_t kRotaryModeLeslie122 = 1;
// What `parse_rotary_mode` answers for a word it does not know.
inline constexpr std::uint8_t kRotaryModeUnknown = 2;

// "cabinet" -> 0, "leslie122" -> 1 (ASCII letters in any case, no trimming); anything else,
// words longer than 15 bytes included, -> 2.
std::uint8_t parse_rotary_mode(std::string_view word);

// The rotary unit's fields of the effect parameter block, same names and scales.
struct RotarySettings {
  float rotarySpeed = 0.0f;        // 0..128; "leslie122" runs fast from 64 up
  float rotaryCrossover = 800.0f;  // Hz
  float rotaryDepth = 0.0f;        // 0..128
  float rotaryInertia = 0.0f;      // 0..128
  float rotarySpread = 0.0f;       // 0..128; 128 reads the right side half a turn away
  float rotaryMix = 0.0f;          // percent
  std::uint8_t rotaryMode = kRotaryModeCabinet;  // any value but 1 plays "cabinet"
};

class Rotary {
 public:
  // Allocates every line for `capacity_rate` (held to kFxMaxSampleRate at most; a unit
  // prepared for a higher rate later has its longest delays cut short) and prepares for
  // 44,100 Hz. A rack builds its units for its own rate.
  explicit Rotary(float capacity_rate = kFxMaxSampleRate);

  static std::size_t cabinet_horn_length(float sample_rate);  // trunc(2*Bh) + 6
  static std::size_t cabinet_drum_length(float sample_rate);  // trunc(2*Bd) + 6
  static std::size_t leslie_line_length(float sample_rate);   // trunc(0.008*sr) + 8

  // Sizes the lines for the rate and puts both models back to their initial state.
  void prepare(float sample_rate);
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const RotarySettings& s);
  void process(float& l, float& r);
  void process_block(float* left, float* right, int frames, const RotarySettings& s);

  // Rotor speeds (revolutions per second) of the model chosen by the last set-up.
  float horn_speed() const { return current().horn_speed; }
  float drum_speed() const { return current().drum_speed; }
  // Starts both models' rotors at the given angles (radians).
  void set_rotor_angles(float horn, float drum) {
    for (Model* m : {&cabinet_, &leslie_}) {
      m->horn_angle = std::isfinite(horn) ? horn : 0.0f;
      m->drum_angle = std::isfinite(drum) ? drum : 0.0f;
    }
  }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    for (Model* m : {&cabinet_, &leslie_}) {
      f(m->horn.storage());
      f(m->drum.storage());
    }
  }

 private:
  struct Model {
    Model(std::size_t horn_capacity, std::size_t drum_capacity);
    Svf drum_filter{SvfMode::kLowPass};
    Svf horn_filter{SvfMode::kHighPass};
    DelayLine horn;
    DelayLine drum;
    float horn_angle = 0.0f;
    float drum_angle = 0.0f;
    float horn_speed = 0.0f;
    float drum_speed = 0.0f;
  };

  const Model& current() const { return leslie_mode_ ? leslie_ : cabinet_; }
  void reset_model(Model& m, float horn_speed, float drum_speed);
  // Filters, rotor smoothing and angles; returns the mono sum.
  float advance(Model& m, float l, float r, float drum_direction);
  template <bool Leslie>
  void step(float& l, float& r);
  void process_cabinet(float& l, float& r);
  void process_leslie(float& l, float& r);

  Model cabinet_;
  Model leslie_;
  float sr_ = 44100.0f;
  float cab_horn_base_ = 0.0f;  // Bh, samples
  float cab_drum_base_ = 0.0f;  // Bd, samples

  // Block values.
  bool leslie_mode_ = false;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
  float depth01_ = 0.0f;
  float spread_ = 0.0f;
  float horn_target_ = 0.0f;
  float drum_target_ = 0.0f;
  float horn_coef_ = 1.0f;
  float drum_coef_ = 1.0f;
  float horn_swing_ = 0.0f;  // "leslie122", samples
  float drum_swing_ = 0.0f;
};

}  // namespace moravox
