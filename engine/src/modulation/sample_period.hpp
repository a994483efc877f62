// The duration of one sample, cached against the rate it was worked out for: the envelope and
// the LFO step their time by it every sample, and the division is paid only when the rate moves.
#pragma once

#include <limits>

namespace moravox::modulation_detail {

// The duration of one sample (s), recomputed only when the rate changes. A rate that is
// not above 0 gives 0, so time stands still instead of becoming infinite.
struct SamplePeriod {
  float rate = std::numeric_limits<float>::quiet_NaN();
  double seconds = 0.0;
  double at(float sample_rate) {
    if (!(sample_rate == rate)) {
      rate = sample_rate;
      seconds = sample_rate > 0.0f ? 1.0 / static_cast<double>(sample_rate) : 0.0;
    }
    return seconds;
  }
};

}  // namespace moravox::modulation_detail
