/*
 * Composes movements from a seed and turns their notes into MIDI tracks, which are then serialised
 * and written to a file. classical_export_tracks drives the work: for each movement it composes
 * the notes, puts signatures and markers on the conductor, gathers tempo points and passes the
 * notes to one ClassicalNoteTracks that all the movements share. The tempo points become events
 * once every movement is done. Events carry absolute ticks and are appended in the order they are
 * made, which is not time order: a note's end is pushed before the next note's start.
 */
#include "players/classical_export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "moravox_engine.hpp"
#include "players/midi_export.hpp"

namespace moravox {

namespace {

using namespace classical;

// The name becomes the track name, and the pan value goes out as controller 10 when the track is
// made. The program is sent then too, and again after each pizzicato note to restore the
// instrument's sound.
struct InstrumentRow {
  std::string_view name;
  std::uint8_t program;
  std::uint8_t pan;
};

// By instrument number. Gran cassa and Cymbals play on the percussion channel, where the
// program and pan columns are not sent.
constexpr std::array<InstrumentRow, 23> kInstruments = {{
    {"Violins I", 40, 34},   {"Violins II", 40, 52}, {"Violas", 41, 71},      {"Cellos", 42, 85},
    {"Basses", 43, 64},      {"Flutes", 73, 57},     {"Oboes", 68, 69},       {"Clarinets", 71, 55},
    {"Bassoons", 70, 71},    {"Horns", 60, 42},      {"Trumpets", 56, 71},    {"Trombones", 57, 75},
    {"Tuba", 58, 72},        {"Timpani", 47, 44},    {"Harp", 46, 32},        {"Harpsichord", 6, 64},
    {"Choir", 52, 64},       {"Celesta", 8, 32},     {"Gran cassa", 0, 0},    {"Cymbals", 0, 0},
    {"Piano", 0, 64},        {"Glockenspiel", 9, 36}, {"Marimba", 12, 43},
}};
// These two are row numbers in kInstruments, so they must move with the Gran cassa and Cymbals
// rows.
constexpr std::uint8_t kGranCassaTrack = 18;
constexpr std::uint8_t kCymbalsTrack = 19;
// Counted from 0, so this is the channel General MIDI calls 10.
constexpr std::uint8_t kPercussionChannel = 9;
constexpr std::uint8_t kLastChannel = 15;
constexpr std::uint8_t kPizzicatoProgram = 45;
constexpr std::uint8_t kTrackVolume = 100;

// Indexed by a section's kind; a kind past the end gets no marker.
constexpr std::array<std::string_view, 17> kSectionNames = {
    "Theme 1", "Transition", "Theme 2",   "Closing", "Development", "Retransition",
    "Recapitulation", "Coda", "Ritornello", "Episode", "Trio",      "Variation",
    "Introduction",  "Build", "Climax",    "Outro",   "Middle section",
};
constexpr std::array<std::string_view, 4> kStyleNames = {"Baroque", "Classical", "Romantic", "Cinematic"};
// Sharps (positive) or flats of the major key on each pitch class from C.
constexpr std::array<std::int8_t, 12> kKeySignatures = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

// Tempo changes smaller than this are not written.
constexpr double kTempoStep = 0.05;

std::uint32_t held_style(std::uint32_t style) { return std::min<std::uint32_t>(style, 3); }
std::uint32_t held_ensemble(std::uint32_t ensemble) { return ensemble == 1 || ensemble == 2 ? ensemble : 0; }

// Event ticks are unsigned, so a tick before the start of the piece is moved to 0. A slowing of
// two bars that ends a one-bar opening section begins one bar too early and needs this.
std::uint64_t at(std::int64_t tick) { return tick < 0 ? 0 : static_cast<std::uint64_t>(tick); }

// Maps 0..1 onto 22..127: 0.5 gives 74.5, rounded to 75. The floor of 22 matters because MIDI
// reads a note-on with velocity 0 as a note-off.
std::uint8_t midi_velocity(float v) {
  if (!(v > 0.0f)) v = 0.0f;  // NaN too
  if (v > 1.0f) v = 1.0f;
  const float scaled = std::round(v * 105.0f + 22.0f);
  return static_cast<std::uint8_t>(std::clamp(scaled, 1.0f, 127.0f));
}

// A percussion key: the note's key within 0..127, or the instrument's own when none is given.
std::uint8_t percussion_key(std::int32_t key, std::uint8_t fallback) {
  // Key 0 counts as not given, like a negative one.
  if (key <= 0) return fallback;
  return static_cast<std::uint8_t>(std::min(key, 127));
}

// Callers pass an `off` at least one tick after `on`, so that no note has zero length.
void add_note(MidiTrack& track, std::uint8_t channel, std::uint64_t on, std::uint64_t off, std::uint8_t key,
              std::uint8_t velocity) {
  track.push_back(midi_note_on(on, channel, key, velocity));
  track.push_back(midi_note_off(off, channel, key));
}

}  // namespace

// Finds or makes the instrument's track. The number must be below 23, which add() checks first.
// The pointer leads into tracks_ and is good until take() empties the slot.
std::pair<MidiTrack*, std::uint8_t> ClassicalNoteTracks::track(std::uint8_t instrument) {
  auto& slot = tracks_[instrument];
  if (!slot) {
    std::uint8_t channel = kPercussionChannel;
    if (instrument != kGranCassaTrack && instrument != kCymbalsTrack) {
      channel = std::min(next_channel_, kLastChannel);
      if (next_channel_ < kLastChannel) {
        ++next_channel_;
        // Steps over the percussion channel: after 8 comes 10. The fifteenth melodic instrument
        // gets 15, where the counter stops.
        if (next_channel_ == kPercussionChannel) ++next_channel_;
      }
    }
    channels_[instrument] = channel;
    slot = new_midi_track(kInstruments[instrument].name);
    if (channel != kPercussionChannel) {
      slot->push_back(midi_program(0, channel, kInstruments[instrument].program));
      slot->push_back(midi_controller(0, channel, 10, kInstruments[instrument].pan));
      slot->push_back(midi_controller(0, channel, 7, kTrackVolume));
    }
  }
  return {&*slot, channels_[instrument]};
}

std::vector<MidiTrack> ClassicalNoteTracks::take() {
  std::vector<MidiTrack> out;
  for (auto& t : tracks_) {
    if (t) out.push_back(std::move(*t));
    // A moved-from optional still holds a value, so without the reset a later note would go to a
    // track without name or program. The channel assignments are not reset.
    t.reset();
  }
  return out;
}

// Spells out one note according to its articulation. The track is fetched before the key is
// checked, so an instrument whose notes have no playable key still gets one. A duration below 1
// counts as 1.
void ClassicalNoteTracks::add(const ScoreNote& n, std::int64_t start) {
  if (n.instrument >= kInstruments.size()) return;
  auto [track, ch] = this->track(n.instrument);
  const std::uint64_t t = at(start + n.tick);
  const std::uint64_t d = n.duration < 1 ? 1 : static_cast<std::uint64_t>(n.duration);
  const std::uint8_t vel = midi_velocity(n.velocity);

  if (n.instrument == kGranCassaTrack) {
    add_note(*track, ch, t, t + std::max<std::uint64_t>(d / 2, 1), percussion_key(n.key, 36), vel);
    return;
  }
  if (n.instrument == kCymbalsTrack) {
    const std::uint8_t key = percussion_key(n.key, 49);
    // With articulation 7 the stroke falls at the end of the written note, at the second velocity,
    // and lasts 480 ticks.
    if (n.articulation == 7) add_note(*track, ch, t + d, t + d + 480, key, midi_velocity(n.second_velocity));
    else add_note(*track, ch, t, t + d, key, vel);
    return;
  }

  const bool sounds = n.key >= 0 && n.key < 128;
  // The 0 is a filler for the cast; the branches below send no note when `sounds` is false.
  const auto key = static_cast<std::uint8_t>(sounds ? n.key : 0);
  switch (n.articulation) {
    case 1:
      if (sounds) add_note(*track, ch, t, t + d, key, vel);
      break;
    case 2:
      // Half the length but at least 30 ticks, so a note of 40 lasts 30 and one of 20 grows to 30.
      if (sounds) add_note(*track, ch, t, t + std::max<std::uint64_t>(d / 2, 30), key, vel);
      break;
    // A note longer than 240 ticks is cut there, and the instrument's own program returns at that
    // point.
    case 3: {
      // The pizzicato program goes out and back even when the key gives no note.
      const std::uint64_t end = t + std::min<std::uint64_t>(d, 240);
      track->push_back(midi_program(t, ch, kPizzicatoProgram));
      if (sounds) add_note(*track, ch, t, end, key, vel);
      track->push_back(midi_program(end, ch, kInstruments[n.instrument].program));
      break;
    }
    case 5:
      // The accent is added before scaling, and midi_velocity caps it: 0.95 becomes 1.07 and is
      // sent as 127.
      if (sounds) add_note(*track, ch, t, t + std::max<std::uint64_t>(d * 9 / 10, 1), key, midi_velocity(n.velocity + 0.12f));
      break;
    // Alternates the key with the one two semitones above, in steps of 60 ticks, and ends on the
    // main key. A length of 300 gives five steps: main, upper, main, upper, main. With 240 the
    // fourth step would be upper but is last, so steps three and four both play the main key.
    // Lengths under 120 still get two steps and run past the written end.
    case 6: {
      if (!sounds) break;
      const std::uint64_t count = std::max<std::uint64_t>(d / 60, 2);
      const auto softer = static_cast<std::uint8_t>(std::clamp(static_cast<int>(vel) - 8, 1, 127));
      for (std::uint64_t k = 0; k < count; ++k) {
        const int k_key = (k % 2 == 1 && k != count - 1) ? n.key + 2 : n.key;
        // An upper key beyond 127 leaves a gap in place of the note.
        if (k_key >= 128) continue;
        add_note(*track, ch, t + 60 * k, t + 60 * (k + 1), static_cast<std::uint8_t>(k_key), k == 0 ? vel : softer);
      }
      break;
    }
    // Repeats the key every 60 ticks while the velocity moves towards the second one without
    // reaching it. A length of 240 going from 0.2 to 1.0 gives 0.2, 0.4, 0.6 and 0.8.
    case 7: {
      if (!sounds) break;
      const std::uint64_t count = std::max<std::uint64_t>(d / 60, 1);
      for (std::uint64_t k = 0; k < count; ++k) {
        const float share = static_cast<float>(k) / static_cast<float>(count);
        add_note(*track, ch, t + 60 * k, t + 60 * (k + 1), key,
                 midi_velocity(n.velocity + share * (n.second_velocity - n.velocity)));
      }
      break;
    }
    default:
      // Shortened by a sixteenth to part it from the next note: 480 becomes 450. Articulations
      // without a case of their own end up here.
      if (sounds) add_note(*track, ch, t, t + std::max<std::uint64_t>(d * 15 / 16, 1), key, vel);
      break;
  }
}

namespace {

// Note ticks count from the movement's own start; the caller adds the movement's place in the
// piece.
struct Movement {
  MovementPlan plan;
  std::vector<ScoreNote> notes;
};

// Composes every section of one movement in order with a composer of its own.
Movement compose_movement(const ClassicalExport& what, std::uint32_t index) {
  Movement m{ensemble_plan(what.seed, held_style(what.style), held_ensemble(what.ensemble), index), {}};
  const auto composer = Composer::create(m.plan);
  DenormalGuard flushed;
  std::int64_t start = 0;
  for (std::uint64_t s = 0; s < m.plan.section_count; ++s) {
    compose(*composer, s, start);
    // Copied before the next compose() call, as the loop relies on these being the notes of the
    // section just composed. The section's length is likewise read after composing and places the
    // next one.
    const auto notes = composer->notes.items();
    m.notes.insert(m.notes.end(), notes.begin(), notes.end());
    start += composer->section_length;
  }
  return m;
}

}  // namespace

void append_tempo_events(MidiTrack& conductor, const std::vector<TempoPoint>& map) {
  double last = -1.0;
  for (const TempoPoint& p : map) {
    // Compared with the last tempo written, not the previous point, so small steps add up: after
    // 100, a point at 100.03 is skipped but 100.06 is written.
    if (std::abs(p.bpm - last) <= kTempoStep) continue;
    // MIDI tempo is in microseconds per quarter note: 120 BPM gives 500000. The floor of 1 BPM
    // keeps zero out of the division.
    conductor.push_back(midi_tempo(at(p.tick), static_cast<std::int64_t>(60000000.0 / std::max(p.bpm, 1.0))));
    last = p.bpm;
  }
}

std::uint32_t classical_export_movements(float length) {
  // Clamping would let NaN through, and converting it to an integer is undefined.
  if (std::isnan(length)) return 1;
  const float rounded = std::round(length);  // halves away from zero
  return static_cast<std::uint32_t>(std::clamp(rounded, 1.0f, static_cast<float>(kMaxExportMovements)));
}

std::vector<MidiTrack> classical_export_tracks(const ClassicalExport& what) {
  const std::uint32_t style = held_style(what.style);
  const std::uint32_t count = std::clamp<std::uint32_t>(what.count, 1, kMaxExportMovements);

  MidiTrack conductor = new_midi_track("Moravox Classical - " + std::string(kStyleNames[style]) + " seed " +
                                       std::to_string(what.seed));
  // Shared by all the movements, so an instrument keeps its track and channel throughout.
  ClassicalNoteTracks instruments;
  std::vector<TempoPoint> tempo_map;
  std::int64_t start = 0;

  for (std::uint32_t i = 0; i < count; ++i) {
    // Indices past the 32-bit range wrap as the status's own counter would.
    const std::uint32_t index = what.first_movement + i;
    const Movement m = compose_movement(what, index);
    const MovementPlan& plan = m.plan;
    const std::int64_t beat = std::int64_t{plan.sixteenths_per_beat} * kTicksPerSixteenth;
    const std::int64_t bar = std::int64_t{plan.beats_per_bar} * beat;
    const std::uint64_t s_tick = at(start);

    // A compound beat is written as three eighths: two compound beats give 6/8, four simple ones
    // 4/4. The denominator is passed as a power of two.
    const int numerator = plan.beats_per_bar * (plan.compound ? 3 : 1);
    conductor.push_back(midi_time_signature(s_tick, static_cast<std::uint8_t>(std::clamp(numerator, 1, 255)),
                                            plan.compound ? 3 : 2));
    // A minor key takes the signature of its relative major, three semitones up: A minor is 9 + 3
    // = 12, hence 0, C major. Adding 12 before the second remainder keeps a negative tonic in
    // range.
    const int pitch_class = ((plan.tonic + (plan.minor ? 3 : 0)) % 12 + 12) % 12;
    conductor.push_back(midi_key_signature(s_tick, kKeySignatures[static_cast<std::size_t>(pitch_class)], plan.minor));
    conductor.push_back(midi_marker(s_tick, "Movement " + std::to_string(std::uint64_t{index} + 1) + " - " +
                                                std::string(plan.title())));

    // Tempo map and section markers, walking the sections from the movement's start.
    const double base = plan.tempo * static_cast<double>(plan.sixteenths_per_beat) / 4.0;
    tempo_map.push_back({start, base});
    std::int64_t t = start;
    std::optional<std::uint8_t> previous_kind;
    for (const PlanSection& s : plan.used_sections()) {
      // A run of sections of one kind gets a single marker, at its first section.
      if ((!previous_kind || *previous_kind != s.kind) && s.kind < kSectionNames.size()) {
        conductor.push_back(midi_marker(at(t), kSectionNames[s.kind]));
      }
      previous_kind = s.kind;
      // Slows over the section's last two bars, one point per beat. From 100 BPM in four beats, k
      // = 7 gives 78.125, or 65 before a held ending. At the end the tempo returns to 100, or
      // drops to 55 for the held bar.
      if (s.ritardando) {
        const std::int64_t end = t + std::int64_t{s.bars} * bar;
        const std::int64_t from = end - 2 * bar;
        const double f = s.held_ending ? 0.4 : 0.25;
        // A beat of zero ticks would never reach `end`, hence the first test.
        for (std::int64_t k = 0; beat > 0 && from + k * beat < end; ++k) {
          const double slowed = base * (1.0 - f * static_cast<double>(k * beat) / static_cast<double>(2 * bar));
          tempo_map.push_back({from + k * beat, slowed});
        }
        tempo_map.push_back({end, s.held_ending ? base * 0.55 : base});
      }
      t += (std::int64_t{s.bars} + (s.held_ending ? 1 : 0)) * bar;
    }

    for (const ScoreNote& n : m.notes) instruments.add(n, start);
    // Leaves two bars, in this movement's metre, before the next one.
    start = t + 2 * bar;
  }

  // One pass over the whole map, so a movement that opens at the tempo last written adds no event.
  append_tempo_events(conductor, tempo_map);

  std::vector<MidiTrack> tracks;
  tracks.push_back(std::move(conductor));
  for (MidiTrack& t : instruments.take()) tracks.push_back(std::move(t));
  return tracks;
}

std::string classical_export_name(const ClassicalExport& what) {
  const std::uint32_t count = std::clamp<std::uint32_t>(what.count, 1, kMaxExportMovements);
  // Widened before adding 1, so the highest index gives 4294967296 and not 0.
  const std::uint64_t first = std::uint64_t{what.first_movement} + 1;
  std::string name = "Moravox " + std::string(kStyleNames[held_style(what.style)]);
  const std::uint32_t ensemble = held_ensemble(what.ensemble);
  if (ensemble == 1) name += " Piano";
  if (ensemble == 2) name += " Piano concerto";
  name += " - seed " + std::to_string(what.seed) + " - ";
  if (count == 1) name += "movement " + std::to_string(first);
  else name += "movements " + std::to_string(first) + "-" + std::to_string(first + count - 1);
  return name;
}

// The file is built whole in memory first; the error returned is that of the final write.
std::expected<std::string, std::string> export_classical_midi(const ClassicalExport& what) {
  const std::vector<std::uint8_t> bytes = write_midi_file(classical_export_tracks(what));
  return write_midi_export(classical_export_name(what), bytes);
}

}  // namespace moravox
