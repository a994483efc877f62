/*
 * Turns lists of timed events into the bytes of a Standard MIDI File. The builder functions pack
 * their arguments into one common event record whose fields change meaning with the kind, and
 * append_event unpacks them by the same convention, so the two have to change together.
 * write_midi_file sorts pointers to a track's events, writes the tick differences through
 * append_vlq and fills in the chunk's length once its bytes are known.
 */
#include "classical/midi.hpp"

#include <algorithm>
#include <array>

namespace moravox::classical {

namespace {

// Names first, then tempo, signatures and markers, programs, controllers, note offs and
// note ons last.
int priority(MidiKind kind) {
  switch (kind) {
    case MidiKind::TrackName: return 0;
    case MidiKind::Tempo:
    case MidiKind::TimeSignature:
    case MidiKind::KeySignature:
    case MidiKind::Marker: return 1;
    case MidiKind::Program: return 2;
    case MidiKind::Controller: return 3;
    case MidiKind::NoteOff: return 4;
    case MidiKind::NoteOn: return 5;
  }
  // Reached only by a value outside the enumeration, which then sorts with the note ons.
  return 5;
}

// The length counts bytes, not characters, so UTF-8 text with accents is measured correctly.
void append_text(std::vector<std::uint8_t>& out, std::uint8_t type, const std::string& text) {
  out.push_back(0xFF);
  out.push_back(type);
  append_vlq(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void append_event(std::vector<std::uint8_t>& out, const MidiEvent& e) {
  // The mask keeps a channel above 15 out of the status nibble: 17 is written as channel 1.
  const auto ch = static_cast<std::uint8_t>(e.channel & 0x0F);
  switch (e.kind) {
    case MidiKind::NoteOn:
      out.insert(out.end(), {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(e.data1 & 0x7F),
                             static_cast<std::uint8_t>(e.data2 & 0x7F)});
      break;
    case MidiKind::NoteOff:
      out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(e.data1 & 0x7F), 0x40});
      break;
    case MidiKind::Program:
      out.insert(out.end(), {static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(e.data1 & 0x7F)});
      break;
    case MidiKind::Controller:
      out.insert(out.end(), {static_cast<std::uint8_t>(0xB0 | ch), static_cast<std::uint8_t>(e.data1 & 0x7F),
                             static_cast<std::uint8_t>(e.data2 & 0x7F)});
      break;
    case MidiKind::Tempo: {
      // A tempo that does not fit the event's 24 bits is held at the slowest it can say,
      // rather than wrapped into a fast one.
      const std::uint32_t us = e.value < 0 ? 0u : std::min<std::uint32_t>(static_cast<std::uint32_t>(e.value), 0xFFFFFFu);
      // Most significant byte first: 500,000 microseconds become 07 A1 20.
      out.insert(out.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                             static_cast<std::uint8_t>(us)});
      break;
    }
    case MidiKind::TimeSignature:
      // The numerator travels in channel and the denominator's power of two in data1, so 6/8 is 6
      // and 3. The constants are 24 MIDI clocks per metronome click and eight 32nd notes per
      // quarter.
      out.insert(out.end(), {0xFF, 0x58, 0x04, e.channel, e.data1, 24, 8});
      break;
    case MidiKind::KeySignature:
      out.insert(out.end(), {0xFF, 0x59, 0x02, e.channel, e.data1});
      break;
    case MidiKind::Marker: append_text(out, 0x06, e.text); break;
    case MidiKind::TrackName: append_text(out, 0x03, e.text); break;
  }
}

MidiEvent channel_event(MidiKind kind, std::uint64_t tick, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2) {
  MidiEvent e;
  e.tick = tick;
  e.kind = kind;
  e.channel = channel;
  e.data1 = d1;
  e.data2 = d2;
  return e;
}

}  // namespace

// Splits the value into groups of seven bits, lowest first, then writes them highest first with
// the top bit set on each but the last: 480 is 3 × 128 + 96 and becomes 83 60. Ten groups hold 70
// bits, enough for 64.
void append_vlq(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::array<std::uint8_t, 10> groups{};
  std::size_t n = 0;
  // The body runs once even for 0, which must still produce one byte.
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

MidiTrack new_midi_track(std::string_view name) {
  MidiEvent e;
  e.kind = MidiKind::TrackName;
  e.text = std::string(name);
  return MidiTrack{std::move(e)};
}

MidiEvent midi_note_on(std::uint64_t tick, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
  return channel_event(MidiKind::NoteOn, tick, channel, key, velocity);
}
MidiEvent midi_note_off(std::uint64_t tick, std::uint8_t channel, std::uint8_t key) {
  return channel_event(MidiKind::NoteOff, tick, channel, key, 64);
}
MidiEvent midi_program(std::uint64_t tick, std::uint8_t channel, std::uint8_t program) {
  return channel_event(MidiKind::Program, tick, channel, program, 0);
}
MidiEvent midi_controller(std::uint64_t tick, std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
  return channel_event(MidiKind::Controller, tick, channel, number, value);
}
MidiEvent midi_tempo(std::uint64_t tick, std::int64_t microseconds_per_quarter) {
  MidiEvent e;
  e.tick = tick;
  e.kind = MidiKind::Tempo;
  // This clamp only makes the cast to 32 bits fit; the tighter 24-bit limit is applied when the
  // event is written.
  e.value = static_cast<std::int32_t>(std::clamp<std::int64_t>(microseconds_per_quarter, 0, 0x7FFFFFFF));
  return e;
}
MidiEvent midi_time_signature(std::uint64_t tick, std::uint8_t numerator, std::uint8_t denominator_power) {
  return channel_event(MidiKind::TimeSignature, tick, numerator, denominator_power, 0);
}
MidiEvent midi_key_signature(std::uint64_t tick, std::int8_t sharps, bool minor) {
  // The cast keeps the bit pattern, so two flats (-2) travel as FE, the form the file wants.
  return channel_event(MidiKind::KeySignature, tick, static_cast<std::uint8_t>(sharps), minor ? 1 : 0, 0);
}
MidiEvent midi_marker(std::uint64_t tick, std::string_view text) {
  MidiEvent e;
  e.tick = tick;
  e.kind = MidiKind::Marker;
  e.text = std::string(text);
  return e;
}

std::vector<std::uint8_t> write_midi_file(const std::vector<MidiTrack>& tracks) {
  std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  const auto count = static_cast<std::uint16_t>(tracks.size() & 0xFFFF);
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.push_back(static_cast<std::uint8_t>(count));
  // 480 is written as 01 E0; the clear top bit marks the division as ticks per quarter note.
  out.push_back(static_cast<std::uint8_t>(kMidiTicksPerQuarter >> 8));
  out.push_back(static_cast<std::uint8_t>(kMidiTicksPerQuarter & 0xFF));

  // Sorting pointers leaves the caller's tracks untouched and avoids copying event texts.
  std::vector<const MidiEvent*> order;
  for (const MidiTrack& track : tracks) {
    order.clear();
    for (const MidiEvent& e : track) order.push_back(&e);
    // Stability matters: events with the same tick and priority, such as two controllers, keep the
    // order in which they were appended.
    std::stable_sort(order.begin(), order.end(), [](const MidiEvent* a, const MidiEvent* b) {
      if (a->tick != b->tick) return a->tick < b->tick;
      return priority(a->kind) < priority(b->kind);
    });
    // The four zeros hold the place of the chunk length, which is patched below.
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    const std::size_t start = out.size();
    std::uint64_t previous = 0;
    for (const MidiEvent* e : order) {
      // The sort guarantees that ticks do not decrease, so this unsigned difference cannot wrap.
      append_vlq(out, e->tick - previous);
      previous = e->tick;
      append_event(out, *e);
    }
    // End of track, with a delta of 0. It belongs to the chunk, so it is written before the length
    // is taken.
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto length = static_cast<std::uint32_t>(out.size() - start);
    // The length goes big-endian into the four bytes just before start: 300 becomes 00 00 01 2C.
    for (int k = 0; k < 4; ++k) out[start - 4 + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
  }
  return out;
}

}  // namespace moravox::classical
