// The chorus unit: six chorus algorithms behind one switch, chosen by `chorusMode`:
// a classic stereo chorus on a `ModDelayPair`, three emulations of a two-mode
// bucket-brigade chorus (I, II and both), a three-voice string ensemble and a two-LFO
// string chorus. Every mode keeps its own state side by side, so switching modes resumes
// the other mode where it was left.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fx/delay_line.hpp"

namespace moravox {

enum class ChorusMode : std::uint8_t {
  kClassic = 0,   // "classic"
  kJunoI = 1,     // "junoi"
  kJunoII = 2,    // "junoii"
  kJunoBoth = 3,  // "junoboth"
  kEnsemble = 4,  // "ensemble"
  kSolina = 5,    // "solina"
};
// What `parse_chorus_mode` answers for a word it does not know.
inline constexpr std::uint8_t kChorusModeUnknown = 255;

// The mode byte of one of the six words (ASCII letters in any case, no trimming); 255 for
// anything else, words longer than 15 bytes included.
std::uint8_t parse_chorus_mode(std::string_view word);

// The chorus unit's fields of the effect parameter block, same names and scales.
struct ChorusSettings {
  float chorusRate = 0.0f;      // Hz
  float chorusDepth = 0.0f;     // 0..128
  float chorusOffset = 0.0f;    // degrees
  float chorusFeedback = 0.0f;  // -63..63
  float chorusMix = 0.0f;       // percent
  std::uint8_t chorusMode = 0;  // ChorusMode; an unknown byte plays "classic"
};

class Chorus {
 public:
  // Allocates every line for `capacity_rate` (held to kFxMaxSampleRate at most; a unit
  // prepared for a higher rate later has its longest delays cut short) and prepares for
  // 44,100 Hz. A rack builds its units for its own rate.
  explicit Chorus(float capacity_rate = kFxMaxSampleRate);

  // Line lengths at a sample rate.
  static std::size_t classic_line_length(float sample_rate);   // ModDelayPair 14 ms + 9 ms
  static std::size_t bbd_line_length(float sample_rate);       // trunc(0.008*sr) + 8
  static std::size_t ensemble_line_length(float sample_rate);  // trunc(0.12*sr) + 8
  static std::size_t solina_line_length(float sample_rate);    // trunc(0.03*sr) + 8

  // Sizes the lines for the rate (never allocating) and clears every mode's state.
  void prepare(float sample_rate);
  void reset();

  // Per-block set-up. Advances nothing.
  void setup(const ChorusSettings& s);
  // One stereo sample pair, in place, through the current mode.
  void process(float& l, float& r);
  // Starts the classic chorus LFO at `turns`; the emulated modes keep their own start.
  void set_start_phase(float turns) { classic_.set_phase(turns); }
  void process_block(float* left, float* right, int frames, const ChorusSettings& s);

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    classic_.for_each_line(f);
    f(bbd_line_.storage());
    for (auto& l : ens_lines_) f(l.storage());
    f(sol_line_.storage());
  }

 private:
  // One sample of mode M, with a non-finite input taken as 0 and the memories cleared when
  // the output is no longer finite.
  template <ChorusMode M>
  void step(float& l, float& r);
  void clear_memory();
  void process_classic(float& l, float& r);
  void process_bbd(float& l, float& r);
  void process_ensemble(float& l, float& r);
  void process_solina(float& l, float& r);
  template <ChorusMode M>
  void run(float* left, float* right, int frames);

  float sr_ = 44100.0f;

  // "classic"
  ModDelayPair classic_;

  // "junoi", "junoii", "junoboth"
  DelayLine bbd_line_;
  float bbd_in_ = 0.0f;
  float bbd_out_l_ = 0.0f;
  float bbd_out_r_ = 0.0f;
  float bbd_lfo1_ = 0.0f;  // ramp over -1..1
  float bbd_lfo2_ = 0.0f;
  float bbd_in_coef_ = 1.0f;
  float bbd_out_coef_ = 1.0f;

  // "ensemble"
  std::array<DelayLine, 3> ens_lines_;
  float ens_in_ = 0.0f;
  std::array<float, 3> ens_slow_{};
  std::array<float, 3> ens_fast_{};

  // "solina"
  DelayLine sol_line_;
  float sol_in_ = 0.0f;
  float sol_a_ = 0.0f;
  float sol_b_ = 0.25f;

  // Input low-pass coefficient of the ensemble and the solina (15 kHz).
  float string_in_coef_ = 1.0f;

  // Block values.
  ChorusMode mode_ = ChorusMode::kClassic;
  float rate_ = 0.0f;
  float offset_ = 0.0f;
  float wet_ = 0.0f;
  float dry_ = 1.0f;
  float depth01_ = 0.0f;
  float fb63_ = 0.0f;
  float bbd_wet_ = 0.0f;
  float bbd_dry_ = 1.0f;
  float bbd_inc1_ = 0.0f;
  float bbd_inc2_ = 0.0f;
  float slow_inc_ = 0.0f;
  float fast_inc_ = 0.0f;
  float ens_centre_ = 0.0f;
  float ens_swing_ = 0.0f;
  float ens_limit_ = 2.0f;
  float ens_gain_ = 0.0f;
  float sol_inc2_ = 0.0f;
  float sol_shift_ = 0.0f;
  float sol_centre_ = 0.0f;
  float sol_swing_ = 0.0f;
  float sol_limit_ = 2.0f;
  float sol_gain_ = 0.0f;
};

}  // namespace moravox
