// The engine as the application sees it: the engine and its engine-ready patch, the engine
// stack with its master bus, the effect rack's line storage that a patch brings, the value
// words and source texts, the shared numeric helpers and the guarded value type.
// Application code includes this header rather than the engine's parts; the classical
// composer, the generative player and the built-in wavetable makers are modules of their
// own with their own headers.
#pragma once

#include "dsp/dsp_common.hpp"
#include "engine.hpp"
#include "engine_patch.hpp"
#include "fx/rack_lines.hpp"
#include "guarded.hpp"
#include "stack.hpp"
#include "wavetables/source_ref.hpp"
#include "words.hpp"
