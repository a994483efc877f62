// The last stage of a section's voices: chord by chord the piano accompaniment (oom-pah,
// block chords, Alberti bass, beat arpeggios or broken-chord figuration), the piano's
// harmonisation of the melody and its own inner line, the continuo, the sustained chord
// voices, the harp line and the timpani; then for the whole section the drums, the cymbals,
// a closing flourish and the final timpani stroke.
//
// The piano and harp line hashes and the last flourish kind are kept in the composer, so the
// next section neither repeats the same line nor the same flourish. Nothing allocates.
#pragma once

#include <cstdint>

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// The piano's bass key for a chord's bass key: raised by octaves to 33 or more, then lowered
// by octaves to 48 or less.
std::int32_t piano_bass_key(std::int32_t bass_key);

// The highest key the piano may use over span `index`: two below the lowest melody key that
// sounds within it (or its melody pitch), at most 76.
std::int32_t piano_ceiling(const Composer& composer, std::size_t index);

// Writes the stage for `section`; the drums advance `rng` as one block at the end.
void write_piano_and_percussion(Composer& composer, const PlanSection& section, const Orchestration& orchestration,
                                Mulberry32& rng);

}  // namespace moravox::classical
