// The ensemble's accompaniment parts: held pedals, inner figures, arpeggios, lines against
// the melody, root pulses, an imitation of the melody's opening and walking lines. Each
// part reads only the section's chords, its melody and the meter, never another part's
// notes, and writes its whole line before the next part starts.
//
// Also the section's dynamic curve and the key placing helpers that the piano and
// percussion writer shares. Nothing here allocates: every work list is a fixed array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classical/compose.hpp"
#include "classical/scales.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// The loudness of the section at a section-relative tick, from the composer's two dynamic
// levels: a straight ramp with a gentle arch and a swell per few bars, in 0.02..1.
float section_level(const Composer& composer, std::int64_t tick);

// Pitch class `pitch_class` placed within a tritone of `key` (up to six semitones above,
// otherwise below).
std::int32_t place_nearest(std::int32_t pitch_class, std::int32_t key);

// The key of the first sounding, pitched melody event at `tick`; 0 when there is none.
std::int32_t melody_key_at(const Composer& composer, std::int64_t tick);

// The register of an accompaniment part: its low and high key and centre.
struct PartRegister {
  std::int32_t low = 0;
  std::int32_t high = 0;
  std::int32_t centre = 0;
  bool operator==(const PartRegister&) const = default;
};
PartRegister part_register(const AccompanimentPart& part);

// Writes every accompaniment part of `orchestration` (at most 8, in list order) over the
// whole section. Roles 1 to 4 and 7 and above draw from `rng`; the others draw nothing.
void write_accompaniment(Composer& composer, const Orchestration& orchestration, Mulberry32& rng);

// One part; `write_accompaniment` calls it for each entry in order.
void write_accompaniment_part(Composer& composer, const Orchestration& orchestration,
                              const AccompanimentPart& part, Mulberry32& rng);

}  // namespace moravox::classical
