/*
 * Writes the accompaniment notes of one section from the chord spans and melody events already
 * held in the composer, so both must be filled in first. Each part's role selects one of four
 * writers, which walk the section in ticks, look up the chord in force, choose a key near the
 * part's register and hand it to emit_note. Loudness follows section_level, less a fixed amount
 * that keeps parts under that curve. The random generator is shared by the parts in turn, so
 * reordering parts or adding a draw changes what later ones play.
 */
#include "classical/accompaniment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

constexpr std::size_t kMaxArpeggio = 12;
constexpr std::size_t kMaxMotif = 8;

// Beat, bar and section lengths serve as divisors and loop steps; a zero would divide by zero or
// keep write_pedal on the same tick for good.
std::int64_t positive(std::int64_t v) { return v < 1 ? 1 : v; }

std::size_t span_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

std::size_t event_count(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.melody_event_count, kMaxMelodyEvents));
}

// Index of the span in force at `tick` (the first when the tick is before all).
std::size_t span_index_at(const Composer& c, std::int64_t tick) {
  // The scan relies on spans sorted by start, since the last match wins. It returns 0 even when
  // there are no spans, which is why write_accompaniment_part leaves early in that case.
  std::size_t found = 0;
  for (std::size_t i = 0; i < span_count(c); ++i)
    if (c.spans[i].start <= tick) found = i;
  return found;
}

std::int32_t snap(const ChordSpan& span, std::int32_t key) {
  return nearest_scale_key(span.local_tonic, span.local_minor != 0, key);
}

Scale local_scale(const ChordSpan& span) { return key_scale(span.local_tonic, span.local_minor != 0); }

bool is_chord_tone(std::int32_t key, const ChordTones& tones) {
  const std::int32_t pc = pc12(key);
  for (std::size_t i = 0; i < tones.count; ++i)
    if (pc12(tones.classes[i]) == pc) return true;
  return false;
}

// Whole octaves keep the pitch class. The high bound is applied last and wins in a register under
// an octave wide: with 60 to 67, key 56 rises to 68 and comes back to 56.
std::int32_t fit_register(std::int32_t key, const PartRegister& r) {
  while (key < r.low) key += 12;
  while (key > r.high) key -= 12;
  return key;
}

int sign(std::int32_t v) { return (v > 0) - (v < 0); }

// Tone `j` of the chord, or the root when there are fewer.
std::int32_t tone_or_root(const ChordTones& tones, std::size_t j) {
  if (tones.count == 0) return 0;
  return tones.classes[std::min(j, tones.count - 1)];
}

// Holds references, so it must not outlive the call that built it. Beat and bar are at least 1
// once write_accompaniment_part has filled them in.
struct PartContext {
  Composer& composer;
  const AccompanimentPart& part;
  PartRegister reg;
  std::int64_t beat = 1;
  std::int64_t bar = 1;
  std::int64_t length = 0;
  float soft = 0.0f;
};

// One long note per bar, the last cut so that it ends with the section.
void write_pedal(PartContext& p) {
  Composer& c = p.composer;
  for (std::int64_t t = 0; t < p.length; t += p.bar) {
    const ChordSpan& span = c.spans[span_index_at(c, t)];
    const ChordTones tones = chord_tones(span);
    if (tones.count == 0) continue;
    // Function 2 takes the third listed tone, or the last one when the chord has fewer; other
    // functions take the first.
    const std::int32_t tone = span.function == 2 ? tones.classes[std::min<std::size_t>(tones.count - 1, 2)]
                                                 : tones.classes[0];
    const std::int32_t key = snap(span, place_nearest(tone, p.reg.centre));
    const float v = section_level(c, t) - 0.13f - p.soft;
    emit_note(c, t, std::min(p.bar, p.length - t), p.part.instrument, key, kLegato, v, std::max(v - 0.03f, 0.02f), 0);
  }
}

// The order of the tests matters: roles 3 and 4 keep their articulation even when the strings are
// set to pizzicato.
std::uint8_t stepping_articulation(const PartContext& p, const Orchestration& o) {
  const std::uint8_t role = p.part.role;
  if (role == 3) return kLegato;
  if (role == 4) return kShort;
  if (o.string_pizzicato && p.part.instrument <= kCellos) return kPizzicato;
  if (role == 1 && p.composer.plan.style == 2 && p.composer.dynamic_levels[1] >= 0.75f) return kBowingVariant;
  return kNormal;
}

void write_stepping(PartContext& p, const Orchestration& o, Mulberry32& rng) {
  Composer& c = p.composer;
  const std::uint8_t role = p.part.role;
  const double tempo = c.plan.tempo;
  std::int64_t step = 240;
  if (role == 2 && tempo > 96.0) step = 120;
  if (role == 4 && tempo > 100.0) step = 120;
  // The draw comes last in the condition, so only role 1 and roles from 7 up, at tempos above 100,
  // consume a random number here.
  if ((role == 1 || role >= 7) && tempo > 100.0 && rng.next_f64() < 0.5) step = 120;
  const std::uint8_t articulation = stepping_articulation(p, o);

  bool have_previous = false;
  std::int32_t previous = 0;
  std::array<std::int32_t, kMaxArpeggio> arpeggio{};
  std::size_t arpeggio_count = 0;
  const ChordSpan* arpeggio_span = nullptr;

  std::int64_t n = 0;
  for (std::int64_t t = 0; t < p.length; t += step, ++n) {
    // About 6 steps in 100 stay silent. The step counter n still advances, so a figure resumes
    // where it would have been, not where it stopped.
    if (rng.next_f64() < 0.06) continue;
    const ChordSpan& span = c.spans[span_index_at(c, t)];
    const ChordTones tones = chord_tones(span);
    const bool on_beat = t % p.beat == 0;
    bool have_key = false;
    std::int32_t key = 0;

    if (role == 1) {
      // Without an earlier note there is nothing to step from, so a first note off the beat is
      // chosen as if it were on one.
      if (on_beat || !have_previous) {
        const std::int32_t x = melody_key_at(c, t);
        double best = 0.0;
        for (std::size_t j = 0; j < tones.count; ++j) {
          const std::int32_t cand = snap(span, place_nearest(tones.classes[j], p.reg.centre));
          // Lowest cost wins, and a tie keeps the earlier tone. Before snapping, a candidate lies
          // at most 6 semitones from the centre, costing up to 2.4, so doubling the melody's pitch
          // class (9) or sitting on its side of the centre (3) outweighs distance.
          double cost = 0.4 * std::abs(cand - p.reg.centre);
          if (x != 0) {
            if (pc12(cand) == pc12(x)) cost += 9.0;
            if (sign(cand - p.reg.centre) == sign(x - p.reg.centre)) cost += 3.0;
          }
          if (!have_key || cost < best) {
            best = cost;
            key = cand;
            have_key = true;
          }
        }
      } else {
        key = step_scale(previous, (t / p.beat) % 2 == 0 ? 1 : -1, local_scale(span));
        have_key = true;
      }
    } else if (role == 2) {
      // Comparing addresses works because span refers to an element of the composer's array. The
      // list is rebuilt only when the chord changes and holds its tones in rising order, at most
      // twelve from the bottom of the register.
      if (arpeggio_span != &span) {
        arpeggio_span = &span;
        arpeggio_count = 0;
        for (std::int32_t k = p.reg.low; k <= p.reg.high && arpeggio_count < kMaxArpeggio; ++k)
          if (is_chord_tone(k, tones)) arpeggio[arpeggio_count++] = k;
      }
      if (arpeggio_count >= 2) {
        const std::int64_t m = static_cast<std::int64_t>(arpeggio_count);
        // Up and down without repeating the end notes: four tones give a period of 6 and indices
        // 0, 1, 2, 3, 2, 1. A single tone would make the period 0, hence the test for two.
        const std::int64_t period = 2 * m - 2;
        const std::int64_t i = n % period;
        key = arpeggio[static_cast<std::size_t>(i < m ? i : period - i)];
        have_key = true;
      }
    } else if (role == 3) {
      if (on_beat || !have_previous) {
        if (tones.count > 0) {
          const std::size_t j = static_cast<std::size_t>(n / 2) % tones.count;
          key = snap(span, place_nearest(tones.classes[j], p.reg.centre));
          have_key = true;
        }
      } else {
        const std::int32_t now = melody_key_at(c, t);
        const std::int32_t before = melody_key_at(c, t - p.beat);
        // Moves against the melody, down when it has risen over the last beat. A rest at either
        // point counts as not rising, so the part steps up.
        const bool rising = now != 0 && before != 0 && now > before;
        key = step_scale(previous, rising ? -1 : 1, local_scale(span));
        have_key = true;
      }
    } else if (tones.count > 0) {  // the pulse: role 4 and roles 7 and above
      // With a beat of 480 and a step of 240, the pattern is root, octave, last chord tone,
      // octave, at ticks 0, 240, 480 and 720.
      const std::int32_t root = snap(span, place_nearest(span.root, p.reg.centre));
      if (t % (2 * p.beat) == 0)
        key = root;
      else if (!on_beat)
        key = root + 12;
      else
        key = snap(span, place_nearest(tones.classes[tones.count - 1], root));
      have_key = true;
    }
    if (!have_key) continue;

    key = fit_register(key, p.reg);
    const std::int32_t melody = melody_key_at(c, t);
    // Avoids a unison with the melody by dropping an octave, or rising one when that would leave
    // the bottom of the register.
    if (melody != 0 && melody == key) key = key - 12 >= p.reg.low ? key - 12 : key + 12;
    previous = key;
    have_previous = true;
    const float v = section_level(c, t) - 0.12f - p.soft;
    emit_note(c, t, step, p.part.instrument, key, articulation, v, v, 0);
  }
}

void write_imitation(PartContext& p) {
  Composer& c = p.composer;
  std::array<std::int32_t, kMaxMotif> intervals{};
  std::array<std::int64_t, kMaxMotif> durations{};
  std::size_t count = 0;
  std::int32_t first_key = 0;
  for (std::size_t e = 0; e < event_count(c) && count < kMaxMotif; ++e) {
    const MelodyEvent& ev = c.melody_events[e];
    if (ev.key == 0 || ev.held) continue;
    if (count == 0) first_key = ev.key;
    intervals[count] = ev.key - first_key;
    durations[count] = ev.length;
    ++count;
  }
  if (count < 2) return;

  // The entry waits two beats, or a whole bar when the section is shorter than four beats.
  std::int64_t t = p.length < 4 * p.beat ? p.bar : 2 * p.beat;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < count && t < p.length; ++i) {
    const ChordSpan& span = c.spans[span_index_at(c, t)];
    const ChordTones tones = chord_tones(span);
    std::int32_t key = 0;
    if (i == 0)
      key = snap(span, place_nearest(tone_or_root(tones, tones.count < 2 ? 0 : 1), p.reg.centre));
    else
      key = previous + intervals[i];
    key = fit_register(key, p.reg);

    const std::int32_t dir = (i == 0 || key >= previous) ? 1 : -1;
    const Scale scale = local_scale(span);
    // Tries the nearest offsets first, favouring the direction of movement. If none is in the
    // scale, the key stays as it is.
    for (std::int32_t offset : {0, dir, -dir, 2 * dir, -2 * dir})
      if (in_scale(pc12(key + offset), scale)) {
        key += offset;
        break;
      }
    if (t % p.beat == 0 && tones.count > 0 && !is_chord_tone(key, tones))
      key = snap(span, place_nearest(tones.classes[i % tones.count], key));

    // The floor of 60 ticks also guarantees that t moves forward when a melody event has no
    // length.
    const std::int64_t length = std::max<std::int64_t>(durations[i], 60);
    const float v = section_level(c, t) - 0.08f - p.soft;
    emit_note(c, t, length, p.part.instrument, key, kLegato, v, v, 0);
    previous = key;
    t += length;
  }
}

void write_walking(PartContext& p) {
  Composer& c = p.composer;
  const std::uint8_t articulation = (c.plan.style == 0 && c.plan.tempo > 80.0) ? kShort : kNormal;
  bool have_previous = false;
  std::int32_t previous = 0;
  for (std::int64_t t = 0; t < p.length; t += 240) {
    const std::size_t index = span_index_at(c, t);
    const ChordSpan& span = c.spans[index];
    const ChordTones tones = chord_tones(span);
    // Notes between beats head for the next span's bass; the last span has no successor and aims
    // at its own.
    const std::int32_t target = index + 1 < span_count(c) ? c.spans[index + 1].bass_pitch : span.bass_pitch;
    std::int32_t key = 0;
    if (t % p.beat == 0 || !have_previous) {
      // place_nearest reaches from 5 below to 6 above its key, so centring on low + 5 covers the
      // lowest octave of the register before snapping.
      key = snap(span, place_nearest(span.bass, p.reg.low + 5));
    } else {
      key = step_scale(previous, target > previous ? 1 : -1, local_scale(span));
      if (!is_chord_tone(key, tones))
        key = snap(span, place_nearest(tone_or_root(tones, tones.count < 2 ? 0 : 1), key));
    }
    key = fit_register(key, p.reg);
    previous = key;
    have_previous = true;
    const float v = section_level(c, t) - 0.1f - p.soft;
    emit_note(c, t, 240, p.part.instrument, key, articulation, v, v, 0);
  }
}

}  // namespace

// A straight line between the two dynamic levels, plus an arch peaking mid-section and one to
// three sine swells that grow with the base level. Six bars give two swells; with both levels at
// 0.5, the midpoint is 0.5 + 0.06 + 0 = 0.56.
float section_level(const Composer& c, std::int64_t tick) {
  const float start = c.dynamic_levels[0];
  const float end = c.dynamic_levels[1];
  const std::int64_t length = positive(c.section_length);
  const float p = std::clamp(static_cast<float>(tick) / static_cast<float>(length), 0.0f, 1.0f);
  const float base = start + (end - start) * p;
  const double bars = static_cast<double>(c.section_length / positive(bar_ticks(c.plan)));
  const double w = std::clamp(bars / 3.0, 1.0, 3.0);
  const double swell = 0.085 * std::pow(std::clamp(static_cast<double>(base), 0.0, 1.0), 1.6);
  const double pi = std::numbers::pi;
  const double pd = static_cast<double>(p);
  const double level = static_cast<double>(base) + 0.06 * std::sin(pi * pd) + swell * std::sin(2.0 * pi * w * pd);
  return static_cast<float>(std::clamp(level, 0.02, 1.0));
}

std::int32_t place_nearest(std::int32_t pitch_class, std::int32_t key) {
  // Pitch class 7 near key 60 gives d = 7, over 6, so the result is 55 rather than 67. A distance
  // of exactly 6 goes up.
  const std::int32_t d = pc12(std::int64_t{pitch_class} - key);
  return d <= 6 ? key + d : key + d - 12;
}

// Returns 0 for silence. An event's end tick is excluded, so back-to-back notes do not overlap,
// and the first matching event wins.
std::int32_t melody_key_at(const Composer& c, std::int64_t tick) {
  for (std::size_t e = 0; e < event_count(c); ++e) {
    const MelodyEvent& ev = c.melody_events[e];
    if (ev.key >= 1 && !ev.held && ev.start <= tick && tick < ev.start + ev.length) return ev.key;
  }
  return 0;
}

PartRegister part_register(const AccompanimentPart& part) {
  std::int64_t low = 0;
  std::int64_t high = 0;
  if (part.role == 0 || part.role == 4 || part.role == 6) {
    const KeyRange& r = instrument_range(part.instrument);
    low = r.low;
    // Keeps these roles in the lower 55 percent of the range: 36 to 76 becomes 36 to 58.
    high = r.low + (std::int64_t{r.high} - r.low) * 55 / 100;
  } else {
    const KeyRange& r = comfortable_range(part.instrument);
    low = r.low;
    high = r.high;
  }
  PartRegister out;
  const std::int64_t l = std::clamp<std::int64_t>(low + part.transposition, 24, 92);
  // The register spans at least 7 semitones. As low is capped at 92, widening it reaches 99 at
  // most and stays under the limit of 100.
  const std::int64_t h = std::max<std::int64_t>(std::min<std::int64_t>(high + part.transposition, 100), l + 7);
  out.low = static_cast<std::int32_t>(l);
  out.high = static_cast<std::int32_t>(h);
  out.centre = static_cast<std::int32_t>((l + h) / 2);  // both positive
  return out;
}

void write_accompaniment_part(Composer& composer, const Orchestration& orchestration,
                              const AccompanimentPart& part, Mulberry32& rng) {
  if (span_count(composer) == 0 || composer.section_length <= 0) return;
  PartContext p{composer, part, part_register(part)};
  p.beat = positive(beat_ticks(composer.plan));
  p.bar = positive(bar_ticks(composer.plan));
  p.length = composer.section_length;
  p.soft = orchestration.soft_accompaniment ? 0.1f : 0.0f;
  switch (part.role) {
    case 0: write_pedal(p); break;
    case 5: write_imitation(p); break;
    case 6: write_walking(p); break;
    default: write_stepping(p, orchestration, rng); break;
  }
}

void write_accompaniment(Composer& composer, const Orchestration& orchestration, Mulberry32& rng) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(orchestration.accompaniment_count, 8));
  for (std::size_t i = 0; i < n; ++i)
    write_accompaniment_part(composer, orchestration, orchestration.accompaniment[i], rng);
}

}  // namespace moravox::classical
