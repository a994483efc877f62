/*
 * Turns a section's melody events and chord spans into notes, each sent through emit_note at a
 * loudness based on section_level for its tick. The melody passes walk the events and look up the
 * chord an event names, while the inner voice and bass walk the spans. Spans and events must
 * therefore be filled before write_voices runs, and here they are only read. One random generator
 * runs through the walking bass, then the accompaniment, then piano and percussion, so reordering
 * those passes or adding a draw changes what a given seed produces.
 */
#include "classical/voices.hpp"

#include <algorithm>
#include <cstdlib>

#include "classical/accompaniment.hpp"
#include "classical/piano_writing.hpp"
#include "classical/scales.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

constexpr std::int64_t kWalkStep = 240;  // the walking bass moves in eighths
constexpr std::int64_t kTrillSlot = 60;
// The comparison is strict, so 241 lets a note of exactly 240 ticks, an eighth, still count as
// short.
constexpr std::int64_t kShortBelow = 241;  // shorter melody notes are played short
constexpr std::int32_t kWalkLow = 33;
constexpr std::int32_t kWalkHigh = 64;

// Keeps a beat length usable as a divisor, and as a loop step that must advance.
std::int64_t positive(std::int64_t v) { return v < 1 ? 1 : v; }

// The stored count is capped so that loops over the spans stay within kMaxSpans whatever the
// composer holds.
std::size_t span_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

std::size_t event_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.melody_event_count, kMaxMelodyEvents));
}

// The chord an index names; one at or past the chord count reads the first chord.
const ChordSpan& chord_of(const Composer& c, std::uint64_t index) {
  // The fallback reads spans[0], so callers must first make sure there is at least one span;
  // write_melody_voices returns early when there is none.
  return index < span_count(c) ? c.spans[index] : c.spans[0];
}

Scale chord_scale(const ChordSpan& span) { return key_scale(span.local_tonic, span.local_minor != 0); }

bool is_chord_tone(std::int32_t key, const ChordSpan& span) {
  const ChordTones tones = chord_tones(span);
  const std::int32_t pc = pc12(key);
  for (std::size_t i = 0; i < tones.count; ++i)
    if (pc12(tones.classes[i]) == pc) return true;
  return false;
}

// An event with key 0 or marked held starts no note, so the passes over the melody skip it.
bool sounding(const MelodyEvent& e) { return e.key != 0 && e.held == 0; }

// The articulation of melody event `i` when its own is plain.
std::uint8_t melody_articulation(const Composer& c, const Orchestration& o, std::size_t i) {
  const MelodyEvent& e = c.melody_events[i];
  if (e.articulation != 0) return e.articulation;
  const bool romantic = c.plan.style == kRomantic;
  if (i + 1 < event_count(c)) {
    // A legato line drops to normal before a held event, because no new note follows there to
    // connect to.
    if (o.legato) return c.melody_events[i + 1].held ? kNormal : kLegato;
    if (romantic) return kNormal;
    return e.length < kShortBelow ? kShort : kNormal;
  }
  // The last event has no successor to slur into, so even a legato line ends normal here.
  if (e.length >= kShortBelow || o.legato || romantic) return kNormal;
  return kShort;
}

// The counter-melody's key under melody event `e` before its transposition.
std::int32_t counter_candidate(const Composer& c, const MelodyEvent& e, bool trill) {
  const ChordSpan& span = chord_of(c, e.span);
  const Scale scale = chord_scale(span);
  // Steps are counted in scale degrees, so -2 is a third below and -5 further down is a sixth
  // below.
  const std::int32_t third = step_scale(e.key, -2, scale);
  if (trill || e.start % positive(beat_ticks(c.plan)) != 0) return third;
  if (is_chord_tone(e.key, span)) return third;
  const std::int32_t sixth = step_scale(e.key, -5, scale);
  // On a beat where the melody is not a chord tone, the sixth is preferred if it belongs to the
  // chord. With A (69) over a C major triad in C major, the third below is F (65) and the sixth
  // below is C (60), so C is taken.
  return is_chord_tone(sixth, span) ? sixth : third;
}

void write_trill(Composer& c, const Orchestration& o, const MelodyEvent& e, std::size_t voices) {
  const std::int32_t upper = step_scale(e.key, 1, chord_scale(chord_of(c, e.span)));
  const std::int64_t end = e.start + e.length;
  for (std::int64_t k = 0, t = e.start; t < end; ++k, t += kTrillSlot) {
    const bool last = t + kTrillSlot >= end;
    // The trill starts on the written key and is forced back to it in the final slot. With 300
    // ticks the keys run main, upper, main, upper, main; with 240 they run main, upper, main,
    // main.
    const std::int32_t key = (k % 2 == 0 || last) ? e.key : upper;
    const float v = section_level(c, t) + 0.05f;
    for (std::size_t m = 0; m < voices; ++m) {
      const LineVoice& voice = o.melody_voices[m];
      emit_note(c, t, kTrillSlot, voice.instrument, key + voice.transposition, kLegato,
                v - 0.03f * static_cast<float>(m), v - 0.03f * static_cast<float>(m), m == 0 ? 1 : 0);
    }
  }
}

// The leap cost of the inner voice by interval in semitones.
double leap_cost(std::int32_t d) {
  switch (d) {
    case 0:
      return 1.1;
    case 1:
    case 2:
      return 0.0;
    case 3:
    case 4:
      return 0.35;
    case 5:
      return 0.9;
    case 6:
      return 5.0;
    case 7:
      return 1.3;
    case 8:
    case 9:
      return 2.2;
    case 10:
    case 11:
      return 4.0;
    case 12:
      return 2.6;
    default:
      return 8.0;
  }
}

// One degree of `scale` from `key` toward `target`: a semitone, and further semitones while
// the pitch class is outside the scale, four at most.
std::int32_t step_toward(std::int32_t key, std::int32_t target, const Scale& scale) {
  // Equal keys would count as downward, so the caller tests for equality first.
  const std::int32_t dir = target > key ? 1 : -1;
  std::int32_t k = key + dir;
  for (int moved = 1; moved < 4 && !in_scale(pc12(k), scale); ++moved) k += dir;
  return k;
}

void write_walking(Composer& c, const LineVoice& voice, std::size_t index, float v, std::uint8_t articulation,
                   Mulberry32& rng) {
  const ChordSpan& span = c.spans[index];
  const std::size_t n_spans = span_count(c);
  // The walk aims at the next chord's bass so that the line leads into it; the last span has no
  // successor and aims at its own bass.
  const std::int32_t target = index + 1 < n_spans ? c.spans[index + 1].bass_pitch : span.bass_pitch;
  const std::int64_t n = std::max<std::int64_t>(span.length / kWalkStep, 1);
  const ChordTones tones = chord_tones(span);
  const Scale scale = chord_scale(span);
  std::int32_t p = std::clamp(span.bass_pitch, kWalkLow, kWalkHigh);
  for (std::int64_t k = 0; k < n; ++k) {
    if (k >= 1) {
      const std::int64_t left = n - k;
      // The direct approach begins once the distance fits into two semitones per remaining step.
      // In C major from 48 to a next bass of 53 over 960 ticks, n is 4: 6 >= 5 gives 50, 4 >= 3
      // gives 52, 2 >= 1 gives 53.
      if (p != target && 2 * left >= std::abs(std::int64_t{target} - p)) {
        p = step_toward(p, target, scale);
      } else if (tones.count == 0) {
        // A chord without tones gives the walk nothing to aim at: it stays.
      } else if (k % 2 == 1) {
        // The octave test comes first, so a random number is drawn only when the leap would end at
        // 62 or lower. Otherwise the walk goes to the third listed chord tone, or the last one if
        // there are fewer.
        if (p + 12 < 63 && rng.next_f64() < 0.35)
          p += 12;
        else
          p = place_nearest(tones.classes[std::min<std::size_t>(tones.count - 1, 2)], p);
      } else {
        // Even steps cycle through the chord: k = 2 takes tone 1, k = 4 tone 2, and k = 6 is back
        // at tone 0 for a triad.
        p = place_nearest(tones.classes[static_cast<std::size_t>(k / 2) % tones.count], p);
      }
      // The target itself is not clamped, so a next bass below 33 or above 64 is approached only
      // as far as the limit.
      p = std::clamp(p, kWalkLow, kWalkHigh);
    }
    emit_note(c, span.start + k * kWalkStep, kWalkStep, voice.instrument, p + voice.transposition,
              articulation, v, v, 0);
  }
}

}  // namespace

void write_mallet_doublings(Composer& c, const Orchestration& o) {
  if (!o.glockenspiel_doubling && !o.celesta_doubling) return;
  for (std::size_t i = 0; i < event_count(c); ++i) {
    const MelodyEvent& e = c.melody_events[i];
    if (!sounding(e)) continue;
    const float v = section_level(c, e.start);
    if (o.glockenspiel_doubling)
      emit_note(c, e.start, e.length, kGlockenspiel, e.key + 12, kNormal, v - 0.06f, v - 0.06f, 0);
    if (o.celesta_doubling)
      emit_note(c, e.start, e.length, kCelesta, e.key + 24, kNormal, v - 0.14f, v - 0.14f, 0);
  }
}

void write_melody_voices(Composer& c, const Orchestration& o) {
  const std::size_t voices = static_cast<std::size_t>(std::min<std::uint64_t>(o.melody_count, 4));
  if (voices == 0 || span_count(c) == 0) return;
  const std::int64_t two_beats = 2 * beat_ticks(c.plan);
  for (std::size_t i = 0; i < event_count(c); ++i) {
    const MelodyEvent& e = c.melody_events[i];
    if (!sounding(e)) continue;
    const std::uint8_t a = melody_articulation(c, o, i);
    const float vel = section_level(c, e.start) + 0.06f;
    // On a legato note of two beats or more, the second loudness falls back to the plain section
    // level.
    const float second = (o.legato && e.length >= two_beats) ? vel - 0.06f : vel;
    const bool trill = a == kTrill;
    if (!trill) {
      for (std::size_t m = 0; m < voices; ++m) {
        const LineVoice& voice = o.melody_voices[m];
        emit_note(c, e.start, e.length, voice.instrument, e.key + voice.transposition, a,
                  vel - 0.03f * static_cast<float>(m), second, 1);
      }
    } else {
      write_trill(c, o, e, voices);
    }
    if (o.counter_instrument == kNoInstrument) continue;
    const std::int32_t candidate = counter_candidate(c, e, trill);
    // Compared before transposition, the counter note must lie at least three semitones above the
    // bass: over a bass of 60, 62 is dropped and 63 is kept.
    if (candidate <= chord_of(c, e.span).bass_pitch + 2) continue;
    emit_note(c, e.start, e.length, o.counter_instrument, candidate + o.counter_transposition,
              trill ? std::uint8_t{kNormal} : a, vel - 0.08f, second - 0.08f, 0);
  }
}

void write_inner_voice(Composer& c, const Orchestration& o) {
  if (o.inner_instrument == kNoInstrument || span_count(c) == 0) return;
  const KeyRange comfortable =
      o.inner_instrument < kInstrumentCount ? comfortable_range(o.inner_instrument) : KeyRange{48, 72};
  const std::int32_t low = comfortable.low;
  const std::int32_t high = comfortable.high;
  const std::int32_t centre = static_cast<std::uint8_t>(low + high) / 2;
  const std::int64_t beat = positive(beat_ticks(c.plan));
  std::int32_t previous = 0;
  bool have_previous = false;
  for (std::size_t j = 0; j < span_count(c); ++j) {
    const ChordSpan& span = c.spans[j];
    // Keeps the voice three semitones under the melody, but never lowers the ceiling for a low or
    // missing melody below low + 9, unless the instrument's own top is lower.
    const std::int32_t upper = std::min(high, std::max(low + 12, span.melody_pitch) - 3);
    std::int64_t steps = 1;
    // Outside the baroque style a long chord is split into at most four equal notes: eight beats
    // become four notes of two beats each.
    if (c.plan.style != kBaroque && span.length >= 2 * beat)
      steps = std::min<std::int64_t>(span.length / beat, 4);
    const std::int64_t step_length = span.length / steps;
    const Scale scale = chord_scale(span);
    for (std::int64_t s = 0; s < steps; ++s) {
      const std::int64_t tick = span.start + s * step_length;
      std::int32_t best_key = 0;
      double best_cost = 0.0;
      bool found = false;
      for (std::int32_t k = low; k <= upper; ++k) {
        // The key must be in both chord and scale. As the minor scale is the natural one, a raised
        // leading tone in a minor key is never chosen here.
        if (!is_chord_tone(k, span) || !in_scale(pc12(k), scale)) continue;
        double cost = have_previous ? leap_cost(std::abs(k - previous)) : 0.0;
        if (span.melody_pitch > 0) {
          if (pc12(k) == pc12(span.melody_pitch)) cost += 2.0;
          if (pc12(k) == pc12(span.bass_pitch)) cost += 0.8;
        }
        // The squared distance pulls the voice back to its centre. With centre 60, previous key 60
        // and no doubling penalty, 64 costs 0.35 + 0.33 = 0.68 and beats repeating 60 at 1.1.
        const double off = static_cast<double>(k - centre) / 7.0;
        cost += off * off;
        // The strict comparison leaves a tie with the lower key, since keys are tried upwards.
        if (!found || cost < best_cost) {
          best_key = k;
          best_cost = cost;
          found = true;
        }
      }
      // A step without a usable key stays silent, and the next leap is still measured from the
      // last key played.
      if (!found) continue;
      const float v = section_level(c, tick);
      emit_note(c, tick, step_length, o.inner_instrument, best_key, kLegato, v, v, 0);
      previous = best_key;
      have_previous = true;
    }
  }
}

void write_bass_voices(Composer& c, const Orchestration& o, Mulberry32& rng) {
  const std::size_t voices = static_cast<std::size_t>(std::min<std::uint64_t>(o.bass_count, 4));
  if (voices == 0 || span_count(c) == 0) return;
  const std::int64_t beat = positive(beat_ticks(c.plan));
  // Plucked notes fall on every beat in compound or two-beat bars and on every second beat
  // otherwise, counted from the start of the span and not from the bar.
  const std::int64_t every = (c.plan.compound || c.plan.beats_per_bar == 2) ? beat : 2 * beat;
  const std::uint8_t walk_articulation = (c.plan.style == kBaroque && c.plan.tempo > 80.0) ? kShort : kNormal;
  for (std::size_t j = 0; j < voices; ++j) {
    const LineVoice& voice = o.bass_voices[j];
    for (std::size_t s = 0; s < span_count(c); ++s) {
      const ChordSpan& span = c.spans[s];
      float v = section_level(c, span.start) - 0.02f;
      if (o.soft_accompaniment && voice.instrument != kPiano) v -= 0.12f;
      const std::int32_t key = span.bass_pitch + voice.transposition;
      if (o.bass_pattern == 0) {
        emit_note(c, span.start, span.length, voice.instrument, key, kLegato, v, v, 0);
      } else if (o.bass_pattern == 1) {
        // Each bass voice makes its own draws, so two walking voices can take different paths over
        // the same chord.
        write_walking(c, voice, s, v, walk_articulation, rng);
      } else {
        for (std::int64_t t = span.start; t < span.start + span.length; t += every)
          emit_note(c, t, beat, voice.instrument, key, kPizzicato, v, v, 0);
      }
    }
  }
}

void write_voices(Composer& composer, const PlanSection& section, const Orchestration& orchestration,
                  Mulberry32& rng) {
  write_mallet_doublings(composer, orchestration);
  write_melody_voices(composer, orchestration);
  write_inner_voice(composer, orchestration);
  write_bass_voices(composer, orchestration, rng);
  if (orchestration.accompaniment_count > 0) write_accompaniment(composer, orchestration, rng);
  write_piano_and_percussion(composer, section, orchestration, rng);
}

}  // namespace moravox::classical
