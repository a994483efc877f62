/*
 * Runs a generative session without sound and turns its notes into MIDI tracks.
 * `capture_generative_notes` steps the session beat by beat up to the wanted length and hands over
 * the recorded events in seconds. `generative_midi_tracks` then converts them to ticks, keys and
 * velocities at the piece's own tempo, so the capture must come from the same seed as the piece.
 */
#include "genmusic/midi_export.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "dsp/dsp_common.hpp"
#include "dsp/seeded.hpp"
#include "genmusic/mod.hpp"

namespace moravox::genmusic {

namespace {

using classical::MidiTrack;

constexpr double kExportRate = 48000.0;
constexpr std::size_t kExportNoise = 144000;  // the player's table at 48 kHz
// Equals the seed the live player fills its noise table from; change both together or the two
// tables differ.
constexpr std::uint32_t kNoiseSeed = 0x0A15E5EAu;
constexpr std::uint64_t kShortestNote = 31;  // ticks; shorter notes are written with 30
constexpr std::uint64_t kShortNoteTicks = 30;

struct TrackRow {
  const char* name;
  std::uint8_t layer;
  std::uint8_t program;
  std::uint8_t pan;
};

// The row index is also the MIDI channel, so seven rows use channels 0 to 6 and stay clear of
// channel 9, which General MIDI keeps for percussion. Events of a layer without a row are not
// exported.
constexpr std::array<TrackRow, 7> kTracks{{
    {"Pads", 0, 89, 64},
    {"Voices", 1, 91, 64},
    {"Bass", 2, 38, 64},
    {"Plucks", 4, 45, 52},
    {"Glass", 5, 98, 76},
    {"Metal", 6, 14, 40},
    {"Bells", 7, 10, 88},
}};

constexpr std::array<const char*, 12> kNoteNames{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
// Sharps (positive) or flats (negative) of the major key on each pitch class.
constexpr std::array<std::int8_t, 12> kMajorSignature{0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

// Seconds become beats and then ticks, with negative times held at 0. With a beat of 0.5 s, 0.25 s
// is half a quarter note.
std::uint64_t ticks_of(double seconds, double beat) {
  return round_to_int<std::uint64_t>(std::max(seconds, 0.0) / beat * classical::kMidiTicksPerQuarter);
}

std::string decimal(std::uint64_t v) {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

}  // namespace

std::vector<GenEvent> capture_generative_notes(const moravox::GenMusicSettings& in, std::uint32_t seed,
                                               float minutes) {
  const moravox::GenMusicSettings s = clamp_genmusic_settings(in);
  std::vector<float> noise(kExportNoise);
  Mulberry32 g(kNoiseSeed);
  for (float& x : noise) x = static_cast<float>(2.0 * g.next_f64() - 1.0);

  StepContext ctx;
  ctx.noise = noise;
  ctx.sample_rate = kExportRate;
  ctx.now = 0.0;
  ctx.mood = s.mood;
  for (std::size_t k = 0; k < kPlayerLayerCount; ++k) {
    // The plain level counts here, without the tiny factor the live player applies to a layer that
    // a patch plays.
    ctx.layer_gain[k] = s.mute[k] ? 0.0 : static_cast<double>(s.levels[k]) / 100.0;
    ctx.send_on[k] = !s.no_reverb[k];
  }
  ctx.tables = &init_bandlimited_tables();
  ctx.light = s.light;

  const GenPiece piece = piece_from_seed(seed);
  const double beat = 60.0 / piece.tempo;
  std::unique_ptr<GenSession> session = GenSession::make(kExportRate);
  session->capture.emplace();
  // Start and first beat both lie at 0 with no fade-in, which makes the captured times relative to
  // the start of the piece.
  session->start(ctx, seed, 0.0, 0.0, 0.0, beat);
  const double length = std::clamp(static_cast<double>(minutes), 0.1, 60.0) * 60.0;
  while (length > session->next_beat_time) session->step(ctx);
  return std::move(*session->capture);
}

std::vector<MidiTrack> generative_midi_tracks(const GenPiece& piece, std::uint32_t seed,
                                              std::span<const GenEvent> capture) {
  using namespace classical;
  const double beat = 60.0 / piece.tempo;
  std::vector<MidiTrack> tracks;

  MidiTrack conductor = new_midi_track("#Moravox Generative Music - seed " + decimal(seed));
  // MIDI tempo is microseconds per quarter note: 120 beats per minute give 500000.
  const double us = std::floor(std::clamp(1'000'000.0 * beat, 0.0, 4294967295.0));
  conductor.push_back(midi_tempo(0, static_cast<std::int64_t>(us)));
  conductor.push_back(midi_time_signature(0, 4, 2));
  // The second modulo brings a negative root into 0..11: -1 becomes 11.
  const auto p = static_cast<std::size_t>(((piece.root % 12) + 12) % 12);
  const auto scale = std::span<const std::int32_t>(piece.scale.data(), std::min<std::size_t>(piece.scale_len, 7));
  const bool minor = std::find(scale.begin(), scale.end(), 3) != scale.end();
  // A minor key takes the signature of its relative major three semitones up: A minor, p = 9,
  // reads entry 0 and has no sharps or flats.
  conductor.push_back(midi_key_signature(0, kMajorSignature[minor ? (p + 3) % 12 : p], minor));
  conductor.push_back(midi_marker(0, std::string(kNoteNames[p]) + " " + std::string(mode_name(piece.mode))));
  tracks.push_back(std::move(conductor));

  for (std::size_t row = 0; row < kTracks.size(); ++row) {
    const TrackRow& r = kTracks[row];
    const auto channel = static_cast<std::uint8_t>(row);
    MidiTrack track = new_midi_track(r.name);
    track.push_back(midi_program(0, channel, r.program));
    track.push_back(midi_controller(0, channel, 10, r.pan));
    bool any = false;
    for (const GenEvent& e : capture) {
      if (e.layer != r.layer) continue;
      // Set before the pitch checks, so a layer whose notes all turn out unwritable still gets its
      // track, while a layer without events gets none.
      any = true;
      // The negated comparison also rejects NaN, which would otherwise reach the logarithm.
      if (!(e.frequency > 0.0) || !std::isfinite(e.frequency)) continue;
      const auto key = round_to_int<std::int64_t>(12.0 * std::log2(e.frequency / 440.0) + 69.0);
      if (key < 0 || key > 127) continue;
      const std::uint64_t start = ticks_of(e.start, beat);
      std::uint64_t length = ticks_of(e.duration, beat);
      if (length < kShortestNote) length = kShortNoteTicks;
      auto velocity = std::clamp<std::int64_t>(round_to_int<std::int64_t>(100.0 * e.velocity + 25.0), 0, 255);
      // A note-on with velocity 0 means note-off in MIDI, so the lowest value written is 1. An
      // event velocity of 0.5 gives 75, and anything from 1.02 up gives 127.
      velocity = velocity == 0 ? 1 : std::min<std::int64_t>(velocity, 127);
      track.push_back(midi_note_on(start, channel, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)));
      // Each note adds its on and off together, so overlapping notes leave the list out of time
      // order.
      track.push_back(midi_note_off(start + length, channel, static_cast<std::uint8_t>(key)));
    }
    if (any) tracks.push_back(std::move(track));
  }
  return tracks;
}

std::string generative_midi_name(std::uint32_t seed, float minutes) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), minutes);
  return "Moravox Ambient - seed " + decimal(seed) + " - " + std::string(buf.data(), r.ptr) + " min";
}

}  // namespace moravox::genmusic
