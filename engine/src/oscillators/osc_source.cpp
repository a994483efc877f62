/*
 * Turns an oscillator's patch template into running source state when a note starts.
 * start_osc_source settles the kind first, then fills the state of that kind alone, calling the
 * six-operator helpers for operators and routing. Those helpers write only template-derived
 * values, so the note start itself clears the render state. Nothing here renders audio.
 */
#include "oscillators/osc_source.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

// The bound 4 is the last enumerator, SampleZone, so it must move when a kind is added.
OscSource osc_source_from_code(std::uint32_t code) {
  return code <= 4 ? static_cast<OscSource>(code) : OscSource::Wave;
}

// Returns a reference into the constant table, so it stays valid; index 40 reads entry 31.
const SixOpAlgorithm& six_op_algorithm(std::uint32_t index) {
  return kSixOpAlgorithms[std::min<std::uint32_t>(index, kSixOpAlgorithmCount - 1)];
}

SixOpEnvelopeSettings six_op_envelope_settings(const SixOpOperatorTemplate& op) {
  // max() with the limit first turns a NaN time into the limit.
  return {std::max(kSixOpMinEnvelopeTime, op.attack), std::max(kSixOpMinEnvelopeTime, op.decay),
          clamp_finite(op.sustain, 0.0f, 1.0f), std::max(kSixOpMinEnvelopeTime, op.release)};
}

void set_six_op_routing(SixOpSourceState& source, std::uint32_t algorithm_index) {
  const SixOpAlgorithm& a = six_op_algorithm(algorithm_index);
  std::array<bool, kSixOpOperatorCount> modulator{};
  // Links are appended below, so without this reset a second routing would add to the old lists
  // and overrun their six entries.
  for (SixOpOperator& op : source.operators) op.modulator_count = 0;
  // Index 15, for example, gives operator 0 the modulators 1, 2 and 4 and leaves it the only
  // carrier.
  for (std::size_t i = 0; i < a.link_count; ++i) {
    const std::size_t from = a.links[i].from - 1u;
    SixOpOperator& to = source.operators[a.links[i].to - 1u];
    to.modulators[to.modulator_count++] = static_cast<std::uint8_t>(from);
    modulator[from] = true;
  }
  // A carrier modulates no other operator. Feedback is not a link, so the layout without links
  // makes all six carriers.
  for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) source.operators[i].carrier = !modulator[i];
  source.feedback_operator = static_cast<std::uint8_t>(a.feedback - 1u);
}

void set_six_op_operator(SixOpOperator& op, const SixOpOperatorTemplate& t) {
  op.ratio = t.ratio;
  op.detune = t.detune;
  op.level = t.level;
  op.attack = t.attack;
  op.decay = t.decay;
  op.sustain = t.sustain;
  op.release = t.release;
  op.detune_factor = std::exp2(t.detune / 1200.0f);
  op.envelope = six_op_envelope_settings(t);
}

float super_highpass_coefficient(float frequency, float sample_rate) {
  const float f = std::min(0.45f * sample_rate, std::max(20.0f, frequency));  // NaN -> 20
  // At 48 kHz, 20 Hz gives about 0.997 and the 21600 Hz cap about 0.261.
  return 1.0f / (1.0f + static_cast<float>(kTwoPi) * f / sample_rate);
}

void start_osc_source(OscSourceState& slot, const OscSourceTemplate& source,
                      const OscWaveSelection& wave, const SharedMipTablesHandle& tables,
                      float frequency, float sample_rate) {
  OscSource kind = osc_source_from_code(source.kind);
  // A slot made without the six-operator state plays its plain wave instead.
  if (kind == OscSource::SixOp && !slot.six_op) kind = OscSource::Wave;
  if (kind == OscSource::Pluck && !slot.pluck) kind = OscSource::Wave;
  // Stored after the fallbacks, so the branches below can dereference the pluck and six-operator
  // rooms without a null check.
  slot.kind = kind;

  if (kind == OscSource::Super) {
    SuperSourceState& s = slot.super_source;
    s.tables = tables;
    s.wavetable = wave.wavetable;
    s.wave = wave.wave;
    s.detune = clamp_finite(source.super_settings.detune, 0.0f, 1.0f);
    s.mix = clamp_finite(source.super_settings.mix, 0.0f, 1.0f);
    s.hp_coefficient = super_highpass_coefficient(frequency, sample_rate);
    s.hp_in = {};
    s.hp_out = {};
    s.tuned_frequency = 0.0f;
    s.level = 0;
    s.sample_rate = sample_rate;
    s.phases = {};
  } else {
    slot.super_source.tables.reset();
    slot.super_source.wavetable.reset();
  }

  if (kind == OscSource::Pluck) {
    PluckString& p = *slot.pluck;
    // The order matters: restart sets the delay and marks the model fresh, set-up derives
    // brightness and gain from the settings, and the excitation reads both delay and brightness.
    p.restart(sample_rate, frequency);
    setup_pluck(p, source.pluck, sample_rate);
    excite_pluck(p);
    if (PluckString* sub = p.sub()) excite_pluck(*sub);
  }

  if (kind == OscSource::SixOp) {
    SixOpSourceState& s = *slot.six_op;
    for (std::size_t i = 0; i < kSixOpOperatorCount; ++i) {
      SixOpOperator& op = s.operators[i];
      set_six_op_operator(op, source.six_op.operators[i]);
      // set_six_op_operator leaves these alone, so the previous note's phase and outputs would
      // carry over without this.
      op.phase = op.input = op.output = op.last_sine = op.last_input = 0.0f;
    }
    set_six_op_routing(s, source.six_op.algorithm);
    s.feedback = clamp_finite(source.six_op.feedback, 0.0f, 1.0f);
    s.sample_rate = sample_rate;
    s.key_held = false;
  }

  if (kind == OscSource::SampleZone) {
    slot.zones.reset(source.preset, sample_rate);
  } else if (slot.zones.preset()) {
    slot.zones.reset(nullptr, sample_rate);
  }
}

}  // namespace moravox
