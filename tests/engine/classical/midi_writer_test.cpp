// The Standard MIDI File writer, byte for byte: header, track chunks, delta times, each
// event kind, the order at one tick and the channel nibble.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classical/midi.hpp"

namespace moravox::classical {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kHeaderOneTrack{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0};
const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

// The event data of a file's only track (after its 8-byte chunk header), end included.
Bytes track_data(const MidiTrack& track) {
  const Bytes file = write_midi_file({track});
  return Bytes(file.begin() + 22, file.end());
}

// The track's data without the name event "" at tick 0 and the end.
Bytes events_of(std::vector<MidiEvent> events) {
  MidiTrack t;
  for (auto& e : events) t.push_back(std::move(e));
  Bytes d = track_data(t);
  return Bytes(d.begin(), d.end() - 4);
}

TEST(MidiWriter, HeaderAndTrackChunks) {
  EXPECT_EQ(write_midi_file({}), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x01, 0xE0}));

  const Bytes piano = write_midi_file({new_midi_track("Piano")});
  Bytes expected = kHeaderOneTrack;
  expected.insert(expected.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 13, 0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o'});
  expected.insert(expected.end(), kEnd.begin(), kEnd.end());
  EXPECT_EQ(piano, expected);

  Bytes empty = kHeaderOneTrack;
  empty.insert(empty.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 4});
  empty.insert(empty.end(), kEnd.begin(), kEnd.end());
  EXPECT_EQ(write_midi_file({MidiTrack{}}), empty);
}

TEST(MidiWriter, DeltaTimesAreVariableLengthQuantities) {
  const std::pair<std::uint64_t, Bytes> cases[] = {
      {0, {0x00}},           {127, {0x7F}},
      {128, {0x81, 0x00}},   {480, {0x83, 0x60}},
      {16383, {0xFF, 0x7F}}, {16384, {0x81, 0x80, 0x00}},
      {1ull << 28, {0x81, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const auto& [value, bytes] : cases) {
    Bytes out;
    append_vlq(out, value);
    EXPECT_EQ(out, bytes) << value;
    // As the delta of a lone note off.
    Bytes d = events_of({midi_note_off(value, 0, 60)});
    Bytes want = bytes;
    want.insert(want.end(), {0x80, 60, 0x40});
    EXPECT_EQ(d, want) << value;
  }
}

TEST(MidiWriter, MetaEventBytes) {
  EXPECT_EQ(events_of({midi_tempo(0, 500000)}), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
  // Wider than 24 bits: held at the slowest tempo the event can say, not wrapped.
  EXPECT_EQ(events_of({midi_tempo(0, 0x1000001)}), (Bytes{0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(events_of({midi_time_signature(0, 6, 3)}), (Bytes{0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}));
  EXPECT_EQ(events_of({midi_key_signature(0, 0, true)}), (Bytes{0x00, 0xFF, 0x59, 0x02, 0x00, 0x01}));
  EXPECT_EQ(events_of({midi_key_signature(0, -3, false)}), (Bytes{0x00, 0xFF, 0x59, 0x02, 0xFD, 0x00}));
  EXPECT_EQ(events_of({midi_marker(0, "Coda")}), (Bytes{0x00, 0xFF, 0x06, 0x04, 'C', 'o', 'd', 'a'}));
}

TEST(MidiWriter, OrderAtOneTickAndChannelNibble) {
  // Note on and note off of a key at one tick: the off first, whichever was appended first.
  const Bytes off_first{0x00, 0x80, 60, 0x40, 0x00, 0x90, 60, 100};
  EXPECT_EQ(events_of({midi_note_on(0, 0, 60, 100), midi_note_off(0, 0, 60)}), off_first);
  EXPECT_EQ(events_of({midi_note_off(0, 0, 60), midi_note_on(0, 0, 60, 100)}), off_first);
  // Two note ons keep their order; events out of time order are sorted.
  EXPECT_EQ(events_of({midi_note_on(10, 0, 64, 1), midi_note_on(10, 0, 60, 2), midi_note_on(5, 0, 67, 3)}),
            (Bytes{0x05, 0x90, 67, 3, 0x05, 0x90, 64, 1, 0x00, 0x90, 60, 2}));
  // Name, meta, program, controller, note off, note on at one tick; every status written.
  MidiTrack t;
  t.push_back(midi_note_on(0, 1, 60, 90));
  t.push_back(midi_note_on(0, 1, 62, 90));
  t.push_back(midi_controller(0, 1, 10, 64));
  t.push_back(midi_program(0, 1, 5));
  t.push_back(midi_marker(0, "A"));
  t.push_back(new_midi_track("N").front());
  EXPECT_EQ(track_data(t), (Bytes{0x00, 0xFF, 0x03, 0x01, 'N', 0x00, 0xFF, 0x06, 0x01, 'A', 0x00, 0xC1, 5, 0x00,
                                  0xB1, 10, 64, 0x00, 0x91, 60, 90, 0x00, 0x91, 62, 90, 0x00, 0xFF, 0x2F, 0x00}));

  EXPECT_EQ(events_of({midi_note_on(0, 9, 36, 100), midi_note_off(1, 9, 36), midi_program(2, 9, 0),
                       midi_controller(3, 9, 7, 100)}),
            (Bytes{0x00, 0x99, 36, 100, 0x01, 0x89, 36, 0x40, 0x01, 0xC9, 0, 0x01, 0xB9, 7, 100}));
  // Channel 17 keeps its low four bits; data bytes keep seven.
  EXPECT_EQ(events_of({midi_note_on(0, 17, 200, 255)}), (Bytes{0x00, 0x91, 0x48, 0x7F}));
}

}  // namespace
}  // namespace moravox::classical
