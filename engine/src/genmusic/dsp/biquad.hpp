// Second-order section of the generative voices: RBJ cookbook low-pass, high-pass,
// band-pass (0 dB peak) and all-pass in transposed direct form II, with stereo state and
// 64-bit arithmetic. For low-pass and high-pass the second argument of `set` is a resonance
// in dB (0 dB gives Q 1); for band-pass and all-pass it is Q itself. `set` returns at once
// when frequency and resonance equal the cached ones (exact comparison; NaN never equals,
// so the first call always designs) and calls pow only when the resonance changed, so it
// is cheap to call every few samples.
#pragma once

#include <cstdint>
#include <limits>

namespace moravox::genmusic {

enum class BiquadKind : std::uint8_t { LowPass = 0, HighPass = 1, BandPass = 2, AllPass = 3 };

struct Biquad {
  // The kind byte of an absent optional filter.
  static constexpr std::uint8_t kAbsent = 255;

  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;  // divided by a0
  double l1 = 0.0, l2 = 0.0;  // left state
  double r1 = 0.0, r2 = 0.0;  // right state
  double cached_frequency = std::numeric_limits<double>::quiet_NaN();
  double cached_resonance = std::numeric_limits<double>::quiet_NaN();
  double cached_db = std::numeric_limits<double>::quiet_NaN();  // resonance of linear_q
  double linear_q = 1.0;
  std::uint8_t kind = static_cast<std::uint8_t>(BiquadKind::LowPass);

  Biquad() = default;
  // Pass-through with the caches NaN.
  explicit Biquad(BiquadKind k) : kind(static_cast<std::uint8_t>(k)) {}
  static Biquad absent() {
    Biquad b;
    b.kind = kAbsent;
    return b;
  }
  bool present() const { return kind != kAbsent; }

  // Redesigns the coefficients; the state is kept.
  void set(double frequency, double resonance, double sample_rate);

  // One sample through the left state only.
  double process_mono(double x) {
    const double y = b0 * x + l1;
    l1 = b1 * x - a1 * y + l2;
    l2 = b2 * x - a2 * y;
    return y;
  }

  // One stereo sample, each channel through its own state.
  void process(double& left, double& right) {
    const double yl = b0 * left + l1;
    l1 = b1 * left - a1 * yl + l2;
    l2 = b2 * left - a2 * yl;
    const double yr = b0 * right + r1;
    r1 = b1 * right - a1 * yr + r2;
    r2 = b2 * right - a2 * yr;
    left = yl;
    right = yr;
  }
};

}  // namespace moravox::genmusic
