// What a note-on or a controller does after the message callback has played it: MIDI learn
// captures it while learn mode is on; otherwise the active controller map turns it into a
// parameter change, a switch or an action; controllers no mapping claims fall back to a
// fixed default assignment. Every change goes into the shared patch, a new instrument is
// built and posted, and the page is told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "midi/midi_context.hpp"

namespace moravox {

struct ResolvedTarget {
  float lo = 0.0f;
  LearnKind kind = LearnKind::Num;
  float hi = 1.0f;
};

struct MappingOutcome {
  bool changed = false;     // a parameter changed: name, value and params are set
  bool action_ran = false;
  std::string name;
  std::optional<float> value;  // absent for switches
  std::optional<SynthParams> params;
};

bool capture_learn_note(MidiContext& ctx, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel);
MappingOutcome apply_note_mapping(MidiContext& ctx, std::uint8_t key, std::uint8_t velocity, std::uint8_t channel);
// For every controller except 64, 120 and 123.
void handle_midi_cc(std::uint8_t controller, std::uint8_t value, std::uint8_t channel, MidiContext& ctx);
std::optional<ResolvedTarget> resolve_midi_target(const Mapping& mapping);
void apply_midi_params(MidiContext& ctx, const SynthParams& params);
void emit_midi_param(MidiContext& ctx, std::string_view name, std::optional<float> value);
void emit_midi_learn(MidiContext& ctx, const CaptureInfo& capture);
void run_midi_action(MidiContext& ctx, std::string_view name, std::uint8_t value);

// The fraction 0..1 a mapping makes of a controller value; relative modes move and store
// `position` (64 when the target has none yet).
float mapping_fraction(const Mapping& mapping, std::uint8_t value, std::uint8_t& position);

// Writes the default assignment of `controller` into `params`; false when the controller
// has none or the patch lacks the element.
bool write_default_assignment(SynthParams& params, std::uint8_t controller, std::uint8_t value);

}  // namespace moravox
