/*
 * Computes the FM source one sample per call and copies operator envelope settings into the
 * running envelopes. Phases, outputs and last sines stay in the source record between calls, so a
 * sample's first pass starts from the previous sample's values and calls must follow sample order.
 * The block and group renders promise identical bits, so the order of float operations here binds
 * them too.
 */
#include "oscillators/six_op.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dsp_common.hpp"
#include "oscillators/six_op_sine.hpp"

namespace moravox {

namespace {

void set_operator_envelope(Envelope& e, const SixOpEnvelopeSettings& st, float rate) {
  e.delay = 0.0f;
  e.attack = st.attack;
  e.hold = 0.0f;
  e.decay = st.decay;
  e.sustain = st.sustain;
  e.release = st.release;
  e.attack_curve = e.decay_curve = e.release_curve = 0.0f;
  e.level = 1.0f;
  e.velocity_curve = 0.0f;
  e.velocity_amount = 0.0f;
  e.quantize = 0;
  e.loop_count = 0;
  e.sample_rate = rate;
}

}  // namespace

void update_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate) {
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
    set_operator_envelope(envs[i], s.operators[i].envelope, rate);
  }
}

void restart_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate) {
  update_six_op_envelopes(s, envs, rate);
  for (Envelope& e : envs) e.start(1.0f, rate);
}

float render_six_op(SixOpSourceState& s, SixOpEnvelopes& envs, float f_hz, bool released) {
  for (Envelope& e : envs) e.step();
  // Only ever set here: a released voice leaves the flag as it was.
  if (!released) s.key_held = true;
  const float rate = s.sample_rate;
  for (SixOpOperator& op : s.operators) {
    op.phase += op.ratio * op.detune_factor * f_hz / rate;
    // Floor rather than 1, as a step can exceed a turn: 0.9 + 2.3 = 3.2 wraps to 0.2.
    if (op.phase >= 1.0f) op.phase -= std::floor(op.phase);
    if (!(op.phase >= 0.0f && op.phase < 1.0f)) op.phase = 0.0f;  // NaN or negative rate
    op.last_input = std::numeric_limits<float>::quiet_NaN();
  }
  const std::size_t fb = std::min<std::size_t>(s.feedback_operator, kSixOpOperatorCount - 1);
  for (int pass = 0; pass < kSixOpRelaxationPasses; ++pass) {
    bool changed = false;
    // Outputs change in place: a lower-numbered modulator is read from this pass, a
    // higher-numbered one from the pass before. With 2 driving 1 driving 0, operator 0 sees 2's
    // new output in the third pass.
    for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
      SixOpOperator& op = s.operators[i];
      float input = 0.0f;
      const std::size_t count = std::min<std::size_t>(op.modulator_count, kSixOpOperatorCount);
      for (std::size_t m = 0; m < count; ++m) {
        input += s.operators[std::min<std::size_t>(op.modulators[m], kSixOpOperatorCount - 1)].output;
      }
      // Feedback takes the sine before level and envelope, so its depth does not follow the
      // operator's loudness.
      if (i == fb) input += 0.9f * s.feedback * op.last_sine;
      if (input != op.last_input) {
        op.last_input = input;
        op.input = input;
        op.last_sine = six_op_sine::sine_turn(op.phase + input);
        // sine x level x 0.5 x envelope value, the halving taken with the level (exact: a
        // power of two scales a product's rounding with it).
        op.output = op.last_sine * (0.5f * op.level) * envs[i].value;
        changed = true;
      }
    }
    // A pass that recomputed nothing leaves every input as it was: the rest would too.
    if (!changed) break;
  }
  float sum = 0.0f;
  for (const SixOpOperator& op : s.operators) {
    if (op.carrier) sum += op.output;
  }
  if (sum != sum) return 0.0f;
  return clamp_finite(sum, -2.0f, 2.0f);
}

}  // namespace moravox
