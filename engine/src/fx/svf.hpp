// Two-integrator state-variable filter in trapezoidal (topology-preserving) form. One
// design gives low-pass, high-pass, band-pass and notch outputs together; a filter is made
// for one of them (`process`), and `tick` hands out all four for code that wants several.
// The band-pass output peaks at Q times the input at the cutoff; low-pass and notch pass DC
// at unity.
#pragma once

#include <cstdint>

namespace moravox {

enum class SvfMode : std::uint8_t { kLowPass = 0, kHighPass = 1, kBandPass = 2, kNotch = 3 };

struct SvfOutputs {
  float lp = 0.0f;
  float hp = 0.0f;
  float bp = 0.0f;
  float notch = 0.0f;
};

class Svf {
 public:
  // Below this rate the cutoff range 10..0.49*rate is empty; a lower or non-finite rate is
  // used as this one.
  static constexpr float kMinSampleRate = 20.5f;

  // Made at 44,100 Hz with cutoff 1,000 Hz and Q 0.707, memories zero.
  explicit Svf(SvfMode mode = SvfMode::kLowPass);
  Svf(SvfMode mode, float sample_rate, float cutoff_hz, float q);

  // Changes the sample rate, clears the memories and redesigns for the stored cutoff and Q.
  void prepare(float sample_rate);
  // Zeroes the two integrator memories.
  void reset();

  // Recomputes g, k, a1..a3 for a cutoff (held to 10..0.49*rate) and a Q (at least 0.1).
  void design(float cutoff_hz, float q);

  // One sample through the filter; returns the output of the filter's mode.
  float process(float x) {
    const SvfOutputs o = tick(x);
    switch (mode_) {
      case SvfMode::kLowPass: return o.lp;
      case SvfMode::kHighPass: return o.hp;
      case SvfMode::kBandPass: return o.bp;
      case SvfMode::kNotch: return o.notch;
    }
    return o.lp;
  }

  // One sample through the filter; returns all four outputs.
  SvfOutputs tick(float x) {
    const float e = x - ic2_;
    const float bp = a1_ * ic1_ + a2_ * e;
    const float lp = ic2_ + a2_ * ic1_ + a3_ * e;
    ic1_ = 2.0f * bp - ic1_;
    ic2_ = 2.0f * lp - ic2_;
    return {lp, x - k_ * bp - lp, bp, x - k_ * bp};
  }

  SvfMode mode() const { return mode_; }
  float cutoff() const { return cutoff_; }
  float q() const { return q_; }
  float sample_rate() const { return sr_; }

 private:
  float cutoff_ = 1000.0f;
  float q_ = 0.707f;
  float sr_ = 44100.0f;
  float ic1_ = 0.0f;
  float ic2_ = 0.0f;
  float g_ = 0.0f;
  float k_ = 0.0f;
  float a1_ = 0.0f;
  float a2_ = 0.0f;
  float a3_ = 0.0f;
  SvfMode mode_;
};

}  // namespace moravox
