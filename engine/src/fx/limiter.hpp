// The output stage of the engine stack: a 5 Hz DC blocker for the live engines and the
// look-ahead peak limiter that holds the final output at -1 dBFS.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace moravox {

// First-order high-pass at about 5 Hz; tiny outputs are cut to exactly zero so a silent
// input settles instead of decaying through denormals.
class DcBlocker {
 public:
  explicit DcBlocker(float sample_rate = 44100.0f);
  float process(float x) {
    float y = x - x_prev_ + r_ * y_prev_;
    if (std::fabs(y) < 1e-20f) y = 0.0f;
    x_prev_ = x;
    y_prev_ = y;
    return y;
  }
  float coefficient() const { return r_; }

 private:
  float r_;
  float x_prev_ = 0.0f;
  float y_prev_ = 0.0f;
};

// Look-ahead limiter: the output is the input delayed by `delay()` samples, scaled by a
// gain that drops at once to hold the largest sample in the look-ahead window at -1 dBFS
// and recovers with an 80 ms release.
class LookaheadLimiter {
 public:
  static constexpr float kCeiling = 0.89125097f;  // 10^(-1/20)
  static constexpr int kMaxDelay = 1024;          // enough for 3 ms at 341 kHz

  explicit LookaheadLimiter(float sample_rate = 44100.0f);

  // Applies `final_gain`, limits and writes in place. Returns nothing; peaks are kept.
  void process(std::span<float> left, std::span<float> right, float final_gain);

  int delay() const { return delay_; }
  float gain() const { return gain_; }
  float release_coefficient() const { return release_; }
  float peak_left() const { return peak_l_; }
  float peak_right() const { return peak_r_; }

 private:
  int delay_;
  float release_;
  std::array<float, kMaxDelay> line_l_{};
  std::array<float, kMaxDelay> line_r_{};
  int pos_ = 0;
  // The frames a block is taken in at a time (process).
  static constexpr std::size_t kChunk = 128;
  // The maximum of the look-ahead window (delay + 1 frames, a frame's magnitude being the
  // larger of its two samples') without a scan per sample: the frames are cut into segments
  // of delay + 1, each frame's window then spans the end of the previous segment and the
  // start of its own. The previous segment's maxima from each frame to its end (suffix_,
  // worked out once as it ends) and the running maximum of the current one (run_) give the
  // window's maximum in one compare. Before the first frame the line holds silence, which
  // the zeros of suffix_ stand for.
  std::array<float, kMaxDelay + 1> segment_{};
  std::array<float, kMaxDelay + 1> suffix_{};
  float run_ = 0.0f;
  int segment_pos_ = 0;
  float gain_ = 1.0f;
  float peak_l_ = 0.0f;
  float peak_r_ = 0.0f;
};

}  // namespace moravox
