/*
 * Decides which key sounds, when and how loudly, and writes the result into the composer's note
 * list. The longest path is scale_run: it finds the chord with span_at, gets a pool of keys from
 * mode_candidates, has retry_line call melodic_line until the line differs from the stored one,
 * and sends the sounding positions through emit_note. Notes are appended here only by emit_note,
 * so its range, scale and accent rules hold for whatever a caller passes in. The number and order
 * of random draws are part of the result, because later draws continue from the same generator.
 */
#include "classical/scales.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace moravox::classical {
namespace {

// Every row but the last spans at least 17 semitones, so each pitch class has a key inside it and
// fit_range ends within the range. A row spanning fewer than 11 could leave a key below its low
// end after the downward move.
constexpr KeyRange kRanges[kRegisterRows] = {
    {55, 96}, {55, 96}, {48, 81}, {36, 76}, {28, 60},  {60, 96}, {58, 88}, {50, 89},
    {34, 72}, {41, 77}, {55, 84}, {40, 72}, {28, 58},  {40, 57}, {24, 103}, {29, 89},
    {40, 81}, {60, 108}, {0, 127}, {0, 127}, {21, 108}, {72, 108}, {45, 96}, {0, 0},
};
constexpr KeyRange kComfortable[kRegisterRows] = {
    {62, 86}, {62, 86}, {55, 76}, {50, 72}, {36, 55}, {72, 93}, {64, 84}, {58, 82},
    {46, 67}, {53, 74}, {62, 82}, {48, 67}, {34, 53}, {48, 72}, {60, 86}, {60, 86},
    {62, 79}, {72, 96}, {48, 72}, {48, 72}, {60, 91}, {79, 100}, {55, 84}, {0, 0},
};

// The standard 64-bit FNV offset basis and prime. melodic_line folds in whole values rather than
// single bytes.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// Bounds the search for a sounding Piano key. It counts notes of all instruments, so a Piano note
// further back than this is not seen.
constexpr std::size_t kPianoLookBack = 256;

bool unpitched(std::uint8_t instrument) { return instrument == kGranCassa || instrument == kCymbals; }

// Guards the modulus in emit_note against a zero bar or beat length; other values pass unchanged.
std::int64_t at_least_one(std::int64_t v) { return v == 0 ? 1 : v; }

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Octaves up until at least `low`, then down until at most `high`, each the fewest that
// reach; computed directly so no key, however far out, loops or overflows.
std::int32_t fit_range(std::int64_t key, const KeyRange& range) {
  // Adding 11 before the division rounds up to whole octaves: key 30 with low 55 needs 25
  // semitones, gets 36 and lands on 66. Likewise key 100 with high 96 drops by 12 to 88.
  if (key < range.low) key += (range.low - key + 11) / 12 * 12;
  if (key > range.high) key -= (key - range.high + 11) / 12 * 12;
  return saturate_i32(key);
}

double contour(int kind, double g) {
  constexpr double pi = std::numbers::pi;
  switch (kind) {
    case 0: return std::sin(pi * g);
    case 1: return std::fabs(std::sin(2.0 * pi * g));
    case 2: return g < 0.6 ? g / 0.6 : (1.0 - g) / 0.4;
    case 3: return 0.5 + 0.5 * std::sin(2.0 * pi * g);
    default: return 1.0 - std::sin(pi * g);
  }
}

bool is_tone(std::int32_t pitch_class, const ChordTones& tones) {
  const std::size_t n = std::min<std::size_t>(tones.count, 4);
  for (std::size_t i = 0; i < n; ++i)
    if (tones.classes[i] == pitch_class) return true;
  return false;
}

}  // namespace

const KeyRange& instrument_range(std::size_t instrument) {
  return kRanges[std::min(instrument, kRegisterRows - 1)];
}

const KeyRange& comfortable_range(std::size_t instrument) {
  return kComfortable[std::min(instrument, kRegisterRows - 1)];
}

const ChordSpan* span_at(const Composer& composer, std::int64_t tick) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(composer.span_count, kMaxSpans));
  if (n == 0) return nullptr;
  // The whole array is scanned and the last match kept, so the spans must be in ascending order of
  // start. The returned pointer refers into the composer.
  const ChordSpan* found = &composer.spans[0];
  for (std::size_t i = 0; i < n; ++i)
    if (composer.spans[i].start <= tick) found = &composer.spans[i];
  return found;
}

void emit_note(Composer& composer, std::int64_t tick, std::int64_t duration, std::uint8_t instrument,
               std::int32_t key, std::uint8_t articulation, float velocity, float second_velocity,
               std::uint8_t melody) {
  ScoreNoteList& notes = composer.notes;
  if (duration <= 0 || notes.full()) return;
  // Moving by octaves keeps the pitch class, so the scale test below judges the same note the
  // caller asked for.
  const std::int32_t fitted = fit_range(key, instrument_range(instrument));

  double accent = 0.0;
  if (!unpitched(instrument)) {
    const ChordSpan* span = span_at(composer, tick);
    const Scale scale = span ? key_scale(span->chord_tonic, span->chord_minor != 0)
                             : key_scale(composer.home_tonic, composer.home_minor);
    // A note outside the scale is dropped, not corrected; a caller that must not lose it has to
    // snap the key first.
    if (!in_scale(pc12(fitted), scale)) return;

    // Metric accents use the section-relative tick, so tick 0 always counts as a barline. A note
    // of velocity 0.6 on a barline where a chord also starts gets 0.6 + 0.045 + 0.02 = 0.665,
    // while second_velocity receives half of that accent.
    if (tick % at_least_one(bar_ticks(composer.plan)) == 0)
      accent = 0.045;
    else if (tick % at_least_one(beat_ticks(composer.plan)) == 0)
      accent = 0.022;
    else
      accent = -0.03;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(composer.span_count, kMaxSpans));
    for (std::size_t i = 0; i < n; ++i)
      if (composer.spans[i].start == tick) {
        accent += 0.02;
        break;
      }
  }

  const std::int64_t at = composer.start_tick + tick;
  if (instrument == kPiano) {
    const std::size_t size = notes.size();
    for (std::size_t i = size - std::min(size, kPianoLookBack); i < size; ++i) {
      const ScoreNote& n = notes[i];
      // The end is exclusive: a Piano note that stops exactly at this tick does not block a repeat
      // of its key.
      if (n.instrument == kPiano && n.key == fitted && n.tick <= at && n.tick + n.duration > at) return;
    }
  }

  ScoreNote note;
  note.tick = at;
  note.duration = duration;
  note.key = fitted;
  // The floor of 0.02 keeps the off-beat reduction from bringing a quiet note to zero or below.
  note.velocity = static_cast<float>(std::clamp(static_cast<double>(velocity) + accent, 0.02, 1.0));
  note.second_velocity = static_cast<float>(std::clamp(static_cast<double>(second_velocity) + accent / 2.0, 0.02, 1.0));
  note.instrument = instrument;
  note.articulation = articulation;
  note.melody = melody;
  notes.push_back(note);
}

std::int32_t nearest_scale_key(std::int32_t tonic, bool minor, std::int32_t key) {
  const Scale scale = key_scale(tonic, minor);
  for (std::int64_t d = 0; d <= 12; ++d) {
    // Up is tried before down at each distance: key 61 in C major gives 62, not 60. The sums are
    // 64-bit so keys near the integer limits do not overflow.
    if (in_scale(pc12(std::int64_t{key} + d), scale)) return saturate_i32(std::int64_t{key} + d);
    if (in_scale(pc12(std::int64_t{key} - d), scale)) return saturate_i32(std::int64_t{key} - d);
  }
  return key;
}

std::int32_t step_scale(std::int32_t key, std::int32_t steps, const Scale& scale) {
  if (steps == 0) return key;
  const std::int64_t dir = steps > 0 ? 1 : -1;
  // Widened before negation, because the smallest 32-bit value has no positive counterpart.
  const std::int64_t degrees = steps > 0 ? std::int64_t{steps} : -std::int64_t{steps};
  std::int64_t k = key;
  for (std::int64_t i = 0; i < degrees; ++i) {
    int moved = 0;
    // Moves at least one semitone per degree, so a key outside the scale steps onto it: 61 up one
    // degree in C major is 62. The limit of four ends the search even for a scale without tones.
    do {
      k += dir;
      ++moved;
    } while (moved < 4 && !in_scale(pc12(k), scale));
  }
  return saturate_i32(k);
}

ChordTones chord_tones(const ChordSpan& span) {
  ChordTones t;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(span.tone_count, 4));
  // Negative entries are skipped, so count can be smaller than the span's tone_count. The values
  // are not reduced to an octave here, and is_tone compares them with pitch classes as they are.
  for (std::size_t i = 0; i < n; ++i)
    if (span.tones[i] >= 0) t.classes[t.count++] = span.tones[i];
  return t;
}

// The walk as one function: the shape draws, then per position the rest, duration and move
// draws in that order, hashing as it goes. Splitting it would only scatter the draw order.
std::uint64_t melodic_line(std::int32_t tonic, Mulberry32& rng, std::span<const std::int32_t> candidates,
                           const ChordTones& tones, const LineParams& params, Line& out) {
  out.count = 0;
  const std::size_t n = std::min(candidates.size(), kMaxModeCandidates);
  if (params.note_count == 0 || n == 0) return 0;

  // Four draws are taken for every non-empty line before its first position; reordering them would
  // change all lines from a given seed.
  const double u1 = rng.next_f64();
  const double u2 = rng.next_f64();
  const double u3 = rng.next_f64();
  const double u4 = rng.next_f64();
  const int kind = std::min(static_cast<int>(5.0 * u1), 4);
  const double centre = 0.24 + 0.38 * u2;
  const double amplitude = 0.3 + 0.3 * u3;
  const double offset = u4 - 0.5;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(params.note_count, kMaxLinePositions));
  const std::int64_t last = static_cast<std::int64_t>(n) - 1;
  // The starting index lies near the centre, shifted by at most a quarter of the amplitude. With
  // 15 candidates and all of u2, u3 and u4 at 0.5, centre is 0.43, the shift is 0 and floor(0.43 *
  // 14) gives index 6.
  std::int64_t m = static_cast<std::int64_t>(std::floor((offset * amplitude / 2.0 + centre) * static_cast<double>(last)));
  m = std::clamp<std::int64_t>(m, 0, last);
  double leap = params.leap_willingness;
  // Written as a negation so that a NaN also becomes 0.
  if (!(leap > 0.0)) leap = 0.0;
  if (leap > 1.0) leap = 1.0;
  const double leap_factor = leap * 2.4 + 0.3;
  const std::int64_t s = std::max<std::int32_t>(params.step_length, 1);
  const std::int32_t tonic_pc = pc12(tonic);

  // Weights for moves of -4..+4 candidates, entry 4 being no move. Single steps are the likeliest.
  static constexpr double kBaseWeights[9] = {1, 2, 4, 8, 3, 8, 4, 2, 1};
  std::uint64_t hash = kFnvOffset;
  int stays = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A single position would divide by zero, so its progress is fixed at 0.
    const double g = count == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(count - 1);
    const double e = std::clamp((contour(kind, g) - 0.5) * amplitude + centre, 0.0, 1.0);
    const double target = e * static_cast<double>(last);
    LinePosition& pos = out.positions[i];

    const bool closing = i + 1 == count && params.end_on_chord_tone != 0;
    if (closing) {
      // Moves to the closest candidate that is the tonic or a chord tone. On equal distance the
      // lower one stays, since candidates ascend and the comparison is strict. If none qualifies,
      // m is left alone.
      const std::int32_t current = candidates[static_cast<std::size_t>(m)];
      std::int64_t best = -1;
      std::int64_t best_distance = 0;
      for (std::size_t c = 0; c < n; ++c) {
        const std::int32_t pc = pc12(candidates[c]);
        if (pc != tonic_pc && !is_tone(pc, tones)) continue;
        const std::int64_t d = std::llabs(std::int64_t{candidates[c]} - current);
        if (best < 0 || d < best_distance) {
          best = static_cast<std::int64_t>(c);
          best_distance = d;
        }
      }
      if (best >= 0) m = best;
    } else if (params.rest_probability > 0.0 && rng.next_f64() < params.rest_probability) {
      // A rest leaves m and stays untouched, so the walk resumes from the same key. Its length is
      // fixed, and the hash therefore takes only a marker.
      pos = {1, -1, static_cast<std::int32_t>(s)};
      hash = (hash ^ 0x7fffffffull) * kFnvPrime;
      out.count = i + 1;
      continue;
    }

    const double d = rng.next_f64();
    // Out of 100 draws about 16 give triple length, 26 double and 58 single.
    const std::int64_t duration = d < 0.16 ? 3 * s : d < 0.42 ? 2 * s : s;
    const std::int32_t key = candidates[static_cast<std::size_t>(m)];
    pos = {0, key, saturate_i32(duration)};
    const std::uint64_t key_bits = static_cast<std::uint32_t>(key);
    const std::uint64_t duration_bits = static_cast<std::uint32_t>(pos.duration);
    hash = (duration_bits ^ ((hash ^ key_bits) * kFnvPrime)) * kFnvPrime;
    out.count = i + 1;

    double weights[9];
    double total = 0.0;
    const double distance = std::fabs(static_cast<double>(m) - target);
    // Moves off either end of the candidates keep weight 0. With m at 6 and a target of 9, a step
    // up starts at 8, gains 1.35 for coming closer (10.8) and 1.8 more if it lands on a chord tone
    // (19.44). A move that ends over 2 further from the target is cut to 0.6.
    for (int j = 0; j < 9; ++j) {
      const std::int64_t move = j - 4;
      const std::int64_t reached = m + move;
      double w = 0.0;
      if (reached >= 0 && reached <= last) {
        w = kBaseWeights[j];
        if (move >= 3 || move <= -3) w *= leap_factor;
        const double after = std::fabs(static_cast<double>(reached) - target);
        if (after < distance)
          w *= 1.35;
        else if (after - distance > 2.0)
          w *= 0.6;
        if (tones.count > 0 && is_tone(pc12(candidates[static_cast<std::size_t>(reached)]), tones)) w *= 1.8;
        // Repeating a key gets less likely each time: the second stay in a row is weighted 0.35,
        // later ones 0.04.
        if (move == 0) {
          if (stays >= 2)
            w *= 0.04;
          else if (stays == 1)
            w *= 0.35;
        }
      }
      weights[j] = w;
      total += w;
    }
    std::int64_t move = 0;
    if (total > 0.0) {
      // Picks a move in proportion to its weight by walking the running sum until it passes r.
      // Zero weights are skipped so that an out-of-range move cannot be chosen.
      const double r = rng.next_f64() * total;
      double cumulative = 0.0;
      for (int j = 0; j < 9; ++j) {
        if (weights[j] <= 0.0) continue;
        cumulative += weights[j];
        move = j - 4;  // the last weighted move when rounding leaves r at the total
        if (r < cumulative) break;
      }
    }
    stays = move == 0 ? stays + 1 : 0;
    m = std::clamp<std::int64_t>(m + move, 0, last);
    if (closing) break;
  }
  return hash;
}

std::uint64_t retry_line(std::int32_t tonic, Mulberry32& rng, std::span<const std::int32_t> candidates,
                         const ChordTones& tones, const LineParams& params, std::uint64_t& stored_hash,
                         Line& out) {
  // Each attempt on a non-empty line continues the generator, so retries shift the draws that
  // follow. If all eight hashes equal the stored one, the repeated line is accepted and
  // stored_hash stays as it was.
  std::uint64_t hash = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    hash = melodic_line(tonic, rng, candidates, tones, params, out);
    if (hash != stored_hash) {
      stored_hash = hash;
      return hash;
    }
  }
  return hash;
}

void scale_run(Composer& composer, std::uint8_t instrument, std::int64_t start_tick, std::int64_t step_ticks,
               std::uint64_t note_count, std::int32_t ceiling, float first_velocity, float last_velocity,
               Mulberry32& rng) {
  if (note_count < 2) return;
  const ChordSpan* span = span_at(composer, start_tick);
  ChordSpan home;  // a section without chords runs over its own key
  if (!span) {
    home.local_tonic = home.chord_tonic = composer.home_tonic;
    home.local_minor = home.chord_minor = composer.home_minor ? 1 : 0;
    span = &home;
  }
  // Starts seven semitones above the bass, but not under 40. With a bass of 48, low is 55; a
  // ceiling of 100 is then limited to 55 + 26 = 81, and one of 60 is raised to 67.
  const std::int32_t low = std::max<std::int32_t>(saturate_i32(std::int64_t{span->bass_pitch} + 7), 40);
  const std::int32_t high = std::min<std::int32_t>(
      saturate_i32(std::clamp<std::int64_t>(ceiling, std::int64_t{low} + 12, std::int64_t{low} + 26)), 96);

  std::array<std::int32_t, kMaxModeCandidates> candidates{};
  const ModePool pool = mode_candidates(span->chord_tonic, span->chord_minor != 0, low, high, 6, rng, candidates);
  if (pool.count < 4) return;

  const double u1 = rng.next_f64();
  const double u2 = rng.next_f64();
  const double u3 = rng.next_f64();
  const double u4 = rng.next_f64();
  LineParams params;
  // Three bands of leap willingness: 45% of runs get 0.1..0.35, 35% get 0.45..0.75 and the rest
  // 0.75..1.0.
  params.leap_willingness = u1 < 0.45 ? 0.1 + 0.25 * u2 : u1 < 0.8 ? 0.45 + 0.3 * u2 : 0.75 + 0.25 * u2;
  params.rest_probability = 0.18 * u3;
  params.end_on_chord_tone = u4 < 0.5 ? 1 : 0;
  params.note_count = std::min<std::uint64_t>(note_count, kMaxLinePositions);
  params.step_length = saturate_i32(step_ticks);

  Line line;
  // Harp runs are compared with the previous Harp run; the other instruments share one slot.
  std::uint64_t& stored = composer.line_hashes[instrument == kHarp ? 1 : 0];
  retry_line(span->local_tonic, rng, std::span<const std::int32_t>(candidates.data(), pool.count), chord_tones(*span),
             params, stored, line);

  const std::size_t melody_events =
      static_cast<std::size_t>(std::min<std::uint64_t>(composer.melody_event_count, kMaxMelodyEvents));
  const double positions = static_cast<double>(line.count);
  std::int64_t t = start_tick;
  for (std::size_t j = 0; j < line.count; ++j) {
    if (t >= composer.section_length) break;
    const LinePosition& pos = line.positions[j];
    if (pos.rest) {
      t += pos.duration;
      continue;
    }
    // Only the sounding length is cut at the section end; t advances by the full duration, which
    // then ends the loop.
    const std::int64_t length = std::min<std::int64_t>(pos.duration, std::max<std::int64_t>(composer.section_length - t, 1));
    std::int32_t key = pos.key;
    for (std::size_t e = 0; e < melody_events; ++e) {
      const MelodyEvent& ev = composer.melody_events[e];
      // The first keyed melody event sounding at t decides. A key level with or above it drops one
      // octave: 79 against 74 becomes 67.
      if (ev.held || ev.key <= 0 || ev.start > t || ev.start + ev.length <= t) continue;
      if (key >= ev.key) key -= 12;
      break;
    }
    while (key < 28) key += 12;
    // Divides by the number of positions, not by the last index, so in a run of 8 the final one is
    // 7/8 of the way to last_velocity. Rests count as positions too.
    const double v = static_cast<double>(first_velocity) +
                     (static_cast<double>(last_velocity) - static_cast<double>(first_velocity)) *
                         static_cast<double>(j) / positions;
    const float velocity = static_cast<float>(v);
    emit_note(composer, t, length, instrument, key, kLegato, velocity, velocity, 0);
    t += pos.duration;
  }
}

// Both loops must pass before anything is written, so an instrument already in use leaves the list
// unchanged. The stored melody_count is limited to the array size before it bounds a loop.
void add_accompaniment_part(Orchestration& orchestration, std::uint8_t instrument, std::uint8_t role) {
  const std::size_t count = static_cast<std::size_t>(orchestration.accompaniment_count);
  if (count >= orchestration.accompaniment.size()) return;
  const std::size_t melody = static_cast<std::size_t>(
      std::min<std::uint64_t>(orchestration.melody_count, orchestration.melody_voices.size()));
  for (std::size_t i = 0; i < melody; ++i)
    if (orchestration.melody_voices[i].instrument == instrument) return;
  for (std::size_t i = 0; i < count; ++i)
    if (orchestration.accompaniment[i].instrument == instrument) return;
  orchestration.accompaniment[count] = {role, instrument, 0};
  orchestration.accompaniment_count = count + 1;
}

}  // namespace moravox::classical
