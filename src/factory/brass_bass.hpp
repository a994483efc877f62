// The SQ-80 brass and the ESQ-1 basses of the factory bank: ten brass sounds on the SQ-80's
// BRASS wave (category "Brass/SQ-80") and twenty basses on the ESQ-1's BASS and BASS 2 waves
// (category "Bass/ESQ-1"), each list from a table of rows walked by one loop.
//
// Pure functions: a new list every call, equal every call; no shared state.
#pragma once

#include <cstddef>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kSq80BrassCount = 10;
inline constexpr std::size_t kEsq1BassCount = 20;

std::vector<InstrumentDef> build_sq80_brass();
std::vector<InstrumentDef> build_esq1_bass();

}  // namespace moravox
