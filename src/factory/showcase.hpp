// The nineteen showcase instruments of the curated table, each built to show one of the
// synthesizer's less common stages: ring modulation, the FM section, the particle layer,
// wavetables, the morphing and vowel filters, the analog filter models and the modulation
// effects.
#pragma once

#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

// A new list of 19 records every call, equal every call, in the fixed order from
// "Ring Siren Lead" to "Ring Rotor Organ". Touches no shared state.
std::vector<InstrumentDef> build_showcase_recipes();

}  // namespace moravox
