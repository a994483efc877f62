// The MIDI thread's context over a command rig's own state, as the running program builds
// it: its events go through an application slot holding `sink`.
#pragma once

#include <memory>

#include "app/app_handle.hpp"
#include "midi/midi_context.hpp"
#include "midi_commands_fixture.hpp"

namespace moravox::midi_test {

inline std::shared_ptr<MidiContext> rig_midi_context(CommandRig& rig, std::shared_ptr<EventSink> sink) {
  auto slot = std::make_shared<AppHandleSlot>();
  slot->install(std::move(sink));
  return make_midi_context(rig.state->params, rig.state->engine_tx, rig.state->midi_wanted,
                           rig.state->wavetables, rig.state->sample_rate, rig.state->learn, std::move(slot));
}

}  // namespace moravox::midi_test
