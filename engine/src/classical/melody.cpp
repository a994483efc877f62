/*
 * Finds the structural melody by dynamic programming over the chord spans. Each span gets a list
 * of candidate pitches; a candidate's total is its own cost plus the cheapest way to reach it from
 * the span before, and a trace-back from the cheapest last candidate writes the chosen pitches
 * into the spans. Own costs weigh the contour, the chord and the cadence, while move costs weigh
 * leaps, resolutions and motion against the bass. All costs share one scale, so changing one
 * constant shifts its balance with the others.
 */
#include "classical/melody.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "classical/search.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

// Limits the count to what the fixed span tables hold.
std::size_t used_spans(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

bool is_span_tone(const ChordSpan& span, std::int32_t pitch_class) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(span.tone_count, 4));
  for (std::size_t i = 0; i < n; ++i)
    if (span.tones[i] >= 0 && span.tones[i] == pitch_class) return true;
  return false;
}

// The -1 for chords of fewer than four tones matches no pitch class.
std::int32_t seventh_tone(const ChordSpan& span) { return span.tone_count >= 4 ? span.tones[3] : -1; }

// Lower is better: the second chord tone is free, the third and fourth and the root cost a little,
// and a tone outside the chord costs 3.0.
double chord_tone_weight(const ChordSpan& span, std::int32_t pc) {
  if (pc == span.root) return 0.25;
  if (span.tone_count >= 2 && pc == span.tones[1]) return 0.0;
  if (span.tone_count >= 3 && pc == span.tones[2]) return 0.15;
  if (pc == seventh_tone(span) && pc >= 0) return 0.2;
  return 3.0;
}

// Semitone distance to cost, deliberately not rising evenly: a repeated note (1.1) costs more than
// a step (0), the tritone (5.0) more than a fifth (1.3), and the octave (2.6) less than a seventh
// (4.0).
double leap_cost(std::int64_t d) {
  if (d == 0) return 1.1;
  if (d <= 2) return 0.0;
  if (d <= 4) return 0.35;
  if (d == 5) return 0.9;
  if (d == 6) return 5.0;
  if (d == 7) return 1.3;
  if (d <= 9) return 2.2;
  if (d <= 11) return 4.0;
  if (d == 12) return 2.6;
  return 8.0;
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }
int direction(std::int64_t from, std::int64_t to) { return to > from ? 1 : to < from ? -1 : 0; }

}  // namespace

KeyRange melody_range(std::uint8_t instrument, std::int32_t transposition) {
  const KeyRange& r = comfortable_range(instrument);
  return {r.low - transposition, r.high - transposition};
}

std::uint8_t cadence_type(const PlanSection& section, const Composer& composer) {
  switch (section.harmonic_kind) {
    case 1: case 2: case 6: case 7: case 8: case 9: case 10: return kAuthenticCadence;
    case 0: case 3: return kHalfCadence;
    case 11: {
      const std::size_t n = used_spans(composer);
      const bool tonic_end = n > 0 && composer.spans[n - 1].function == 0;
      return section.variation == 1 && tonic_end ? kAuthenticCadence : kFreeCadence;
    }
    default: return kFreeCadence;
  }
}

// For r from 0 to 1 the authentic peak lies at 0.55 to 0.70 of the section and the line ends below
// its centre; the half cadence peaks at 0.5 to 0.7 and ends above it. Kind 12 climbs almost to the
// end and stays high.
ContourShape contour_shape(std::uint8_t cadence, std::uint8_t harmonic_kind, double r) {
  if (cadence == kAuthenticCadence) return {0.55 + 0.15 * r, -0.45};
  if (cadence == kHalfCadence) return {0.5 + 0.2 * r, 0.25};
  if (harmonic_kind == 12) return {0.95, 0.9};
  return {0.55, 0.0};
}

double melody_target(const Composer& composer, std::size_t j, const MelodyShape& shape) {
  const ChordSpan& span = composer.spans[j];
  constexpr double pi = std::numbers::pi;
  double position = 0.0;
  // An empty section keeps position 0, which avoids dividing by zero; otherwise the contour is
  // sampled 30% into the span.
  if (composer.section_length > 0)
    position = std::clamp((static_cast<double>(span.start) + 0.3 * static_cast<double>(span.length)) /
                              static_cast<double>(composer.section_length),
                          0.0, 1.0);
  const double p = shape.peak;
  const double e = shape.end_level;
  double h;
  // The rise runs from -0.35 to 1 and the fall from 1 to the end level, so the two halves meet at
  // the peak. With centre 70, span 6 and end level -0.45 the target peaks at 76 and ends at 67.3.
  // The 0.05 floors guard the divisions when the peak lies at either edge.
  if (position <= p)
    h = std::sin(position * pi / 2.0 / std::max(p, 0.05)) * 1.35 - 0.35;
  else
    h = (std::sin((1.0 - (position - p) / std::max(1.0 - p, 0.05)) * -pi / 2.0) + 1.0) * (e - 1.0) + 1.0;
  return h * shape.span + shape.centre;
}

double melody_own_cost(const Composer& composer, std::size_t j, std::int32_t v, double target,
                       const MelodyShape& shape) {
  const ChordSpan& span = composer.spans[j];
  const std::int32_t pc = pc12(v);
  const std::int32_t bass_pc = pc12(span.bass_pitch);
  // Being 5 semitones off the target costs 0.9 and 9 semitones about 2.9, so even that far away
  // the free chord tone beats a non-chord tone right on the target (3.0).
  const double off = (static_cast<double>(v) - target) / 5.0;
  double cost = off * off * 0.9;
  cost += chord_tone_weight(span, pc);
  // Discourages doubling the bass when it holds a tendency tone, the leading tone or the seventh.
  if (pc == bass_pc && (bass_pc == span.leading_tone || bass_pc == span.seventh)) cost += 6.0;
  if (span.quality == kMajorTriad && span.tone_count == 3 && bass_pc == span.tones[1] && pc == span.tones[1])
    cost += 0.6;
  if (j == 0 && shape.start_pitch >= 0) cost += 0.15 * static_cast<double>(distance(v, shape.start_pitch));
  // Cadence costs apply to the last span alone. The 12.0 for missing the root in an authentic
  // cadence outweighs any single leap.
  if (j + 1 == used_spans(composer)) {
    if (shape.cadence == kAuthenticCadence) {
      if (pc != span.root) cost += 12.0;
    } else if (shape.cadence == kHalfCadence) {
      if (pc == span.root)
        cost += 1.2;
      else if (span.tone_count >= 2 && pc == span.tones[1])
        cost += 0.6;
      else if (span.tone_count >= 3 && pc == span.tones[2])
        cost += 0.0;
      else
        cost += 4.0;
    }
  }
  return cost;
}

double melody_move_cost(const Composer& composer, std::size_t j, std::int32_t u, std::int32_t v,
                        const MelodyShape& shape) {
  // Reads the span before, so j must be at least 1.
  const ChordSpan& previous = composer.spans[j - 1];
  const ChordSpan& current = composer.spans[j];
  const std::int64_t d = distance(u, v);
  double cost = leap_cost(d);
  const std::int32_t held = pc12(u);
  // A leading tone is expected to rise a semitone, but only if the new chord contains that note;
  // otherwise it moves freely.
  if (previous.leading_tone >= 0 && held == previous.leading_tone &&
      is_span_tone(current, pc12(previous.leading_tone + 1)) && v != u + 1)
    cost += 3.5;
  // A seventh may fall by one or two semitones, or stay if the new chord still holds it.
  if (previous.seventh >= 0 && held == previous.seventh && !(v == u - 1 || v == u - 2) &&
      !(v == u && is_span_tone(current, held)))
    cost += 3.5;

  const std::int32_t bass_before = previous.bass_pitch;
  const std::int32_t bass_after = current.bass_pitch;
  const int melody_dir = direction(u, v);
  const int bass_dir = direction(bass_before, bass_after);
  // Intervals above the bass with octaves removed: 67 over 48 and 69 over 50 both give 7. Both
  // voices moved, so these parallel fifths cost 14.0, plus 0.6 below for reaching a fifth by step
  // in the same direction.
  const std::int32_t was = pc12(std::int64_t{u} - bass_before);
  const std::int32_t now = pc12(std::int64_t{v} - bass_after);
  const bool perfect = now == 0 || now == 7;
  if (perfect && was == now && melody_dir != 0 && bass_dir != 0) cost += 14.0;
  if (perfect && melody_dir != 0 && melody_dir == bass_dir) {
    if (d < 3)
      cost += now == 0 ? 1.2 : 0.6;
    else
      cost += now == 0 ? 3.5 : 2.2;
    if (distance(bass_before, bass_after) > 2) cost += 1.0;
  }
  if (shape.cadence == kAuthenticCadence && j + 1 == used_spans(composer) && d > 2) cost += 3.0;
  return cost;
}

// Candidates, costs and the trace-back share the composer's tables and one order of
// evaluation, so they stay together.
void melody_line(Composer& composer, const MelodyShape& shape, std::span<const std::int32_t> forced) {
  const std::size_t n = used_spans(composer);
  if (n == 0) return;
  SearchTables& t = composer.search;
  constexpr std::size_t kMax = SearchTables::kMelodyCandidates;

  for (std::size_t j = 0; j < n; ++j) {
    const ChordSpan& span = composer.spans[j];
    const bool minor = span.local_minor != 0;
    const Scale scale = key_scale(span.local_tonic, minor);
    auto& keys = t.melody_pitches[j];
    std::size_t count = 0;
    const std::int32_t force = j < forced.size() ? forced[j] : 0;
    // A forced pitch becomes the only candidate, so each path must pass through it. One outside
    // the local scale is ignored and the span is searched as usual.
    if (force >= 1 && in_scale(pc12(force), scale)) {
      keys[count++] = force;
    } else if (shape.high >= shape.low) {
      // Chord tones go in first, so when the table fills up it is the non-chord tones that are
      // dropped.
      for (std::int32_t k = shape.low; k <= shape.high && count < kMax; ++k)
        if (in_scale(pc12(k), scale) && is_span_tone(span, pc12(k))) keys[count++] = k;
      for (std::int32_t k = shape.low; k <= shape.high && count < kMax; ++k)
        if (in_scale(pc12(k), scale) && !is_span_tone(span, pc12(k))) keys[count++] = k;
    }
    // Each layer needs at least one candidate for the search to go on, even when the range is
    // empty or holds no scale tone.
    if (count == 0)
      keys[count++] = nearest_scale_key(span.local_tonic, minor, static_cast<std::int32_t>(std::floor(shape.centre + 0.5)));
    t.melody_counts[j] = static_cast<std::uint8_t>(count);

    const double target = melody_target(composer, j, shape);
    for (std::size_t c = 0; c < count; ++c) {
      const std::int32_t v = keys[c];
      const double own = melody_own_cost(composer, j, v, target, shape);
      double best = 0.0;
      std::uint8_t back = 0;
      if (j > 0) {
        const Predecessor from =
            best_predecessor(t.melody_totals[j - 1].data(), t.melody_counts[j - 1], [&](std::size_t i) {
              return melody_move_cost(composer, j, t.melody_pitches[j - 1][i], v, shape);
            });
        best = from.total;
        back = from.index;
      }
      // Cheapest total of any path ending in this candidate; the next span builds on it, so the
      // spans must be handled in order.
      t.melody_totals[j][c] = own + best;
      t.melody_back[j][c] = back;
    }
  }

  std::size_t pick = cheapest(t.melody_totals[n - 1].data(), t.melody_counts[n - 1]);
  for (std::size_t j = n; j-- > 0;) {
    // The back index points into the candidates of span j - 1, so the pitch is read before the
    // pick moves on.
    composer.spans[j].melody_pitch = t.melody_pitches[j][pick];
    pick = t.melody_back[j][pick];
  }
}

}  // namespace moravox::classical
