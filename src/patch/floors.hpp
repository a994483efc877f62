// Floors that make the effects and the particle layer of a generated patch audible: every
// switched-on effect gets at least a fixed mix (and for some a depth or feedback), a
// switched-on reverb at least the mix that brings its kind and decay time to -24 dB, a
// switched-on particle layer at least a mix of 0.35. Values are only ever raised; a value
// that is not a number counts as below its floor. Switched-off effects and every other
// field are left alone. Applied by the patch generators only, never to a user's patch.
#pragma once

#include "patch/synth_params.hpp"

namespace moravox {

void floor_patch_params(SynthParams& params);

}  // namespace moravox
