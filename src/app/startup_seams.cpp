#include "app/startup_seams.hpp"

namespace moravox {

void midi_scan_loop(MidiThreadShare) {}
void maintain_banks(std::shared_ptr<EventSink>) {}

}  // namespace moravox
