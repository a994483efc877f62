// Voice writing: one composed section (its chords, melody events and orchestration) becomes
// the section's notes, role by role in a fixed order: the mallet doublings of the melody,
// the melody with its doublings, trills and counter-melody, the sustained inner voice, the
// bass voices, then the ensemble accompaniment and the piano, continuo, harp and percussion
// stage. Each role reads the harmony and the melody, never another role's notes, and every
// note goes through `emit_note`. Nothing allocates.
#pragma once

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// Appends the whole section's notes (unsorted) to the composer's list. `rng` is the section's
// note-writing stream, advanced in place.
void write_voices(Composer& composer, const PlanSection& section, const Orchestration& orchestration,
                  Mulberry32& rng);

// The four roles `write_voices` writes itself, exposed for their tests.
void write_mallet_doublings(Composer& composer, const Orchestration& orchestration);
void write_melody_voices(Composer& composer, const Orchestration& orchestration);
void write_inner_voice(Composer& composer, const Orchestration& orchestration);
void write_bass_voices(Composer& composer, const Orchestration& orchestration, Mulberry32& rng);

}  // namespace moravox::classical
