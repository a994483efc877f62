// The classical composer's piece as a Standard MIDI File: one or more movements composed
// afresh from the seed, style and ensemble (never the playing player's own state), a
// conductor track with the time and key signatures, markers and tempo map, and one track
// per instrument that plays, on its own channel where there are channels enough.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "classical/midi.hpp"

namespace moravox {

inline constexpr std::uint32_t kMaxExportMovements = 6;

// The movement count of an export from the command's length: rounded half away from zero,
// 1..6, NaN 1.
std::uint32_t classical_export_movements(float length);

// What one export writes. The style above 3 counts as 3, an ensemble other than 1 or 2 as
// 0; `count` is 1..6 (held there).
struct ClassicalExport {
  std::uint32_t seed = 0;
  std::uint32_t style = 0;
  std::uint32_t ensemble = 0;
  std::uint32_t first_movement = 0;  // index, 0 for the first
  std::uint32_t count = 1;
};

// The tracks: the conductor first, then each instrument that has a note, by number.
std::vector<classical::MidiTrack> classical_export_tracks(const ClassicalExport& what);
// "Moravox {style}{ Piano| Piano concerto} - seed {seed} - movement N" (or "movements N-M").
std::string classical_export_name(const ClassicalExport& what);
// Composes and writes the file into the export folder; answers its path or the error.
std::expected<std::string, std::string> export_classical_midi(const ClassicalExport& what);

}  // namespace moravox
