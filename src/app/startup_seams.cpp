#include "app/startup_seams.hpp"

namespace moravox {

void midi_scan_loop(MidiThreadShare) {}
void audio_watchdog_loop(std::shared_ptr<AppState>, std::shared_ptr<AppHandleSlot>) {}
void maintain_banks(std::shared_ptr<EventSink>) {}

}  // namespace moravox
