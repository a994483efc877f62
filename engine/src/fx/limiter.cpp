#include "fx/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/lanes.hpp"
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

// The limiter runs in stretches of up to kChunk frames, each in four passes that give the
// values of the per-sample steps (the same operations on the same values; only the order
// in which independent samples are taken changes): the inputs after the final gain and
// their frames' magnitudes, four samples at a time; each frame's window maximum and target
// in frame order; the gain, which depends on the one before, sample by sample; and the line
// (the delayed samples out, the new ones in) with the gain and the peaks, four at a time
// between the line's wraps.
void LookaheadLimiter::process(std::span<float> left, std::span<float> right, float final_gain) {
  using lanes::Lanes;
  const std::size_t n = std::min(left.size(), right.size());
  const auto delay = static_cast<std::size_t>(delay_);
  const Lanes fg = lanes::broadcast<Lanes>(final_gain);
  const Lanes zero = {};
  Lanes pl4 = {}, pr4 = {};
  float pl = 0.0f, pr = 0.0f;
  alignas(16) float mag[kChunk];
  alignas(16) float gain[kChunk];
  for (std::size_t i0 = 0; i0 < n; i0 += kChunk) {
    const std::size_t m = std::min(kChunk, n - i0);
    float* const l = left.data() + i0;
    float* const r = right.data() + i0;
    // A non-finite sample is taken as silence: an infinite peak would shut the gain for
    // the whole release and leave NaN (infinity times zero) in the output. v - v is 0 for a
    // finite v and NaN otherwise.
    std::size_t i = 0;
    for (; i + 4 <= m; i += 4) {
      Lanes a = fg * lanes::load(l + i), b = fg * lanes::load(r + i);
      const Lanes da = a - a, db = b - b;
      a = da == da ? a : zero;
      b = db == db ? b : zero;
      lanes::store(l + i, a);
      lanes::store(r + i, b);
      lanes::store(mag + i, lanes::max_lanes(lanes::abs_lanes(b), lanes::max_lanes(lanes::abs_lanes(a), zero)));
    }
    for (; i < m; ++i) {
      const float a = finite_or_zero(final_gain * l[i]);
      const float b = finite_or_zero(final_gain * r[i]);
      l[i] = a;
      r[i] = b;
      mag[i] = larger_of(larger_of(0.0f, std::fabs(a)), std::fabs(b));
    }
    // The peak of each frame's look-ahead window: the delay's entries and the sample leaving
    // the line (without that one the gain could recover for one sample while it goes out,
    // and the ceiling would be passed by a hair); then its target.
    for (i = 0; i < m; ++i) {
      const float mg = mag[i];
      const auto at = static_cast<std::size_t>(segment_pos_);
      segment_[at] = mg;
      run_ = larger_of(run_, mg);
      float peak;
      if (at == delay) {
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
      gain[i] = peak > kCeiling ? kCeiling / peak : 1.0f;
    }
    float g = gain_;
    for (i = 0; i < m; ++i) {
      const float target = gain[i];
      g = g > target ? target : g + release_ * (target - g);
      gain[i] = g;
    }
    gain_ = g;
    auto pos = static_cast<std::size_t>(pos_);
    for (i = 0; i < m;) {
      const std::size_t run = std::min(m - i, delay - pos);
      float* const dl = line_l_.data() + pos;
      float* const dr = line_r_.data() + pos;
      std::size_t k = 0;
      for (; k + 4 <= run; k += 4) {
        const Lanes gk = lanes::load(gain + i + k);
        const Lanes ol = lanes::load(dl + k) * gk, or_ = lanes::load(dr + k) * gk;
        lanes::store(dl + k, lanes::load(l + i + k));
        lanes::store(dr + k, lanes::load(r + i + k));
        lanes::store(l + i + k, ol);
        lanes::store(r + i + k, or_);
        pl4 = lanes::max_lanes(lanes::abs_lanes(ol), pl4);
        pr4 = lanes::max_lanes(lanes::abs_lanes(or_), pr4);
      }
      for (; k < run; ++k) {
        const float ol = dl[k] * gain[i + k], or_ = dr[k] * gain[i + k];
        dl[k] = l[i + k];
        dr[k] = r[i + k];
        l[i + k] = ol;
        r[i + k] = or_;
        pl = larger_of(pl, std::fabs(ol));
        pr = larger_of(pr, std::fabs(or_));
      }
      i += run;
      pos = pos + run == delay ? 0 : pos + run;
    }
    pos_ = static_cast<int>(pos);
  }
  // The output is finite (finite samples times a gain in 0..1), so the largest magnitude
  // is the same taken in any order.
  for (std::size_t q = 0; q < 4; ++q) {
    pl = larger_of(pl, pl4[q]);
    pr = larger_of(pr, pr4[q]);
  }
  peak_l_ = pl;
  peak_r_ = pr;
}

}  // namespace moravox
