// The curated instrument table: hand-made instruments, each a recipe with its name,
// category, mood and description. The factory catalogue reads the table whole and picks
// entries by position, so the order of the entries is part of the table.
//
// The table is built in sections, in this order: the tonal instruments (entries 1 to 90),
// then the sound effects, the hand-set arpeggio, percussion and evolving entries, the
// arpeggio pieces and the showcase records, and finally a closing pass over all of them.
// The sections after the first are added as they are written.
#pragma once

#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

// A new list every call, equal every call; touches no shared state.
std::vector<InstrumentDef> build_curated_instruments();

// The first section: the 90 tonal instruments, appended in order.
void append_tonal_instruments(std::vector<InstrumentDef>& out);

}  // namespace moravox
