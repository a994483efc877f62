// The whole melody of a section in one path, shared by every caller of the composer: its
// range and contour, the remembered opening of its material, the structural line, the
// rhythm grid, the pitches between the structural ones and the cadential trill.
//
// Order of the section stream's values after the two the harmony reads: the centre, the
// peak (drawn for every cadence, used by the authentic and half ones), the patterns K and
// D, then one or two per appoggiatura chance in span order, then the trill draw of a
// Classical authentic cadence. G, H and the closing pick are the progression stream's
// next three values after the harmony's draws, which that stream does not advance.
#pragma once

#include <cstddef>

#include "classical/compose.hpp"
#include "classical/rhythm.hpp"

namespace moravox::classical {

// Needs the section's spans, their bass pitches and the section length. Without a melody
// voice every span's melody pitch is 0 and there are no events.
void write_melody(Composer& composer, std::size_t section_index, const Orchestration& orchestration);

// The pitches of the laid-out events from the spans' melody pitches (appoggiaturas, fills).
void pitch_events(Composer& composer, const PlanSection& section, std::int32_t low, std::int32_t high,
                  Mulberry32& section_stream, std::uint32_t section_state);

}  // namespace moravox::classical
