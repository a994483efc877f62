// The records every stage of the classical composer shares, and that the player and the
// MIDI export read: the composed note, the chord of a section, the melody's note slots and
// remembered motifs, the orchestration of a section, and the composer's working state with
// what passes from one section to the next.
//
// Time is counted in ticks, 480 per quarter note (a sixteenth is 120). Pitch classes run
// 0..11 from C; a key is a tonic pitch class and a minor flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "classical/plan.hpp"

namespace moravox::classical {

inline constexpr std::int64_t kTicksPerQuarter = 480;
inline constexpr std::int64_t kTicksPerSixteenth = 120;
inline constexpr std::size_t kMaxNotes = 8192;
inline constexpr std::size_t kMaxSpans = 64;
inline constexpr std::size_t kMaxMelodyEvents = 256;
inline constexpr std::size_t kMotifSlots = 8;
inline constexpr std::size_t kMotifLength = 16;
inline constexpr std::size_t kLabelBytes = 10;
inline constexpr std::uint8_t kNoFlourish = 255;
inline constexpr std::uint8_t kNoInstrument = 255;

// Bar length in sixteenths (8 for 2/4, 12 for 3/4 and 6/8, 16 for 4/4), its ticks (a zero
// product counts as one tick so nothing divides by zero) and the beat's ticks.
std::int64_t bar_sixteenths(const MovementPlan& plan);
std::int64_t bar_ticks(const MovementPlan& plan);
std::int64_t beat_ticks(const MovementPlan& plan);

// The instruments of the ensemble.
enum Instrument : std::uint8_t {
  kViolins1 = 0,
  kViolins2 = 1,
  kViolas = 2,
  kCellos = 3,
  kBasses = 4,
  kFlutes = 5,
  kOboes = 6,
  kClarinets = 7,
  kBassoons = 8,
  kHorns = 9,
  kTrumpets = 10,
  kTrombones = 11,
  kTuba = 12,
  kTimpani = 13,
  kHarp = 14,
  kHarpsichord = 15,
  kChoir = 16,
  kCelesta = 17,
  kGranCassa = 18,
  kCymbals = 19,
  kPiano = 20,
  kGlockenspiel = 21,
  kMarimba = 22,
};
inline constexpr std::size_t kInstrumentCount = 23;
std::string_view instrument_name(std::uint8_t instrument);

// Articulation codes of a note.
enum Articulation : std::uint8_t {
  kNormal = 0,
  kLegato = 1,
  kShort = 2,
  kPizzicato = 3,
  kBowingVariant = 4,
  kAccent = 5,
  kTrill = 6,
  kTremolo = 7,
};

// A chord label: up to ten bytes of text, zero-padded. Not a C string: a ten-character
// label has no zero byte, so it is always read through `label_text`.
using Label = std::array<char, kLabelBytes>;
std::string_view label_text(const Label& label);
// The first ten bytes of `text`, zero-padded.
Label make_label(std::string_view text);

struct ScoreNote {
  std::int64_t tick = 0;      // absolute start
  std::int64_t duration = 0;  // length in ticks
  std::int32_t key = 0;       // MIDI key
  float velocity = 0.0f;
  float second_velocity = 0.0f;  // level reached at the end, 0.02..1
  std::uint8_t instrument = 0;
  std::uint8_t articulation = 0;
  std::uint8_t melody = 0;  // 1 when the note belongs to the melody

  bool operator==(const ScoreNote&) const = default;
};

// A list of at most 8,192 notes in fixed storage: appending never allocates, and appending
// to a full list does nothing.
class ScoreNoteList {
 public:
  static constexpr std::size_t kCapacity = kMaxNotes;

  // False (and nothing written) when the list is full.
  bool push_back(const ScoreNote& note) {
    if (size_ >= kCapacity) return false;
    items_[size_++] = note;
    return true;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ >= kCapacity; }
  static constexpr std::size_t capacity() { return kCapacity; }
  ScoreNote& operator[](std::size_t i) { return items_[i]; }
  const ScoreNote& operator[](std::size_t i) const { return items_[i]; }
  std::span<ScoreNote> items() { return {items_.data(), size_}; }
  std::span<const ScoreNote> items() const { return {items_.data(), size_}; }

 private:
  std::array<ScoreNote, kCapacity> items_{};
  std::size_t size_ = 0;
};

struct ChordSpan {
  std::int32_t local_tonic = 0;
  std::uint8_t local_minor = 0;
  std::array<std::int32_t, 4> tones{};  // root, third, fifth, seventh; missing -1
  std::uint64_t tone_count = 0;         // 3 or 4
  std::int32_t bass = 0;                // pitch class in the bass
  std::int32_t root = 0;
  std::int32_t leading_tone = 0;  // pitch class that must rise, or -1
  std::int32_t seventh = 0;       // pitch class that must fall, or -1
  std::int32_t chord_tonic = 0;   // the key the chord belongs to (a secondary chord's target)
  std::uint8_t chord_minor = 0;
  Label label{};
  std::uint8_t quality = 0;
  std::uint8_t function = 0;   // 0 tonic, 1 predominant, 2 dominant
  std::uint8_t chromatic = 0;  // 1 when written with a tone outside the home scale
  std::int64_t start = 0;      // section-relative tick
  std::int64_t length = 0;
  std::int32_t bass_pitch = 0;
  std::int32_t melody_pitch = 0;  // 0 or less without a melody
  std::array<std::int32_t, 3> inner_voices{};  // lowest first

  bool operator==(const ChordSpan&) const = default;
};

struct MelodyEvent {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint64_t span = 0;  // the ChordSpan in force at the start, below 64
  std::int32_t key = 0;    // 0 until a pitch is given
  std::uint8_t articulation = 0;  // 0 plain, 1 appoggiatura, 6 trill
  std::uint8_t held = 0;          // silent or tied: not sounded or restruck

  bool operator==(const MelodyEvent&) const = default;
};

struct MotifSlot {
  std::int32_t tonic = 0;
  std::uint8_t minor = 0;
  std::array<std::int32_t, kMotifLength> pitches{};
  std::uint64_t count = 0;  // at most 16
  std::array<std::int64_t, kMotifLength> starts{};
  std::uint8_t filled = 0;

  bool operator==(const MotifSlot&) const = default;
};

struct ChordVoice {
  std::uint64_t selector = 0;  // 0, 1, 2 = voicing 1, 2, 3; anything else the bass
  std::uint8_t instrument = 0;
  std::int32_t transposition = 0;
  bool operator==(const ChordVoice&) const = default;
};
struct AccompanimentPart {
  std::uint8_t role = 0;
  std::uint8_t instrument = 0;
  std::int32_t transposition = 0;
  bool operator==(const AccompanimentPart&) const = default;
};
struct LineVoice {
  std::uint8_t instrument = 0;
  std::int32_t transposition = 0;
  bool operator==(const LineVoice&) const = default;
};

// The roles of one section. `reset()` gives the values the orchestration rules start from.
struct Orchestration {
  std::array<ChordVoice, 8> chord_voices{};
  std::array<AccompanimentPart, 8> accompaniment{};
  std::array<LineVoice, 4> melody_voices{};
  std::array<LineVoice, 4> bass_voices{};
  std::uint64_t melody_count = 0;
  std::uint64_t bass_count = 0;
  std::uint64_t chord_voice_count = 0;
  std::uint64_t accompaniment_count = 0;
  std::uint8_t counter_instrument = kNoInstrument;
  std::int32_t counter_transposition = 0;
  std::uint8_t timpani = 0;  // 0 none, 1 cadence strokes, 2 downbeat strokes, else rolls
  std::array<std::uint8_t, 3> sustain_instruments{kNoInstrument, kNoInstrument, kNoInstrument};
  std::uint8_t inner_instrument = kNoInstrument;
  std::uint8_t piano_pattern = 0;
  std::uint8_t continuo = 0;
  std::uint8_t bass_pattern = 0;  // 0 held, 1 walking, 2 or more repeated
  std::uint8_t harp_line = 0;
  std::uint8_t drums = 0;
  std::uint8_t cymbals = 0;
  std::uint8_t glockenspiel_doubling = 0;
  std::uint8_t celesta_doubling = 0;
  std::uint8_t legato = 0;
  std::uint8_t soft_accompaniment = 0;
  std::uint8_t string_pizzicato = 0;

  void reset();
  bool operator==(const Orchestration&) const = default;
};

// Work arrays of the least-cost line searches, one layer per span: the melody's structural
// line (24 candidates), the bass (4 candidates) and the inner voices (48 voicings).
struct SearchTables {
  static constexpr std::size_t kMelodyCandidates = 24;
  static constexpr std::size_t kBassCandidates = 4;
  static constexpr std::size_t kVoicings = 48;

  std::array<std::array<std::int32_t, kMelodyCandidates>, kMaxSpans> melody_pitches{};
  std::array<std::array<double, kMelodyCandidates>, kMaxSpans> melody_totals{};
  std::array<std::array<std::uint8_t, kMelodyCandidates>, kMaxSpans> melody_back{};
  std::array<std::uint8_t, kMaxSpans> melody_counts{};

  std::array<std::array<std::int32_t, kBassCandidates>, kMaxSpans> bass_pitches{};
  std::array<std::array<double, kBassCandidates>, kMaxSpans> bass_totals{};
  std::array<std::array<std::uint8_t, kBassCandidates>, kMaxSpans> bass_back{};
  std::array<std::uint8_t, kMaxSpans> bass_counts{};

  std::array<std::array<std::array<std::int32_t, 3>, kVoicings>, kMaxSpans> voicings{};
  std::array<std::array<double, kVoicings>, kMaxSpans> voicing_costs{};
  std::array<std::array<double, kVoicings>, kMaxSpans> voicing_totals{};
  std::array<std::array<std::uint8_t, kVoicings>, kMaxSpans> voicing_back{};
  std::array<std::uint8_t, kMaxSpans> voicing_counts{};
};

// What one composer must hand the next so that sections composed by different composers
// continue exactly as if one had composed them all in order.
struct CarryState {
  std::array<MotifSlot, kMotifSlots> motif_slots{};
  std::array<std::uint64_t, 2> line_hashes{};  // last inner piano line, last harp line
  std::int32_t last_bass = 0;
  std::array<std::int32_t, 3> last_voicing{};
  std::uint8_t last_flourish_kind = kNoFlourish;

  bool operator==(const CarryState&) const = default;
};

// One chord change of a composed section, for the status and the MIDI markers.
struct KeySegment {
  std::int32_t local_tonic = 0;
  bool local_minor = false;
  std::int64_t tick = 0;  // absolute within the movement
  Label label{};

  bool operator==(const KeySegment&) const = default;
};

struct KeySegments {
  std::array<KeySegment, kMaxSpans> items{};
  std::size_t count = 0;
  std::span<const KeySegment> used() const { return {items.data(), count}; }
};

// One composer's complete working state, reused for every section. It is large (hundreds
// of kilobytes of notes and work arrays, far more than the audio thread's stack), so it is
// only ever made on the heap by `create`, and never on the audio thread.
struct Composer {
  ScoreNoteList notes;  // the output of the last section, emptied at the start of each
  MovementPlan plan{};
  std::array<ChordSpan, kMaxSpans> spans{};
  std::array<MotifSlot, kMotifSlots> motif_slots{};  // kept across sections and movements
  std::int32_t home_tonic = 0;
  bool home_minor = false;
  std::array<MelodyEvent, kMaxMelodyEvents> melody_events{};
  std::uint64_t span_count = 0;
  std::uint64_t melody_event_count = 0;
  SearchTables search{};
  std::int64_t section_length = 0;
  std::int64_t start_tick = 0;
  std::array<std::uint64_t, 2> line_hashes{};
  std::int32_t last_bass = 0;
  std::array<std::int32_t, 3> last_voicing{};
  std::array<float, 2> dynamic_levels{0.5f, 0.5f};
  std::uint8_t last_flourish_kind = kNoFlourish;
  // The merge sort's second buffer: the player may compose on the audio thread, where the
  // standard stable sort's own buffer must not be allocated.
  std::array<ScoreNote, kMaxNotes> sort_work{};

  // A composer for `plan`: empty notes, every other field zero except the dynamic levels
  // (0.5, 0.5) and the last flourish kind (none). Running out of memory ends the process.
  static std::unique_ptr<Composer> create(const MovementPlan& plan);

  CarryState save_carry() const;
  // Overwrites exactly the carried fields.
  void load_carry(const CarryState& carry);

  // One segment per chord span (at most 64): its chord key, its absolute tick and label.
  KeySegments key_segments(std::int64_t start_tick) const;

 private:
  Composer() = default;
};

// The plan every consumer composes a movement from: `plan_movement` with the style limited
// to 3, and the ensemble 1 (piano solo) or 2 (piano concerto) kept, any other 0 (orchestra).
MovementPlan ensemble_plan(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble, std::uint32_t movement);

// Composes section `section_index` (clamped to the plan's sections) of the composer's plan
// starting at `start_tick`: afterwards `notes` holds its notes ordered by (tick, key), equal
// pairs in the order they were written, and `section_length` its length in ticks. Sections
// of a movement must be composed in order by one composer (or one that loaded the carry
// state): the last bass, last voicing and motif slots link them. Allocates nothing, and
// runs with denormals flushed wherever it is called, so every caller computes the same bits.
void compose(Composer& composer, std::uint64_t section_index, std::int64_t start_tick);

// Orders notes by (tick, key), keeping the order of equal pairs: insertion sort up to 20
// notes, a merge sort through `work` (at least as long as `notes`) above that.
void sort_score_notes(std::span<ScoreNote> notes, std::span<ScoreNote> work);

}  // namespace moravox::classical
