/*
 * Turns a section's chord spans, melody events and orchestration into score notes for piano,
 * continuo, harp and percussion. The entry point builds one stage for the whole section and a
 * short-lived context for each chord; the chord writers read both and append notes to the
 * composer, and the section-wide writers run after the last chord. They share one random
 * generator, so the order of calls and draws decides the music: moving a draw changes what follows
 * it. Ticks count from the section start, which is what lets remainders by beat and bar find the
 * strong positions.
 */
#include "classical/piano_writing.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "classical/accompaniment.hpp"
#include "classical/figuration.hpp"
#include "classical/scales.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

// Keeps tick lengths at 1 or more: loops that step by a beat must advance, and the bar length is
// used as a divisor.
std::int64_t positive(std::int64_t v) { return v < 1 ? 1 : v; }

// Caps the count at kMaxSpans, so a larger stored count cannot widen the loops over the spans.
std::size_t span_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

std::size_t event_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.melody_event_count, kMaxMelodyEvents));
}

// Compares pitch classes, so the octave of `key` does not matter; a chord without tones matches
// nothing.
bool is_chord_tone(std::int32_t key, const ChordTones& tones) {
  const std::int32_t pc = pc12(key);
  for (std::size_t i = 0; i < tones.count; ++i)
    if (pc12(tones.classes[i]) == pc) return true;
  return false;
}

// The lowest pitched, sounded melody key overlapping [from, to); 127 when there is none.
std::int32_t lowest_melody_key(const Composer& c, std::int64_t from, std::int64_t to) {
  std::int32_t low = 127;
  for (std::size_t e = 0; e < event_count(c); ++e) {
    const MelodyEvent& ev = c.melody_events[e];
    // The overlap is half-open: a note that ends exactly at `from` or starts exactly at `to` does
    // not count.
    if (ev.key >= 1 && !ev.held && ev.start < to && ev.start + ev.length > from) low = std::min(low, ev.key);
  }
  return low;
}

// A timpani key of pitch class `pc` placed in `low`..`low` + 11, raised by an octave when
// it lies under `floor` so the stroke keeps its pitch class.
std::int32_t timpani_key(std::int32_t pc, std::int32_t low, std::int32_t floor) {
  // For pc 0 and low 40 the key is 40 + 8 = 48. For pc 4 it is 40 itself, which a floor of 41
  // lifts to 52.
  std::int32_t key = low + pc12(std::int64_t{pc} - low);
  if (key < floor) key += 12;
  return key;
}

// Appends a percussion note as it is: no range fit, scale filter or accent.
void append_direct(Composer& c, std::int64_t tick, std::int64_t duration, std::uint8_t instrument, std::int32_t key,
                   std::uint8_t articulation, float velocity, float second_velocity) {
  ScoreNote note;
  // Callers pass ticks relative to the section; the composer's start tick makes them absolute
  // here.
  note.tick = c.start_tick + tick;
  note.duration = duration;
  note.key = key;
  note.velocity = velocity;
  note.second_velocity = second_velocity;
  note.instrument = instrument;
  note.articulation = articulation;
  note.melody = 0;
  c.notes.push_back(note);
}

// State shared by the writers of one section. It holds references only, so the plan section,
// orchestration and generator must outlive it, and each draw through `rng` advances the caller's
// generator.
struct Stage {
  Composer& c;
  const PlanSection& section;
  const Orchestration& o;
  Mulberry32& rng;
  std::int64_t beat = 1;
  std::int64_t bar = 1;
  std::int64_t length = 0;
  double peak = 0.0;  // the larger of the section's start and end level
  bool piano_is_bass = false;
};

// Values worked out once per chord so that its writers agree on register, loudness and harmony.
// `span` refers into the composer's spans and the context lasts for one pass of the chord loop.
// `ceiling` keeps the piano under the melody; `bass` is already folded into 33..48.
struct ChordContext {
  const ChordSpan& span;
  std::size_t index = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  float p = 0.0f;  // piano base velocity
  float a = 0.0f;  // continuo, chord voices and harp base velocity
  std::int32_t ceiling = 0;
  std::int32_t bass = 0;
  std::array<std::int32_t, 4> keys{};
  std::size_t key_count = 0;
  ChordTones tones{};
  Scale scale{};
};

// Writes the bass and, from key 40 up, its lower octave as well. As the bass lies in 33..48, the
// doubling falls in 28..36; a bass under 40 stays single because its octave would drop below 28.
void emit_piano_bass(Stage& s, const ChordContext& ch, std::int64_t t, std::int64_t len, float first, float lower) {
  emit_note(s.c, t, len, kPiano, ch.bass, kNormal, first, ch.p, 0);
  if (ch.bass >= 40) emit_note(s.c, t, len, kPiano, ch.bass - 12, kNormal, lower, ch.p, 0);
}

void oom_pah(Stage& s, const ChordContext& ch) {
  // This key sets the register of the after-beat chords and is not struck itself; the stroke uses
  // the context's bass. Folding gives 40..51: a bass pitch of 40 rises to 52 and comes back to 40.
  std::int32_t low = ch.span.bass_pitch;
  while (low < 43) low += 12;
  while (low > 51) low -= 12;
  // Up to three chord tones, from eight semitones above `low` to the ceiling or 67. A C major
  // chord with low 48 and ceiling 70 gives 60, 64 and 67.
  std::array<std::int32_t, 3> after{};
  std::size_t after_count = 0;
  if (ch.ceiling > low + 7)
    for (std::int32_t k = low + 8; k <= std::min(ch.ceiling, 67) && after_count < 3; ++k)
      if (is_chord_tone(k, ch.tones)) after[after_count++] = k;
  // Four sixteenths to the beat give 320 ticks and six give 480; near the chord's end the
  // remaining time shortens this further.
  const std::int64_t after_length = std::int64_t{s.c.plan.sixteenths_per_beat} * 80;
  for (std::int64_t t = ch.start; t < ch.end; t += s.beat) {
    const std::int64_t remaining = ch.end - t;
    // A chord that enters in mid-bar still gets its bass at once, and a chord that lasts over a
    // bar line gets a new bass there. Other beats carry the after-beat chord.
    if (t == ch.start || t % s.bar == 0) {
      const std::int64_t len = std::min(s.beat, remaining);
      emit_piano_bass(s, ch, t, len, ch.p + 0.04f, ch.p + 0.04f);
    } else {
      for (std::size_t i = 0; i < after_count; ++i)
        emit_note(s.c, t, std::min(after_length, remaining), kPiano, after[i], kShort, ch.p - 0.06f, ch.p - 0.06f, 0);
    }
  }
}

void block_chords(Stage& s, const ChordContext& ch) {
  const std::int64_t len = ch.end - ch.start;
  // The bass is left out when a bass voice is already given to the piano, so the same instrument
  // does not play the line twice.
  if (!s.piano_is_bass) emit_piano_bass(s, ch, ch.start, len, ch.p + 0.03f, ch.p);
  if (ch.ceiling + 2 <= ch.bass + 7) return;
  // At most three chord tones above the bass, struck once for the whole span. The window may pass
  // the ceiling by two, which can reach the lowest melody key itself, since the ceiling normally
  // lies two below it.
  std::size_t written = 0;
  for (std::int32_t k = ch.bass + 8; k <= std::min(ch.bass + 19, ch.ceiling + 2) && written < 3; ++k)
    if (is_chord_tone(k, ch.tones)) {
      emit_note(s.c, ch.start, len, kPiano, k, kNormal, ch.p - 0.05f, ch.p - 0.05f, 0);
      ++written;
    }
}

void alberti(Stage& s, const ChordContext& ch) {
  emit_piano_bass(s, ch, ch.start, ch.end - ch.start, ch.p + 0.02f, ch.p - 0.04f);
  // Without chord tones there is no figure to build, and the bass written above stands alone.
  if (ch.tones.count == 0) return;
  // The figure is root, upper tone, top, upper tone. For C major the root is 48, the third listed
  // class gives 55 and the second listed class, placed an octave higher, gives 64. With fewer
  // classes the last one, or the root's own slot, fills in.
  const std::int32_t r = 48 + pc12(ch.span.root);
  const std::int32_t f = r + 1 + pc12(std::int64_t{ch.tones.classes[std::min<std::size_t>(ch.tones.count - 1, 2)]} - r - 1);
  const std::int32_t third = ch.tones.classes[ch.tones.count < 2 ? 0 : 1];
  std::int32_t top = r + 12 + pc12(std::int64_t{third} - r);
  // A top above the ceiling falls back to the root's octave, or to the upper tone if even that is
  // too high. In the C major case a ceiling of 62 gives 60, and a ceiling of 59 gives 55.
  if (top > ch.ceiling) top = ch.ceiling < r + 12 ? f : r + 12;
  const std::array<std::int32_t, 4> figure{r, f, top, f};
  std::size_t k = 0;
  // The figure restarts on the root with each chord. A note may ring for two beats although the
  // next one enters after 240 ticks, so long as the chord lasts.
  for (std::int64_t t = ch.start; t < ch.end; t += 240, ++k) {
    const std::int64_t len = std::min(std::max<std::int64_t>(ch.end - t, 1), 2 * s.beat);
    emit_note(s.c, t, len, kPiano, figure[k % 4], kNormal, ch.p - 0.05f, ch.p - 0.05f, 0);
  }
}

void beat_arpeggios(Stage& s, const ChordContext& ch) {
  // In a loud section one bar gets fuller chords: the first or second bar after the one the chord
  // starts in. A chord starting in bar 3 picks bar 4 or 5, and a chord that ends earlier simply
  // has no such bar. Quieter sections make no draw here.
  std::int64_t climax_bar = -1;
  if (s.peak >= 0.85) climax_bar = ch.start / s.bar + 1 + static_cast<std::int64_t>(std::floor(2.0 * s.rng.next_f64()));
  Figure figure;
  std::int64_t figure_bar = -1;
  std::int64_t j = 0;
  for (std::int64_t t = ch.start; t < ch.end; t += s.beat, ++j) {
    const std::int64_t len = std::min(s.beat, ch.end - t);
    const float a = t % s.bar == 0 ? 0.06f : 0.03f;
    emit_piano_bass(s, ch, t, len, ch.p + 0.05f + a, ch.p + 0.02f + a);
    const std::int64_t bar = t / s.bar;
    // A new figure is drawn for each bar, and the beat counter returns to 0 so that each bar
    // starts from the figure's beginning.
    if (bar != figure_bar) {
      figure = figuration_pattern(6, ch.keys, ch.key_count, ch.ceiling, ch.scale, s.rng);
      figure_bar = bar;
      j = 0;
    }
    // An empty figure leaves the bass alone; it must be skipped here because its count is the
    // divisor below.
    if (figure.count == 0) continue;
    const bool climax = bar == climax_bar;
    // The try limit exceeds the wanted count, so keys rejected for range or repetition can be
    // replaced, yet the search ends even if few keys fit.
    const std::size_t wanted = climax ? 4 : 2;
    const std::size_t tries = climax ? 6 : 4;
    std::array<std::int32_t, 4> taken{};
    std::size_t taken_count = 0;
    // Each beat starts three places further into the figure and wraps. With eight keys, the third
    // beat of a bar tries places 6, 7, 0 and 1.
    for (std::size_t i = 0; i < tries && taken_count < wanted; ++i) {
      const std::int32_t key =
          figure.keys[static_cast<std::size_t>((3 * j + static_cast<std::int64_t>(i)) % static_cast<std::int64_t>(figure.count))];
      if (key <= ch.bass + 2 || key >= ch.ceiling + 2) continue;
      // A figure may hold the same key more than once; a key already struck on this beat is not
      // struck again.
      if (std::find(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(taken_count), key) !=
          taken.begin() + static_cast<std::ptrdiff_t>(taken_count))
        continue;
      taken[taken_count++] = key;
      emit_note(s.c, t, len, kPiano, key, kNormal, ch.p - 0.02f + a, ch.p, 0);
    }
  }
}

void figuration(Stage& s, const ChordContext& ch) {
  std::int64_t step = 240;
  // Tempo and loudness set the note spacing together. From tempo 88 up it is 120 ticks, or 60 once
  // the peak reaches 0.78; below that it is 240, or 120 once the peak reaches 0.85.
  if (s.c.plan.tempo >= 88.0)
    step = s.peak >= 0.78 ? 60 : 120;
  else
    step = s.peak >= 0.85 ? 120 : 240;
  Figure figure;
  std::int64_t figure_bar = -1;
  std::size_t position = 0;
  for (std::int64_t t = ch.start; t < ch.end; t += step, ++position) {
    const std::int64_t remaining = ch.end - t;
    const std::int64_t bar = t / s.bar;
    // Drawing once per bar keeps the pattern steady within it. Restarting the position lines the
    // pattern up with the bar.
    if (bar != figure_bar) {
      figure = figuration_pattern(s.o.piano_pattern, ch.keys, ch.key_count, ch.ceiling, ch.scale, s.rng);
      figure_bar = bar;
      position = 0;
    }
    const bool on_beat = t % s.beat == 0;
    if (on_beat) emit_piano_bass(s, ch, t, std::min(s.beat, remaining), ch.p + 0.05f, ch.p + 0.02f);
    if (figure.count == 0) continue;
    // Three quarters of the step, so a step of 120 sounds for 90 ticks. The chord's end may cut it
    // shorter, but not below one tick.
    const std::int64_t len = std::max<std::int64_t>(std::min(3 * step / 4, remaining), 1);
    const std::int32_t key = figure.keys[position % figure.count];
    emit_note(s.c, t, len, kPiano, key, kNormal, ch.p - 0.08f, ch.p - 0.08f, 0);
    // On beats the figure's highest key is added as an accent, unless the running note is that key
    // already.
    if (on_beat && ch.key_count >= 2) {
      const std::int32_t top = *std::max_element(figure.keys.begin(), figure.keys.begin() + static_cast<std::ptrdiff_t>(figure.count));
      if (top != key) emit_note(s.c, t, len, kPiano, top, kNormal, ch.p - 0.06f, ch.p - 0.06f, 0);
    }
  }
}

void harmonise_melody(Stage& s, const ChordContext& ch) {
  for (std::size_t e = 0; e < event_count(s.c); ++e) {
    const MelodyEvent& ev = s.c.melody_events[e];
    // An event belongs to the chord in which it starts, so a note that lasts into the next chord
    // is not harmonised twice.
    if (ev.start < ch.start || ev.start >= ch.end || ev.key <= 0 || ev.held) continue;
    // Only melody notes on a beat and at least half a beat long are thickened; quick or off-beat
    // notes stay bare.
    if (ev.length * 2 < s.beat || ev.start % s.beat != 0) continue;
    // Tries two scale steps down and settles for five when that is no chord tone. Over C major, G
    // 67 takes E 64, while C 72 would land on A 69 and takes E 64 instead.
    const std::int32_t third = step_scale(ev.key, -2, ch.scale);
    const std::int32_t h = is_chord_tone(third, ch.tones) ? third : step_scale(ev.key, -5, ch.scale);
    if (h >= 48 && h < ev.key) {
      const std::int64_t len = std::max<std::int64_t>(ev.length / 2, 1);
      emit_note(s.c, ev.start, len, kPiano, h, kNormal, ch.p - 0.1f, ch.p - 0.1f, 0);
      // A further voice two scale steps lower is added only where it is a chord tone, which keeps
      // the thicker chord free of foreign notes.
      const std::int32_t h2 = step_scale(h, -2, ch.scale);
      if (h2 >= 45 && h2 < h && is_chord_tone(h2, ch.tones))
        emit_note(s.c, ev.start, len, kPiano, h2, kNormal, ch.p - 0.13f, ch.p - 0.13f, 0);
    }
    // Pattern 6 also doubles the melody an octave lower at full length, whether or not a harmony
    // note was found.
    if (s.o.piano_pattern == 6)
      emit_note(s.c, ev.start, ev.length, kPiano, ev.key - 12, kNormal, ch.p - 0.08f, ch.p - 0.1f, 0);
  }
}

void piano_inner_line(Stage& s, const ChordContext& ch) {
  // The line lies well above the bass and under the ceiling. As the ceiling is at most 76 and five
  // semitones are required, a bass pitch above 45 leaves no room and the line is dropped.
  const std::int32_t low = std::max(ch.span.bass_pitch + 26, 55);
  if (ch.ceiling - low < 5) return;
  std::array<std::int32_t, kMaxModeCandidates> candidates{};
  const ModePool pool =
      mode_candidates(ch.span.chord_tonic, ch.span.chord_minor != 0, low, ch.ceiling, 6, s.rng, candidates);
  if (pool.count < 4) return;
  const std::int64_t step = s.c.plan.tempo >= 88.0 ? (s.peak >= 0.78 ? 60 : 120) : 240;
  LineParams params;
  // One note for each step of the chord, held to 1..64: a span of 1920 ticks at step 120 asks for
  // 16.
  params.note_count = static_cast<std::uint64_t>(std::min<std::int64_t>(std::max<std::int64_t>((ch.end - ch.start) / step, 1), 64));
  params.rest_probability = 0.1;
  params.leap_willingness = 0.34;
  params.step_length = static_cast<std::int32_t>(step);
  params.end_on_chord_tone = 0;
  Line line;
  const std::span<const std::int32_t> pool_keys(candidates.data(), pool.count);
  // Slot 0 of the line hashes serves the piano and slot 1 the harp, so neither line disturbs the
  // other's memory.
  retry_line(s.section.tonic, s.rng, pool_keys, ch.tones, params, s.c.line_hashes[0], line);

  const float q = ch.p - 0.13f;
  // Time advances in the loop header, so rests and skipped notes still take up their duration and
  // later notes keep their place.
  std::int64_t t = ch.start;
  for (std::size_t i = 0; i < line.count && t < ch.end; t += line.positions[i].duration, ++i) {
    const LinePosition& pos = line.positions[i];
    if (pos.rest) continue;
    const std::int32_t g = melody_key_at(s.c, t);
    const bool on_beat = t % s.beat == 0;
    // Under a sounding melody the line is silent, except on the beats of sections whose peak
    // reaches 0.78. Where the melody pauses it plays freely.
    if (g != 0 && (s.peak < 0.78 || on_beat)) continue;
    std::int32_t key = pos.key;
    // A note at or above the melody drops an octave to keep the tune on top.
    if (g != 0 && key >= g) key -= 12;
    while (key < 28) key += 12;
    const std::int64_t len = std::max<std::int64_t>(std::min<std::int64_t>(std::int64_t{pos.duration} * 3 / 5, ch.end - t), 1);
    const float v = g != 0 ? q - 0.06f : q;
    emit_note(s.c, t, len, kPiano, key, kNormal, v, v, 0);
    if (!on_beat) continue;
    // Beats get a second note: the first pool key above the line that is a chord tone, otherwise
    // two scale steps up. It is written only if it stays within the ceiling and under the melody.
    std::int32_t harmony = 0;
    bool found = false;
    for (std::int32_t cand : pool_keys)
      if (cand > key && is_chord_tone(cand, ch.tones)) {
        harmony = cand;
        found = true;
        break;
      }
    if (!found) harmony = step_scale(key, 2, ch.scale);
    if (harmony > key && harmony <= ch.ceiling && (g == 0 || harmony < g))
      emit_note(s.c, t, len, kPiano, harmony, kNormal, v - 0.02f, v - 0.02f, 0);
  }
}

void continuo(Stage& s, const ChordContext& ch) {
  const Orchestration& o = s.o;
  // The continuo steps aside when there are accompaniment parts, except at value 2, which plays
  // along with them.
  if (o.continuo == 0 || !(o.accompaniment_count == 0 || o.continuo == 2)) return;
  const std::int64_t len = ch.end - ch.start;
  const auto& v = ch.span.inner_voices;
  if (o.continuo >= 2) {
    // The harpsichord strikes again on each beat, with the upper voices entering 6 and 12 ticks
    // late so that the chord is lightly spread.
    for (std::int64_t t = ch.start; t < ch.end; t += s.beat) {
      const std::int64_t d = std::min(s.beat, ch.end - t);
      emit_note(s.c, t, d, kHarpsichord, v[0], kNormal, ch.a + 0.05f, ch.a, 0);
      emit_note(s.c, t + 6, d, kHarpsichord, v[1], kNormal, ch.a + 0.05f, ch.a, 0);
      emit_note(s.c, t + 12, d, kHarpsichord, v[2], kNormal, ch.a + 0.05f, ch.a, 0);
      emit_note(s.c, t, d, kHarpsichord, ch.span.bass_pitch, kNormal, ch.a + 0.05f, ch.a, 0);
    }
    if (o.accompaniment_count == 0)
      for (std::size_t i = 0; i < 2; ++i)
        if (o.sustain_instruments[i] != kNoInstrument)
          emit_note(s.c, ch.start, len, o.sustain_instruments[i], v[i], kLegato, ch.a - 0.06f, ch.a - 0.06f, 0);
  } else {
    // Without the harpsichord, up to three sustaining instruments hold the inner voices for the
    // whole chord. The harpsichord branch uses two of them, and more softly.
    for (std::size_t i = 0; i < 3; ++i)
      if (o.sustain_instruments[i] != kNoInstrument)
        emit_note(s.c, ch.start, len, o.sustain_instruments[i], v[i], kLegato, ch.a, ch.a, 0);
  }
}

void chord_voices(Stage& s, const ChordContext& ch) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.o.chord_voice_count, s.o.chord_voices.size()));
  for (std::size_t i = 0; i < n; ++i) {
    const ChordVoice& voice = s.o.chord_voices[i];
    // Selectors 0 to 2 take an inner voice and larger ones the bass pitch.
    const std::int32_t base = voice.selector <= 2 ? ch.span.inner_voices[voice.selector] : ch.span.bass_pitch;
    const float v = voice.instrument == kChoir ? ch.a + 0.04f : ch.a;
    // The sum is made in 64 bits and then clamped, so that a large transposition cannot overflow
    // the key.
    const std::int64_t key = std::clamp<std::int64_t>(std::int64_t{base} + voice.transposition, INT32_MIN, INT32_MAX);
    emit_note(s.c, ch.start, ch.end - ch.start, voice.instrument, static_cast<std::int32_t>(key), kLegato, v, v, 0);
  }
}

void harp_line(Stage& s, const ChordContext& ch) {
  if (!s.o.harp_line) return;
  // The line runs from an octave above this key to 42 semitones above it, at most 86. A base above
  // 62 leaves less than an octave and is refused below.
  const std::int32_t base = std::max(ch.span.bass_pitch, 33);
  const std::int32_t low = base + 12;
  const std::int32_t high = std::min(base + 42, 86);
  if (high - low < 12) return;
  const std::int64_t step = s.peak >= 0.75 ? 120 : 240;
  std::array<std::int32_t, kMaxModeCandidates> candidates{};
  const ModePool pool = mode_candidates(ch.span.chord_tonic, ch.span.chord_minor != 0, low, high, 7, s.rng, candidates);
  if (pool.count < 5) return;
  const std::int64_t steps = (ch.end - ch.start) / step;
  LineParams params;
  // Short chords still ask for three notes, enough for a contour; the writing loop drops whatever
  // would start after the chord's end.
  params.note_count = steps < 4 ? 3 : static_cast<std::uint64_t>(std::min<std::int64_t>(steps, 48));
  params.rest_probability = 0.06;
  params.leap_willingness = 0.32;
  params.step_length = static_cast<std::int32_t>(step);
  params.end_on_chord_tone = 0;
  Line line;
  retry_line(s.section.tonic, s.rng, std::span<const std::int32_t>(candidates.data(), pool.count), ch.tones, params,
             s.c.line_hashes[1], line);
  std::int64_t t = ch.start;
  for (std::size_t i = 0; i < line.count && t < ch.end; t += line.positions[i].duration, ++i) {
    const LinePosition& pos = line.positions[i];
    if (pos.rest) continue;
    // The note is first cut at the chord's end and then shortened to three quarters: 240 ticks
    // become 180.
    const std::int64_t m = std::max<std::int64_t>(std::min<std::int64_t>(pos.duration, ch.end - t), 1);
    emit_note(s.c, t, std::max<std::int64_t>(3 * m / 4, 1), kHarp, pos.key, kNormal, ch.a - 0.02f, ch.a - 0.02f, 0);
  }
}

void timpani(Stage& s, const ChordContext& ch) {
  if (s.o.timpani == 0) return;
  // The drums are treated as tuned to the tonic and the note seven semitones above it, so chords
  // on other roots get no stroke.
  const std::int32_t degree = pc12(std::int64_t{ch.span.root} - s.section.tonic);
  if (degree != 0 && degree != 7) return;
  const std::int32_t key = degree == 0 ? timpani_key(s.section.tonic, 40, 41) : timpani_key(s.section.tonic + 7, 42, 43);
  const float v = section_level(s.c, ch.start) + 0.02f;
  const std::size_t n = span_count(s.c);
  // Mode 1 marks the close: the last chord, and the one before it when its function is 2. Mode 2
  // strikes chords that start on a bar line. Other modes roll through the final bar.
  if (s.o.timpani == 1) {
    const bool last = ch.index + 1 == n;
    const bool before_last = ch.index + 2 == n && ch.span.function == 2;
    if (last || before_last) emit_note(s.c, ch.start, s.beat, kTimpani, key, kNormal, v, v, 0);
  } else if (s.o.timpani == 2) {
    if (ch.start % s.bar == 0) emit_note(s.c, ch.start, s.beat, kTimpani, key, kNormal, v, v, 0);
  } else {
    const std::int64_t last_bar = s.length - s.bar;
    if (ch.end > last_bar) {
      // A chord that began earlier joins the roll at the bar line, and its roll stops where the
      // chord ends.
      const std::int64_t from = std::max(ch.start, last_bar);
      emit_note(s.c, from, ch.end - from, kTimpani, key, kTremolo, v - 0.25f, v + 0.1f, 0);
    }
  }
}

void drums(Stage& s) {
  if (!s.o.drums) return;
  // The whole pattern draws from a copy that is written back at the end. Without the write-back,
  // the flourish would draw the same numbers again.
  Mulberry32 rng = s.rng;
  const std::int64_t steps = s.c.plan.compound ? 6 : 8;
  const std::int64_t step_ticks = s.bar / steps;
  const std::int64_t bars = std::max<std::int64_t>(s.length / s.bar, 1);
  for (std::int64_t b = 0; b < bars; ++b) {
    std::array<bool, 8> hit{};
    hit[0] = true;
    // Two to four further hits besides the downbeat. Draws may fall on the same step, so a bar can
    // have fewer.
    const int extra = static_cast<int>(std::floor(3.0 * rng.next_f64())) + 2;
    for (int k = 0; k < extra; ++k) {
      // Picks from step 1 upward to leave the downbeat alone: with eight steps, a draw of 0.5
      // gives floor(3.5) + 1 = 4.
      const std::int64_t at = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(rng.next_f64() * static_cast<double>(steps - 1))) + 1, steps - 1);
      hit[static_cast<std::size_t>(at)] = true;
    }
    const double ub = rng.next_f64();
    // With eight steps the back stroke falls on step 4, 5 or 6; with six steps it falls on 3 or 4.
    const std::int64_t back = ub < 0.45 ? steps / 2 : ub < 0.75 ? steps / 2 + 1 : steps - 2;
    const double ghost = 0.05 + 0.2 * rng.next_f64();
    for (std::int64_t i = 0; i < steps; ++i) {
      const std::int64_t tick = b * s.bar + i * step_ticks;
      const double v = section_level(s.c, tick);
      if (hit[static_cast<std::size_t>(i)]) {
        const double hv = i == 0 ? v : (0.78 + 0.12 * rng.next_f64()) * v;
        append_direct(s.c, tick, s.beat, kGranCassa, 36, kNormal, static_cast<float>(hv), static_cast<float>(hv));
      }
      // Drawn on each step before its use is known: it shades a back stroke or decides on a faint
      // extra one. Drawing it only when needed would shift the later draws.
      const double u = rng.next_f64();
      if (i == back || i == steps - 1) {
        const float sv = static_cast<float>((0.55 + 0.15 * u) * v);
        append_direct(s.c, tick, s.beat / 2, kGranCassa, 38, kShort, sv, sv);
      } else if (u < ghost) {
        const std::int32_t key = rng.next_f64() >= 0.6 ? 45 : 38;
        const float gv = static_cast<float>(0.22 * v);
        append_direct(s.c, tick, s.beat / 4, kGranCassa, key, kShort, gv, gv);
      }
    }
  }
  // A closing fill of two to four strokes, left out of one-bar sections and of those that end
  // softly.
  if (s.length > s.bar && s.section.end_level > 0.4f) {
    const std::int64_t n = static_cast<std::int64_t>(std::floor(3.0 * rng.next_f64())) + 2;
    const std::int64_t q = std::min(s.bar / 4, s.length - 1);
    for (std::int64_t k = 0; k < n; ++k) {
      // Spreads the strokes evenly up to the section's end. With q 480 and three strokes they fall
      // 480, 320 and 160 ticks before it.
      const std::int64_t tick = s.length - q + k * q / n;
      static constexpr std::array<std::int32_t, 3> kToms{41, 43, 45};
      const std::int32_t key = kToms[static_cast<std::size_t>(std::min(2.0, std::floor(3.0 * rng.next_f64())))];
      const float v = std::min(section_level(s.c, tick) + 0.08f, 1.0f);
      append_direct(s.c, tick, 240, kGranCassa, key, kShort, v, v);
    }
  }
  s.rng = rng;
}

void cymbals(Stage& s) {
  if (!s.o.cymbals) return;
  const float end = s.section.end_level;
  const std::int32_t stroke = end > 0.9f ? 52 : end > 0.55f ? 49 : 55;
  // A section that does not rise by more than 0.1 is opened with a stroke. A rising one, or
  // harmonic kind 12, gets a roll that swells through its last bar instead.
  if (s.section.harmonic_kind != 12 && end <= s.section.start_level + 0.1f) {
    const float v = std::min(std::clamp(section_level(s.c, 0), 0.02f, 1.0f) + 0.1f, 1.0f);
    append_direct(s.c, 0, 2 * s.bar, kCymbals, stroke, kNormal, v, 0.1f);
  } else {
    const std::int64_t from = std::max<std::int64_t>(s.length - s.bar, 0);
    const float second = std::clamp(section_level(s.c, from) + 0.1f, 0.02f, 1.0f);
    append_direct(s.c, from, s.bar, kCymbals, 55, kTremolo, 0.15f, second);
  }
  // Sections of three bars or more also get a stroke at the start of the third bar.
  if (s.length >= 3 * s.bar)
    append_direct(s.c, 2 * s.bar, s.bar, kCymbals, 49, kNormal, section_level(s.c, 2 * s.bar) - 0.05f, 0.1f);
}

void flourish(Stage& s) {
  const std::size_t n = span_count(s.c);
  if (n == 0 || s.length < s.bar || s.section.harmonic_kind == 13 || s.peak < 0.5) return;
  const std::int64_t step = (s.c.plan.tempo >= 88.0 && s.peak >= 0.8) ? 30 : 60;
  // The piano plays the run if it has a pattern; otherwise the leading melody instrument does.
  // With neither, only the harp's run remains possible.
  bool has_instrument = true;
  std::uint8_t instrument = kPiano;
  if (s.o.piano_pattern == 0) {
    if (s.o.melody_count > 0)
      instrument = s.o.melody_voices[0].instrument;
    else
      has_instrument = false;
  }
  int kind = static_cast<int>(std::floor(6.0 * s.rng.next_f64()));
  // A repeated kind moves on by 1 to 4 places out of six, so it cannot land on itself: kind 5
  // moved by 3 becomes 2.
  if (kind == s.c.last_flourish_kind)
    kind = (kind + static_cast<int>(std::floor(4.0 * s.rng.next_f64())) + 1) % 6;
  // Stored before the conditions below are tested, so a kind counts as used even when no run fits.
  s.c.last_flourish_kind = static_cast<std::uint8_t>(kind);

  const std::int64_t last_start = s.c.spans[n - 1].start;
  if (kind == 0 || kind == 3 || kind == 4 || kind == 5) {
    if (!has_instrument) return;
    // The run leads into the last chord and takes at most two bars before it. When the last chord
    // opens the section there is no room, and no run is written.
    const std::int64_t len = std::max<std::int64_t>(std::min(2 * s.bar, last_start), 0);
    const std::int64_t notes = len / step;
    if (notes < 3) return;
    const std::int64_t start = last_start - len;
    const std::int32_t low = lowest_melody_key(s.c, start, last_start);
    // Stays two semitones under the lowest melody note sounding during the run; 127 means there is
    // none to avoid.
    const std::int32_t ceiling = low == 127 ? 127 : low - 2;
    const float v = section_level(s.c, start);
    const float quieter = std::max(v - 0.08f, 0.05f);
    if (kind == 4)
      scale_run(s.c, instrument, start, step, static_cast<std::uint64_t>(notes), ceiling, v, quieter, s.rng);
    else
      scale_run(s.c, instrument, start, step, static_cast<std::uint64_t>(notes), ceiling, quieter,
                section_level(s.c, last_start), s.rng);
  } else if (kind == 1) {
    if (!has_instrument) return;
    // Looks for the highest melody note of at least a beat, the earliest among equals, and fills
    // the gap after it.
    const MelodyEvent* top = nullptr;
    for (std::size_t e = 0; e < event_count(s.c); ++e) {
      const MelodyEvent& ev = s.c.melody_events[e];
      if (ev.length < s.beat || ev.key <= 0 || ev.held) continue;
      if (!top || ev.key > top->key) top = &ev;
    }
    if (!top || top->key < 62) return;
    const std::int64_t start = top->start + top->length;
    // The gap closes at the first chord start after the note's own start, the next melody note or
    // the section's end. If the chord changes while the note still sounds, the length turns
    // negative and no run is written.
    std::int64_t limit = s.length;
    for (std::size_t i = 0; i < n; ++i)
      if (s.c.spans[i].start > top->start) limit = std::min(limit, s.c.spans[i].start);
    for (std::size_t e = 0; e < event_count(s.c); ++e) {
      const MelodyEvent& ev = s.c.melody_events[e];
      if (!ev.held && ev.start >= start) limit = std::min(limit, ev.start);
    }
    const std::int64_t len = std::min(limit - start, s.beat);
    const std::int64_t notes = len / step;
    if (notes < 3) return;
    const float v = section_level(s.c, start);
    const float first = std::max(v - 0.14f, 0.05f);
    const float last = std::max(first - 0.1f, 0.04f);
    scale_run(s.c, instrument, start, step, static_cast<std::uint64_t>(notes), 127, first, last, s.rng);
  } else if (kind == 2) {
    if (s.peak < 0.68 || (s.o.piano_pattern == 0 && !s.o.harp_line)) return;
    const std::uint8_t run_instrument = s.o.harp_line ? kHarp : kPiano;
    // Only chords from about two fifths of the way on are considered, so ten chords start the
    // search at index 4. The loudest wins, and the first one on a tie.
    const std::size_t from = std::min(2 * n / 5, n - 1);
    const ChordSpan* best = nullptr;
    float best_level = 0.0f;
    for (std::size_t i = from; i < n; ++i) {
      const ChordSpan& span = s.c.spans[i];
      if (span.start < s.beat) continue;
      const float level = section_level(s.c, span.start);
      if (!best || level > best_level) {
        best = &span;
        best_level = level;
      }
    }
    if (!best) return;
    // One note per 60 ticks, between 3 and 32: a chord of 480 ticks gets eight.
    const std::uint64_t count = best->length < 180 ? 3 : static_cast<std::uint64_t>(std::min<std::int64_t>(best->length / 60, 32));
    const std::int32_t low = lowest_melody_key(s.c, best->start, best->start + best->length);
    const std::int32_t ceiling = low == 127 ? 127 : low - 2;
    scale_run(s.c, run_instrument, best->start, 60, count, ceiling, best_level - 0.05f, best_level, s.rng);
  }
}

void final_stroke(Stage& s) {
  const std::size_t n = span_count(s.c);
  if (n == 0 || !s.section.held_ending || s.c.plan.ensemble == 1) return;
  // Style 0 needs a character above 0.45; written as a negation, the test also leaves the stroke
  // out when the character is not a number.
  if (s.c.plan.style == 0 && !(s.c.plan.character > 0.45)) return;
  const std::int64_t start = s.c.spans[n - 1].start;
  emit_note(s.c, start, s.beat, kTimpani, timpani_key(s.section.tonic, 40, 41), kNormal, section_level(s.c, start), 0.3f, 0);
}

}  // namespace

std::int32_t piano_bass_key(std::int32_t bass_key) {
  // Raising first gives 33..44 for low keys, which the second loop leaves alone; a key of 52 comes
  // down to 40.
  std::int32_t b = bass_key;
  while (b < 33) b += 12;
  while (b > 48) b -= 12;
  return b;
}

std::int32_t piano_ceiling(const Composer& c, std::size_t index) {
  const ChordSpan& span = c.spans[index];
  // A melody pitch of 0 or less means the chord has none, and the search over the events alone
  // then limits the piano.
  std::int32_t k = span.melody_pitch > 0 ? span.melody_pitch : 127;
  k = std::min(k, lowest_melody_key(c, span.start, span.start + span.length));
  return std::min(k - 2, 76);
}

void write_piano_and_percussion(Composer& composer, const PlanSection& section, const Orchestration& o,
                                Mulberry32& rng) {
  Stage s{composer, section, o, rng};
  s.beat = positive(beat_ticks(composer.plan));
  s.bar = positive(bar_ticks(composer.plan));
  s.length = composer.section_length;
  s.peak = std::isnan(section.end_level) ? section.start_level : std::max(section.start_level, section.end_level);
  const std::size_t bass_voices = static_cast<std::size_t>(std::min<std::uint64_t>(o.bass_count, o.bass_voices.size()));
  // Remembered for block_chords, which must not repeat a bass the piano already plays.
  for (std::size_t i = 0; i < bass_voices; ++i)
    if (o.bass_voices[i].instrument == kPiano) s.piano_is_bass = true;

  const float soft = o.soft_accompaniment ? 0.12f : 0.0f;
  for (std::size_t i = 0; i < span_count(composer); ++i) {
    const ChordSpan& span = composer.spans[i];
    ChordContext ch{span, i};
    ch.start = span.start;
    ch.end = span.start + span.length;
    const float level = section_level(composer, span.start);
    ch.p = level - 0.06f;
    ch.a = level - 0.08f - soft;
    ch.ceiling = piano_ceiling(composer, i);
    ch.bass = piano_bass_key(span.bass_pitch);
    ch.tones = chord_tones(span);
    // Gathers up to four chord tones in the two octaves above the bass, lowest first. A low
    // ceiling can leave none, and the figure writers then work with an empty list.
    for (std::int32_t k = ch.bass + 1; k <= std::min(ch.ceiling, ch.bass + 24) && ch.key_count < 4; ++k)
      if (is_chord_tone(k, ch.tones)) ch.keys[ch.key_count++] = k;
    ch.scale = key_scale(span.chord_tonic, span.chord_minor != 0);

    // Pattern 0 silences the piano for the section, though a flourish may still choose another
    // instrument. Patterns without a case of their own go to figuration, which passes the number
    // on.
    if (o.piano_pattern != 0) {
      switch (o.piano_pattern) {
        case 3: oom_pah(s, ch); break;
        case 4: block_chords(s, ch); break;
        case 5: alberti(s, ch); break;
        case 6: beat_arpeggios(s, ch); break;
        default: figuration(s, ch); break;
      }
      harmonise_melody(s, ch);
      piano_inner_line(s, ch);
    }
    continuo(s, ch);
    chord_voices(s, ch);
    harp_line(s, ch);
    timpani(s, ch);
  }
  // The drums come before the flourish because both draw: swapping them would change the run and
  // the beat alike.
  drums(s);
  cymbals(s);
  flourish(s);
  final_stroke(s);
}

}  // namespace moravox::classical
