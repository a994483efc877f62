/*
 * Runs the echo one stereo sample at a time over four ring buffers. Within a sample both delays
 * move first, then all taps are read, and only then are the new inputs pushed, so what is written
 * now is heard one sample later at the earliest. The lines must be sized before `process` runs,
 * because `read` takes its indices modulo their length.
 */
#include "genmusic/dsp/stereo_delay.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox::genmusic {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kLineSeconds = 3.0;
constexpr std::size_t kLineGuard = 10;

// Places a stage's pair (x, y) in the stereo image by p (held to -1..1).
std::pair<double, double> place(double x, double y, double image) {
  const double p = std::clamp(image, -1.0, 1.0);
  if (p <= 0.0) {
    // At p = -0.5 theta is a quarter pi: 0.707 of y stays right and 0.707 of it is added to the
    // left. At p = 0 the cosine is 0 and the pair passes as it came.
    const double theta = (p + 1.0) * kHalfPi;
    return {x + std::cos(theta) * y, std::sin(theta) * y};
  }
  const double theta = p * kHalfPi;
  return {std::cos(theta) * x, y + std::sin(theta) * x};
}

}  // namespace

float DelayLine::read(double delay) const {
  const std::size_t n = buffer.size();
  // Delay 1 is the newest sample, and n - 2 leaves room for the older neighbour b. A delay of 2.25
  // mixes 0.75 of the sample two back with 0.25 of the one three back.
  const double d = std::clamp(delay, 1.0, static_cast<double>(n - 2));
  const auto k = static_cast<std::size_t>(std::floor(d));
  const float phi = static_cast<float>(d - static_cast<double>(k));
  const float a = buffer[(write + n - k) % n];
  const float b = buffer[(write + n - k - 1) % n];
  return (1.0f - phi) * a + phi * b;
}

DelayLinePair DelayLinePair::make(double sample_rate) {
  const auto length = static_cast<std::size_t>(std::floor(kLineSeconds * sample_rate)) + kLineGuard;
  DelayLinePair p;
  p.left.buffer.assign(length, 0.0f);
  p.right.buffer.assign(length, 0.0f);
  return p;
}

std::pair<float, float> StereoDelay::process(float in_left, float in_right) {
  stage1_delay = stage1_delay + (stage1_target - stage1_delay) * stage1_coefficient;
  stage2_delay = stage2_delay + (stage2_target - stage2_delay) * stage2_coefficient;
  const double tap2 = split_taps ? stage2_delay : stage2_delay + kTapOffset;
  const float a = stage1_left.read(stage1_delay);
  const float b = stage1_right.read(stage1_delay);
  const float c = stage2_left.read(tap2);
  const float d = stage2_right.read(tap2);
  const float c_back = split_taps ? stage2_left.read(stage2_delay + kTapOffset) : c;
  const float d_back = split_taps ? stage2_right.read(stage2_delay + kTapOffset) : d;
  stage1_left.push(in_left + c_back * feedback);
  stage1_right.push(in_right + d_back * feedback);
  stage2_left.push(cross_gain * a);
  stage2_right.push(cross_gain * b);
  const auto [l1, r1] = place(a, b, stage1_image);
  const auto [l2, r2] = place(c, d, stage2_image);
  double left = l1 + l2;
  double right = r1 + r2;
  if (output_filter.present()) output_filter.process(left, right);
  return {narrow_to_float(left * output_gain), narrow_to_float(right * output_gain)};
}

}  // namespace moravox::genmusic
