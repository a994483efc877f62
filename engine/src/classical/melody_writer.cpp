/*
 * Turns a section's chord spans into melody events with keys. It picks one structural pitch per
 * span, optionally steered by a motif remembered from an earlier section, has the rhythm laid out
 * as events, then fills the events between structural pitches with a second least-cost search and
 * may mark a cadential trill. The random generator is shared by these steps, so the order and
 * number of draws decide the later results. The fill reuses the search tables of the structural
 * line, which must therefore be finished first.
 */
#include "classical/melody_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "classical/melody.hpp"
#include "classical/scales.hpp"
#include "classical/search.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

// Contour height as a fraction of the instrument's range, by style: 0.26 of a 24-semitone range is
// 6.24 semitones.
constexpr std::array<double, 4> kContourWidth = {0.22, 0.26, 0.34, 0.3};
constexpr std::array<double, 4> kAppoggiatura = {0.1, 0.22, 0.3, 0.08};
constexpr std::size_t kFillCandidates = 24;
constexpr std::size_t kPreferredPositions = 16;

std::size_t used_spans(const Composer& c) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(c.span_count, kMaxSpans));
}

bool is_span_tone(const ChordSpan& span, std::int32_t pitch_class) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(span.tone_count, 4));
  for (std::size_t i = 0; i < n; ++i)
    if (span.tones[i] >= 0 && span.tones[i] == pitch_class) return true;
  return false;
}

bool near_span_tone(const ChordSpan& span, std::int32_t key) {
  return is_span_tone(span, pc12(std::int64_t{key} + 1)) || is_span_tone(span, pc12(std::int64_t{key} - 1));
}

// Cost of moving between two fill notes. A repeat costs 1.6 and a step nothing, while leaps are
// cheapest between chord tones: a fifth costs 1.0 from chord tone to chord tone, 5.5 into a
// non-chord tone, and 8.5 between two non-chord tones.
double fill_move_cost(const ChordSpan& span, std::int32_t u, std::int32_t v) {
  const std::int64_t d = u > v ? std::int64_t{u} - v : std::int64_t{v} - u;
  const bool from_tone = is_span_tone(span, pc12(u));
  const bool into_tone = is_span_tone(span, pc12(v));
  double cost;
  if (d == 0) {
    cost = 1.6;
  } else if (d <= 2) {
    cost = 0.0;
  } else if (d <= 12) {
    const double toward_tone = d <= 4 ? 0.3 : d <= 7 ? 1.0 : 2.5;
    const double other = d <= 4 ? 1.3 : d <= 7 ? 3.5 : 6.0;
    if (!from_tone) {
      cost = other + (d == 6 ? 9.0 : 0.0) + 3.0;
    } else {
      cost = into_tone ? toward_tone : other;
      if (d == 6) cost += 9.0;
    }
  } else {
    cost = from_tone ? 9.0 : 12.0;
  }
  if (d >= 3 && !into_tone) cost += 2.0;
  return cost;
}

// Keeps the onsets and pitches of the spans starting in the first two bars, with the key they were
// heard in, so that a later section can transpose them.
void store_motif(Composer& c, MotifSlot& slot, const PlanSection& section) {
  slot = MotifSlot{};
  slot.tonic = section.tonic;
  slot.minor = section.minor ? 1 : 0;
  const std::int64_t two_bars = 2 * bar_sixteenths(c.plan) * kTicksPerSixteenth;
  for (std::size_t j = 0; j < used_spans(c) && slot.count < kMotifLength; ++j) {
    if (c.spans[j].start >= two_bars) continue;
    slot.starts[slot.count] = c.spans[j].start;
    slot.pitches[slot.count] = c.spans[j].melody_pitch;
    ++slot.count;
  }
  slot.filled = 1;
}

// Forced pitches of a section that brings back a remembered opening.
void recall_motif(const Composer& c, const MotifSlot& slot, const PlanSection& section, std::int32_t low,
                  std::int32_t high, std::array<std::int32_t, kMaxSpans>& forced) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(slot.count, kMotifLength));
  if (count == 0) return;
  // Takes the nearer direction, -5 to 6 semitones: a move up by 7 becomes down by 5, while 6 stays
  // 6.
  std::int32_t d = pc12(std::int64_t{section.tonic} - slot.tonic);
  if (d >= 7) d -= 12;
  std::array<std::int32_t, kMotifLength> pitches{};
  for (std::size_t i = 0; i < count; ++i) pitches[i] = slot.pitches[i] + d;
  const auto lowest = [&] { return *std::min_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(count)); };
  const auto highest = [&] { return *std::max_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(count)); };
  const auto shift = [&](std::int32_t by) {
    for (std::size_t i = 0; i < count; ++i) pitches[i] += by;
  };
  // Octave shifts bring the motif into range with up to 2 semitones of slack at the far end. In a
  // range of 60 to 84, a motif of 72 to 88 drops to 60 to 76. One that fits neither way is left
  // where it is, and the guards bound both loops.
  for (int guard = 0; guard < 16 && highest() > high && lowest() - 12 >= low - 2; ++guard) shift(-12);
  for (int guard = 0; guard < 16 && lowest() < low && highest() + 12 <= high + 2; ++guard) shift(12);
  const std::int64_t two_bars = 2 * bar_sixteenths(c.plan) * kTicksPerSixteenth;
  for (std::size_t i = 0; i < count && i < used_spans(c); ++i) {
    const ChordSpan& span = c.spans[i];
    // A remembered pitch is used only where a span starts at the same tick and its chord and scale
    // both contain the note; elsewhere the entry stays 0 and the search chooses freely.
    if (span.start >= two_bars || span.start != slot.starts[i]) continue;
    const std::int32_t pc = pc12(pitches[i]);
    if (is_span_tone(span, pc) && in_scale(pc, key_scale(span.local_tonic, span.local_minor != 0))) forced[i] = pitches[i];
  }
}

void cadential_trill(Composer& c, const PlanSection& section, std::uint8_t cadence, Mulberry32& s) {
  if (cadence != kAuthenticCadence) return;
  const std::uint8_t style = c.plan.style;
  bool trill = style == kBaroque;
  // Only this style draws a value here, which disturbs nothing since the trill is the last user of
  // the stream.
  if (style == kClassical) trill = s.next_f64() < 0.5;
  (void)section;
  const std::size_t n = used_spans(c);
  if (!trill || n < 2) return;
  // The trill sits on the span before the final one, and only if that chord has function 2.
  const ChordSpan& dominant = c.spans[n - 2];
  if (dominant.function != 2) return;
  const std::int64_t half_beat = beat_ticks(c.plan) / 2;
  for (std::size_t e = 0; e < c.melody_event_count; ++e) {
    MelodyEvent& ev = c.melody_events[e];
    // Needs a newly struck note of at least half a beat, right at the chord's start. It replaces
    // whatever articulation the pitching step set.
    if (!ev.held && ev.start == dominant.start && ev.length >= half_beat) ev.articulation = kTrill;
  }
}

}  // namespace

// The groups of events over one span, in order: an optional appoggiatura with its
// resolution, then the least-cost fill towards the next span's pitch.
void pitch_events(Composer& c, const PlanSection& section, std::int32_t low, std::int32_t high, Mulberry32& s,
                  std::uint32_t section_state) {
  const std::size_t spans = used_spans(c);
  const std::size_t events = static_cast<std::size_t>(std::min<std::uint64_t>(c.melody_event_count, kMaxMelodyEvents));
  if (spans == 0) return;
  // Limits the style to the table above, which is indexed by it.
  const std::uint8_t style = std::min<std::uint8_t>(c.plan.style, kCinematic);
  // An active section raises the chance by 1.4, for example from 0.3 to 0.42.
  const double p = std::min(0.85, kAppoggiatura[style] * (section.activity != 0 ? 1.4 : 1.0));
  const std::int64_t two_beats = 2 * beat_ticks(c.plan);
  const std::int64_t beat = std::max<std::int64_t>(beat_ticks(c.plan), 1);
  SearchTables& t = c.search;  // the melody tables are free again once the line is set

  std::size_t first = 0;
  // Each pass handles one run of consecutive events with the same span index; the end is at least
  // one past the start, so the loop always advances.
  while (first < events) {
    const std::uint64_t span_index = c.melody_events[first].span;
    std::size_t end = first + 1;
    while (end < events && c.melody_events[end].span == span_index) ++end;
    const std::size_t si = static_cast<std::size_t>(std::min<std::uint64_t>(span_index, spans - 1));
    const ChordSpan& span = c.spans[si];
    const Scale scale = key_scale(span.local_tonic, span.local_minor != 0);
    const std::int32_t cur = span.melody_pitch;
    // The last span has nothing to lead to, so its fill returns to its own pitch.
    const std::int32_t next = si + 1 < spans ? c.spans[si + 1].melody_pitch : cur;

    std::size_t sounding = 0;
    for (std::size_t e = first; e < end; ++e) sounding += c.melody_events[e].held ? 0 : 1;
    std::size_t fill_from = first + 1;
    c.melody_events[first].key = cur;
    // An appoggiatura needs a two-beat boundary, a first event that starts with the chord, a
    // second sounding event to resolve on, and a following span.
    const bool chance = two_beats > 0 && span.start % two_beats == 0 && sounding >= 2 &&
                        c.melody_events[first].start == span.start && si + 1 < spans;
    // No value is drawn unless the conditions hold, and the second only after the first succeeds.
    // Changing the conditions thus shifts the later draws from this stream.
    if (chance && s.next_f64() < p) {
      // Three times in four the leaning note lies above the structural pitch.
      const bool below = s.next_f64() >= 0.75;
      const std::int32_t key = step_scale(cur, below ? -1 : 1, scale);
      // The neighbour must clash with the chord and lie in range; otherwise the first event keeps
      // the structural pitch.
      if (!is_span_tone(span, pc12(key)) && key >= low && key <= high) {
        c.melody_events[first].key = key;
        c.melody_events[first].articulation = 1;
        for (std::size_t e = first + 1; e < end; ++e)
          if (!c.melody_events[e].held) {
            // The next sounding event resolves to the structural pitch, and the fill starts after
            // it.
            c.melody_events[e].key = cur;
            fill_from = e + 1;
            break;
          }
      }
    }

    // Fill: the sounding events after `fill_from`; held ones keep the key before them.
    const std::int32_t f = c.melody_events[fill_from - 1].key;
    std::array<std::int32_t, kFillCandidates> keys{};
    std::size_t count = 0;
    // The window reaches 7 semitones beyond both ends and up to 2 outside the range. From 67 to 72
    // it covers 60 to 79, if the range allows.
    const std::int32_t from = std::max(std::min(f, next) - 7, low - 2);
    const std::int32_t to = std::min(std::max(f, next) + 7, high + 2);
    for (std::int32_t k = from; k <= to && count < kFillCandidates; ++k)
      if (in_scale(pc12(k), scale)) keys[count++] = k;

    std::size_t steps = 0;
    std::array<std::size_t, kMaxMelodyEvents> order{};
    // Only struck events become search layers; held ones take their key afterwards.
    for (std::size_t e = fill_from; e < end; ++e)
      if (!c.melody_events[e].held) order[steps++] = e;
    if (steps > 0 && count == 0) {
      for (std::size_t k = 0; k < steps; ++k) c.melody_events[order[k]].key = f;
    } else if (steps > 0) {
      const std::size_t layers = std::min(steps, kMaxSpans);  // the tables hold 64 layers
      for (std::size_t k = 0; k < layers; ++k) {
        const MelodyEvent& ev = c.melody_events[order[k]];
        // Reads the section's stream by position without advancing the generator, so the k-th fill
        // note prefers the same direction in each group of the section.
        const bool up = k < kPreferredPositions && Mulberry32::draw_f64_at(section_state, static_cast<std::uint32_t>(k)) < 0.5;
        const bool has_preference = k < kPreferredPositions;
        for (std::size_t j = 0; j < count; ++j) {
          const std::int32_t v = keys[j];
          double own = 0.0;
          if (!is_span_tone(span, pc12(v))) {
            // Non-chord tones are cheap in passing and dear when exposed. One on the beat, a
            // semitone from a chord tone and a full beat long costs 1.4 + 1.6 + 2.5 = 5.5.
            own = ev.start % beat == 0 ? 1.4 : 0.15;
            if (near_span_tone(span, v)) own += 1.6;
            if (ev.length >= beat) own += 2.5;
          }
          const auto move = [&](std::int32_t u) {
            double m = fill_move_cost(span, u, v);
            // A light nudge that mainly decides between otherwise equal steps; repeated notes are
            // exempt.
            if (has_preference && ((up && v < u) || (!up && v > u))) m += 0.45;
            return m;
          };
          double best = 0.0;
          std::uint8_t back = 0;
          if (k == 0) {
            best = move(f);
          } else {
            const Predecessor from = best_predecessor(t.melody_totals[k - 1].data(), count,
                                                      [&](std::size_t i) { return move(keys[i]); });
            best = from.total;
            back = from.index;
          }
          double total = own + best;
          // The last layer also pays for the move to the next span's pitch, which draws the whole
          // fill towards it.
          if (k + 1 == layers) total += fill_move_cost(span, v, next);
          t.melody_totals[k][j] = total;
          t.melody_back[k][j] = back;
        }
      }
      std::size_t pick = cheapest(t.melody_totals[layers - 1].data(), count);
      for (std::size_t k = layers; k-- > 0;) {
        c.melody_events[order[k]].key = keys[pick];
        pick = t.melody_back[k][pick];
      }
      // Events beyond the table's layers repeat the last key found.
      for (std::size_t k = layers; k < steps; ++k) c.melody_events[order[k]].key = c.melody_events[order[layers - 1]].key;
    }
    // Runs after the fill, when the struck keys are final. Going left to right lets a chain of
    // held events pass on one key.
    for (std::size_t e = first + 1; e < end; ++e)
      if (c.melody_events[e].held) c.melody_events[e].key = c.melody_events[e - 1].key;
    first = end;
  }
}

void write_melody(Composer& c, std::size_t section_index, const Orchestration& o) {
  const std::size_t spans = used_spans(c);
  const std::size_t sections = static_cast<std::size_t>(std::min<std::uint64_t>(c.plan.section_count, kMaxSections));
  const std::size_t index = sections == 0 ? 0 : std::min(section_index, sections - 1);
  const PlanSection& section = c.plan.sections[index];
  // Cleared before the early return, so a section without a melody voice keeps no events or
  // pitches from an earlier one.
  c.melody_event_count = 0;
  for (std::size_t j = 0; j < spans; ++j) c.spans[j].melody_pitch = 0;
  if (o.melody_count == 0 || spans == 0) return;

  const KeyRange range = melody_range(o.melody_voices[0].instrument, o.melody_voices[0].transposition);
  const SectionStreams streams = section_streams(c.plan, index);
  const Progressions progressions = choose_progressions(c.plan, index);
  Mulberry32 s(streams.section + 2u * Mulberry32::kStep);  // after the harmony's two values

  const std::uint8_t style = std::min<std::uint8_t>(c.plan.style, kCinematic);
  MelodyShape shape;
  shape.low = range.low;
  shape.high = range.high;
  // The centre lies a little below or at the middle: for a range of 60 to 84, between 69.12 and
  // 72.
  shape.centre = range.low + (0.38 + 0.12 * s.next_f64()) * (range.high - range.low);
  shape.span = (range.high - range.low) * kContourWidth[style];
  shape.cadence = cadence_type(section, c);
  // The value is drawn whatever the cadence, so the draws after it keep their place in the stream.
  const ContourShape contour = contour_shape(shape.cadence, section.harmonic_kind, s.next_f64());
  shape.peak = contour.peak;
  shape.end_level = contour.end_level;

  std::array<std::int32_t, kMaxSpans> forced{};
  // Material numbers past the slots get neither a stored motif nor a starting hint.
  MotifSlot* slot = section.material < kMotifSlots ? &c.motif_slots[section.material] : nullptr;
  if (slot && !slot->filled)
    shape.start_pitch = static_cast<std::int32_t>(std::trunc(shape.centre)) - 3;
  else if (slot)
    recall_motif(c, *slot, section, range.low, range.high, forced);
  melody_line(c, shape, std::span<const std::int32_t>(forced.data(), spans));
  // Must follow the line search, whose pitches it copies. A filled slot is not written again, so
  // later sections recall the first statement and not a variant of it.
  if (slot && !slot->filled) store_motif(c, *slot, section);

  const BarChoice bars = choose_bar_patterns(c, section, s, progressions.progression_state);
  lay_out_events(c, bars);
  pitch_events(c, section, range.low, range.high, s, streams.section);
  cadential_trill(c, section, shape.cadence, s);
}

}  // namespace moravox::classical
