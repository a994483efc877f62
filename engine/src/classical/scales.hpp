// Placing keys: the instruments' register tables, writing one note into the score (range,
// scale and metric accent), snapping and stepping keys in a major or natural-minor scale,
// the random-walk melodic line with its hash and retries, fast runs, and adding an
// accompaniment part to an orchestration.
//
// Nothing here allocates: the note list, the lines and the candidate lists are fixed arrays,
// so the player may compose on the audio thread when the composer thread is late.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "classical/compose.hpp"
#include "classical/theory.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

// ---- Register tables -------------------------------------------------------------------

struct KeyRange {
  std::int32_t low = 0;
  std::int32_t high = 0;
  bool operator==(const KeyRange&) const = default;
};

// 24 rows: one per instrument and a last row (23) of 0..0 that no instrument uses; an
// index past the table reads that last row.
inline constexpr std::size_t kRegisterRows = 24;
// Every key an instrument may sound.
const KeyRange& instrument_range(std::size_t instrument);
// Where a voice sits when it is free to choose its register (the melody's tessitura too).
const KeyRange& comfortable_range(std::size_t instrument);

// ---- Writing one note ------------------------------------------------------------------

// Appends at most one note at `tick` (relative to the section start): the key is moved by
// octaves into the instrument's range, dropped when its pitch class is outside the scale of
// the key of the chord in force (not for Gran cassa and Cymbals), given the metric accent,
// and a Piano key still sounding in the Piano is not struck again. A duration of 0 or less
// or a full list writes nothing.
void emit_note(Composer& composer, std::int64_t tick, std::int64_t duration, std::uint8_t instrument,
               std::int32_t key, std::uint8_t articulation, float velocity, float second_velocity,
               std::uint8_t melody);

// The chord span in force at a section-relative tick: the last one starting at or before it,
// the first when the tick is before all; null when the section has no spans.
const ChordSpan* span_at(const Composer& composer, std::int64_t tick);

// ---- Scale steps -----------------------------------------------------------------------

// The nearest key in the scale of (tonic, minor); of two equally near keys the upper one.
// The key itself when nothing within an octave is (which a seven-tone scale never allows).
std::int32_t nearest_scale_key(std::int32_t tonic, bool minor, std::int32_t key);

// `key` moved by `steps` scale degrees (up for positive). One degree moves at most four
// semitones, the fourth taken whatever its pitch class.
std::int32_t step_scale(std::int32_t key, std::int32_t steps, const Scale& scale);

// ---- Melodic lines ---------------------------------------------------------------------

inline constexpr std::size_t kMaxLinePositions = 64;

struct LineParams {
  std::uint64_t note_count = 0;   // at most 64 are used
  double rest_probability = 0.0;
  double leap_willingness = 0.0;  // 0..1, clamped
  std::int32_t step_length = 1;   // ticks, at least 1 is used
  std::uint8_t end_on_chord_tone = 0;
};

struct LinePosition {
  std::uint8_t rest = 0;
  std::int32_t key = -1;  // -1 for a rest
  std::int32_t duration = 0;
  bool operator==(const LinePosition&) const = default;
};

struct Line {
  std::array<LinePosition, kMaxLinePositions> positions{};
  std::uint64_t count = 0;
};

// The pitch classes of a chord as the line generator reads them.
struct ChordTones {
  std::array<std::int32_t, 4> classes{};
  std::size_t count = 0;  // 0..4
};
ChordTones chord_tones(const ChordSpan& span);

// A random walk over the ascending `candidates` (at most 96 are read) that follows a drawn
// contour, prefers chord tones and small moves, and returns the line's 64-bit hash (0 for
// an empty line). An empty candidate list gives an empty line without drawing.
std::uint64_t melodic_line(std::int32_t tonic, Mulberry32& rng, std::span<const std::int32_t> candidates,
                           const ChordTones& tones, const LineParams& params, Line& out);

// Up to eight lines from the same generator until one's hash differs from `stored_hash`,
// which then takes it. `out` holds the last line made.
std::uint64_t retry_line(std::int32_t tonic, Mulberry32& rng, std::span<const std::int32_t> candidates,
                         const ChordTones& tones, const LineParams& params, std::uint64_t& stored_hash,
                         Line& out);

// A fast run of `note_count` steps from `start_tick` over the chord in force there, under
// `ceiling`, its velocity moving from the first to the last value; it keeps below the
// sounding melody and ends with the section.
void scale_run(Composer& composer, std::uint8_t instrument, std::int64_t start_tick, std::int64_t step_ticks,
               std::uint64_t note_count, std::int32_t ceiling, float first_velocity, float last_velocity,
               Mulberry32& rng);

// ---- Orchestration ---------------------------------------------------------------------

// Appends {role, instrument, transposition 0} unless the list is full (8) or the instrument
// already plays a melody voice or an accompaniment part.
void add_accompaniment_part(Orchestration& orchestration, std::uint8_t instrument, std::uint8_t role);

}  // namespace moravox::classical
