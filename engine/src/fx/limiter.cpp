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
    // ceiling would be passed by a hair). NaN entries count as 0 (a compare with NaN is
    // false), and the maximum of magnitudes does not depend on the order it is taken in.
    const float m = larger_of(larger_of(0.0f, std::fabs(a)), std::fabs(b));
    const auto at = static_cast<std::size_t>(segment_pos_);
    segment_[at] = m;
    run_ = larger_of(run_, m);
    float peak;
    if (segment_pos_ == delay_) {
      // The segment ends, and this frame's window is the whole of it.
      float s = 0.0f;
      for (std::size_t k = at + 1; k-- > 0;) {
        s = larger_of(s, segment_[k]);
        suffix_[k] = s;
      }
      peak = run_;
      run_ = 0.0f;
      segment_pos_ = 0;
    } else {
      // The window: the previous segment from the frame after this one's place, and this
      // segment up to this frame.
      peak = larger_of(suffix_[at + 1], run_);
      ++segment_pos_;
    }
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
