// Look-ahead soft-knee bus compressor of the players and sessions. A peak detector with
// instant attack and rate-limited recovery sets the wanted gain from a static curve (x
// below the threshold; in the knee K(x) = threshold + (1 - e^(-u(x - threshold)))/u, whose
// curvature u is solved at construction so the knee meets the ratio line with the ratio's
// slope; the ratio line above). A smoother in a sine-warped gain domain follows it, its
// coefficient recomputed every 32 samples: a programme-dependent release (fast far below
// the target, slow close to it) and an attack that adapts to the overshoot. Sixty percent,
// in dB, of the gain that brings a full-scale input back to full scale is make-up gain.
// Non-finite intermediate values fall back to 1; the state never stays non-finite.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace moravox::genmusic {

class BusCompressor {
 public:
  BusCompressor(double sample_rate, double threshold_db, double knee_db, double ratio,
                double attack_s, double release_s);

  // One stereo sample in; the sample of `look_ahead()` samples ago, gain-controlled, out.
  std::pair<float, float> process(float left, float right);

  // The gain the static curve wants for a peak level (1 at and below the threshold).
  double wanted_gain(double peak) const;

  std::uint64_t look_ahead() const { return look_ahead_; }
  double makeup_gain() const { return makeup_; }
  double knee_curvature() const { return u_; }
  double detector_gain() const { return detector_; }
  double smoothed_gain() const { return smoothed_; }
  double idle_rate() const { return idle_rate_; }
  float output_gain() const { return output_gain_; }

 private:
  struct Wanted {
    double gain;
    double db;
  };
  // The wanted gain above the threshold, with its level in dB.
  Wanted wanted(double peak) const;
  double knee(double x) const;
  void update_coefficient();

  std::vector<float> delay_l_;
  std::vector<float> delay_r_;
  double threshold_;
  double knee_top_;
  double knee_top_db_;
  double knee_top_out_db_ = 0.0;
  double inverse_ratio_;
  double u_ = 0.0;
  double makeup_ = 1.0;
  double attack_;
  double rate_span_;
  double release_[5];
  double detector_ = 0.0;
  double smoothed_ = 1.0;
  double hold_ = -1.0;  // overshoot in dB, -1: none
  double coefficient_ = 1.0;
  double target_ = 1.0;
  std::uint64_t counter_ = 0;
  std::uint64_t delay_index_ = 0;
  std::uint64_t look_ahead_;
  double idle_rate_;
  double cached_smoothed_ = std::numeric_limits<double>::quiet_NaN();
  float output_gain_ = 1.0f;
};

}  // namespace moravox::genmusic
