// The drum box: sixteen analog-style drum voices sharing a divide-down noise and "metal"
// source, struck by `trigger` and mixed to stereo by `render`. One lives in every effects
// rack; its rhythm sequencer drives `trigger` and `render` chunk by chunk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "drums/drumbox_models.hpp"
#include "drums/drumbox_voices.hpp"

namespace moravox {

// The drum box's share of the effect parameter block, field for field under the same
// names and scales, so the rack copies them over unchanged. Volume, tone and drift are
// read here; the rest belongs to the sequencer.
struct DrumBoxSettings {
  float drumboxVolume = 1.0f;  // 0..4 output gain
  float drumboxTone = 0.5f;    // 0..1 drums/cymbals balance
  float drumboxDrift = 0.0f;   // 0..1.5 analog drift
  float drumTempo = 0.0f;      // beats per minute, filled in by the engine each block
  std::uint16_t drumboxButtons = 32;
  std::uint8_t drumboxEnabled = 0;
  std::uint8_t drumboxMulti = 0;
  std::uint8_t drumboxVariation = 0;
  std::uint8_t drumboxMidiTempo = 0;
  std::uint8_t drumboxMidiGm = 0;
};

namespace drum_detail {

// Imitates a clocked logic circuit: a 17-bit shift register for noise, two ring counters
// read through fixed bit patterns for the three metal signals, and two more counters for
// the three-step and fifty-step pulses. Ticks at the 16,672.5 Hz circuit clock.
class DrumSourceGenerator {
 public:
  static constexpr std::uint32_t kSeed = 107941;

  explicit DrumSourceGenerator(double sample_rate);

  // Advances one output sample (zero or more ticks) and refreshes the held values.
  void step();
  // One clock tick of the circuit.
  void tick();

  std::uint32_t shift_register() const { return lfsr_; }
  double mean(int k) const { return means_[static_cast<std::size_t>(k)]; }  // k = 0..2
  double clock_phase() const { return phase_; }

  // Held values after the ticks of the last sample.
  double noise = 1.0;
  double three_step = 0.0;
  double fifty_step = 0.0;
  double clock_sine = 0.0;
  std::array<double, 3> metal{};

 private:
  void refresh_held();

  double increment_ = 0.0;
  double phase_ = 0.0;
  std::uint32_t lfsr_ = kSeed;
  int c0_ = 0, c1_ = 0, c2_ = 0, c3_ = 0;
  std::array<std::uint8_t, 3> signal_{};
  std::array<double, 3> means_{};
  std::array<std::uint32_t, 3> bits21_{};
  std::array<std::uint32_t, 3> bits25_{};
};

// One output sample of the drum mix: a soft clip normalised so that a mix value of 1
// leaves at 1 (never above 1/tanh(0.15) = 6.72), rounded to single precision, times the
// volume.
float drum_mix_out(double mix, float volume);

}  // namespace drum_detail

class DrumBox {
 public:
  // Builds every voice and designs the seventeen cascades. Everything lives inside the
  // object, so neither construction nor rendering touches the heap.
  explicit DrumBox(double sample_rate);

  double sample_rate() const { return fs_; }

  // Takes volume, tone and drift from the settings, clamped to 0..4, 0..1 and 0..1.5
  // (a negative value or a non-number becomes 0). Call once per block.
  void apply_settings(const DrumBoxSettings& settings);

  // Strikes voice 0..15 (others are ignored) with the given velocity (0 or less, or a
  // non-number, does nothing; above 4 is held to 4).
  void trigger(int voice, double velocity);

  // Renders min(left.size(), right.size()) samples and adds them to the buffers. The
  // sequencer passes chunks of at most 128 samples; longer spans are worked in chunks.
  void render(std::span<float> left, std::span<float> right);

  double volume() const { return volume_; }
  double tone() const { return tone_; }
  double drift() const { return drift_; }
  double sag_charge() const { return sag_charge_; }

  // Hit lamps: `trigger` sets the voice's bit in the status hits always, and in the
  // external hits while no drum box block is being processed (in_block_ clear).
  std::uint16_t status_hits() const { return status_hits_; }
  std::uint16_t external_hits() const { return external_hits_; }

 private:
  void render_chunk(std::span<float> left, std::span<float> right);
  void add_to_mix(DrumPart part, std::size_t n);
  void render_cowbell(std::size_t n);
  void render_guiro(std::size_t n);

  static constexpr std::size_t kN = kDrumChunkFrames;
  using Work = std::array<double, kN>;

  double fs_;

  // Voices.
  std::array<DrumToneVoice, 4> tone_voices_;       // bass drum, low, mid, high tom
  std::array<DrumResonatorVoice, 4> resonators_;   // snare body, bongo, rim shot, claves
  DrumNoiseVoice snare_noise_, tambourine_, guiro_, scratch_high_, scratch_low_;
  DrumNoiseVoice closed_hat_, open_hat_, cymbal_;
  DrumEnvelope cowbell_envelope_;
  DrumFilterCascade cowbell_cascade_;

  // Cowbell state.
  double cowbell_phase_ = 0.0;
  double cowbell_mean_ = 0.0;
  double cowbell_strike_ = 0.0;
  double cowbell_strike_lp_ = 0.0;
  double cowbell_pitch_ = 1.0;
  double cowbell_strike_decay_ = 1.0;
  // Guiro state.
  double guiro_phase_ = 0.0;

  drum_detail::DrumSourceGenerator sources_;

  // Work arrays of one chunk.
  Work mix_l_{}, mix_r_{}, voice_{}, env_{}, burst_{};
  Work noise_{}, three_step_{}, fifty_step_{}, clock_sine_{};
  std::array<Work, 3> metal_{};

  // Per-part output gains (pan law, single precision), fixed at construction.
  std::array<double, kDrumPartCount> pan_l_{}, pan_r_{};
  double drum_group_gain_ = 1.0;
  double cymbal_group_gain_ = 1.0;

  // Settings copied in each block, and the analog behaviour.
  double volume_ = 1.0;
  double tone_ = 0.5;
  double drift_ = 0.0;
  double sag_charge_ = 0.0;
  static constexpr std::uint32_t kDriftSeed = 2654435769u;
  std::uint32_t drift_state_ = kDriftSeed;

  // Hit words shared with the sequencer.
  std::uint16_t status_hits_ = 0;
  std::uint16_t external_hits_ = 0;
  bool in_block_ = false;

  // ---- Sequencer state (transport, rhythm patterns, fill-ins, status) ---------------
  // Kept together below this line; the sequencer's block run drives apply_settings,
  // trigger and render, and sets in_block_ around its block.
};

}  // namespace moravox
