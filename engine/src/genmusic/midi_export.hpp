// The ambient generator's piece as MIDI tracks: a private session of the seed stepped
// offline (no sound rendered, every note captured), then a conductor track (tempo, 4/4,
// the key signature, a marker with the key and mode) and one track per exported layer
// with its program and pan. Pure and deterministic: a seed and the settings always give
// the same tracks. Writing the file is the application's business.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "classical/midi.hpp"
#include "genmusic/session.hpp"
#include "stack.hpp"

namespace moravox::genmusic {

// The seed's notes over `minutes` (held to 0.1..60) with the settings' layer gains, mood
// and light flag; the settings' tempo ratio plays no part. Times relative to the start.
std::vector<GenEvent> capture_generative_notes(const moravox::GenMusicSettings& settings, std::uint32_t seed,
                                               float minutes);

// The conductor track and the kept instrument tracks for a capture of the seed's piece.
std::vector<classical::MidiTrack> generative_midi_tracks(const GenPiece& piece, std::uint32_t seed,
                                                         std::span<const GenEvent> capture);

// "Moravox Ambient - seed {seed} - {minutes} min", the minutes as the shortest text that
// reads back as the same float ("5", "2.5").
std::string generative_midi_name(std::uint32_t seed, float minutes);

}  // namespace moravox::genmusic
