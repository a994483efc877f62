// Who plays what in a section: the melody instrument and its doublings, the accompaniment
// parts, bass and chord voices and the texture flags, by style, texture kind and harmonic
// kind, and the per-section choice the plan's ensemble makes between the orchestral rules
// and the piano's.
//
// Every draw comes from the section's texture generator, in the order the rules are read;
// nothing allocates.
#pragma once

#include <cstddef>

#include "classical/compose.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// The orchestral rules for section `section` (clamped to the plan's sections).
Orchestration orchestrate_section(const Composer& composer, std::size_t section, Mulberry32& rng);

// The orchestration of a section for the plan's ensemble: the orchestral rules for the
// orchestra, the piano's for the piano solo, and a choice between them (with the strings
// and the orchestra around the piano) for the piano concerto.
Orchestration section_orchestration(const Composer& composer, std::size_t section, Mulberry32& rng);

}  // namespace moravox::classical
