#include "app/app_state.hpp"

#include "midi/learn_state.hpp"
#include "midi/midi_ports.hpp"

namespace moravox {

std::shared_ptr<AppState> make_app_state() {
  auto state = std::make_shared<AppState>();
  state->self_ref = state;
  // The MIDI slots: the port scan's published names and MIDI learn, shared with the MIDI thread.
  state->midi_ports = std::make_shared<Guarded<MidiPorts>>();
  state->learn = std::make_shared<Guarded<LearnState>>();
  return state;
}

}  // namespace moravox
