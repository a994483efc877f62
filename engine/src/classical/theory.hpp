// Harmony of the classical composer: the progression tables, chord symbols spelt into
// pitch classes, chords fitted to the local key's scale and labelled, the mode pools the
// note writer draws from, and the reading of a section's progressions into chord spans.
//
// Everything here works in fixed arrays and allocates nothing: the player composes on the
// audio thread when the composer thread's result is late.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// ---- Tables ----------------------------------------------------------------------------

inline constexpr std::size_t kProgressionLists = 16;

// List `list` (0..15) of the progression table of `style` for a major or minor key, the
// strings in pick order; empty for an index outside the tables.
std::span<const std::string_view> progression_list(std::uint8_t style, bool minor, std::size_t list);

enum Quality : std::uint8_t {
  kMajorTriad = 0,
  kMinorTriad = 1,
  kDiminishedTriad = 2,
  kAugmentedTriad = 3,
  kDominantSeventh = 4,
  kMajorSeventh = 5,
  kMinorSeventh = 6,
  kHalfDiminishedSeventh = 7,
  kDiminishedSeventh = 8,
  kItalianSixth = 9,
  kFrenchSixth = 10,
  kGermanSixth = 11,
};
inline constexpr std::size_t kQualityCount = 12;

// Interval set above the root of a quality (empty for the augmented sixths, which are
// built from the key's tonic instead).
std::span<const std::int32_t> quality_intervals(std::uint8_t quality);

struct ScaleRow {
  std::string_view name;
  std::span<const std::int32_t> intervals;
};
inline constexpr std::size_t kScaleRowCount = 32;
const ScaleRow& scale_row(std::size_t row);

// The seven pitch classes of a major or natural-minor key, from its tonic up.
using Scale = std::array<std::int32_t, 7>;
Scale key_scale(std::int32_t tonic, bool minor);
bool in_scale(std::int32_t pitch_class, const Scale& scale);
// Floor modulo 12: a pitch class 0..11 of any integer.
constexpr std::int32_t pc12(std::int64_t x) {
  const std::int64_t r = x % 12;
  return static_cast<std::int32_t>(r < 0 ? r + 12 : r);
}

// ---- Chord symbols ---------------------------------------------------------------------

struct Numeral {
  std::int32_t degree = 0;      // 0..6
  std::int32_t accidental = 0;  // -1 flat, 0, +1 sharp
  bool upper = false;
  std::string_view rest;  // the text after the numeral
};

// A roman numeral with an optional leading "#" or "b"; letters compared without regard to
// case, longest numeral first; mixed case is not a numeral.
std::optional<Numeral> parse_numeral(std::string_view text);

enum ChordState : std::uint8_t { kInKey = 0, kOutsideKey = 1, kUnreadable = 2 };

struct Chord {
  std::array<std::int32_t, 4> tones{-1, -1, -1, -1};  // root, third, fifth, seventh
  std::uint64_t tone_count = 0;
  std::int32_t bass = -1;
  std::int32_t root = -1;
  std::int32_t leading_tone = -1;
  std::int32_t seventh = -1;
  std::int32_t chord_tonic = 0;
  std::uint8_t chord_minor = 0;
  Label symbol{};
  std::uint8_t quality = 0;
  std::uint8_t function = 0;  // 0 tonic, 1 predominant, 2 dominant
  std::uint8_t state = kUnreadable;

  bool operator==(const Chord&) const = default;
};

// A chord symbol ("V7/V", "viio6", "Ger6", "bVI+" …) read in the key (tonic, minor);
// state 2 when the text is not a chord symbol.
Chord parse_chord(std::string_view text, std::int32_t tonic, bool minor);

struct Neighbours {
  std::int32_t upper = 0;  // nearest scale pitch class at or above
  std::int32_t lower = 0;  // nearest at or below
  float distance = 0.0f;   // the smaller of the two distances in semitones
  std::int32_t down = 0;   // (pc - lower) mod 12
};
Neighbours scale_neighbours(std::int32_t pitch_class, const Scale& scale);

// The chord fitted to the scale of the local key (tonic, minor): tones, quality, bass,
// leading tone, seventh and the rebuilt label change; function, chord key and state stay.
Chord fit_chord(const Chord& chord, std::int32_t tonic, bool minor);

// The label of a fitted chord: numeral of the root's degree in the local scale, sign and
// inversion figure, cut at ten bytes.
Label chord_label(const Chord& fitted, const Scale& scale);

// ---- Mode pools ------------------------------------------------------------------------

inline constexpr std::size_t kMaxModeCandidates = 96;

struct ModePool {
  std::size_t count = 0;    // keys written to the output, ascending
  std::int32_t degree = 0;  // the degree chosen by the last attempt
};

// Up to 12 attempts, each drawing a degree and a scale row from `rng`, collect the keys in
// [low, high] of that mode shape on that degree which also lie in the key; the first
// attempt with at least `wanted` keys is the pool. Otherwise every key of the key's scale
// in the range.
ModePool mode_candidates(std::int32_t tonic, bool minor, std::int32_t low, std::int32_t high, std::size_t wanted,
                         Mulberry32& rng, std::span<std::int32_t, kMaxModeCandidates> out);

// ---- Reading a section's harmony -------------------------------------------------------

// Durations in sixteenths of the first four chords of a bar of `bar_length` sixteenths
// holding `chords` chords (a fifth or later chord takes the fourth).
std::array<std::int32_t, 4> chord_durations(std::size_t chords, std::int64_t bar_length, bool compound);

// The random streams of one section, derived from the plan's seed, movement, style and
// the section's fields.
struct SectionStreams {
  std::uint32_t movement = 0;     // M
  std::uint32_t section = 0;      // S
  std::uint32_t progression = 0;  // P
  std::uint32_t texture = 0;      // T
  std::uint32_t writer = 0;       // W
};
SectionStreams section_streams(const MovementPlan& plan, std::size_t section_index);

// The progression strings of a section's harmonic kind, in reading order, and the
// harmonic-rhythm shift (-1, 0, +1). The strings after `second_from` are read in the
// section's second key.
struct Progressions {
  std::array<std::string_view, 4> strings{};
  std::size_t count = 0;
  std::size_t second_from = 4;  // index of the first string read in the second key
  std::int32_t shift = 0;
  std::uint32_t progression_state = 0;  // P after the harmony's draws; the melody goes on from it
};
Progressions choose_progressions(const MovementPlan& plan, std::size_t section_index);

// Reads the chosen strings of a section into the composer's spans (at most 64) and sets
// the span count; returns the running tick at the end (chords past the 64th still count).
std::int64_t read_section_harmony(Composer& composer, std::size_t section_index);

// Reads one progression string into the composer's spans, from the local key and tick
// given, which it updates. Used by `read_section_harmony`; exposed for its tests.
struct ReadState {
  std::int32_t home_tonic = 0;
  bool home_minor = false;
  std::int32_t local_tonic = 0;
  bool local_minor = false;
  std::int64_t tick = 0;
  std::int32_t shift = 0;
};
void read_progression(Composer& composer, std::string_view text, ReadState& state);

}  // namespace moravox::classical
