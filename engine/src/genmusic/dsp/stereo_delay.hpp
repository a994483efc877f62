// Two-stage stereo delay of the generative echoes: stage 1 feeds stage 2 through the
// cross gain, stage 2 feeds back into stage 1; each stage's pair is placed in the stereo
// image (-1 all left, 0 as it is, 1 all right), the sum optionally filtered and scaled.
// Delays glide one-pole towards their targets per sample and are read with linear
// interpolation (fraction and product in 32-bit). The lines are sized once by
// `DelayLinePair::make`; `process` never allocates.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "genmusic/dsp/biquad.hpp"

namespace moravox::genmusic {

// A circular buffer of 32-bit samples; `write` is the index written next.
struct DelayLine {
  std::vector<float> buffer;
  std::uint64_t write = 0;

  // The sample `delay` samples back, delay held to 1..length-2.
  float read(double delay) const;
  void push(float x) {
    buffer[write] = x;
    write = write + 1 == buffer.size() ? 0 : write + 1;
  }
};

struct DelayLinePair {
  DelayLine left;
  DelayLine right;
  // Two zeroed lines of floor(3 * sr) + 10 samples.
  static DelayLinePair make(double sample_rate);
};

struct StereoDelay {
  // The stage-2 tap sits this far behind its delay unless the taps are split.
  static constexpr double kTapOffset = 128.0;

  DelayLine stage1_left, stage1_right, stage2_left, stage2_right;
  Biquad output_filter = Biquad::absent();
  float cross_gain = 0.0f;  // stage-1 outputs into the stage-2 inputs
  float feedback = 0.0f;    // stage-2 feedback taps into the stage-1 inputs
  double stage1_image = 0.0;
  double stage2_image = 0.0;
  double stage1_delay = 1.0, stage1_target = 1.0, stage1_coefficient = 1.0;
  double stage2_delay = 1.0, stage2_target = 1.0, stage2_coefficient = 1.0;
  float output_gain = 1.0f;
  bool split_taps = false;

  StereoDelay(DelayLinePair stage1, DelayLinePair stage2)
      : stage1_left(std::move(stage1.left)), stage1_right(std::move(stage1.right)),
        stage2_left(std::move(stage2.left)), stage2_right(std::move(stage2.right)) {}

  // One stereo sample in, one out.
  std::pair<float, float> process(float in_left, float in_right);
};

}  // namespace moravox::genmusic
