// The ambient generator's piece as MIDI tracks: repeatable bytes, dropped tracks of silent
// layers, the key signature from mode and root, the length and the name, and the note
// rules on a capture made by hand.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "classical/midi.hpp"
#include "genmusic/midi_export.hpp"

namespace moravox::genmusic {
namespace {

using classical::MidiKind;
using classical::MidiTrack;

std::vector<std::uint8_t> file_of(const moravox::GenMusicSettings& s, std::uint32_t seed, float minutes) {
  return classical::write_midi_file(
      generative_midi_tracks(piece_from_seed(seed), seed, capture_generative_notes(s, seed, minutes)));
}

std::vector<std::string> names(const std::vector<MidiTrack>& tracks) {
  std::vector<std::string> out;
  for (const MidiTrack& t : tracks) out.push_back(t.front().text);
  return out;
}

std::optional<std::uint32_t> seed_with(std::uint32_t mode, std::int32_t pitch_class) {
  for (std::uint32_t seed = 1; seed < 200000; ++seed) {
    const GenPiece p = piece_from_seed(seed);
    if (p.mode == mode && p.root % 12 == pitch_class) return seed;
  }
  return std::nullopt;
}

std::uint32_t mode_index(std::string_view name) {
  for (std::uint32_t m = 0; m < kModeCount; ++m) {
    if (mode_name(m) == name) return m;
  }
  return kModeCount;
}

const classical::MidiEvent& meta(const MidiTrack& t, MidiKind kind) {
  return *std::find_if(t.begin(), t.end(), [&](const classical::MidiEvent& e) { return e.kind == kind; });
}

TEST(GenMidiExport, TheSameSeedGivesTheSameBytesAlsoInAnotherProcess) {
  const moravox::GenMusicSettings s;
  const std::vector<std::uint8_t> here = file_of(s, 2024, 2.0f);
  int fd[2];
  ASSERT_EQ(pipe(fd), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fd[0]);
    const std::vector<std::uint8_t> there = file_of(s, 2024, 2.0f);
    const bool same = there == here;  // the parent's bytes were copied with the process
    const std::vector<std::uint8_t> again = file_of(s, 2024, 2.0f);
    const char verdict = same && again == there ? 'y' : 'n';
    _exit(write(fd[1], &verdict, 1) == 1 ? 0 : 1);
  }
  close(fd[1]);
  char verdict = 0;
  ASSERT_EQ(read(fd[0], &verdict, 1), 1);
  close(fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'y');
  EXPECT_EQ(file_of(s, 2025, 2.0f) == here, false);
}

TEST(GenMidiExport, ConductorAndTracksOfTheSoundingLayers) {
  moravox::GenMusicSettings s;
  s.levels[7] = 100.0f;  // bells often enough to be sure of them
  const GenPiece piece = piece_from_seed(12345);
  const auto tracks = generative_midi_tracks(piece, 12345, capture_generative_notes(s, 12345, 3.0f));
  ASSERT_GE(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].front().text, "#Moravox Generative Music - seed 12345");
  EXPECT_EQ(meta(tracks[0], MidiKind::Tempo).value, static_cast<std::int32_t>(std::floor(60e6 / piece.tempo)));
  EXPECT_EQ(meta(tracks[0], MidiKind::TimeSignature).channel, 4);
  EXPECT_EQ(meta(tracks[0], MidiKind::TimeSignature).data1, 2);
  EXPECT_EQ(names(tracks)[1], "Pads");

  // A muted layer has no track; every instrument layer muted leaves the conductor alone.
  s.mute[0] = true;
  const auto no_pads = generative_midi_tracks(piece, 12345, capture_generative_notes(s, 12345, 3.0f));
  const auto n = names(no_pads);
  EXPECT_EQ(std::find(n.begin(), n.end(), "Pads"), n.end());
  for (std::size_t l : {1u, 2u, 4u, 5u, 6u, 7u}) s.mute[l] = true;
  EXPECT_EQ(generative_midi_tracks(piece, 12345, capture_generative_notes(s, 12345, 3.0f)).size(), 1u);

  // Channels stay with their rows, and each instrument track starts with program and pan.
  for (const MidiTrack& t : tracks) {
    if (t.front().text == "Plucks") {
      EXPECT_EQ(t[1].kind, MidiKind::Program);
      EXPECT_EQ(t[1].channel, 3);
      EXPECT_EQ(t[1].data1, 45);
      EXPECT_EQ(t[2].kind, MidiKind::Controller);
      EXPECT_EQ(t[2].data1, 10);
      EXPECT_EQ(t[2].data2, 52);
    }
  }
}

TEST(GenMidiExport, KeySignatureFromModeAndRoot) {
  const auto lydian_f = seed_with(mode_index("lydian"), 5);
  const auto dorian_d = seed_with(mode_index("dorian"), 2);
  ASSERT_TRUE(lydian_f && dorian_d);
  const moravox::GenMusicSettings s;
  auto conductor = [&](std::uint32_t seed) {
    return generative_midi_tracks(piece_from_seed(seed), seed, {}).front();
  };
  const MidiTrack f = conductor(*lydian_f);
  EXPECT_EQ(static_cast<std::int8_t>(meta(f, MidiKind::KeySignature).channel), -1);
  EXPECT_EQ(meta(f, MidiKind::KeySignature).data1, 0);
  EXPECT_EQ(meta(f, MidiKind::Marker).text, "F lydian");
  const MidiTrack d = conductor(*dorian_d);
  EXPECT_EQ(static_cast<std::int8_t>(meta(d, MidiKind::KeySignature).channel), -1);
  EXPECT_EQ(meta(d, MidiKind::KeySignature).data1, 1);
  EXPECT_EQ(meta(d, MidiKind::Marker).text, "D dorian");
}

TEST(GenMidiExport, HalfAMinuteAndTheName) {
  const moravox::GenMusicSettings s;
  const auto notes = capture_generative_notes(s, 7, 0.5f);
  ASSERT_FALSE(notes.empty());
  const double beat = 60.0 / piece_from_seed(7).tempo;
  double last = 0.0;
  for (const GenEvent& e : notes) last = std::max(last, e.start);
  // Beats are stepped while they start before 30 s; their notes lie within a beat or two
  // (and the voices' one-second offset) of that.
  EXPECT_LT(last, 30.0 + 2.0 * beat + 1.0);
  EXPECT_GT(last, 30.0 - 4.0 * beat);
  EXPECT_EQ(generative_midi_name(7, 0.5f), "Moravox Ambient - seed 7 - 0.5 min");
  EXPECT_EQ(generative_midi_name(4294967295u, 5.0f), "Moravox Ambient - seed 4294967295 - 5 min");
  EXPECT_EQ(generative_midi_name(1, 2.5f), "Moravox Ambient - seed 1 - 2.5 min");
  EXPECT_EQ(generative_midi_name(1, 0.1f), "Moravox Ambient - seed 1 - 0.1 min");
}

TEST(GenMidiExport, NoteRulesOnAHandMadeCapture) {
  GenPiece piece = piece_from_seed(1);
  piece.tempo = 60.0;  // a beat of one second: 480 ticks
  const std::vector<GenEvent> capture{
      {1.0, 0.04, 440.0, 0.5f, 5},       // glass, 19 ticks long: written with 30
      {2.0, 0.0625, 440.0, 1.0f, 5},     // exactly 30 ticks: 30
      {3.0, 0.066, 440.0, 1.0f, 5},      // 32 ticks stay
      {-1.0, 1.0, 880.0, -0.25f, 5},     // before the start: tick 0; velocity 0 becomes 1
      {4.0, 1.0, 20000.0, 0.5f, 5},      // key above 127: left out
      {5.0, 1.0, -1.0, 0.5f, 6},         // metal's only note, unplayable: the track stays
  };
  const auto tracks = generative_midi_tracks(piece, 1, capture);
  ASSERT_EQ(names(tracks), (std::vector<std::string>{tracks[0].front().text, "Glass", "Metal"}));
  const MidiTrack& glass = tracks[1];
  ASSERT_EQ(glass.size(), 3u + 8u);
  auto note = [&](std::size_t k) { return std::pair(glass[3 + 2 * k], glass[4 + 2 * k]); };
  EXPECT_EQ(note(0).first.tick, 480u);
  EXPECT_EQ(note(0).second.tick, 510u);
  EXPECT_EQ(note(0).first.data1, 69);
  EXPECT_EQ(note(0).first.data2, 75);
  EXPECT_EQ(note(0).first.channel, 4);
  EXPECT_EQ(note(1).second.tick - note(1).first.tick, 30u);
  EXPECT_EQ(note(1).first.data2, 125);
  EXPECT_EQ(note(2).second.tick - note(2).first.tick, 32u);
  EXPECT_EQ(note(3).first.tick, 0u);
  EXPECT_EQ(note(3).first.data2, 1);
  EXPECT_EQ(note(3).first.data1, 81);
  EXPECT_EQ(tracks[2].size(), 3u);
}

}  // namespace
}  // namespace moravox::genmusic
