/*
 * Turns a frequency and a resonance into the five coefficients that the inline process methods of
 * the filter use. Frequencies at or beyond the band edges take constant coefficient sets, and the
 * rest go through the cookbook formulas. The filter's memory is left alone, so a redesign can
 * happen in the middle of a signal.
 */
#include "genmusic/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>

namespace moravox::genmusic {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Coefficients {
  double b0, b1, b2, a1, a2;
};

constexpr Coefficients kPassThrough{1.0, 0.0, 0.0, 0.0, 0.0};
constexpr Coefficients kSilent{0.0, 0.0, 0.0, 0.0, 0.0};
constexpr Coefficients kInvert{-1.0, 0.0, 0.0, 0.0, 0.0};

// The cookbook forms divided by a0 = 1 + alpha; omega in radians per sample.
Coefficients cookbook(BiquadKind kind, double omega, double q) {
  const double alpha = std::sin(omega) / (2.0 * q);
  const double c = std::cos(omega);
  const double a0 = 1.0 + alpha;
  const double a1 = -2.0 * c / a0;
  const double a2 = (1.0 - alpha) / a0;
  switch (kind) {
    case BiquadKind::LowPass:
      return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, a1, a2};
    case BiquadKind::HighPass:
      return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, a1, a2};
    case BiquadKind::BandPass:
      return {alpha / a0, 0.0, -alpha / a0, a1, a2};
    case BiquadKind::AllPass:
      return {(1.0 - alpha) / a0, -2.0 * c / a0, (1.0 + alpha) / a0, a1, a2};
  }
  return kPassThrough;
}

}  // namespace

void Biquad::set(double frequency, double resonance, double sample_rate) {
  if (frequency == cached_frequency && resonance == cached_resonance) return;
  cached_frequency = frequency;
  cached_resonance = resonance;
  // A frequency sweep at constant resonance gets past the first test but still skips pow here. 6
  // dB gives a linear_q of about 1.995.
  if (!(resonance == cached_db)) {
    linear_q = std::pow(10.0, resonance / 20.0);
    cached_db = resonance;
  }
  // w is the frequency as a share of Nyquist: 12000 Hz at a rate of 48000 gives 0.5.
  const double w = std::clamp(frequency / (0.5 * sample_rate), 0.0, 1.0);
  const double omega = kPi * w;
  // The edge columns, tested left to right: w >= 1, w <= 0, resonance <= 0.
  Coefficients c;
  switch (static_cast<BiquadKind>(kind)) {
    case BiquadKind::LowPass:
      // At w = 0 the formulas would give a1 = -2 and a2 = 1, poles on the unit circle that never
      // decay. The constant sets have no feedback, so old state drains within two samples.
      c = w >= 1.0 ? kPassThrough : w <= 0.0 ? kSilent : cookbook(BiquadKind::LowPass, omega, linear_q);
      break;
    case BiquadKind::HighPass:
      c = w >= 1.0 ? kSilent : w <= 0.0 ? kPassThrough : cookbook(BiquadKind::HighPass, omega, linear_q);
      break;
    case BiquadKind::BandPass:
      c = w >= 1.0 || w <= 0.0 ? kSilent
          : resonance <= 0.0   ? kPassThrough
                               : cookbook(BiquadKind::BandPass, omega, resonance);
      break;
    case BiquadKind::AllPass:
      c = w >= 1.0 || w <= 0.0 ? kPassThrough
          : resonance <= 0.0   ? kInvert
                               : cookbook(BiquadKind::AllPass, omega, resonance);
      break;
    default:
      return;  // an absent filter keeps its pass-through coefficients
  }
  b0 = c.b0;
  b1 = c.b1;
  b2 = c.b2;
  a1 = c.a1;
  a2 = c.a2;
}

}  // namespace moravox::genmusic
