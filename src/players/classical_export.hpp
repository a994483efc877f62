// The classical composer's piece as a Standard MIDI File: one or more movements composed
// afresh from the seed, style and ensemble (never the playing player's own state), a
// conductor track with the time and key signatures, markers and tempo map, and one track
// per instrument that plays, on its own channel where there are channels enough.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <expected>
#include <string>
#include <vector>

#include "classical/compose.hpp"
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

// The instrument tracks of an export as the composed notes turn up: each instrument's track
// is made on its first note with its name, and (off the percussion channel) its program,
// pan and volume at tick 0. Channels are given in order of appearance, 0 to 8 and 10 to 15,
// later instruments sharing 15; Gran cassa and Cymbals play on 9.
class ClassicalNoteTracks {
 public:
  // The events of one note of a movement that starts at `movement_start`.
  void add(const classical::ScoreNote& note, std::int64_t movement_start);
  // The tracks that exist, by instrument number.
  std::vector<classical::MidiTrack> take();

 private:
  std::pair<classical::MidiTrack*, std::uint8_t> track(std::uint8_t instrument);
  std::array<std::optional<classical::MidiTrack>, 23> tracks_;
  std::array<std::uint8_t, 23> channels_{};
  std::uint8_t next_channel_ = 0;
};

// A point of the tempo map: from `tick` on, `bpm` quarter notes per minute.
struct TempoPoint {
  std::int64_t tick = 0;
  double bpm = 0.0;
};
// The tempo events of a map: a point is written only when it differs from the last tempo
// written by more than 0.05 BPM (the first always is).
void append_tempo_events(classical::MidiTrack& conductor, const std::vector<TempoPoint>& map);

// The tracks: the conductor first, then each instrument that has a note, by number.
std::vector<classical::MidiTrack> classical_export_tracks(const ClassicalExport& what);
// "Moravox {style}{ Piano| Piano concerto} - seed {seed} - movement N" (or "movements N-M").
std::string classical_export_name(const ClassicalExport& what);
// Composes and writes the file into the export folder; answers its path or the error.
std::expected<std::string, std::string> export_classical_midi(const ClassicalExport& what);

}  // namespace moravox
