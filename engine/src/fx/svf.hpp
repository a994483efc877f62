// Two-integrator state-variable filter in trapezoidal (topology-preserving) form. One
// design gives low-pass, high-pass, band-pass and notch outputs together; a filter is made
// for one of them (`process`), and `tick` hands out all four for code that wants several.
// The band-pass output peaks at Q times the input at the cutoff; low-pass and notch pass DC
// at unity.
//
// The core itself (`svf_coefficients`, `svf_core`) is written once for float and for the
// vector lanes of dsp/lanes.hpp: the voice's filters run it per sample and in lanes, and
// each lane does the float form's operations in the same order, so gives its bits.
#pragma once

#include <cstdint>

namespace moravox {

// The trapezoidal core's coefficients for tuning g = tan(pi fc / rate) and damping d (1/Q;
// the voice's filters damp by other laws).
template <typename T>
struct SvfCoefficients {
  T h, a2, a3, d;
};

template <typename T>
inline SvfCoefficients<T> svf_coefficients(T g, T d) {
  const T h = 1.0f / (1.0f + g * (g + d));
  const T a2 = g * h;
  return {h, a2, g * a2, d};
}

// The core's three outputs of one step.
template <typename T>
struct SvfTaps {
  T low, band, high;
};

// One step: the two integrators ic1, ic2 move on and the outputs come back (an output no
// caller reads costs nothing once inlined).
template <typename T>
inline SvfTaps<T> svf_core(const SvfCoefficients<T>& c, T x, T& ic1, T& ic2) {
  const T e = x - ic2;
  const T band = c.h * ic1 + c.a2 * e;
  const T low = ic2 + c.a2 * ic1 + c.a3 * e;
  ic1 = 2.0f * band - ic1;
  ic2 = 2.0f * low - ic2;
  return {low, band, x - c.d * band - low};
}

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

  // Recomputes the core's coefficients for a cutoff (held to 10..0.49*rate) and a Q (at
  // least 0.1).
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
    const SvfTaps<float> o = svf_core(c_, x, ic1_, ic2_);
    return {o.low, o.high, o.band, x - c_.d * o.band};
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
  SvfCoefficients<float> c_{};
  SvfMode mode_;
};

}  // namespace moravox
