// A factory recipe becomes a complete patch. The expansion starts from the initial patch
// and derives what the recipe leaves out: normalised oscillator levels and the oscillator
// bus level, stereo placement, a fixed set of performance routes, the five envelopes and
// LFOs, loudness compensation and the settings of the effects the recipe switches on.
//
// A pure function of the recipe: no sample rate, name or category goes in, and the same
// recipe always gives the same patch, on every machine. The arithmetic is single precision
// in the order the comments give it. Callable from any thread.
#pragma once

#include <cstdint>

#include "factory/recipe.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

SynthParams expand_authored_patch(const Recipe& recipe);

// The hash behind the tremolo choice: FNV-1a-64 over the bytes of `dfilter_kind`, of
// `afilter_model`, then the four little-endian bytes of `cutoff`, `reso`,
// `filter_env_amount`, `amp_attack`, `amp_decay`, `amp_sustain`, `amp_release`,
// `vibrato_depth`, `filter_lfo_amount`, `pan_lfo_amount`, `base_level`, `level_db` and
// `afilter_cutoff`, in that order.
std::uint64_t recipe_tremolo_hash(const Recipe& recipe);

// Whether the mod wheel becomes a tremolo (and the automatic pan LFO stays off): never when
// `pan_lfo_amount` is positive and `lfo4` or `lfo5` has a destination; else when the hash
// mod 100 is 60 or more.
bool recipe_takes_tremolo(const Recipe& recipe);

}  // namespace moravox
