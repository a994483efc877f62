// Composition of one section: harmony, section length, orchestration, bass line, melody,
// inner voices, voice writing and the final ordering of the notes. Every random choice comes
// from the section's streams (progression and section streams inside the harmony and melody,
// the texture stream for the orchestration, the writer stream for the notes), so a section
// composes to the same notes in every thread, process and build.
#include <algorithm>

#include "classical/bass.hpp"
#include "classical/compose.hpp"
#include "classical/melody_writer.hpp"
#include "classical/orchestration.hpp"
#include "classical/theory.hpp"
#include "classical/voices.hpp"
#include "dsp/dsp_common.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {
namespace {

constexpr std::size_t kInsertionSortLimit = 20;

bool before(const ScoreNote& a, const ScoreNote& b) {
  return a.tick < b.tick || (a.tick == b.tick && a.key < b.key);
}

void insertion_sort(std::span<ScoreNote> notes) {
  for (std::size_t i = 1; i < notes.size(); ++i) {
    const ScoreNote n = notes[i];
    std::size_t j = i;
    for (; j > 0 && before(n, notes[j - 1]); --j) notes[j] = notes[j - 1];
    notes[j] = n;
  }
}

// Section length after the harmony: a held ending adds one bar to the last chord; a section
// whose chords fall short of its planned bars holds the last chord to the planned end; one
// whose chords run longer keeps them.
void fit_section_length(Composer& c, const PlanSection& section, std::int64_t chords_end) {
  const std::int64_t planned =
      static_cast<std::int64_t>(section.bars) * bar_sixteenths(c.plan) * kTicksPerSixteenth;
  ChordSpan& last = c.spans[std::min<std::uint64_t>(c.span_count, kMaxSpans) - 1];
  c.section_length = chords_end;
  if (section.held_ending) {
    const std::int64_t bar = bar_ticks(c.plan);
    last.length += bar;
    c.section_length += bar;
  } else if (chords_end < planned) {
    last.length += planned - chords_end;
    c.section_length = planned;
  }
}

}  // namespace

MovementPlan ensemble_plan(std::uint32_t seed, std::uint32_t style, std::uint32_t ensemble, std::uint32_t movement) {
  MovementPlan plan = plan_movement(seed, static_cast<std::uint8_t>(std::min<std::uint32_t>(style, 3)), movement);
  plan.ensemble = ensemble == 1 || ensemble == 2 ? static_cast<std::uint8_t>(ensemble) : std::uint8_t{0};
  return plan;
}

void sort_score_notes(std::span<ScoreNote> notes, std::span<ScoreNote> work) {
  const std::size_t n = notes.size();
  if (n <= kInsertionSortLimit || work.size() < n) {
    insertion_sort(notes);
    return;
  }
  // Bottom-up merge sort: runs of 20 by insertion, then merge passes between the two buffers.
  for (std::size_t i = 0; i < n; i += kInsertionSortLimit)
    insertion_sort(notes.subspan(i, std::min(kInsertionSortLimit, n - i)));
  ScoreNote* from = notes.data();
  ScoreNote* to = work.data();
  for (std::size_t width = kInsertionSortLimit; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) to[out++] = before(from[b], from[a]) ? from[b++] : from[a++];
      while (a < mid) to[out++] = from[a++];
      while (b < hi) to[out++] = from[b++];
    }
    std::swap(from, to);
  }
  if (from != notes.data()) std::copy(from, from + n, notes.data());
}

void compose(Composer& c, std::uint64_t section_index, std::int64_t start_tick) {
  const DenormalGuard guard;
  const std::size_t sections =
      static_cast<std::size_t>(std::min<std::uint64_t>(c.plan.section_count, kMaxSections));
  const std::size_t index =
      sections == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(section_index, sections - 1));
  const PlanSection& section = c.plan.sections[index];

  c.notes.clear();
  c.start_tick = start_tick;
  c.home_tonic = section.tonic;
  c.home_minor = section.minor;
  c.dynamic_levels = {section.start_level, section.end_level};
  c.melody_event_count = 0;

  const std::int64_t chords_end = read_section_harmony(c, index);
  if (c.span_count == 0) {
    c.section_length = static_cast<std::int64_t>(section.bars) * bar_sixteenths(c.plan) * kTicksPerSixteenth;
    return;
  }
  fit_section_length(c, section, chords_end);

  const SectionStreams streams = section_streams(c.plan, index);
  Mulberry32 texture(streams.texture);
  const Orchestration orchestration = section_orchestration(c, index, texture);
  write_bass_line(c);
  write_melody(c, index, orchestration);
  write_inner_voices(c, orchestration.melody_count > 0);

  Mulberry32 writer(streams.writer);
  write_voices(c, section, orchestration, writer);
  sort_score_notes(c.notes.items(), c.sort_work);
}

}  // namespace moravox::classical
