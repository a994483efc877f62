// Per-voice modulators: the looping envelope and the LFO, one unit each (envelope.hpp,
// lfo.hpp). Both are plain records that the voice copies from its patch template at note start
// and then steps once per sample or runs a block at a time.
#pragma once

#include "modulation/envelope.hpp"
#include "modulation/lfo.hpp"
