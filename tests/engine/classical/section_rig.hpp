// A small hand-built section for the accompaniment and piano tests: a composer with a
// chosen meter, tempo and style, chords added one by one and an optional melody.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical::test {

struct SectionRig {
  std::unique_ptr<Composer> c;
  PlanSection section{};

  SectionRig(std::int32_t beats, std::int32_t sixteenths, double tempo, std::uint8_t style, float level = 0.4f) {
    MovementPlan plan = plan_movement(7, style, 0);
    plan.beats_per_bar = beats;
    plan.sixteenths_per_beat = sixteenths;
    plan.compound = false;
    plan.tempo = tempo;
    plan.style = style;
    plan.ensemble = 0;
    c = Composer::create(plan);
    set_levels(level, level);
    section.tonic = 0;
    section.harmonic_kind = 0;
  }

  void set_levels(float start, float end) {
    c->dynamic_levels = {start, end};
    section.start_level = start;
    section.end_level = end;
  }

  // A triad (or fewer tones) on `root` in the key of `tonic`; the span ends where the
  // section ends.
  ChordSpan& chord(std::int32_t root, std::vector<std::int32_t> intervals, std::int64_t length,
                   std::int32_t bass_pitch = 48, std::uint8_t function = 0, std::int32_t tonic = 0) {
    ChordSpan& s = c->spans[c->span_count];
    s.local_tonic = s.chord_tonic = tonic;
    s.tones = {-1, -1, -1, -1};
    for (std::size_t i = 0; i < intervals.size(); ++i) s.tones[i] = (root + intervals[i]) % 12;
    s.tone_count = intervals.size();
    s.root = s.bass = root;
    s.leading_tone = s.seventh = -1;
    s.function = function;
    s.start = c->section_length;
    s.length = length;
    s.bass_pitch = bass_pitch;
    s.inner_voices = {bass_pitch + 4, bass_pitch + 7, bass_pitch + 12};
    c->section_length += length;
    ++c->span_count;
    return s;
  }

  void melody(std::int64_t start, std::int64_t length, std::int32_t key, std::uint8_t held = 0) {
    MelodyEvent& e = c->melody_events[c->melody_event_count++];
    e.start = start;
    e.length = length;
    e.key = key;
    e.held = held;
  }

  std::vector<ScoreNote> notes_of(std::uint8_t instrument) const {
    std::vector<ScoreNote> out;
    for (const ScoreNote& n : c->notes.items())
      if (n.instrument == instrument) out.push_back(n);
    return out;
  }
};

inline const std::vector<std::int32_t> kMajor{0, 4, 7};
inline const std::vector<std::int32_t> kMinor{0, 3, 7};

// A generator whose first `n` draws are all 0.06 or more, so stepping parts rest nowhere.
inline Mulberry32 without_rests(std::size_t n) {
  for (std::uint32_t seed = 1;; ++seed) {
    Mulberry32 probe(seed);
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) ok = probe.next_f64() >= 0.06;
    if (ok) return Mulberry32(seed);
  }
}

}  // namespace moravox::classical::test
