// The six-operator FM source: the operators' envelopes, one sample of the plain form, and
// the block and group renders.
#pragma once

#include <array>
#include <cstddef>

#include "modulation/modulation.hpp"
#include "oscillators/osc_source.hpp"

namespace moravox {

inline constexpr int kSixOpRelaxationPasses = 4;

// The operators' running envelopes, built from the operators' envelope settings: delay 0,
// hold 0, curves 0, output scale 1, no velocity shaping, steps or loops.
using SixOpEnvelopes = std::array<Envelope, kSixOpOperatorCount>;

// Takes the operators' current envelope settings, keeping stage and value running (a patch
// change reaching a sounding source).
void update_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate);
// The same, then every envelope restarts at value 0 (note start).
void restart_six_op_envelopes(const SixOpSourceState& s, SixOpEnvelopes& envs, float rate);

// One sample at `f_hz`: steps the envelopes, advances the operator phases and runs the four
// relaxation passes; the carriers' sum, clamped to -2..2. `released` is the voice's flag.
float render_six_op(SixOpSourceState& s, SixOpEnvelopes& envs, float f_hz, bool released);
// n samples of render_six_op, sample i at f_hz[i]; the same values, bit for bit, and the
// source and envelopes left as n calls leave them. The envelopes step over the run first.
void render_six_op_block(SixOpSourceState& s, SixOpEnvelopes& envs, const float* f_hz, bool released,
                         float* out, std::size_t n);

// One source of a group render: its record and envelopes, its frequency column (Hz), the
// voice's released flag and its output column.
struct SixOpGroupItem {
  SixOpSourceState* state;
  SixOpEnvelopes* envs;
  const float* f_hz;
  bool released;
  float* out;
};
// render_six_op_block of every item over n samples: the same values and records, bit for
// bit. The items must be distinct sources whose columns overlap nothing else. Sources in
// the same layout run side by side, one per vector lane; the others one by one.
void render_six_op_group(const SixOpGroupItem* items, std::size_t count, std::size_t n);

}  // namespace moravox
