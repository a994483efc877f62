/*
 * Holds the thread body; it takes its share by value.
 */
#include "app/startup_seams.hpp"

namespace moravox {

void midi_scan_loop(MidiThreadShare) {}

}  // namespace moravox
