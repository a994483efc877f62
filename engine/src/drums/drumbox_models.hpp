// The five sound models the drum box builds its sixteen voices from: a biquad cascade
// designed from filter shapes or resistor-capacitor circuits, a quantised tone voice, a
// struck resonator, an envelope with an optional sine burst, and a noise voice that
// shapes a mix of the drum box's shared sources. Everything computes in double precision;
// the mix rounds to single precision only when it is written out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace moravox {

// Longest block any model renders at once; the drum box cuts its blocks to this size.
inline constexpr std::size_t kDrumChunkFrames = 128;
inline constexpr int kDrumMaxFilterSections = 6;
// Internal clock of the divide-down logic the tone voices and the sources imitate.
inline constexpr double kDrumClockHz = 16672.5;
// 20 / ln(10): converts a natural-log amplitude ratio into decibels.
inline constexpr double kDrumNepersToDb = 8.685889638065037;

// One section of a filter description. Meaning of the values by type:
//   0 first-order low-pass (f)          1 first-order high-pass (f)
//   2 second-order low-pass (f, Q)      3 second-order high-pass (f, Q)
//   4 band-pass, 0 dB peak (f, Q)       5 peaking equaliser (f, Q, dB)
//   6 low shelf (f, Q, dB)              7 high shelf (f, Q, dB)
//   8 circuit high-pass (R1, C1, R2, C2, R3)
//   9 circuit low-pass  (R1, C1, R2, C2, R3)
//  10 circuit band-pass (R1, C1, C2, R2)
// The flag normalises the circuit types (unity gain at high frequencies, DC or the peak).
struct DrumFilterSection {
  std::array<double, 5> values{};
  std::uint8_t type = 0;
  std::uint8_t flag = 0;
};

// Up to six sections and an overall gain; a count of 0 means the gain alone.
struct DrumFilterDescription {
  std::array<DrumFilterSection, kDrumMaxFilterSections> sections{};
  double gain_db = 0.0;
  std::uint64_t count = 0;
};

// The running cascade: transposed direct form II sections, a0 normalised to 1.
class DrumFilterCascade {
 public:
  struct Section {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;
  };

  void process(std::span<double> block);
  void reset();

  int count = 0;
  std::array<Section, kDrumMaxFilterSections> sections{};
};

// Computes the coefficients once (off the audio path) and clears the state.
DrumFilterCascade design_drum_filter(const DrumFilterDescription& description,
                                     double sample_rate);

// ---- Tone voice: bass drum and toms ---------------------------------------------------
struct DrumToneParams {
  double frequency = 0.0;        // Hz
  double start_phase = 0.0;      // cycles
  double sweep_depth = 0.0;      // ratio
  double sweep_time_ms = 0.0;
  double h2 = 0.0, h3 = 0.0, h5 = 0.0, h7 = 0.0;  // harmonic levels
  double attack_ms = 0.0;
  double attack_start = 0.0;     // 0..1
  double hold_ms = 0.0;
  double decay_ms = 0.0;         // time constant
  double decay_step_db = 0.0;    // 0 = smooth decay
  double cut_ms = 0.0;           // 0 = none
  double floor_db = 0.0;         // 0 or above = none
  double smoothing_ms = 0.0;
  double click_level = 0.0;
  double click_ms = 0.0;
  double gain = 0.0;
  std::int32_t quantisation = 0;  // levels; 1 or less = none
  DrumFilterDescription filter{};
};

class DrumToneVoice {
 public:
  DrumToneVoice() = default;
  DrumToneVoice(const DrumToneParams& params, double sample_rate);

  void trigger(double velocity, double pitch_factor, double decay_factor);
  void render(std::span<double> out);


 private:
  DrumToneParams p_{};
  double fs_ = 48000.0;
  double tick_step_ = 0.0;      // ticks per output sample
  double smoothing_ = 0.0;      // per-sample level smoothing factor
  double tick_phase_ = 0.0;
  double osc_phase_ = 0.0;
  double t_ = 1.0e6;            // a fresh voice starts long dead
  double velocity_ = 0.0;
  double pitch_factor_ = 1.0;
  double decay_factor_ = 1.0;
  double target_ = 0.0;
  double held_ = 0.0;
  double level_ = 0.0;
  DrumFilterCascade cascade_{};
};

// ---- Resonator voice: snare body, bongo, rim shot, claves -----------------------------
struct DrumResonatorParams {
  double frequency = 0.0;          // Hz
  double sweep_depth = 0.0;        // ratio
  double sweep_time_ms = 0.0;
  double resonance_ms = 0.0;
  double exciter_attack_ms = 0.0;
  double exciter_decay_ms = 0.0;
  double direct_level = 0.0;
  double exciter_lowpass_hz = 0.0;  // 0 = none
  double intermod_level = 0.0;
  double drive = 0.0;               // 0 = linear
  double burst_level = 0.0;
  double burst_hz = 0.0;
  double burst_decay_ms = 0.0;
  double burst_phase = 0.0;         // radians
  double gain = 0.0;
  DrumFilterDescription filter{};
};

class DrumResonatorVoice {
 public:
  DrumResonatorVoice() = default;
  DrumResonatorVoice(const DrumResonatorParams& params, double sample_rate);

  void trigger(double velocity, double pitch_factor, double decay_factor);
  void render(std::span<double> out);

 private:
  struct Coeffs {
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, intermod = 0.0;
  };
  Coeffs coefficients(double frequency, double tau) const;

  DrumResonatorParams p_{};
  double fs_ = 48000.0;
  double e1_ = 0.0, e2_ = 0.0;      // slow and fast exciter exponentials
  double lp_state_ = 0.0;
  double ic1_ = 0.0, ic2_ = 0.0;    // integrator states of the resonant filter
  double sweep_t_ = 1.0e6;
  double t_ = 1.0e6;
  double velocity_ = 0.0;
  double pitch_factor_ = 1.0;
  double decay_factor_ = 1.0;
  DrumFilterCascade cascade_{};
};

// ---- Envelope with optional sine burst ------------------------------------------------
struct DrumEnvelopeParams {
  double gate_ms = 0.0;
  double gate_decay_ms = 0.0;
  double attack_ms = 0.0;
  double release_ms = 0.0;
  double drive = 0.0;
  double decay_step_db = 0.0;  // 0 = smooth
  double floor_db = 0.0;       // 0 or above = none
  double smoothing_ms = 0.0;
  double gain = 0.0;
  double click_level = 0.0;
  double click_ms = 0.0;
  double burst_level = 0.0;
  double burst_hz = 0.0;
  double burst_decay_ms = 0.0;
};

class DrumEnvelope {
 public:
  DrumEnvelope() = default;
  DrumEnvelope(const DrumEnvelopeParams& params, double sample_rate);

  void trigger(double velocity, double decay_factor);
  // Writes the envelope block and, when `burst` is not empty, the burst block.
  void render(std::span<double> envelope, std::span<double> burst);

 private:
  DrumEnvelopeParams p_{};
  double fs_ = 48000.0;
  double e_ = 0.0;
  double smoothed_ = 0.0;
  double t_ = 1.0e6;
  double tb_ = 1.0e6;
  double velocity_ = 0.0;
  double decay_factor_ = 1.0;
};

// The drum box's shared source arrays of one chunk.
struct DrumSources {
  std::span<const double> noise;
  std::span<const double> three_step;
  std::span<const double> fifty_step;
  std::span<const double> clock_sine;
  std::array<std::span<const double>, 3> metal;
};

// How a noise voice forms its source from the shared arrays.
struct DrumNoiseSelector {
  enum class Kind : std::uint8_t { plain, two_way, metal };
  Kind kind = Kind::plain;
  int metal_index = 1;                       // 1..3, metal selector only
  std::array<double, 4> weights{};           // two-way: w0, w1; metal: c0..c3
};

class DrumNoiseVoice {
 public:
  DrumNoiseVoice() = default;
  DrumNoiseVoice(const DrumEnvelopeParams& envelope, const DrumNoiseSelector& selector,
                 const DrumFilterDescription& filter, double sample_rate);

  void trigger(double velocity, double decay_factor) { envelope_.trigger(velocity, decay_factor); }
  // out = source * envelope + burst, through the cascade. `env` and `burst` are work
  // arrays of at least out.size() samples; they hold the envelope and burst afterwards.
  void render(std::span<double> out, std::span<double> env, std::span<double> burst,
              const DrumSources& sources);

  DrumEnvelope& envelope() { return envelope_; }
  DrumFilterCascade& cascade() { return cascade_; }

 private:
  DrumEnvelope envelope_{};
  DrumNoiseSelector selector_{};
  DrumFilterCascade cascade_{};
};

namespace drum_detail {
// Rounds x to a multiple of 2/levels (levels/2 steps per unit), ties to the even step;
// levels of 1 or less leave x as it is.
double quantise_level(double x, std::int32_t levels);
// The drum box's sample-rate rule: never below 8,000 (and a non-number becomes 8,000).
double drum_sample_rate(double sample_rate);
}  // namespace drum_detail

}  // namespace moravox
