/*
 * Sets the filter's rate and turns cutoff and Q into the coefficients that the inline per-sample
 * code runs on.
 */
#include "fx/svf.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {
constexpr float kMinCutoffHz = 10.0f;
constexpr float kMaxCutoffRatio = 0.49f;
constexpr float kMinQ = 0.1f;
constexpr float kMaxRate = 1.0e7f;
constexpr float kMaxQ = 1.0e6f;
}  // namespace

Svf::Svf(SvfMode mode) : mode_(mode) { design(cutoff_, q_); }

Svf::Svf(SvfMode mode, float sample_rate, float cutoff_hz, float q) : mode_(mode) {
  sr_ = clamp_finite(sample_rate, kMinSampleRate, kMaxRate);
  design(cutoff_hz, q);
}

void Svf::prepare(float sample_rate) {
  sr_ = clamp_finite(sample_rate, kMinSampleRate, kMaxRate);
  reset();
  design(cutoff_, q_);
}

void Svf::reset() {
  ic1_ = 0.0f;
  ic2_ = 0.0f;
}

void Svf::design(float cutoff_hz, float q) {
  // Stored as asked, not as held: 30,000 Hz is cut to 21,609 at 44,100 Hz, yet a later `prepare`
  // at 96,000 gets the full value.
  cutoff_ = cutoff_hz;
  q_ = q;
  const float q_held = clamp_finite(q, kMinQ, kMaxQ);
  // Staying below half the rate keeps the tangent finite and positive.
  const float c = clamp_finite(cutoff_hz, kMinCutoffHz, kMaxCutoffRatio * sr_);
  c_ = svf_coefficients(std::tan(static_cast<float>(kPi) * c / sr_), 1.0f / q_held);
}

}  // namespace moravox
