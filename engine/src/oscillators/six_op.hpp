// The six-operator FM source: the operators' envelopes, one sample of the plain form, and
// the block and group renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "modulation/modulation.hpp"
#include "oscillators/osc_source.hpp"

namespace moravox {

inline constexpr int kSixOpRelaxationPasses = 4;

// What the block renders last found about a source's routing and phase factors, so that a
// run need not work them out again while they stay: the bytes they were found from (each
// operator's carrier flag, modulator list and count; the feedback operator and whether the
// feedback is off; the factors' bits) and what was found. A run compares the source's own
// bytes with these first, so a record changed in any way, or copied to another source, is
// worked out afresh.
struct SixOpRoutingMemo {
  std::array<std::uint64_t, kSixOpOperatorCount> links{};
  std::uint32_t tail = ~0u;  // ~0: nothing found yet
  int plan = -1;
  std::array<std::uint32_t, kSixOpOperatorCount> factor_bits{};
  std::array<std::uint8_t, kSixOpOperatorCount> steps_from{};
  bool steps_found = false;
};

// The operators' running envelopes, built from the operators' envelope settings: delay 0,
// hold 0, curves 0, output scale 1, no velocity shaping, steps or loops; and the renders'
// memo of the source's routing (a voice keeps the two together).
struct SixOpEnvelopes : std::array<Envelope, kSixOpOperatorCount> {
  SixOpRoutingMemo memo;
};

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
