/*
 * Feeds each stereo frame through a modulated delay pair and mixes the result with the input;
 * setup turns the settings into the factors that process then uses for every frame, so it has to
 * run first.
 */
#include "fx/flanger.hpp"

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
// The constructor and line_length share these two values, so the reported length matches the
// delays the pair is built for.
constexpr float kBaseMs = 2.0f;
constexpr float kDepthMs = 2.6f;
}  // namespace

Flanger::Flanger(float capacity_rate) : pair_(kBaseMs, kDepthMs, capacity_rate) {}

std::size_t Flanger::line_length(float sample_rate) {
  return ModDelayPair::line_length(sample_rate, kBaseMs, kDepthMs);
}

void Flanger::prepare(float sample_rate) { pair_.prepare(sample_rate); }

void Flanger::reset() { pair_.reset(); }

void Flanger::setup(const FlangerSettings& s) {
  rate_ = s.flangerRate;
  // The pair holds the depth to 0..1 and the feedback to +-0.95 itself.
  depth01_ = s.flangerDepth / 128.0f;
  offset_ = s.flangerOffset;
  feedback_ = s.flangerFeedback / 63.0f;
  wet_ = clamp_finite(s.flangerMix / 100.0f, 0.0f, 1.0f);
  dry_ = 1.0f - wet_;
}

void Flanger::process(float& l, float& r) {
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  const StereoPair y = pair_.process(l, r, rate_, depth01_, offset_, feedback_);
  // On a non-finite result the lines are emptied, and the frame leaves as its dry input, already
  // made finite above.
  if (!both_finite(y.l, y.r)) {
    pair_.clear_lines();
    return;
  }
  l = l * dry_ + y.l * wet_;
  r = r * dry_ + y.r * wet_;
}

void Flanger::process_block(float* left, float* right, int frames, const FlangerSettings& s) {
  setup(s);
  for (int i = 0; i < frames; ++i) process(left[i], right[i]);
}

}  // namespace moravox
