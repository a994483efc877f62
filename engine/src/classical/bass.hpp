// The section's lower voices in four-part fashion: one bass key per chord span, then three
// inner-voice keys per span, each chosen as the least-cost path over the section's spans
// (one layer of candidates per span, an own cost per candidate and a cost per move between
// consecutive spans). Both continue from the previous section through the composer's
// `last_bass` and `last_voicing`, and leave the last span's keys there.
//
// The searches run in the composer's fixed work arrays and allocate nothing. Ties between
// equal totals go to the earlier candidate, so every cost is summed in one fixed order.
#pragma once

#include <array>
#include <cstdint>

#include "classical/compose.hpp"

namespace moravox::classical {

using Voicing = std::array<std::int32_t, 3>;  // lower, middle, upper inner voice

// Gives every span its bass key (by the plan's style register) and sets `last_bass`.
void write_bass_line(Composer& composer);

// Gives every span its three inner voices under the melody (when `has_melody` and the span
// has a melody key) and sets `last_voicing`. Runs after the bass line and the melody.
void write_inner_voices(Composer& composer, bool has_melody);

// The costs the inner-voice search uses, exposed for its tests. `voicing_cost` is a
// voicing's own cost over its span's bass and melody keys; `voicing_transition` the cost of
// moving from one span's voicing to the next's.
double voicing_cost(const ChordSpan& span, const Voicing& v);
double voicing_transition(const ChordSpan& previous, const Voicing& from, const ChordSpan& current,
                          const Voicing& to);

}  // namespace moravox::classical
