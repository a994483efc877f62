// Line storage of the effects rack, built off the audio thread.
//
// A rack built for a patch holds lines only for the units that patch switches on; a patch
// that switches another one on later brings the storage with it (`EnginePatch::fx_lines`,
// made here by the builder of the command), and the engine only moves the buffers in. So
// the audio thread neither allocates nor takes a page fault when a unit comes on.
#pragma once

#include <vector>

#include "fx/fx.hpp"
#include "fx/sample_buffer.hpp"

namespace moravox {

// Resident zeroed buffers for every line of the units `used` switches on, as a rack built
// at `sample_rate` asks for them. The sizes are worked out once per rate (under a lock, off
// the audio thread). Empty when `used` switches on no unit with lines.
std::vector<SampleBuffer> fx_line_stock(const FxParams& used, float sample_rate);

}  // namespace moravox
