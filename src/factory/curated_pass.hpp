// The closing pass over the finished curated table. It gives the hand-set recipes a
// repeatable variation and fills what the tables leave unset:
//   1. arpeggio entries get an echo (when they have none), at least two octaves and three taps;
//   2. the low-pass and SEM filters of most entries are redrawn from a hash of the name,
//      inside a cutoff range chosen by the mood (by the mood and the category for basses),
//      and sustained sounds get a slow filter drift and two slow LFO routes;
//   3. sustained sounds with three voices or fewer get six, basses among them go mono;
//   4. the entries named in `CURATED_LEVEL_TRIMS` get that level trim, and those named in
//      `CURATED_HEADROOM_TRIMS` (too loud into the limiter as written) a lower one;
//   5. every entry without an analog amount gets its category's.
// No random source: the same names, categories and moods give the same values everywhere.
// Texts compare whole, byte for byte and with case.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

struct CuratedLevelTrim {
  std::string_view name;
  float level_db;
};
extern const std::array<CuratedLevelTrim, 17> CURATED_LEVEL_TRIMS;
extern const std::array<CuratedLevelTrim, 4> CURATED_HEADROOM_TRIMS;

// FNV-1a-32 of the name's bytes.
std::uint32_t curated_name_hash(std::string_view name);
// The mixed draw S(k), k = 1..4, and the plain draw P(k), k = 1..5, of a name hash: each an
// integer over its divisor (10000 and 1000) in single precision.
float curated_mixed_draw(std::uint32_t h, unsigned k);
float curated_plain_draw(std::uint32_t h, unsigned k);

// The five passes, in order, over every entry; changes only the arpeggiator octaves, the
// echo, the digital filter's cutoff, resonance and envelope amount, LFO 2, `lfo4`, `lfo5`,
// `mono`, `voices`, `level_db` and `analog_amount`.
void apply_curated_closing_pass(std::vector<InstrumentDef>& entries);

}  // namespace moravox
