#include "fx/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "fx/delay_line.hpp"

namespace moravox {

namespace {
// The larger of a running maximum and a value; a NaN value leaves the maximum as it is.
inline float larger_of(float m, float v) { return v > m ? v : m; }
}  // namespace

DcBlocker::DcBlocker(float sample_rate)
    : r_(1.0f - 31.415928f / std::max(std::isfinite(sample_rate) ? sample_rate : 8000.0f, 8000.0f)) {}

LookaheadLimiter::LookaheadLimiter(float sample_rate) {
  const float rate = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 44100.0f;
  const long d = std::lround(0.003 * static_cast<double>(rate));  // halves away from zero
  delay_ = static_cast<int>(std::clamp<long>(d, 4, kMaxDelay));
  release_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.08 * static_cast<double>(rate))));
}

void LookaheadLimiter::process(std::span<float> left, std::span<float> right, float final_gain) {
  const std::size_t n = std::min(left.size(), right.size());
  float pl = 0.0f, pr = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    // A non-finite sample is taken as silence: an infinite peak would shut the gain for
    // the whole release and leave NaN (infinity times zero) in the output.
    const float a = finite_or_zero(final_gain * left[i]);
    const float b = finite_or_zero(final_gain * right[i]);
    const float dl = line_l_[static_cast<std::size_t>(pos_)];
    const float dr = line_r_[static_cast<std::size_t>(pos_)];
    line_l_[static_cast<std::size_t>(pos_)] = a;
    line_r_[static_cast<std::size_t>(pos_)] = b;
    // The peak of the look-ahead window: the delay's entries and the sample leaving the line
    // (without that one the gain could recover for one sample while it goes out, and the
    // ceiling would be passed by a hair). A running maximum over the last delay + 1 frames
    // keeps it without a scan of the line per sample; NaN entries count as 0 (a compare with
    // NaN is false), and the maximum of magnitudes does not depend on the order it is taken in.
    const float m = larger_of(larger_of(0.0f, std::fabs(a)), std::fabs(b));
    while (window_count_ > 0 && window_value_[back_slot()] <= m) --window_count_;
    const std::size_t slot = (window_head_ + window_count_) & (kWindowSlots - 1);
    window_value_[slot] = m;
    window_frame_[slot] = frame_;
    ++window_count_;
    while (window_frame_[window_head_] + static_cast<std::uint64_t>(delay_) < frame_) {
      window_head_ = (window_head_ + 1) & (kWindowSlots - 1);
      --window_count_;
    }
    ++frame_;
    const float peak = window_value_[window_head_];
    const float target = peak > kCeiling ? kCeiling / peak : 1.0f;
    gain_ = gain_ > target ? target : gain_ + release_ * (target - gain_);
    const float ol = dl * gain_;
    const float or_ = dr * gain_;
    left[i] = ol;
    right[i] = or_;
    pl = larger_of(pl, std::fabs(ol));
    pr = larger_of(pr, std::fabs(or_));
    pos_ = pos_ + 1 == delay_ ? 0 : pos_ + 1;
  }
  peak_l_ = pl;
  peak_r_ = pr;
}

}  // namespace moravox
