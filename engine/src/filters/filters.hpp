// The voice's two filter stages: the digital filter with eighteen kinds (state-variable
// voicings, ladders, an eight-pole cascade, a one-pole and a vowel filter) and the
// analog-model filter with four models. Each voice holds one record of each per channel;
// the voice either writes the settings and calls `process` once per sample, or hands a run
// of samples with per-sample settings to a block form, which gives the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace moravox {

// ---- Digital filter ---------------------------------------------------------------------
struct DigitalFilter {
  // Filter kinds, in the order of their codes.
  enum Kind : std::uint8_t {
    kSemLpBpHp = 0,
    kSemLpNoHp = 1,
    kHpMs20 = 2,
    kHp3Ler = 3,
    kHpStn12 = 4,
    kBp3Ler = 5,
    kBpStn12 = 6,
    kLpLdr12 = 7,
    kLpLdr24 = 8,
    kLpFat12 = 9,
    kLpFat24 = 10,
    kLpGate = 11,
    kLpMs20 = 12,
    kLp3Ler = 13,
    kLpStn12 = 14,
    kLp1Pole = 15,
    kLp8Pole = 16,
    kVowel = 17,
  };
  static constexpr int kKindCount = 18;
  // What an out-of-range kind code is played as.
  static constexpr std::uint8_t kFallbackKind = kLpStn12;

  static constexpr float kMinCutoffHz = 10.0f;
  static constexpr float kMaxCutoffRatio = 0.49f;  // of the sample rate

  // One band-pass formant section of the vowel kind (transposed direct form II).
  struct Formant {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
  };

  DigitalFilter() = default;
  // A fresh record for a voice start or a change of kind.
  DigitalFilter(std::uint8_t filter_kind, bool post, float rate);

  // Cutoff (Hz), resonance and morph (0..1); held to their ranges. For the vowel kind the
  // formant sections are redesigned when vowel position, order row or Q changed.
  void set_params(float cutoff_hz, float reso, float morph_amount);

  // One sample in, one sample out. A non-finite input clears the state and gives 0.
  // n samples in place, sample i with drive[i] and level[i] written and the cutoff (Hz),
  // resonance and morph of set_params taken from hz[i], reso[i] and morph[i]: the same
  // values, bit for bit, as that done sample by sample.
  void process_block(float* x, std::size_t n, const float* hz, const float* reso, const float* morph,
                     const float* drive_in, const float* level_in);
  // The same for a stereo voice's two records with shared settings.
  static void process_block_pair(DigitalFilter& left, DigitalFilter& right, float* xl, float* xr,
                                 std::size_t n, const float* hz, const float* reso, const float* morph,
                                 const float* drive_in, const float* level_in);

  // One stereo voice's part of a group run: its two records, its two sample buffers and its
  // five settings columns (as process_block_pair takes them).
  struct PairRun {
    DigitalFilter* left;
    DigitalFilter* right;
    float* xl;
    float* xr;
    const float* hz;
    const float* reso;
    const float* morph;
    const float* drive;
    const float* level;
  };
  // The stereo pairs of several voices over n samples: the same values and records, bit for
  // bit, as process_block_pair on each run in turn. Pairs of a state-variable kind whose two
  // records share their settings caches run in vector lanes, one voice per lane, up to eight
  // voices of one kind at once; any other run takes process_block_pair. Records and sample
  // buffers must be distinct (the settings columns may be shared).
  static void process_block_pairs(const PairRun* runs, std::size_t count, std::size_t n);

  float process(float x);

  // The drive shaper (transparent at drive 0).
  float filter_drive(float x);

  // Zeroes every signal state (stages, integrators, formant memories), keeping settings
  // and coefficient caches.
  void clear_state();

  // State of the second ladder of the eight-pole kind.
  float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f, p4 = 0.0f;
  // Ladder stages.
  float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
  float one_pole = 0.0f;
  // State-variable integrators.
  float ic1 = 0.0f, ic2 = 0.0f;
  // Vowel selection: the current position, and the position, order row and Q the formant
  // sections were designed for (-1 = none yet).
  std::uint64_t vowel_index = 0;
  std::int64_t cached_vowel = -1;
  std::int64_t cached_row = -1;
  float cached_q = 0.0f;

  float drive = 0.0f;  // 0..1, written by the voice
  float level = 1.0f;  // 0..2, written by the voice
  float sample_rate = 44100.0f;
  float cutoff = 1000.0f;  // Hz
  float resonance = 0.0f;  // 0..1
  float morph = 0.0f;      // 0..1

  std::array<Formant, 3> formants{};

  // Drive cache: the amount it was computed for (NaN = none), gain and normaliser.
  float drive_key = std::numeric_limits<float>::quiet_NaN();
  float drive_gain = 1.0f;
  float drive_norm = 1.0f;
  // Cutoff cache: the cutoff it was computed for (NaN = none), g = tan(pi fc / rate) and
  // t = 1 - exp(-2 pi fc / rate).
  float cutoff_key = std::numeric_limits<float>::quiet_NaN();
  float g = 0.0f;
  float t = 0.0f;

  std::uint8_t kind = kLpStn12;
  bool post_drive = false;

 private:
  void update_formants();
  float run_kind(float x);
  // run_kind's step for the given kind.
  float run_kind_as(std::uint8_t as, float x);
  // The block loop for kind K over C records with shared settings.
  template <std::uint8_t K, std::size_t C>
  static void run_block(const std::array<DigitalFilter*, C>& records, const std::array<float*, C>& xs,
                        std::size_t n, const float* hz, const float* reso, const float* morph_in,
                        const float* drive_in, const float* level_in);
};

// ---- Analog-model filter ----------------------------------------------------------------
struct AnalogFilter {
  enum Model : std::uint8_t {
    kLadder = 0,         // nonlinear four-pole ladder ("mini", "moog")
    kStateVariable = 1,  // "sem", "oberheim"
    kAcid = 2,           // "303", "acid"
    kCascade = 3,        // four-pole state-variable cascade ("arp")
  };
  static constexpr int kModelCount = 4;

  AnalogFilter() = default;
  // A fresh record for a voice start: zero states, all rate fields at `rate`.
  AnalogFilter(std::uint8_t filter_model, float rate, float pre, float cutoff_hz, float reso);

  // One sample in, one sample out. A non-finite input clears the state and gives 0.
  float process(float x);

  // One sample through each of two filters (a stereo voice's left and right): the same
  // values, bit for bit, as left.process(xl) and right.process(xr), but two ladders run
  // side by side in vector lanes instead of one after the other.
  static void process_pair(AnalogFilter& left, AnalogFilter& right, float& xl, float& xr);

  // n samples in place, sample i with pre_drive, cutoff and resonance taken from pre[i],
  // hz[i] and reso[i] first: the same values, bit for bit, as process sample by sample.
  void process_block(float* x, std::size_t n, const float* hz, const float* reso, const float* pre);
  // The same for a stereo voice's two records with shared settings (process_pair per sample).
  static void process_block_pair(AnalogFilter& left, AnalogFilter& right, float* xl, float* xr,
                                 std::size_t n, const float* hz, const float* reso, const float* pre);

  // One record of a group run with the arrays it reads and writes.
  struct LadderRun {
    AnalogFilter* filter;
    float* x;
    const float* hz;
    const float* reso;
    const float* pre;
  };
  static constexpr std::size_t kMaxLadderRuns = 16;
  // Up to kMaxLadderRuns records of the ladder model over n samples at once: the same values
  // and records, bit for bit, as process_block on each in turn. The ladders run in up to four
  // sets of vector lanes whose dependent chains interleave. Records must be distinct; runs
  // past kMaxLadderRuns and records of another model take process_block one by one.
  static void process_block_ladders(const LadderRun* runs, std::size_t count, std::size_t n);

  // The input drive (transparent at pre-drive 0).
  float pre_drive_shape(float x) const;

  // Takes a new model; a different one clears the signal state first.
  void set_model(std::uint8_t filter_model);

  // Zeroes every signal state and working value (the settings stay).
  void clear_state();

  float pre_drive = 0.0f;  // 0..1
  float sample_rate = 44100.0f;
  float cutoff = 1000.0f;  // Hz, kept within 10..0.49 rate by the voice
  float resonance = 0.0f;  // 0..1

  // Ladder model.
  float tn0 = 0.0f, tn1 = 0.0f, tn2 = 0.0f;
  float st0 = 0.0f, st1 = 0.0f, st2 = 0.0f, st3 = 0.0f;
  float d4 = 0.0f, d5 = 0.0f;
  float ladder_rate = 44100.0f;
  float tune = 0.0f;
  float res_quad = 0.0f;

  // State-variable model.
  float svf_rate = 44100.0f;
  float svf_s1 = 0.0f, svf_s2 = 0.0f;
  float svf_g = 0.0f, svf_2r_g = 0.0f, svf_h = 0.0f;

  // Acid model.
  float acid_s1 = 0.0f, acid_s2 = 0.0f;
  float acid_hp = 0.0f;

  // Four-pole cascade.
  float s1a = 0.0f, s2a = 0.0f, s1b = 0.0f, s2b = 0.0f;

  // DC blocker.
  float dc_in = 0.0f;
  float dc_out = 0.0f;

  std::uint8_t model = kLadder;

  // Coefficients that depend only on model, cutoff and rate, cached on those values (NaN =
  // none): the ladder's tune and resonance correction, or the tangent of the other models,
  // and the acid model's input high-pass coefficient.
  float coef_cutoff_key = std::numeric_limits<float>::quiet_NaN();
  float coef_rate_key = std::numeric_limits<float>::quiet_NaN();
  std::uint8_t coef_model = 0xFF;
  float coef_a = 0.0f;
  float coef_b = 0.0f;

 private:
  void update_coefficients();
  float run_ladder(float x, float reso);
  static void run_ladder_pair(AnalogFilter& a, AnalogFilter& b, float xa, float xb, float reso_a,
                              float reso_b, float& va, float& vb);
  float finish(float v);
  float run_state_variable(float x, float reso);
  float run_acid(float x, float reso);
  float run_cascade(float x, float reso);
};

}  // namespace moravox
