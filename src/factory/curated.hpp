// The curated instrument table: hand-made instruments, each a recipe with its name,
// category, mood and description. The factory catalogue reads the table whole and picks
// entries by position, so the order of the entries is part of the table.
//
// The table is built in sections, in this order: the tonal instruments (entries 1 to 90),
// then the sound effects, the hand-set arpeggio, percussion and evolving entries, the
// arpeggio pieces and the showcase records, and finally a closing pass over all of them
// (curated_pass.hpp).
#pragma once

#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

// A new list every call, equal every call; touches no shared state.
std::vector<InstrumentDef> build_curated_instruments();

// The sections, each appended in its order and as written, before the closing pass:
// the 90 tonal instruments (entries 1 to 90);
void append_tonal_instruments(std::vector<InstrumentDef>& out);
// the 28 sound effects at amount 0.5, kind by kind, category "SoundFX" (91 to 118);
void append_sound_effect_instruments(std::vector<InstrumentDef>& out);
// 5 arpeggios, 10 drums and hits and 10 slowly moving textures (119 to 143);
void append_hand_set_instruments(std::vector<InstrumentDef>& out);
// the 14 arpeggio pieces (144 to 157);
void append_arpeggio_pieces(std::vector<InstrumentDef>& out);
// then the showcase records (158 to 176, showcase.hpp).

}  // namespace moravox
