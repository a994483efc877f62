// The callback of the MIDI connection: applies the patch's channel setting, turns notes,
// controllers, bend, pressure, clock and transport into engine commands, tells the page
// about notes and hands note-ons and controllers on to learn and the controller maps.
// Every message comes from a device and is checked for length before any byte is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "midi/midi_context.hpp"

namespace moravox {

// How the patch's `midiChannel` text filters channels.
struct ChannelMode {
  enum class Kind : std::uint8_t { All, Unison, One };
  Kind kind = Kind::All;
  std::uint8_t channel = 0;  // index 0..15 for One
  bool operator==(const ChannelMode&) const = default;
};

ChannelMode parse_midi_channel(std::string_view text);
bool read_mpe_flag(MidiContext& ctx);
bool read_unison_flag(MidiContext& ctx);

void emit_midi_note(MidiContext& ctx, std::uint8_t key, bool on, float velocity);

// One complete message, status byte first.
void on_midi_message(MidiContext& ctx, std::span<const std::uint8_t> bytes);

// The tempo step of one clock tick at `now` (exposed so tests can drive the clock).
void midi_clock_tick(MidiContext& ctx, MonoTime now);

}  // namespace moravox
