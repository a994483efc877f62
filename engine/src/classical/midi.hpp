// Standard MIDI Files in memory: format 1, 480 ticks per quarter note. Tracks are lists of
// absolute-time events appended in any order; the writer orders each track by tick and a
// kind priority (names and meta events, programs, controllers, note offs, note ons), so a
// note ending where the same key starts again is released first. No running status: every
// channel event carries its status byte, and note offs carry the release velocity 64.
// Both exports (the classical piece and the ambient generator's) build their tracks here;
// storing the bytes is the application's business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace moravox::classical {

inline constexpr std::uint16_t kMidiTicksPerQuarter = 480;

enum class MidiKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  Program = 2,
  Controller = 3,
  Tempo = 4,
  TimeSignature = 5,
  KeySignature = 6,
  Marker = 7,
  TrackName = 8,
};

struct MidiEvent {
  std::uint64_t tick = 0;
  MidiKind kind = MidiKind::NoteOn;
  // The channel; a time signature's numerator; a key signature's sharps (positive) or
  // flats (negative, two's complement).
  std::uint8_t channel = 0;
  // The key, program or controller number; a time signature's denominator power; a key
  // signature's minor flag.
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;  // velocity, controller value
  std::int32_t value = 0;  // a tempo's microseconds per quarter note
  std::string text;        // markers and track names, UTF-8
};

using MidiTrack = std::vector<MidiEvent>;

// A track whose only event is its name at tick 0.
MidiTrack new_midi_track(std::string_view name);

// The events of each kind, for building tracks.
MidiEvent midi_note_on(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
MidiEvent midi_note_off(std::uint64_t tick, std::uint8_t channel, std::uint8_t key);
MidiEvent midi_program(std::uint64_t tick, std::uint8_t channel, std::uint8_t program);
MidiEvent midi_controller(std::uint64_t tick, std::uint8_t channel, std::uint8_t number, std::uint8_t value);
MidiEvent midi_tempo(std::uint64_t tick, std::int64_t microseconds_per_quarter);
MidiEvent midi_time_signature(std::uint64_t tick, std::uint8_t numerator, std::uint8_t denominator_power);
MidiEvent midi_key_signature(std::uint64_t tick, std::int8_t sharps, bool minor);
MidiEvent midi_marker(std::uint64_t tick, std::string_view text);

// The whole file; the tracks are read, not changed. Never fails.
std::vector<std::uint8_t> write_midi_file(const std::vector<MidiTrack>& tracks);

// The variable-length quantity of a delta time or a text length, appended.
void append_vlq(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace moravox::classical
