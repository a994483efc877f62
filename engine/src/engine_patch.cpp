/*
 * Fills the eight default oscillator templates, choosing each source kind by position and giving
 * all of them the same envelope through make_envelope, which also serves as the general envelope
 * builder.
 */
#include "engine_patch.hpp"

namespace moravox {

std::array<OscPatch, kOscCount> EnginePatch::default_osc_templates() {
  std::array<OscPatch, kOscCount> oscs{};
  for (std::size_t i = 0; i < kOscCount; ++i) {
    OscSource kind = OscSource::Wave;
    if (i >= 3 && i <= 5) kind = OscSource::Super;
    if (i == 6) kind = OscSource::Pluck;
    if (i == 7) kind = OscSource::SixOp;
    oscs[i].kind = kind;
    // The oscillator's own envelope of a fresh patch: attack 5 ms, sustain 0.7.
    oscs[i].env = make_envelope(0.0f, 0.005f, 0.0f, 0.1f, 0.7f, 0.2f);
  }
  return oscs;
}

Envelope make_envelope(float delay, float attack, float hold, float decay, float sustain, float release) {
  Envelope e{};
  e.delay = delay;
  e.attack = attack;
  e.hold = hold;
  e.decay = decay;
  // Only the upper end is held here: 1.2 becomes 1, while 0.7 stays.
  e.sustain = sustain > 1.0f ? 1.0f : sustain;
  e.release = release;
  e.level = 1.0f;
  return e;
}

}  // namespace moravox
