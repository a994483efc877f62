// The guitar family of the factory catalogue: 100 guitars of category "Guitar" in nine
// groups (clean, crunch, metal, lead, acoustic, funk, ambient, bass, slide), each played by
// the plucked string in slot 7 and, in every group but the acoustic one, through the
// amplifier rig. A group is one shared recipe and a table of rows; the row values are the
// only differences between the sounds of a group.
//
// A pure function: a new list every call, equal every call; no shared state.
#pragma once

#include <cstddef>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kGuitarFamilySize = 100;

// Clean 1-10, crunch 11-22, metal 23-36, lead 37-48, acoustic 49-58, funk 59-68,
// ambient 69-78, bass 79-90, slide 91-100.
std::vector<InstrumentDef> build_guitar_family();

}  // namespace moravox
