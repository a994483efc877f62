/*
 * Makes the raw sound of the noise, super wave and six-operator sources one sample at a time,
 * keeping running state in structs that the caller owns. The super path turns a mix amount into
 * per-voice gains ahead of time, then reads seven detuned phases, sums them to stereo and
 * high-passes the result. The six-operator path needs its envelopes filled and started first; each
 * sample then steps them, moves the phases and repeats the operator network until it settles or
 * the pass limit is reached. The block functions only loop over the single-sample ones, so
 * splitting a run into blocks does not change the result for the same inputs.
 */
#include "osc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "dsp_common.hpp"

namespace moravox {

// Colours share their memories, so a change of colour continues from what the last one left
// behind: brown and grey use the same integrator, blue and violet the same w1. Velvet and crackle
// take two draws per sample and the others one, so the random sequence advances at a rate that
// depends on the colour.
float NoiseGenerator::next(NoiseColor color) {
  switch (color) {
    case NoiseColor::White:
    default:
      return draw();
    case NoiseColor::Pink: {
      const float w = draw();
      b0 = 0.99765f * b0 + 0.099046f * w;
      b1 = 0.963f * b1 + 0.296516f * w;
      b2 = 0.57f * b2 + 1.052691f * w;
      return (b0 + b1 + b2 + 0.1848f * w) * 0.2f;
    }
    case NoiseColor::Brown: {
      const float w = draw();
      // The factor 0.998 leaks the sum, so a run of equal draws cannot push it beyond about 10.
      // The clamp below acts on the output alone, whereas grey clamps the stored integrator
      // itself.
      integrator = (integrator + 0.02f * w) * 0.998f;
      return clamp_finite(4.0f * integrator, -1.0f, 1.0f) * 0.65f;
    }
    case NoiseColor::Grey: {
      const float w = draw();
      integrator = clamp_finite(integrator + 0.05f * w, -1.0f, 1.0f) * 0.995f;
      return clamp_finite(0.45f * w + 2.4f * integrator, -1.0f, 1.0f);
    }
    case NoiseColor::Blue: {
      const float w = draw();
      const float z = (w - w1) * 0.7f;
      w1 = w;
      return z;
    }
    case NoiseColor::Violet: {
      const float w = draw();
      const float z = (w - 2.0f * w1 + w2) * 0.45f;
      // The older draw has to be saved before w1 is overwritten, or the second difference would
      // lose a sample.
      w2 = w1;
      w1 = w;
      return z;
    }
    case NoiseColor::Velvet: {
      // Decay comes before the trigger, so a new impulse sounds at full level in its own sample.
      // It then falls below 0.0001 after 111 samples and is set to 0 instead of shrinking into
      // denormals. A draw above 0.995 covers 0.0025 of the range -1..1, or about one sample in
      // 400.
      impulse *= 0.92f;
      if (impulse < 0.0001f) impulse = 0.0f;
      if (draw() > 0.995f) impulse = 1.0f;
      return impulse * draw();
    }
    case NoiseColor::Crackle: {
      impulse *= 0.82f;
      if (impulse < 0.001f) impulse = 0.0f;
      if (draw() > 0.9992f) impulse = 1.0f;
      const float w = draw();
      const float sign = w > 0.0f ? 1.0f : (w < 0.0f ? -1.0f : 0.0f);
      return impulse * sign * 0.9f;
    }
  }
}

float noise_color_gain(NoiseColor color) {
  switch (color) {
    case NoiseColor::White: return 0.7f;
    case NoiseColor::Pink: return 1.15f;
    case NoiseColor::Brown: return 0.97f;
    case NoiseColor::Grey: return 0.62f;
    case NoiseColor::Blue: return 0.7f;
    case NoiseColor::Violet: return 0.63f;
    case NoiseColor::Velvet: return 2.0f;
    case NoiseColor::Crackle: return 3.0f;
    default: return 0.7f;
  }
}

float super_detune_spread(float x) {
  // Horner form of the eleventh-order detune curve.
  float d = 10028.731f;
  d = d * x - 50818.863f;
  d = d * x + 111363.484f;
  d = d * x - 138150.67f;
  d = d * x + 106649.664f;
  d = d * x - 53046.965f;
  d = d * x + 17019.951f;
  d = d * x - 3425.0837f;
  d = d * x + 404.2704f;
  d = d * x - 24.187883f;
  d = d * x + 0.6717418f;
  d = d * x + 0.0030115596f;
  // The negated test also catches NaN, which becomes 0. At x = 0 the curve gives 0.0030115596, so
  // the voices keep a slight spread even with no detune.
  if (!(d > 0.0f)) d = 0.0f;
  return d < 1.0f ? d : 1.0f;
}

SuperGains super_mix_gains(float m) {
  SuperGains g;
  // The centre falls in a straight line while the sides follow a parabola: m = 0 gives 0.99785 and
  // 0.044372, m = 1 gives 0.44419 and about 0.59083.
  const float c = 0.99785f - 0.55366f * m;
  const float s = -0.73764f * m * m + 1.2841f * m + 0.044372f;
  g.centre = c > 0.0f ? c : 0.0f;
  g.side = s > 0.0f ? s : 0.0f;
  return g;
}

SuperVoiceGains super_voice_gains(float mix) {
  const SuperGains g = super_mix_gains(mix);
  SuperVoiceGains out;
  out.left[0] = out.right[0] = 0.55f * g.centre * std::sqrt(0.5f);
  for (std::size_t j = 1; j < kSuperVoiceCount; ++j) {
    // Equal-power panning: the squares of both factors add up to 1. A pan of 0.14 gives about
    // 0.927 left and 0.374 right.
    out.left[j] = 0.55f * g.side * std::sqrt(1.0f - kSuperPans[j]);
    out.right[j] = 0.55f * g.side * std::sqrt(kSuperPans[j]);
  }
  return out;
}

StereoSample render_super(SuperSourceState& s, float f, float d, const SuperVoiceGains& gains,
                          float frame_position) {
  // The sign is dropped for choosing level and filter only; the phases below still run backwards
  // for a negative f. The floor keeps tuned_frequency above 0, which is what marks it as set.
  const float fa = std::max(std::fabs(f), 1e-9f);
  const SharedMipTables* tables = s.tables.get();
  const WavetableMips* wt = s.wavetable.get();
  // Level and filters follow the frequency when it moves by more than 1 %.
  const bool retune = !(s.tuned_frequency > 0.0f) || std::fabs(fa / s.tuned_frequency - 1.0f) > 0.01f;
  if (retune) {
    s.tuned_frequency = fa;
    if (wt) {
      const std::size_t count = wt->levels.size();
      // Starts at the last level, so a frequency above every top still finds a table.
      std::size_t level = count == 0 ? 0 : count - 1;
      for (std::size_t l = 0; l < count; ++l) {
        if (wt->levels[l].top > fa) {
          level = l;
          break;
        }
      }
      s.level = level;
    } else if (tables) {
      s.level = mip_level_for_increment(tables->saw, fa);
    }
    s.hp_coefficient = super_highpass_coefficient(fa * s.sample_rate, s.sample_rate);
  }


  // The table this sample reads (none for the sine and for missing tables).
  const float* table = nullptr;
  std::size_t length = 0;
  if (!wt && tables && s.wave != 0) {
    // Every wave but 1 takes the saw here, including 3, whose square is the difference of two saw
    // reads half a cycle apart.
    const MipTable& t = s.wave == 1 ? tables->triangle : tables->saw;
    if (!t.levels.empty()) {
      // The level was picked from the saw's tops, so it is held to the size of the table in use,
      // as the triangle may have fewer levels.
      const auto& lv = t.levels[std::min(s.level, t.levels.size() - 1)].table;
      table = lv.data();
      length = lv.size();
    }
  }
  // The voices are read in order (the sums keep their order), the wave chosen once for all
  // seven; the phases then move on together.
  float left = 0.0f;
  float right = 0.0f;
  const auto sum_voices = [&](auto read) {
    for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
      const float v = read(s.phases[j]);
      left += v * gains.left[j];
      right += v * gains.right[j];
    }
  };
  if (wt) {
    sum_voices([&](float ph) { return read_wavetable(*wt, s.level, frame_position, ph); });
  } else if (s.wave == 0) {
    const float* const sine_tab = sine_table().data();
    sum_voices([sine_tab](float ph) { return sine_read(sine_tab, ph); });
  } else if (s.wave == 3) {
    // The square: pulse_read at width 0.5, whose divisor max(0.5, 1 - 0.5) is 0.5; dividing
    // by 0.5 and multiplying by 2 give the same bits, without a division per voice.
    sum_voices([table, length](float ph) {
      return (table_read(table, length, ph) - table_read(table, length, ph + 0.5f)) * 0.5f * 2.0f;
    });
  } else {
    sum_voices([table, length](float ph) { return table_read(table, length, ph); });
  }
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
    const float ph = s.phases[j];
    // Here d scales the ratios directly: f = 0.01 and d = 1 move the last voice by about 0.011075
    // per sample, while voice 0 has ratio 0 and stays at f. The single wrap below relies on a step
    // smaller than one cycle.
    float next = ph + f * (1.0f + d * kSuperDetuneRatios[j]);
    if (next >= 1.0f) {
      next -= 1.0f;
    } else if (next < 0.0f) {
      next += 1.0f;
    }
    s.phases[j] = next;
  }

  const float k = s.hp_coefficient;
  // One-pole high-pass per channel: a constant input cancels against hp_in and the remainder
  // decays by k each sample. Both outputs are worked out before the memories are replaced.
  const float out_l = k * (s.hp_out[0] + left - s.hp_in[0]);
  const float out_r = k * (s.hp_out[1] + right - s.hp_in[1]);
  s.hp_in = {left, right};
  s.hp_out = {out_l, out_r};
  return {out_l, out_r};
}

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
  // Settings go in first, so that start() runs with the new ones.
  update_six_op_envelopes(s, envs, rate);
  for (Envelope& e : envs) e.start(1.0f, rate);
}

float render_six_op(SixOpSourceState& s, SixOpEnvelopes& envs, float f_hz, bool released) {
  for (Envelope& e : envs) e.step();
  if (!released) s.key_held = true;
  const float rate = s.sample_rate;
  for (SixOpOperator& op : s.operators) {
    op.phase += op.ratio * op.detune_factor * f_hz / rate;
    // floor() removes several whole cycles at once, which high ratios can need. With a rate of 0
    // the phase turns infinite or NaN, and the next line puts it back to 0.
    if (op.phase >= 1.0f) op.phase -= std::floor(op.phase);
    if (!(op.phase >= 0.0f && op.phase < 1.0f)) op.phase = 0.0f;  // NaN or negative rate
    // NaN differs from every value, itself included, so the first pass recomputes every operator
    // even if its input is unchanged; the phase and envelope have moved.
    op.last_input = std::numeric_limits<float>::quiet_NaN();
  }
  const std::size_t fb = std::min<std::size_t>(s.feedback_operator, kSixOpOperatorCount - 1);
  const float* const sine_tab = sine_table().data();
  // Operators update in place in index order, so a modulator with a lower index is heard in the
  // same pass and one with a higher index a pass later. Without feedback, a chain 2 to 1 to 0
  // settles in three passes and the fourth finds nothing to do. Outputs persist between samples,
  // so whatever has not settled starts from the previous values.
  for (int pass = 0; pass < kSixOpRelaxationPasses; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
      SixOpOperator& op = s.operators[i];
      float input = 0.0f;
      const std::size_t count = std::min<std::size_t>(op.modulator_count, kSixOpOperatorCount);
      for (std::size_t m = 0; m < count; ++m) {
        input += s.operators[std::min<std::size_t>(op.modulators[m], kSixOpOperatorCount - 1)].output;
      }
      // Feedback takes the bare sine, before level and envelope, so its depth does not fade with
      // the operator. As last_sine changes in each pass, the loop also iterates within one sample.
      if (i == fb) input += 0.9f * s.feedback * op.last_sine;
      if (input != op.last_input) {
        op.last_input = input;
        op.input = input;
        op.last_sine = sine_read(sine_tab, op.phase + input);
        // The input is added to the phase in cycles: a modulator at full sine, level 1 and
        // envelope 1 shifts its target by half a cycle.
        op.output = op.last_sine * op.level * 0.5f * envs[i].value;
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
  // Only NaN differs from itself; such a sum is played as silence.
  if (sum != sum) return 0.0f;
  return clamp_finite(sum, -2.0f, 2.0f);
}

}  // namespace moravox

namespace moravox {

// Frequency and detune vary per sample, but gains and frame position hold for the whole block, so
// changes to them are heard in steps of n samples.
void render_super_block(SuperSourceState& s, const float* f, const float* d, const SuperVoiceGains& gains,
                        float frame_position, float* out_l, float* out_r, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const StereoSample st = render_super(s, f[i], d[i], gains, frame_position);
    out_l[i] = st.left;
    out_r[i] = st.right;
  }
}

void render_six_op_block(SixOpSourceState& s, SixOpEnvelopes& envs, const float* f_hz, bool released,
                         float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = render_six_op(s, envs, f_hz[i], released);
}

}  // namespace moravox
