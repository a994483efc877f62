/*
 * Chooses the lower voices in two passes over the same spans. The bass pass fills `bass_pitch`,
 * which the inner-voice pass reads together with `melody_pitch`, so the bass and the melody must
 * be in place first. Each pass stores a layer of candidates, running totals and back indices per
 * span in `composer.search`, then follows the back indices from the last span to the first to
 * write its result. Inner voicings are filtered by `complete`, priced by `own_cost` and linked by
 * `searched_transition`; the two public cost functions run through the same helpers as the search.
 */
#include "classical/bass.hpp"

#include <algorithm>
#include <cstdlib>

#include "classical/scales.hpp"
#include "classical/search.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

struct Register {
  std::int32_t low;
  std::int32_t centre;
};

// `low` is a hard floor for the candidates, while `centre` only steers their cost.
Register bass_register(std::uint8_t style) {
  switch (style) {
    case kBaroque: return {36, 45};
    case kCinematic: return {31, 40};
    default: return {36, 44};
  }
}

double square(double x) { return x * x; }

// Takes the absolute distance in semitones. Steps are free and a repeated key costs 0.4, so a
// stepwise line beats a static one; a tritone at 3.0 is dearer than an octave at 0.6.
double bass_interval_cost(std::int64_t d) {
  if (d == 0) return 0.4;
  if (d <= 2) return 0.0;
  if (d <= 5) return 0.2;
  if (d == 6) return 3.0;
  if (d == 7) return 0.4;
  if (d <= 11) return 1.6;
  if (d == 12) return 0.6;
  return 4.0;
}

// By interval in semitones: a held note, steps, thirds, a fourth, the tritone, a fifth, and
// wider leaps growing by 0.4 a semitone.
constexpr double kInnerMotion[8] = {-0.15, 0.0, 0.0, 0.4, 0.4, 0.9, 2.5, 1.4};
// `d` indexes the table, so it must not be negative. Beyond a fifth the price jumps: eight
// semitones cost 0.4 + 3.0 = 3.4 against 1.4 for seven. A held note is below zero, so totals can
// be negative too.
double inner_motion_cost(std::int64_t d) {
  if (d <= 7) return kInnerMotion[d];
  return static_cast<double>(d - 7) * 0.4 + 3.0;
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// Limits the count to the size of the per-span arrays, so the loops below cannot index past them.
std::size_t used_spans(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

// Missing tones are stored as -1 and are skipped, so a negative `pitch_class` never matches.
bool is_span_tone(const ChordSpan& span, std::int32_t pitch_class) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(span.tone_count, 4));
  for (std::size_t i = 0; i < n; ++i)
    if (span.tones[i] >= 0 && span.tones[i] == pitch_class) return true;
  return false;
}

// Sounding voices per pitch class: bass, the three inner voices and the melody when it has
// a key.
struct Counts {
  std::array<int, 12> of{};
  // A missing tone (-1) counts as sounding zero times, which is why callers test for a present
  // tone before reading zero as an omission.
  int operator()(std::int32_t pitch_class) const {
    return pitch_class < 0 ? 0 : of[static_cast<std::size_t>(pitch_class % 12)];
  }
};

Counts count_voices(const ChordSpan& span, const Voicing& v) {
  Counts c;
  ++c.of[static_cast<std::size_t>(pc12(span.bass_pitch))];
  for (std::int32_t k : v) ++c.of[static_cast<std::size_t>(pc12(k))];
  if (span.melody_pitch > 0) ++c.of[static_cast<std::size_t>(pc12(span.melody_pitch))];
  return c;
}

bool seventh_quality(std::uint8_t q) { return q >= kDominantSeventh && q <= kDiminishedSeventh; }
bool augmented_sixth(std::uint8_t q) { return q >= kItalianSixth && q <= kGermanSixth; }

// The chordal seventh of a seventh chord, -1 for anything else.
std::int32_t seventh_tone(const ChordSpan& span) {
  return span.tone_count >= 4 && seventh_quality(span.quality) ? span.tones[3] : -1;
}

// Decides whether a voicing may enter the search at all. An augmented sixth needs every tone;
// other chords need only the third and the seventh, counting bass and melody as well. A missing
// root or fifth is allowed here and priced in `own_cost`.
bool complete(const ChordSpan& span, const Counts& counts) {
  if (augmented_sixth(span.quality)) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(span.tone_count, 4));
    for (std::size_t i = 0; i < n; ++i)
      if (span.tones[i] >= 0 && counts(span.tones[i]) == 0) return false;
    return true;
  }
  if (span.tone_count >= 2 && span.tones[1] >= 0 && counts(span.tones[1]) == 0) return false;
  const std::int32_t seventh = seventh_tone(span);
  if (seventh >= 0 && counts(seventh) == 0) return false;
  return true;
}

double own_cost(const ChordSpan& span, const Voicing& v, const Counts& counts) {
  const std::int32_t x = v[0], y = v[1], z = v[2];
  const std::int32_t b = span.bass_pitch;
  const bool triad = span.tone_count == 3 && span.quality <= kAugmentedTriad;
  double cost = 0.0;
  if (counts(span.root) == 0) cost += 3.0;
  if (span.tone_count >= 3 && counts(span.tones[2]) == 0) cost += 0.4;
  // The tones with a fixed resolution carry the heaviest prices here, 20 and 12, because two
  // voices resolving the same tone would move in parallel.
  if (span.leading_tone >= 0 && counts(span.leading_tone) > 1) cost += 20.0;
  const std::int32_t seventh = seventh_tone(span);
  if (seventh >= 0 && counts(seventh) > 1) cost += 12.0;
  if (triad && span.quality == kMajorTriad && counts(span.tones[1]) > 1) cost += 1.2;
  if (triad && span.quality == kDiminishedTriad && counts(span.tones[1]) < 2) cost += 0.5;
  // A triad with its fifth in the bass should sound that fifth twice, so a single one is charged.
  if (triad && span.bass == span.tones[2] && counts(span.bass) < 2) cost += 1.5;
  // Pulls the voices towards keys 55, 61 and 66. The price is quadratic: eight semitones off costs
  // 0.4, sixteen costs 1.6.
  cost += square((x - 55) * 0.125) * 0.4 + square((y - 61) * 0.125) * 0.4 + square((z - 66) * 0.125) * 0.4;
  if (y - x > 9) cost += 0.3;
  if (x - b < 3) cost += 2.0;
  // Adds to the line above: over bass 40, a lowest voice at 42 pays 2.0 + 1.5, one at 45 pays 1.5
  // and one at 47 pays nothing.
  if (x - b < 7 && b < 43) cost += 1.5;
  return cost;
}

int direction(std::int64_t from, std::int64_t to) { return to > from ? 1 : to < from ? -1 : 0; }

}  // namespace

void write_bass_line(Composer& composer) {
  const std::size_t n = used_spans(composer);
  // With no spans `last_bass` keeps its value, so the next section still continues from the last
  // key written.
  if (n == 0) return;
  SearchTables& t = composer.search;
  const Register reg = bass_register(composer.plan.style);

  for (std::size_t s = 0; s < n; ++s) {
    const ChordSpan& span = composer.spans[s];
    std::int32_t b = pc12(span.bass);
    // A bass tone outside the local scale is moved to a scale tone, so `bass_pitch` can have
    // another pitch class than `span.bass`.
    if (!in_scale(b, key_scale(span.local_tonic, span.local_minor != 0)))
      b = pc12(nearest_scale_key(span.local_tonic, span.local_minor != 0, b));
    // The lowest key of this pitch class at or above the register's floor. With floor 36, pitch
    // class 7 gives 43 and 55; pitch class 11 gives only 47, as 59 lies above 57. There is thus at
    // least one candidate per span.
    const std::int32_t lowest = reg.low + pc12(b - reg.low);
    std::uint8_t count = 0;
    for (std::int32_t k = lowest; k <= reg.low + 21 && count < SearchTables::kBassCandidates; k += 12)
      t.bass_pitches[s][count++] = k;
    t.bass_counts[s] = count;

    const bool closing_tonic = s + 1 == n && span.function == 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::int32_t p = t.bass_pitches[s][j];
      // Around centre 44, key 43 costs about 0.02 and key 55 about 2.02.
      double own = square((p - reg.centre) / 6.0) * 0.6;
      // The second pull, four semitones lower, moves the cheapest point of a final tonic to two
      // below the centre.
      if (closing_tonic) own += square((p - (reg.centre - 4)) / 6.0) * 0.6;
      double best = 0.0;
      std::uint8_t back = 0;
      if (s == 0) {
        // Zero means there is no earlier bass, so the first key is then judged by its register
        // alone.
        if (composer.last_bass > 0) best = bass_interval_cost(distance(p, composer.last_bass));
      } else {
        const Predecessor from = best_predecessor(
            t.bass_totals[s - 1].data(), t.bass_counts[s - 1],
            [&](std::size_t i) { return bass_interval_cost(distance(t.bass_pitches[s - 1][i], p)); });
        best = from.total;
        back = from.index;
      }
      t.bass_totals[s][j] = own + best;
      t.bass_back[s][j] = back;
    }
  }

  std::size_t pick = cheapest(t.bass_totals[n - 1].data(), t.bass_counts[n - 1]);
  // Walks backwards because a back index names the best candidate one layer earlier. The zeros
  // stored for span 0 are read last and not used.
  for (std::size_t s = n; s-- > 0;) {
    composer.spans[s].bass_pitch = t.bass_pitches[s][pick];
    pick = t.bass_back[s][pick];
  }
  composer.last_bass = composer.spans[n - 1].bass_pitch;
}

double voicing_cost(const ChordSpan& span, const Voicing& v) {
  return own_cost(span, v, count_voices(span, v));
}

namespace {

// The cost of moving between two voicings. Which voice pairs of a voicing (with the bass
// and, when both spans have one, the melody) stand a unison, octave or fifth apart is worked
// out once per voicing, so the search runs the parallel check only for pairs perfect on both
// sides, the only ones that can add to the cost; the sums keep their order.
constexpr std::array<std::array<std::size_t, 2>, 10> kVoicePairs = {
    {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}};

struct VoiceSide {
  std::array<std::int64_t, 5> keys{};
  std::uint16_t perfect = 0;  // bit p: pair p is a perfect interval
  std::uint8_t leading = 0;   // bit i: inner voice i holds a leading tone that must rise (outgoing side)
  std::uint8_t seventh = 0;   // bit i: inner voice i holds a seventh that must fall (outgoing side)
};

// Compound intervals count as well: 19 semitones reduce to 7. With `voices` at 4, the pairs that
// include the melody are left out, so a placeholder melody key cannot set a bit.
VoiceSide voice_side(const ChordSpan& span, const Voicing& v, std::size_t voices) {
  VoiceSide side;
  side.keys = {span.bass_pitch, v[0], v[1], v[2], span.melody_pitch};
  for (std::size_t p = 0; p < kVoicePairs.size(); ++p) {
    const auto [a, b] = kVoicePairs[p];
    if (b >= voices) continue;
    const std::int64_t d = distance(side.keys[a], side.keys[b]) % 12;
    if (d == 0 || d == 7) side.perfect = static_cast<std::uint16_t>(side.perfect | (1u << p));
  }
  return side;
}

// The outgoing side of a move from span `previous` into span `current`.
VoiceSide outgoing_side(const ChordSpan& previous, const ChordSpan& current, const Voicing& v,
                        std::size_t voices) {
  VoiceSide side = voice_side(previous, v, voices);
  // The leading tone is bound to rise only when the next chord contains its goal: pitch class 11
  // needs 0 there. The seventh below is bound whatever the next chord is.
  const bool rising = previous.leading_tone >= 0 && is_span_tone(current, pc12(previous.leading_tone + 1));
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int32_t held = pc12(v[i]);
    if (rising && held == previous.leading_tone)
      side.leading = static_cast<std::uint8_t>(side.leading | (1u << i));
    if (previous.seventh >= 0 && held == previous.seventh)
      side.seventh = static_cast<std::uint8_t>(side.seventh | (1u << i));
  }
  return side;
}

double searched_transition(const Voicing& from, const VoiceSide& before, const ChordSpan& current,
                           const Voicing& to, const VoiceSide& after) {
  double cost = 0.0;
  for (std::size_t i = 0; i < 3; ++i) cost += inner_motion_cost(distance(from[i], to[i]));
  // The masks do not tell which perfect interval a pair had, so a fifth moving to an octave is
  // charged like two fifths in a row.
  const unsigned both = before.perfect & after.perfect;
  for (std::size_t p = 0; both >> p; ++p) {
    if (!((both >> p) & 1u)) continue;
    const auto [a, b] = kVoicePairs[p];
    const int da = direction(before.keys[a], after.keys[a]);
    const int db = direction(before.keys[b], after.keys[b]);
    // If either voice holds its key there is no parallel motion and no charge. Otherwise the same
    // direction costs 18 and contrary motion 6.
    if (da == 0 || db == 0) continue;
    cost += da == db ? 18.0 : 6.0;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int64_t motion = std::int64_t{to[i]} - from[i];
    // Anything but a rise of exactly one semitone is charged, and more in the upper inner voice. A
    // seventh may hold or fall by one or two semitones.
    if (((before.leading >> i) & 1u) && motion != 1) cost += i == 2 ? 4.0 : 1.5;
    if (((before.seventh >> i) & 1u) && !(motion <= 0 && motion >= -2)) cost += 4.0;
  }
  if (current.bass_pitch >= to[0]) cost += 6.0;
  return cost;
}

}  // namespace

// Builds both sides anew on each call, whereas the search prepares the outgoing sides once per
// span. Melody pairs take part only if both spans have a melody key.
double voicing_transition(const ChordSpan& previous, const Voicing& from, const ChordSpan& current,
                          const Voicing& to) {
  const std::size_t voices = previous.melody_pitch > 0 && current.melody_pitch > 0 ? 5 : 4;
  return searched_transition(from, outgoing_side(previous, current, from, voices), current, to,
                             voice_side(current, to, voices));
}

// The candidate enumeration, the search and the trace-back share the composer's arrays
// and one evaluation order; kept together so that order is visible in one place.
void write_inner_voices(Composer& composer, bool has_melody) {
  const std::size_t n = used_spans(composer);
  if (n == 0) return;
  SearchTables& t = composer.search;

  for (std::size_t s = 0; s < n; ++s) {
    const ChordSpan& span = composer.spans[s];
    const Scale scale = key_scale(span.local_tonic, span.local_minor != 0);
    const std::int32_t b = span.bass_pitch;
    const std::int32_t m = span.melody_pitch;
    // Leaves at least two semitones below the melody: melody 74 gives 72, melody 90 is capped at
    // 80, and no melody gives 79.
    const std::int32_t top = std::min<std::int32_t>(has_melody && m > 0 ? m - 2 : 79, 80);
    auto usable = [&](std::int32_t k) { return is_span_tone(span, pc12(k)) && in_scale(pc12(k), scale); };

    std::size_t kept = 0;
    auto& voicings = t.voicings[s];
    auto& costs = t.voicing_costs[s];
    // Starts at least three semitones above the bass: 46 over bass 43, 45 over bass 42. Each
    // further voice lies strictly higher and at most an octave above its neighbour, so inner
    // voices neither cross nor share a key.
    for (std::int32_t x = b >= 43 ? b + 3 : 45; x <= 67; ++x) {
      if (!usable(x)) continue;
      for (std::int32_t y = x + 1; y <= std::min(75, x + 12); ++y) {
        if (!usable(y)) continue;
        for (std::int32_t z = y + 1; z <= std::min(top, y + 12); ++z) {
          if (!usable(z)) continue;
          const Voicing v{x, y, z};
          const Counts counts = count_voices(span, v);
          if (!complete(span, counts)) continue;
          const double cost = own_cost(span, v, counts);
          if (kept < SearchTables::kVoicings) {
            voicings[kept] = v;
            costs[kept] = cost;
            ++kept;
            continue;
          }
          // Once the table is full, a new voicing replaces the dearest one only when strictly
          // cheaper. The table then holds the cheapest found, though no longer in the order of
          // enumeration.
          std::size_t worst = 0;
          for (std::size_t i = 1; i < kept; ++i)
            if (costs[i] > costs[worst]) worst = i;
          if (cost < costs[worst]) {
            voicings[worst] = v;
            costs[worst] = cost;
          }
        }
      }
    }
    // Reached when no voicing passes, for instance under a very low melody. Three scale keys stand
    // in without regard to the chord, so the layer is never empty; as the only candidate, its cost
    // of 0.0 cannot sway the choice.
    if (kept == 0) {
      const std::int32_t k0 =
          nearest_scale_key(span.local_tonic, span.local_minor != 0, std::max(b + 5, top - 9));
      Voicing v{k0, step_scale(k0, 1, scale), step_scale(k0, 2, scale)};
      std::sort(v.begin(), v.end());
      voicings[0] = v;
      costs[0] = 0.0;
      kept = 1;
    }
    t.voicing_counts[s] = static_cast<std::uint8_t>(kept);

    // Depends only on the previous voicing and the two spans, so it is worked out once here and
    // not again for every candidate `j`.
    std::array<VoiceSide, SearchTables::kVoicings> before{};
    if (s > 0) {
      const ChordSpan& previous = composer.spans[s - 1];
      const std::size_t voices = previous.melody_pitch > 0 && span.melody_pitch > 0 ? 5 : 4;
      for (std::size_t i = 0; i < t.voicing_counts[s - 1]; ++i)
        before[i] = outgoing_side(previous, span, t.voicings[s - 1][i], voices);
    }
    for (std::size_t j = 0; j < kept; ++j) {
      const Voicing& v = voicings[j];
      double best = 0.0;
      std::uint8_t back = 0;
      // Across the section border only the total distance counts, at 0.125 a semitone: moves of 2,
      // 1 and 0 add 0.375. Parallels and resolutions are not checked there, and a zero `last[0]`
      // means no earlier voicing.
      if (s == 0) {
        const Voicing& last = composer.last_voicing;
        if (last[0] > 0)
          best = static_cast<double>(distance(v[0], last[0]) + distance(v[1], last[1]) +
                                     distance(v[2], last[2])) *
                 0.125;
      } else {
        const ChordSpan& previous = composer.spans[s - 1];
        const std::size_t voices = previous.melody_pitch > 0 && span.melody_pitch > 0 ? 5 : 4;
        const VoiceSide after = voice_side(span, v, voices);
        const Predecessor from =
            best_predecessor(t.voicing_totals[s - 1].data(), t.voicing_counts[s - 1], [&](std::size_t i) {
              return searched_transition(t.voicings[s - 1][i], before[i], span, v, after);
            });
        best = from.total;
        back = from.index;
      }
      t.voicing_totals[s][j] = costs[j] + best;
      t.voicing_back[s][j] = back;
    }
  }

  std::size_t pick = cheapest(t.voicing_totals[n - 1].data(), t.voicing_counts[n - 1]);
  for (std::size_t s = n; s-- > 0;) {
    composer.spans[s].inner_voices = t.voicings[s][pick];
    pick = t.voicing_back[s][pick];
  }
  composer.last_voicing = composer.spans[n - 1].inner_voices;
}

}  // namespace moravox::classical
