// The analog-model filter's plain per-sample form: the reference the pair, block and group
// forms match.
#include "filters/analog_filter.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"
#include "filters/filter_common.hpp"
#include "filters/ladder_core.hpp"
#include "fx/svf.hpp"

namespace moravox {

namespace {

using filter_common::kNaN;
using filter_common::kPiF;
using filter_common::usable_rate;

constexpr float kAcidHighPassRad = 251.32742f;  // 2 pi 40 Hz

}  // namespace

// An unknown model code falls back to the ladder. The cache keys keep their NaN defaults, so the
// first coefficient update always computes.
AnalogFilter::AnalogFilter(std::uint8_t filter_model, float rate, float pre, float cutoff_hz,
                           float reso)
    : pre_drive(pre),
      sample_rate(usable_rate(rate)),
      cutoff(cutoff_hz),
      resonance(reso),
      ladder_rate(usable_rate(rate)),
      svf_rate(usable_rate(rate)),
      model(filter_model < kModelCount ? filter_model : std::uint8_t{kLadder}) {}

void AnalogFilter::clear_state() {
  tn0 = tn1 = tn2 = 0.0f;
  st0 = st1 = st2 = st3 = 0.0f;
  d4 = d5 = 0.0f;
  tune = res_quad = 0.0f;
  svf_s1 = svf_s2 = 0.0f;
  svf_g = svf_2r_g = svf_h = 0.0f;
  acid_s1 = acid_s2 = acid_hp = 0.0f;
  s1a = s2a = s1b = s2b = 0.0f;
  dc_in = dc_out = 0.0f;
  // NaN equals nothing, itself included, so the next update_coefficients cannot take its early
  // return.
  coef_cutoff_key = kNaN;
  coef_rate_key = kNaN;
}

void AnalogFilter::set_model(std::uint8_t filter_model) {
  const std::uint8_t m = filter_model < kModelCount ? filter_model : std::uint8_t{kLadder};
  // Setting the current model again must keep its memories, or a running voice would restart from
  // silence.
  if (m == model) return;
  model = m;
  clear_state();
}

void AnalogFilter::update_coefficients() {
  const float rate = model == kLadder ? ladder_rate
                     : model == kStateVariable ? svf_rate
                                               : sample_rate;
  // The model is part of the key because coef_a and coef_b mean different things from model to
  // model.
  if (cutoff == coef_cutoff_key && rate == coef_rate_key && model == coef_model) return;
  coef_cutoff_key = cutoff;
  coef_rate_key = rate;
  coef_model = model;
  // The voice keeps the cutoff in 10 .. 0.49 rate; hold it there again so that no tangent
  // can cross its pole.
  const float hi = 0.49f * rate;
  // At 44100 Hz the limit is 21609: a cutoff of 5 becomes 10 and 30000 becomes 21609. NaN fails
  // the first comparison and gives 10.
  const float fc_in = cutoff > 10.0f ? (cutoff < hi ? cutoff : hi) : 10.0f;
  switch (model) {
    case kLadder:
    default:
      // The ladder takes the raw cutoff, not fc_in, as LadderCache does; changing one alone could
      // part their bits.
      ladder::coefficients(cutoff, rate, coef_a, coef_b);
      break;
    case kStateVariable:
      coef_a = std::tan(kPiF * fc_in / rate);
      break;
    case kAcid: {
      const float gg = std::tan(kPiF * fc_in / rate);
      // At 44100 Hz the cap is reached near 6.4 kHz; higher cutoffs all leave 0.49.
      coef_a = gg < 0.49f ? gg : 0.49f;
      coef_b = 1.0f - std::exp(-kAcidHighPassRad / rate);
      break;
    }
    case kCascade: {
      // Scaling can pass the limit again, hence the second hold: 1000 gives 1150, but 20000 gives
      // 23000, held to 21609 at 44100 Hz.
      const float scaled = 1.15f * fc_in;
      const float fc = scaled > 10.0f ? (scaled < hi ? scaled : hi) : 10.0f;
      const float gg = std::tan(kPiF * fc / rate);
      coef_a = gg < 0.49f ? gg : 0.49f;
      break;
    }
  }
}


float AnalogFilter::run_ladder(float x, float reso) {
  tune = coef_a;
  res_quad = 4.0f * reso * coef_b;
  // The braces fill State by position, so this order must match its fields; step then advances the
  // copy, which is written back below.
  ladder::State<float> s{tn0, tn1, tn2, st0, st1, st2, st3, d4, d5};
  const float v = ladder::step(s, x, tune, res_quad);
  tn0 = s.tn0, tn1 = s.tn1, tn2 = s.tn2;
  st0 = s.st0, st1 = s.st1, st2 = s.st2, st3 = s.st3;
  d4 = s.d4, d5 = s.d5;
  return v;
}

float AnalogFilter::run_state_variable(float x, float reso) {
  // Resonance 0 gives q 0.5 and two_r 2; resonance 1 gives q 4 and two_r 0.25.
  float q = 0.5f + 3.5f * reso;
  q = q > 0.5f ? q : 0.5f;
  const float two_r = 1.0f / q;
  const float gg = coef_a;
  svf_g = gg;
  svf_2r_g = two_r + gg;
  svf_h = 1.0f / (1.0f + two_r * gg + gg * gg);
  const float high = (x - svf_2r_g * svf_s1 - svf_s2) * svf_h;
  float band = gg * high + svf_s1;
  // Limits the band to about 3 in size (3 itself becomes 2.12) before the low output and both
  // memories are derived from it.
  band = band / std::sqrt(1.0f + band * band / 9.0f);
  const float low = gg * band + svf_s2;
  svf_s1 = 2.0f * band - svf_s1;
  svf_s2 = 2.0f * low - svf_s2;
  if (!std::isfinite(svf_s1) || !std::isfinite(svf_s2)) {
    svf_s1 = svf_s2 = 0.0f;
    return 0.0f;
  }
  return low;
}

float AnalogFilter::run_acid(float x, float reso) {
  // acid_hp tracks the slow part of the input, so subtracting it leaves the high-passed signal.
  acid_hp = acid_hp + (x - acid_hp) * coef_b;
  const float in = x - acid_hp;
  const SvfTaps<float> o = svf_core(svf_coefficients(coef_a, 2.0f - 1.55f * reso), in, acid_s1, acid_s2);
  return 1.3f * (o.low + 0.8f * reso * o.band);
}

float AnalogFilter::run_cascade(float x, float reso) {
  const SvfCoefficients<float> c = svf_coefficients(coef_a, 2.0f - 1.75f * reso);
  const SvfTaps<float> first = svf_core(c, x, s1a, s2a);
  // Both stages share one set of coefficients but keep separate memories; the second is fed the
  // first's low output with a little band added.
  const SvfTaps<float> second = svf_core(c, first.low + 0.15f * first.band, s1b, s2b);
  return second.low + 0.35f * reso * second.band;
}

float AnalogFilter::pre_drive_shape(float x) const {
  const float b = pre_drive;
  // The negated test also lets a NaN amount pass the input through unchanged.
  if (!(b > 0.0001f)) return x;
  const float c = ladder::drive_factor(b);
  // The divisor is the curve's own value at c, so an input of 1 stays at 1 while quieter ones are
  // lifted. The lane forms repeat this arithmetic and must change with it.
  return soft_tanh(c * x) / soft_tanh(c < 9.0f ? c : 9.0f);
}

float AnalogFilter::process(float x) {
  // Checked before anything else, since a NaN would otherwise stay in the recursive memories.
  if (!std::isfinite(x)) {
    clear_state();
    return 0.0f;
  }
  x = pre_drive_shape(x);
  update_coefficients();
  const float reso = clamp_finite(resonance, 0.0f, 1.0f);
  float v = 0.0f;
  switch (model) {
    case kLadder:
    default:
      v = run_ladder(x, reso);
      break;
    case kStateVariable:
      v = run_state_variable(x, reso);
      break;
    case kAcid:
      v = run_acid(x, reso);
      break;
    case kCascade:
      v = run_cascade(x, reso);
      break;
  }
  return finish(v);
}

// The DC blocker after the model.
float AnalogFilter::finish(float v) {
  // A constant v cancels against dc_in, leaving only a decaying share of the last output.
  const float y = v - dc_in + ladder::kDcPole * dc_out;
  if (!std::isfinite(y)) {
    // An overflow of the memories: start again from silence.
    clear_state();
    return 0.0f;
  }
  // Stored only after the check, so a failed sample never enters the memories.
  dc_in = v;
  dc_out = y;
  return y;
}

}  // namespace moravox
