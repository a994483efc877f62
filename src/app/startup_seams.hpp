// The loop that start-up runs on its own thread and whose subsystem arrives later: the MIDI
// port scan. Until that subsystem fills it, it returns at once, so the thread starts and
// ends as it will then.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "params/event_sink.hpp"

namespace moravox {

// What the MIDI thread shares with the rest of the program.
struct MidiThreadShare {
  std::shared_ptr<Guarded<SynthParams>> params;
  std::shared_ptr<EngineLink> engine_tx;
  std::shared_ptr<Guarded<std::optional<std::string>>> midi_wanted;
  std::shared_ptr<WavetableCache> wavetables;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  std::shared_ptr<Guarded<LearnState>> learn;
  std::shared_ptr<AppHandleSlot> app_handle_slot;
  std::shared_ptr<Guarded<MidiPorts>> midi_ports;
};

void midi_scan_loop(MidiThreadShare share);

}  // namespace moravox
