// The piano family of the factory catalogue: 100 instruments of category "Piano" in six
// groups (grands, tine electric pianos, reed pianos and clavinets, piano layers, small
// struck instruments, uprights). The pianos play the piano waves of the built-in wave set;
// the layers and the small struck instruments put the plucked string under a plain
// oscillator. A group is one shared recipe and a table of rows.
//
// A pure function: a new list every call, equal every call; no shared state.
#pragma once

#include <cstddef>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kPianoFamilySize = 100;

// Grands 1-20, tine electric pianos 21-40, reed pianos and clavinets 41-54, layers 55-74,
// small struck 75-88, uprights 89-100.
std::vector<InstrumentDef> build_piano_family();

}  // namespace moravox
