// The tables behind the electric guitar rigs: the fifteen families with their rigs in order,
// each rig with the adjustments it carries past the template, and the four rigs that bring
// an envelope of their own. Read by guitar_rigs.cpp only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "factory/guitar_rigs.hpp"

namespace moravox::guitar_rigs {

// What a rig carries past the template.
enum Adjust : std::uint32_t {
  kNoAdjust = 0,
  kPitchArm = 1u << 0,      // the slow vibrato arm (lfo4 to pitch) of the lead rigs
  kSlideArm = 1u << 1,      // the same, a little shallower, of the slide rigs
  kToneBreath = 1u << 2,    // the slow cutoff LFO (lfo5) of the swells
  kGrainCloud = 1u << 3,    // a long, soft particle cloud
  kGrainGlitch = 1u << 4,   // short, dense, higher particles
  kOctaveDown = 1u << 5,    // the string an octave down
  kTine = 1u << 6,          // a DX7 tine in an eighth slot beside the string
  kOwnEnvelope = 1u << 7,   // an amplitude envelope of its own (kOwnEnvelopes)
};

struct RigRow {
  GuitarRig rig;
  std::uint32_t adjust = kNoAdjust;
};

struct RigFamilySheet {
  RigFamily family;
  std::span<const RigRow> rigs;
};

struct OwnEnvelope {
  std::string_view rig;
  float attack, decay, sustain, release;
  std::optional<float> gate;  // the amplifier's gate, where the envelope comes with one
};

std::span<const RigFamilySheet> rig_families();
std::span<const OwnEnvelope> own_envelopes();

}  // namespace moravox::guitar_rigs
