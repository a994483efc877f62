/*
 * Computes a smoothed gain from the louder channel's level and applies it to a delayed copy of the
 * stereo input. The constructor solves the static curve and the make-up gain once. For each
 * sample, process takes the wanted gain from that curve into the detector, moves the smoothed gain
 * and scales the delayed sample. Every 32 samples, before the detector moves, update_coefficient
 * turns its value into a target and a speed for the smoother.
 */
#include "genmusic/dsp/bus_compressor.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox::genmusic {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kLookAheadSeconds = 0.006;
constexpr double kRateSpanSeconds = 0.0025;
constexpr double kMinAttackSeconds = 0.001;
constexpr double kSilence = 0.0001;
constexpr double kMinTarget = 1e-9;
// Overshoots stored in hold_ are zero or more, so -1 cannot be mistaken for one.
constexpr double kNoHold = -1.0;
constexpr std::uint64_t kUpdatePeriod = 32;
constexpr int kBisectionRounds = 15;
constexpr double kCurvatureLo = 0.1;
constexpr double kCurvatureHi = 10000.0;
constexpr double kCurvatureStart = 5.0;
constexpr double kSlopeStep = 1.001;
// The curvatures a negative knee width settles at (where the bisection would end).
constexpr double kHardKneeCurvature = 9997.680657662744;
constexpr double kSoftKneeCurvature = 0.10001193925944235;
constexpr double kMakeupShare = 0.6;
// P(x) = R * (c0 + c1 x + c2 x^2 + c3 x^3 + c4 x^4) passes 0.09R, 0.16R, 0.42R, 0.98R at
// x = 0..3: the release time in samples for a gain 12, 8, 4 and 0 dB below its target.
constexpr double kRelease[5] = {0.09, 0.005988750244256685, 0.050409513441085324,
                                0.012655416910923124, 0.0009463194037353448};

constexpr double kDbToNepers = 0.11512925464970228;  // ln(10) / 20

double db(double x) { return x > 0.0 ? 20.0 * std::log10(x) : -1000.0; }

}  // namespace

// Valid from the threshold upwards, where it starts at the threshold with slope 1; callers handle
// lower levels themselves. A larger u_ bends the curve sooner.
double BusCompressor::knee(double x) const {
  return threshold_ + (1.0 - std::exp(-u_ * (x - threshold_))) / u_;
}

BusCompressor::BusCompressor(double sample_rate, double threshold_db, double knee_db,
                             double ratio, double attack_s, double release_s)
    : threshold_(std::pow(10.0, threshold_db / 20.0)),
      knee_top_(std::pow(10.0, (threshold_db + knee_db) / 20.0)),
      knee_top_db_(threshold_db + knee_db),
      inverse_ratio_(1.0 / ratio),
      attack_(std::max(attack_s, kMinAttackSeconds) * sample_rate),
      rate_span_(kRateSpanSeconds * sample_rate),
      look_ahead_(static_cast<std::uint64_t>(
          std::max(0.0, std::round(kLookAheadSeconds * sample_rate)))),
      idle_rate_(std::pow(10.0, (2.0 / (kRateSpanSeconds * sample_rate)) / 20.0) - 1.0) {
  delay_l_.assign(std::max<std::uint64_t>(look_ahead_, 1), 0.0f);
  delay_r_.assign(std::max<std::uint64_t>(look_ahead_, 1), 0.0f);

  double knee_top_out;
  if (threshold_ > knee_top_) {
    u_ = inverse_ratio_ <= 1.0 ? kHardKneeCurvature : kSoftKneeCurvature;
    knee_top_out = knee_top_;
  } else {
    // Geometric bisection on u until the knee's slope at its top (in dB terms) meets the
    // ratio's.
    double lo = kCurvatureLo, hi = kCurvatureHi;
    u_ = kCurvatureStart;
    const double top = knee_top_;
    const double step = kSlopeStep * top;
    for (int round = 0; round < kBisectionRounds; ++round) {
      const double k_step = threshold_ > step ? step : knee(step);
      const double slope = (db(k_step) - db(knee(top))) / (db(step) - db(top));
      // Too flat a slope means too much curvature, so u_ becomes the upper bound. The first round
      // tries 5; the next tries about 0.71 if that was too flat, otherwise about 224.
      if (slope < inverse_ratio_) {
        hi = u_;
      } else {
        lo = u_;
      }
      u_ = std::sqrt(hi * lo);
    }
    knee_top_out = knee(top);
  }
  knee_top_out_db_ = db(knee_top_out);

  // The curve's output for an input of 1.0, read from the knee or the ratio line, whichever covers
  // that level. An output of -10 dB leads to +6 dB of make-up.
  double unity;
  if (knee_top_ > 1.0) {
    unity = threshold_ > 1.0 ? 1.0 : knee(1.0);
  } else {
    unity = std::pow(10.0, (knee_top_out_db_ - knee_top_db_ * inverse_ratio_) / 20.0);
  }
  makeup_ = std::pow(1.0 / unity, kMakeupShare);

  const double r = release_s * sample_rate;
  for (int i = 0; i < 5; ++i) release_[i] = r * kRelease[i];
}

BusCompressor::Wanted BusCompressor::wanted(double peak) const {
  if (peak < knee_top_) {
    const double g = knee(peak) / peak;
    return {g, db(g)};
  }
  // On the ratio line the gain is known in dB: 10^(x/20) as exp(x * ln(10)/20).
  const double in_db = db(peak);
  const double g_db = knee_top_out_db_ + (in_db - knee_top_db_) * inverse_ratio_ - in_db;
  return {std::exp(g_db * kDbToNepers), g_db};
}

double BusCompressor::wanted_gain(double peak) const {
  if (peak <= kSilence || peak < threshold_) return 1.0;
  return wanted(peak).gain;
}

void BusCompressor::update_coefficient() {
  // The arcsine undoes the sine that process applies to smoothed_: a detector gain of 0.5 becomes
  // a target of 1/3. The lower limit keeps the division below from reaching zero.
  target_ = std::asin(std::min(std::max(detector_, kMinTarget), 1.0)) / kHalfPi;
  double d = db(smoothed_ / target_);
  if (target_ > smoothed_) {
    hold_ = kNoHold;
    if (!std::isfinite(d)) d = -1.0;
    // x runs from 0 at 12 dB or more below the target to 3 at the target. With a release of 12000
    // samples, t is 1080 at x = 0 and 5040 at x = 2, and the gain rises 5 dB in t samples.
    const double x = (std::clamp(d, -12.0, 0.0) + 12.0) / 4.0;
    const double p =
        release_[0] + x * (release_[1] + x * (release_[2] + x * (release_[3] + x * release_[4])));
    const double t = std::max(p, 1.0);
    coefficient_ = std::pow(10.0, (5.0 / t) / 20.0);
  } else {
    if (!std::isfinite(d)) d = 1.0;
    // Keeps the largest overshoot since the last release, so the attack does not slow down as the
    // gap closes.
    if (hold_ == kNoHold || d > hold_) hold_ = d;
    // After attack_ samples, 0.25 / hold_ of the distance to a steady target remains: 1/32 for 8
    // dB. The floor of 0.5 keeps the coefficient between 0 and 1.
    coefficient_ = 1.0 - std::pow(0.25 / std::max(hold_, 0.5), 1.0 / attack_);
  }
}

std::pair<float, float> BusCompressor::process(float left, float right) {
  if (counter_ == 0) update_coefficient();
  counter_ = (counter_ + 1) % kUpdatePeriod;

  const float al = std::fabs(left);
  const float ar = std::fabs(right);
  const double peak = static_cast<double>(ar > al ? ar : al);  // a NaN right is ignored

  double g, rate;
  if (peak <= kSilence || peak < threshold_) {
    g = 1.0;
    rate = idle_rate_;
  } else {
    const Wanted w = wanted(peak);
    g = w.gain;
    // Recovery spreads the wanted reduction, at least 2 dB, over the rate span, so a deeper
    // reduction recovers faster.
    rate = std::expm1((std::max(-w.db, 2.0) / rate_span_) * kDbToNepers);
  }
  if (detector_ < g) {
    detector_ = detector_ + (g - detector_) * rate;
  } else {
    detector_ = g;
  }
  detector_ = std::min(detector_, 1.0);
  // An infinite peak makes the ratio line NaN, which passes through the min above and is caught
  // here.
  if (!std::isfinite(detector_)) detector_ = 1.0;

  // The coefficient also selects the mode: below 1 it is an attack step towards the target,
  // otherwise a release factor that multiplies the gain up to 1.
  if (coefficient_ < 1.0) {
    smoothed_ = smoothed_ + (target_ - smoothed_) * coefficient_;
  } else {
    smoothed_ = std::min(smoothed_ * coefficient_, 1.0);
  }
  if (smoothed_ != cached_smoothed_) {
    output_gain_ = narrow_to_float(std::sin(kHalfPi * smoothed_) * makeup_);
    cached_smoothed_ = smoothed_;
  }

  float out_l = left, out_r = right;
  if (look_ahead_ >= 1) {
    // Reading a slot before overwriting it gives a delay of exactly look_ahead_ samples, 288 at
    // 48000 Hz, so the gain starts to fall before the peak comes out.
    out_l = delay_l_[delay_index_];
    out_r = delay_r_[delay_index_];
    delay_l_[delay_index_] = left;
    delay_r_[delay_index_] = right;
    delay_index_ = (delay_index_ + 1) % look_ahead_;
  }
  const float gain = output_gain_;
  return {out_l * gain, out_r * gain};
}

}  // namespace moravox::genmusic
