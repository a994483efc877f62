// Two small decision makers of the piano texture: the broken-chord figure the piano
// accompaniment repeats through a bar, and the orchestration of a section the piano plays
// alone (melody, its octave doubling, counter-melody, walking bass, accompaniment pattern).
//
// Both draw only from the generator they are given and allocate nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "classical/compose.hpp"
#include "classical/theory.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

inline constexpr std::size_t kMaxFigureKeys = 24;

struct Figure {
  std::array<std::int32_t, kMaxFigureKeys> keys{};
  std::size_t count = 0;
};

// The figure of pattern kind `kind` over the `n` ascending chord keys (0 counts as 1, at
// most 4), kept under `ceiling` where an octave lower stays above 27 and never below 28,
// with up to two passing tones of `scale`. Draws: pattern, reversal, then one or two per
// passing-tone attempt.
Figure figuration_pattern(std::uint8_t kind, const std::array<std::int32_t, 4>& chord_keys, std::size_t n,
                          std::int32_t ceiling, const Scale& scale, Mulberry32& rng);

// Resets `orchestration` and fills it for a section the piano plays alone, from the plan's
// style, movement type and meter, the section's harmonic kind and its texture type.
void piano_orchestration(Orchestration& orchestration, const Composer& composer, std::uint8_t harmonic_kind,
                         std::uint8_t texture, Mulberry32& rng);

}  // namespace moravox::classical
