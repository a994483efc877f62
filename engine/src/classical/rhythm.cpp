/*
 * Chooses a rhythm for the bars of a section and turns it into timed melody events.
 * choose_bar_patterns picks a table by bar length and style, draws four patterns from it and
 * arranges them by the section's kind; later steps then overwrite earlier ones, in the order
 * activity, end level, closing bar, held ending. lay_out_events takes the finished BarChoice and
 * fills the composer's melody_events, cutting notes where a chord starts. The chord spans must
 * therefore be in place before the layout, while the choice does not read them.
 */
#include "classical/rhythm.hpp"

#include <algorithm>

namespace moravox::classical {
namespace {

using P = BarPattern;

// Written as a player reads them: lengths in sixteenths, bar by bar.
constexpr P kBars8[] = {{4, 4}, {2, 2, 4}, {6, 2}, {2, 2, 2, 2}, {3, 1, 4}, {8}};
constexpr P kBars12Compound[] = {{6, 6}, {4, 2, 4, 2}, {3, 1, 2, 6}, {2, 2, 2, 6}, {6, 4, 2}, {4, 2, 6}, {2, 2, 2, 4, 2}};
constexpr P kBars12Baroque[] = {{4, 6, 2}, {4, 8}, {4, 4, 4}, {2, 2, 6, 2}, {4, 3, 1, 4}};
constexpr P kBars12Classical[] = {{4, 4, 4}, {6, 2, 4}, {8, 4}, {4, 2, 2, 4}, {2, 2, 2, 2, 4}, {3, 1, 4, 4}};
constexpr P kBars12Romantic[] = {{8, 4}, {6, 2, 4}, {12}, {4, 4, 4}, {4, 6, 2}, {8, 2, 2}};
constexpr P kBars12Cinematic[] = {{12}, {8, 4}, {6, 6}, {4, 4, 4}, {6, 2, 4}};
// The fullest rows here use all twelve slots of BarPattern. Its constructor drops further values
// silently, so a longer row would no longer fill its bar.
constexpr P kBars16Baroque[] = {
    {2, 2, 2, 2, 2, 2, 2, 2},          {1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2}, {3, 1, 2, 2, 3, 1, 2, 2},
    {2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1}, {4, 1, 1, 1, 1, 4, 1, 1, 1, 1},      {2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 2},
    {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
};
constexpr P kBars16Classical[] = {{4, 4, 4, 4}, {6, 2, 4, 4}, {4, 2, 2, 8},       {8, 4, 4},    {4, 4, 8},
                                  {2, 2, 2, 2, 4, 4}, {6, 2, 6, 2}, {4, 4, 2, 2, 2, 2}, {3, 1, 4, 4, 4}, {8, 2, 2, 2, 2}};
constexpr P kBars16Romantic[] = {{12, 4}, {6, 2, 8}, {8, 6, 2},    {4, 8, 4},   {16},
                                 {10, 2, 4}, {4, 4, 4, 4}, {8, 4, 2, 2}, {6, 2, 4, 4}};
constexpr P kBars16Cinematic[] = {{16}, {12, 4}, {8, 8}, {6, 6, 4}, {4, 4, 8}, {8, 4, 4}, {6, 2, 8}, {12, 2, 2}};
constexpr P kBarsOther[] = {{4, 4, 4, 4}, {8, 8}, {8, 4, 4}};

// The absolute lengths have to fill the bar: {6, -2} sounds for six sixteenths and is silent for
// two, 8 in all.
constexpr P kClose8[] = {{4, -4}, {6, -2}, {8}};
constexpr P kClose12[] = {{8, -4}, {6, -6}, {12}, {4, -8}};
constexpr P kClose16Baroque[] = {{8, -8}, {4, -4, -8}, {12, -4}};
constexpr P kClose16[] = {{8, -8}, {12, -4}, {16}, {8, -4, -4}};
constexpr P kCloseOther[] = {{8, -8}};

constexpr P kHeldEnding{16};

// Maps a draw in 0..1 to a row: with six rows, 0.5 gives index 3. The min keeps a draw of exactly
// 1.0 on the last row. The table must not be empty, since size() - 1 would wrap around.
const BarPattern& pick_pattern(std::span<const BarPattern> table, double r) {
  std::size_t index = static_cast<std::size_t>(r * static_cast<double>(table.size()));
  return table[std::min(index, table.size() - 1)];
}

bool one_of(std::uint8_t v, std::initializer_list<std::uint8_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

std::span<const BarPattern> bar_patterns(std::int64_t bar_length, bool compound, std::uint8_t style) {
  if (bar_length == 8) return kBars8;
  // Compound only matters at twelve sixteenths, where it takes precedence over style.
  if (bar_length == 12 && compound) return kBars12Compound;
  if (bar_length == 12) {
    switch (style) {
      case kBaroque: return kBars12Baroque;
      case kClassical: return kBars12Classical;
      case kRomantic: return kBars12Romantic;
      default: return kBars12Cinematic;
    }
  }
  if (bar_length == 16) {
    switch (style) {
      case kBaroque: return kBars16Baroque;
      case kClassical: return kBars16Classical;
      case kRomantic: return kBars16Romantic;
      default: return kBars16Cinematic;
    }
  }
  return kBarsOther;
}

std::span<const BarPattern> closing_patterns(std::int64_t bar_length, std::uint8_t style) {
  if (bar_length == 8) return kClose8;
  if (bar_length == 12) return kClose12;
  // The two arrays differ in size, so one arm is made a span explicitly and the other converts to
  // it.
  if (bar_length == 16) return style == kBaroque ? std::span<const BarPattern>(kClose16Baroque) : kClose16;
  return kCloseOther;
}

BarChoice choose_bar_patterns(const Composer& composer, const PlanSection& section, Mulberry32& section_stream,
                              std::uint32_t progression_state) {
  const MovementPlan& plan = composer.plan;
  const std::int64_t bar_length = bar_sixteenths(plan);
  const std::span<const BarPattern> table = bar_patterns(bar_length, plan.compound, plan.style);
  BarChoice out;
  const std::int64_t bar = std::max<std::int64_t>(bar_length * kTicksPerSixteenth, 1);
  // Whole bars only, but at least one, which keeps count - 1 a valid index further down. A section
  // of 20 bars gets bar_count 20 and count 16.
  out.bar_count = static_cast<std::size_t>(std::max<std::int64_t>(1, composer.section_length / bar));
  out.count = std::min(out.bar_count, kChosenBars);

  // Both draws are made even when the motor rhythm uses neither, so section_stream advances
  // equally for every kind of section.
  out.k = pick_pattern(table, section_stream.next_f64());
  out.d = pick_pattern(table, section_stream.next_f64());
  out.g = pick_pattern(table, Mulberry32::draw_f64_at(progression_state, 0));
  out.h = pick_pattern(table, Mulberry32::draw_f64_at(progression_state, 1));
  // The strict comparison keeps the first of equally full patterns: three Baroque rows of sixteen
  // have twelve notes, and the earliest of them wins.
  out.busiest = table[0];
  for (const BarPattern& p : table)
    if (p.count > out.busiest.count) out.busiest = p;

  const std::uint8_t kind = section.harmonic_kind;
  const bool motor = (one_of(kind, {4, 8, 9, 10}) && plan.style == kBaroque) ||
                     (one_of(kind, {3, 5, 6}) && section.material == kFreeMaterial && plan.style == kClassical);
  for (std::size_t i = 0; i < out.count; ++i) {
    if (motor) {
      out.bars[i] = i % 2 == 0 ? out.busiest : out.g;
    } else if (kind == 2) {
      const BarPattern slots[] = {out.k, out.d, out.k, out.d, out.g, out.g, out.h, out.k};
      out.bars[i] = slots[std::min<std::size_t>(i, 7)];
    } else if (kind == 8) {
      // Baroque sections of this kind have already gone to the motor branch, so this order serves
      // the other styles.
      const BarPattern slots[] = {out.k, out.d, out.busiest, out.busiest, out.g, out.busiest, out.h, out.k};
      out.bars[i] = slots[std::min<std::size_t>(i, 7)];
    } else {
      const BarPattern slots[] = {out.k, out.d, out.g, out.h};
      out.bars[i] = slots[std::min<std::size_t>(i, 3)];
    }
  }

  if (section.activity >= 1) {
    const std::size_t extra = 2 * std::min<std::size_t>(section.activity, 3);
    for (std::size_t i = 0; i < out.count; ++i) {
      // Takes the pattern with the fewest notes that still reaches the wanted count, the first one
      // on a tie. In the Classical table of sixteen, {4, 4, 4, 4} at activity 1 wants 6 notes and
      // becomes {2, 2, 2, 2, 4, 4}. At activity 2 it wants 8, no row has that many, and the bar
      // stays as it was.
      const std::size_t wanted = out.bars[i].count + extra;
      const BarPattern* best = nullptr;
      for (const BarPattern& p : table)
        if (p.count >= wanted && (!best || p.count < best->count)) best = &p;
      if (best) out.bars[i] = *best;
    }
  }
  // Runs after the activity step and so replaces its result in the second, fourth and later even
  // bars.
  if (static_cast<double>(section.end_level) >= 0.78)
    for (std::size_t i = 1; i < out.count; i += 2) out.bars[i] = out.busiest;

  // Four kinds never close, kind 11 closes only when its variation is nonzero (even in a single
  // bar), and the rest need more than one bar.
  const bool closing = one_of(kind, {4, 5, 12, 13}) ? false : kind == 11 ? section.variation != 0 : out.bar_count > 1;
  if (closing)
    out.bars[out.count - 1] =
        pick_pattern(closing_patterns(bar_length, plan.style), Mulberry32::draw_f64_at(progression_state, 2));
  // Comes last so that it wins over a closing pattern just placed in the same bar.
  if (section.held_ending) out.bars[out.count - 1] = kHeldEnding;
  return out;
}

void lay_out_events(Composer& composer, const BarChoice& choice) {
  auto& events = composer.melody_events;
  std::size_t count = 0;
  const std::int64_t bar = bar_sixteenths(composer.plan) * kTicksPerSixteenth;
  for (std::size_t i = 0; i < choice.bar_count && count < kMaxMelodyEvents; ++i) {
    const BarPattern& pattern = choice.bars[std::min(i, choice.count - 1)];
    std::int64_t tick = static_cast<std::int64_t>(i) * bar;
    for (std::int8_t v : pattern.used()) {
      if (count >= kMaxMelodyEvents) break;
      // A silent length moves tick on like a sounding one, so what follows keeps its place in the
      // bar.
      const std::int64_t length = std::int64_t{v < 0 ? -v : v} * kTicksPerSixteenth;
      events[count++] = MelodyEvent{tick, length, 0, 0, 0, static_cast<std::uint8_t>(v < 0 ? 1 : 0)};
      tick += length;
    }
  }

  const std::size_t spans = static_cast<std::size_t>(std::min<std::uint64_t>(composer.span_count, kMaxSpans));
  for (std::size_t e = 0; e < count; ++e) {
    MelodyEvent& ev = events[e];
    if (ev.held) continue;
    // Looks for the first chord start strictly inside the event; a chord on the event's own start
    // needs no cut. Spans have to be in ascending order for the first hit to be the earliest.
    for (std::size_t s = 0; s < spans; ++s) {
      const std::int64_t at = composer.spans[s].start;
      if (ev.start < at && at < ev.start + ev.length) {
        // With the array full the event stays whole.
        if (count < kMaxMelodyEvents) {
          std::copy_backward(events.begin() + static_cast<std::ptrdiff_t>(e + 1),
                             events.begin() + static_cast<std::ptrdiff_t>(count),
                             events.begin() + static_cast<std::ptrdiff_t>(count + 1));
          // The second part is measured before ev is shortened. A note at 0 of length 8 with
          // chords at 2 and 6 becomes 0..2 and 2..8; the loop then reaches 2..8 and cuts it at 6,
          // which is why one cut per visit is enough.
          MelodyEvent second = ev;
          second.start = at;
          second.length = ev.start + ev.length - at;
          ev.length = at - ev.start;
          events[e + 1] = second;
          ++count;
        }
        break;
      }
    }
  }

  // Done after the splitting so that the second part of a cut note gets the chord starting there.
  // An event before all spans keeps span 0.
  for (std::size_t e = 0; e < count; ++e) {
    std::uint64_t span = 0;
    for (std::size_t s = 0; s < spans; ++s)
      if (composer.spans[s].start <= events[e].start) span = s;
    events[e].span = span;
  }
  composer.melody_event_count = count;
}

}  // namespace moravox::classical
