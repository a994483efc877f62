// The voice's analog-model filter: four models (a nonlinear ladder, a state-variable filter,
// an acid voicing and a four-pole cascade) behind an input drive and a DC blocker. The plain
// per-sample form is analog_filter.cpp; the pair, block and group forms that give its bits
// are analog_filter_lanes.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace moravox {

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
