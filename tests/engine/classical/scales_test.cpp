/*
 * Checks the helpers that keep notes inside scales and instrument ranges, and the melodic lines
 * and runs built on them. A small fixture sets up a composer with one chord per bar; emit_note
 * writes into its note list, while melodic_line fills a separate line from a candidate list and a
 * generator. retry_line repeats that until the hash differs from the stored one, and scale_run
 * leaves both notes and a line hash in the composer. Several tests pin exact results or the
 * generator's state, so a change in the number or order of random draws shows up here.
 */
#include "classical/scales.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox::classical {
namespace {

// A composer in 4/4 (bar 1,920 ticks, beat 480) whose section holds the given chord keys,
// one span per bar.
struct Section {
  std::unique_ptr<Composer> c;

  // The first key also becomes the home key. Without an argument the section is one bar of C
  // major; an explicitly empty list gives no spans and a length of zero.
  explicit Section(std::vector<std::pair<std::int32_t, bool>> keys = {{0, false}}) {
    MovementPlan plan = plan_movement(7, kClassical, 0);
    plan.beats_per_bar = 4;
    plan.sixteenths_per_beat = 4;
    plan.compound = false;
    c = Composer::create(plan);
    c->home_tonic = keys.empty() ? 0 : keys[0].first;
    c->home_minor = keys.empty() ? false : keys[0].second;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ChordSpan& s = c->spans[i];
      s.local_tonic = s.chord_tonic = keys[i].first;
      s.local_minor = s.chord_minor = keys[i].second ? 1 : 0;
      // Pitch classes of root, third and fifth, wrapped to 0..11, with -1 for the absent fourth
      // tone. A minor (9) gives 9, 0, 4: 9 + 3 wraps to 0 and 9 + 7 to 4.
      s.tones = {keys[i].first, (keys[i].first + (keys[i].second ? 3 : 4)) % 12, (keys[i].first + 7) % 12, -1};
      s.tone_count = 3;
      s.bass = s.root = keys[i].first;
      s.leading_tone = s.seventh = -1;
      s.start = static_cast<std::int64_t>(i) * 1920;
      s.length = 1920;
    }
    c->span_count = keys.size();
    c->section_length = static_cast<std::int64_t>(keys.size()) * 1920;
  }
  Composer& operator*() { return *c; }
  Composer* operator->() { return c.get(); }
};

TEST(RegisterTables, RowsPastTheInstrumentsAreEmpty) {
  EXPECT_EQ(instrument_range(kViolins1), (KeyRange{55, 96}));
  EXPECT_EQ(comfortable_range(kGlockenspiel), (KeyRange{79, 100}));
  EXPECT_EQ(instrument_range(23), (KeyRange{0, 0}));
  EXPECT_EQ(comfortable_range(23), (KeyRange{0, 0}));
  EXPECT_EQ(instrument_range(200), (KeyRange{0, 0}));
}

TEST(EmitNote, FitsTheKeyIntoTheRangeByOctaves) {
  // The key moves by whole octaves until it lies in the range, so its pitch class survives. For
  // the first violins, 55 to 96, key 40 goes to 52 and then 64, while 110 goes to 98 and then 86.
  // Both ends of the range count as inside. The extreme keys show that the number of octaves isn't
  // limited: -500 rises 44 octaves to 28.
  struct Case {
    std::uint8_t instrument;
    std::int32_t key, written;
  };
  // In G major so that every written key (F sharp included) is in the scale.
  const Case cases[] = {
      {kViolins1, 40, 64}, {kViolins1, 110, 86}, {kViolins1, 55, 55}, {kViolins1, 96, 96},
      {kTimpani, 30, 42},  {kGranCassa, 36, 36}, {kPiano, -500, 28},  {kTuba, 1000000, 52},
  };
  // A fresh section per case keeps earlier notes out of the list, so the size check sees this note
  // alone.
  for (const Case& k : cases) {
    Section s({{7, false}});
    emit_note(*s, 0, 120, k.instrument, k.key, kNormal, 0.5f, 0.5f, 0);
    ASSERT_EQ(s->notes.size(), 1u) << int{k.instrument} << " key " << k.key;
    EXPECT_EQ(s->notes[0].key, k.written) << int{k.instrument} << " key " << k.key;
  }
}

TEST(EmitNote, DropsKeysOutsideTheChordKeyScaleExceptForTheDrums) {
  for (std::uint8_t instrument = 0; instrument < kInstrumentCount; ++instrument) {
    Section s({{9, true}});  // A minor
    emit_note(*s, 0, 120, instrument, 68, kNormal, 0.5f, 0.5f, 0);  // G sharp
    // Timpani are not in this exception: they are pitched, so the scale applies to them as to the
    // other instruments.
    const bool drum = instrument == kGranCassa || instrument == kCymbals;
    EXPECT_EQ(s->notes.size(), drum ? 1u : 0u) << instrument_name(instrument);
    // The same call with a key of the scale is written, which shows that the pitch and not the
    // instrument caused the drop before.
    emit_note(*s, 480, 120, instrument, 69, kNormal, 0.5f, 0.5f, 0);  // A
    EXPECT_EQ(s->notes.size(), drum ? 2u : 1u) << instrument_name(instrument);
  }
}

TEST(EmitNote, UsesTheChordInForceAndTheSectionKeyWithoutChords) {
  Section s({{0, false}, {7, false}});  // C major, then G major from the second bar
  // Tick 1,919 is the last one of the first bar, so this call and the next test both sides of the
  // chord boundary.
  emit_note(*s, 1919, 60, kFlutes, 78, kNormal, 0.5f, 0.5f, 0);   // F sharp in C: dropped
  emit_note(*s, 1920, 60, kFlutes, 78, kNormal, 0.5f, 0.5f, 0);   // in G: written
  emit_note(*s, -100, 60, kFlutes, 77, kNormal, 0.5f, 0.5f, 0);   // before all: the first chord
  ASSERT_EQ(s->notes.size(), 2u);
  EXPECT_EQ(s->notes[0].key, 78);
  EXPECT_EQ(s->notes[1].key, 77);

  Section none(std::vector<std::pair<std::int32_t, bool>>{});
  // With no spans the filter falls back to the home key. D major contains F sharp (78) but not F
  // (77), the reverse of C major, so a filter still using C would keep the wrong note.
  none->home_tonic = 2;  // D major
  emit_note(*none, 0, 60, kFlutes, 78, kNormal, 0.5f, 0.5f, 0);
  emit_note(*none, 0, 60, kFlutes, 77, kNormal, 0.5f, 0.5f, 0);
  ASSERT_EQ(none->notes.size(), 1u);
  EXPECT_EQ(none->notes[0].key, 78);
}

TEST(EmitNote, AddsTheMetricAccentBeforeClamping) {
  struct Case {
    std::int64_t tick;
    std::uint8_t instrument;
    float velocity, second;
    // A bar start gives 0.045, another beat 0.022 and an offbeat -0.03; a chord starting on the
    // tick adds 0.02. Tick 0 thus gets 0.065 and tick 480 gets 0.042. The second velocity receives
    // half the accent, so 0.4 becomes 0.4325 at tick 0.
    double accent;
  };
  // Spans start at 0 and 1,920; a third span is added at 480 below.
  const Case cases[] = {
      {0, kOboes, 0.5f, 0.4f, 0.065},       // bar and chord start
      {3840, kOboes, 0.5f, 0.4f, 0.045},    // bar start, no chord starts there
      {960, kOboes, 0.5f, 0.4f, 0.022},     // beat
      {480, kOboes, 0.5f, 0.4f, 0.042},     // beat and chord start
      {120, kOboes, 0.5f, 0.4f, -0.03},     // off the beat
      {0, kGranCassa, 0.5f, 0.4f, 0.0},     // drums get no accent
      {0, kOboes, 0.99f, 0.98f, 0.065},     // clamps at 1
      {120, kOboes, 0.03f, 0.0f, -0.03},    // clamps at 0.02
  };
  for (const Case& k : cases) {
    Section s({{0, false}, {0, false}, {0, false}});
    // Moving the spans to 0, 480 and 1,920 takes the chord change away from 3,840, where the
    // constructor had put the third one.
    s->spans[1].start = 480;
    s->spans[2].start = 1920;
    // 100,000 is not a multiple of the 480-tick beat, so an accent worked out from the absolute
    // tick would fail here. The accent follows the tick within the section; the offset is added
    // only to the written note.
    s->start_tick = 100000;
    emit_note(*s, k.tick, 60, k.instrument, 72, kNormal, k.velocity, k.second, 0);
    ASSERT_EQ(s->notes.size(), 1u);
    const ScoreNote& n = s->notes[0];
    EXPECT_EQ(n.tick, 100000 + k.tick);
    EXPECT_FLOAT_EQ(n.velocity, std::clamp(k.velocity + static_cast<float>(k.accent), 0.02f, 1.0f)) << k.tick;
    EXPECT_FLOAT_EQ(n.second_velocity, std::clamp(k.second + static_cast<float>(k.accent / 2), 0.02f, 1.0f))
        << k.tick;
  }
}

TEST(EmitNote, ThePianoDoesNotRestrikeASoundingKey) {
  Section s;
  s->start_tick = 5000;
  emit_note(*s, 0, 480, kPiano, 60, kNormal, 0.5f, 0.5f, 0);
  emit_note(*s, 240, 480, kPiano, 60, kNormal, 0.5f, 0.5f, 0);     // still sounding: dropped
  emit_note(*s, 240, 480, kViolins1, 60, kNormal, 0.5f, 0.5f, 0);  // another instrument: written
  emit_note(*s, 240, 480, kPiano, 48, kNormal, 0.5f, 0.5f, 1);     // another key: written
  // The first note covers 0 up to but not including 480, so a strike exactly at its end is
  // allowed.
  emit_note(*s, 480, 480, kPiano, 60, kNormal, 0.5f, 0.5f, 0);     // the first has ended: written
  ASSERT_EQ(s->notes.size(), 4u);
  EXPECT_EQ(s->notes[1].instrument, kViolins1);
  EXPECT_EQ(s->notes[2].melody, 1);
  EXPECT_EQ(s->notes[3].tick, 5480);

  // Only the last 256 notes are looked at.
  Section far;
  emit_note(*far, 0, 10000, kPiano, 60, kNormal, 0.5f, 0.5f, 0);
  // After these 255 notes the long piano note is the 256th from the end and still blocks the
  // strike at 100. One more violin note pushes it out of the window, and the same strike is then
  // written although the key still sounds.
  for (int i = 0; i < 255; ++i) emit_note(*far, 0, 10, kViolins1, 62, kNormal, 0.5f, 0.5f, 0);
  emit_note(*far, 100, 10, kPiano, 60, kNormal, 0.5f, 0.5f, 0);
  EXPECT_EQ(far->notes.size(), 256u);
  emit_note(*far, 0, 10, kViolins1, 62, kNormal, 0.5f, 0.5f, 0);
  emit_note(*far, 100, 10, kPiano, 60, kNormal, 0.5f, 0.5f, 0);
  EXPECT_EQ(far->notes.size(), 258u);
}

TEST(EmitNote, WritesNothingForAnEmptyDurationOrAFullList) {
  Section s;
  emit_note(*s, 0, 0, kFlutes, 72, kNormal, 0.5f, 0.5f, 0);
  emit_note(*s, 0, -5, kFlutes, 72, kNormal, 0.5f, 0.5f, 0);
  EXPECT_TRUE(s->notes.empty());
  while (!s->notes.full()) s->notes.push_back(ScoreNote{});
  emit_note(*s, 0, 10, kFlutes, 72, kNormal, 0.5f, 0.5f, 0);
  EXPECT_EQ(s->notes.size(), ScoreNoteList::capacity());
  // The last entry is still the blank filler, so a full list is neither extended nor overwritten.
  EXPECT_EQ(s->notes[ScoreNoteList::capacity() - 1], ScoreNote{});
}

TEST(ScaleSteps, NearestKeyAndDegreeSteps) {
  struct Nearest {
    std::int32_t tonic;
    bool minor;
    std::int32_t key, expected;
  };
  const Nearest nearest[] = {
      {0, false, 61, 62}, {0, false, 60, 60}, {0, false, 66, 67}, {9, true, 68, 69},
      {0, false, -2, -1}, {14, false, 63, 64},  // a tonic past 11 reads as its pitch class
  };
  // A key between two scale keys equally far away goes up: 61 lies between 60 and 62 and gives 62,
  // and 66 gives 67. The rule holds below zero too, where -2 gives -1.
  for (const Nearest& n : nearest) EXPECT_EQ(nearest_scale_key(n.tonic, n.minor, n.key), n.expected) << n.key;

  const Scale c_major = key_scale(0, false);
  struct Step {
    std::int32_t key, steps, expected;
  };
  const Step steps[] = {
      {64, 1, 65}, {71, 2, 74}, {65, -1, 64}, {60, 0, 60}, {60, 7, 72}, {60, -7, 48}, {61, 1, 62}, {-1, 1, 0},
  };
  // A step leads to the next scale key in its direction, so seven steps make an octave. From 61,
  // which is outside C major, one step up lands on 62.
  for (const Step& s : steps) EXPECT_EQ(step_scale(s.key, s.steps, c_major), s.expected) << s.key << " " << s.steps;

  // A degree never moves more than four semitones, whatever the fourth is.
  const Scale only_c{0, 0, 0, 0, 0, 0, 0};
  // No C lies within four semitones above 60, so the step stops at 64. The next goes to 68 and the
  // third reaches 72; downward, two steps give 56 and then 52.
  EXPECT_EQ(step_scale(60, 1, only_c), 64);
  EXPECT_EQ(step_scale(60, 3, only_c), 72);
  EXPECT_EQ(step_scale(60, -2, only_c), 52);
}

// Both ends are included and the keys come out ascending, ready to serve as the candidate list of
// a line.
std::vector<std::int32_t> c_major_keys(std::int32_t low, std::int32_t high) {
  std::vector<std::int32_t> out;
  const Scale scale = key_scale(0, false);
  for (std::int32_t k = low; k <= high; ++k)
    if (in_scale(pc12(k), scale)) out.push_back(k);
  return out;
}

ChordTones c_triad() {
  ChordTones t;
  t.classes = {0, 4, 7, -1};
  t.count = 3;
  return t;
}

// Writes each position as key/duration, with r for a rest and a space after every entry, the last
// one too; the pinned strings below rely on that trailing space.
std::string line_text(const Line& line) {
  std::string out;
  for (std::size_t i = 0; i < line.count; ++i) {
    const LinePosition& p = line.positions[i];
    out += p.rest ? "r" : std::to_string(p.key);
    out += '/';
    out += std::to_string(p.duration);
    out += ' ';
  }
  return out;
}

TEST(MelodicLine, EmptyInputsGiveAnEmptyLineWithoutDrawing) {
  const auto keys = c_major_keys(60, 84);
  Line line;
  // A stale count shows that the line is cleared even when the function returns early.
  line.count = 5;
  Mulberry32 rng(11);
  LineParams params;
  params.note_count = 0;
  EXPECT_EQ(melodic_line(0, rng, keys, c_triad(), params, line), 0u);
  EXPECT_EQ(line.count, 0u);
  params.note_count = 8;
  EXPECT_EQ(melodic_line(0, rng, {}, c_triad(), params, line), 0u);
  EXPECT_EQ(line.count, 0u);
  // The seed is unchanged after both calls, so an empty request costs no random draws and can't
  // shift what is generated later.
  EXPECT_EQ(rng.state(), 11u);
}

TEST(MelodicLine, OneCandidateFillsEveryPosition) {
  const std::array<std::int32_t, 1> one{67};
  // 67 is G, a tone of the triad, so the sole candidate also satisfies a forced ending.
  for (std::uint8_t end : {0, 1}) {
    Mulberry32 rng(3);
    LineParams params;
    params.note_count = 100;  // only 64 are used
    params.step_length = 0;   // at least one tick
    params.end_on_chord_tone = end;
    Line line;
    melodic_line(0, rng, one, c_triad(), params, line);
    ASSERT_EQ(line.count, 64u);
    for (std::size_t i = 0; i < line.count; ++i) {
      EXPECT_EQ(line.positions[i].key, 67);
      EXPECT_EQ(line.positions[i].rest, 0);
      // Durations are one, two or three steps, and a step length of 0 is raised to one tick.
      EXPECT_TRUE(line.positions[i].duration == 1 || line.positions[i].duration == 2 || line.positions[i].duration == 3);
    }
  }
}

TEST(MelodicLine, LinesKeepToTheCandidatesAndEndOnAChordTone) {
  const auto keys = c_major_keys(55, 88);
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    Mulberry32 rng(seed * 7919u);
    LineParams params;
    params.note_count = 1 + seed % 40;
    params.rest_probability = (seed % 3) * 0.2;
    // Runs from -0.2 to 1.0, so values below zero are covered as well; the rest probability takes
    // 0, 0.2 and 0.4.
    params.leap_willingness = (seed % 5) * 0.3 - 0.2;
    params.step_length = 120;
    params.end_on_chord_tone = 1;
    Line line;
    const std::uint64_t hash = melodic_line(2, rng, keys, c_triad(), params, line);
    ASSERT_EQ(line.count, params.note_count);
    EXPECT_NE(hash, 0u);
    for (std::size_t i = 0; i < line.count; ++i) {
      const LinePosition& p = line.positions[i];
      if (p.rest) {
        // A rest carries key -1 and lasts exactly one step; it is never lengthened the way a note
        // can be.
        EXPECT_EQ(p.key, -1);
        EXPECT_EQ(p.duration, 120);
        continue;
      }
      EXPECT_NE(std::find(keys.begin(), keys.end(), p.key), keys.end());
      EXPECT_TRUE(p.duration == 120 || p.duration == 240 || p.duration == 360);
    }
    const LinePosition& last = line.positions[line.count - 1];
    ASSERT_EQ(last.rest, 0) << "the closing position is never a rest";
    const std::int32_t pc = pc12(last.key);
    // Pitch class 2, the ninth above C, is accepted as an ending beside the three tones of the
    // triad.
    EXPECT_TRUE(pc == 0 || pc == 4 || pc == 7 || pc == 2) << seed << " " << last.key;
  }
}

TEST(MelodicLine, HashAndLinesArePinned) {
  struct Case {
    std::uint32_t seed;
    std::uint64_t count;
    double rest, leap;
    std::int32_t step;
    std::uint8_t end;
    std::uint64_t hash;
    const char* line;
  };
  // Each line is tied to its seed and parameters, so even an extra draw that is thrown away
  // changes these strings. The cases with a forced ending close on a key (seed 2024 on 76, an E),
  // while seed 99 doesn't force it and may close on a rest. Its step length of 0 shows as
  // durations of 1 to 3.
  const Case cases[] = {
    {1, 8, 0.0, 0.5, 120, 0, 12296637082803885221ull, "65/120 64/120 67/120 74/120 72/360 71/240 67/120 60/240 "},
    {2024, 16, 0.15, 0.2, 240, 1, 14415213505903510075ull,
     "72/240 72/240 76/240 r/240 74/240 77/720 77/240 76/720 74/240 72/720 74/240 r/240 72/480 74/240 76/240 76/240 "},
    {0xDEADBEEFu, 64, 0.3, 1.0, 60, 1, 10806678805002865879ull,
     "64/60 60/180 59/120 64/60 69/60 67/180 69/60 72/180 67/60 72/180 72/120 74/120 r/60 74/60 r/60 r/60 r/60 r/60 "
     "74/120 72/120 77/60 r/60 81/60 76/60 r/60 74/60 72/60 r/60 67/120 62/60 64/60 59/120 60/60 62/60 65/60 r/60 "
     "60/60 59/60 60/60 r/60 r/60 64/120 65/60 62/60 67/60 r/60 72/120 r/60 76/120 74/60 r/60 72/120 72/120 65/60 "
     "r/60 60/60 r/60 r/60 67/60 64/120 r/60 67/60 r/60 67/60 "},
    {7, 1, 0.0, 0.0, 480, 1, 652151165871830733ull, "64/480 "},
    {99, 24, 0.05, 2.0, 0, 0, 12919301095202162557ull,
     "r/1 74/3 69/1 67/2 72/2 74/1 72/1 72/1 74/1 72/1 72/2 74/1 69/1 69/1 67/1 69/3 72/1 71/1 72/2 76/1 72/3 71/2 "
     "71/3 r/1 "},
  };
  const auto keys = c_major_keys(55, 88);
  for (const Case& k : cases) {
    Mulberry32 rng(k.seed);
    // Filled by position: note count, rest probability, leap willingness, step length and forced
    // ending. Reordering the fields of LineParams would silently change every case.
    LineParams params{k.count, k.rest, k.leap, k.step, k.end};
    Line line;
    EXPECT_EQ(melodic_line(0, rng, keys, c_triad(), params, line), k.hash) << k.seed;
    EXPECT_EQ(line_text(line), k.line) << k.seed;
  }
}

TEST(RetryLine, TakesTheFirstLineThatDiffersFromTheStoredOne) {
  const auto keys = c_major_keys(60, 84);
  LineParams params;
  params.note_count = 6;
  params.step_length = 240;
  Line line;

  // The first attempt repeats the stored line, so the second one is kept.
  Mulberry32 probe(42);
  // The probe plays two attempts in a row from seed 42; a generator with the same seed then has to
  // go through the same two inside retry_line.
  std::uint64_t stored = melodic_line(0, probe, keys, c_triad(), params, line);
  const std::uint64_t repeated = stored;
  const std::uint64_t second = melodic_line(0, probe, keys, c_triad(), params, line);
  ASSERT_NE(second, repeated);
  Mulberry32 rng(42);
  EXPECT_EQ(retry_line(0, rng, keys, c_triad(), params, stored, line), second);
  // The stored hash is passed by reference and replaced by the accepted one, so the next retry is
  // compared with this line.
  EXPECT_EQ(stored, second);
  // Equal states mean that exactly two attempts were drawn and none after the accepted one.
  EXPECT_EQ(rng.state(), probe.state());

  // Eight attempts that all give the stored hash leave it stored.
  params.note_count = 0;
  // A note count of 0 gives hash 0 without drawing. Against a stored 0 each attempt is a repeat;
  // against 99 the first one already differs, so 0 is accepted and stored.
  stored = 0;
  Mulberry32 quiet(5);
  EXPECT_EQ(retry_line(0, quiet, keys, c_triad(), params, stored, line), 0u);
  EXPECT_EQ(stored, 0u);
  stored = 99;
  EXPECT_EQ(retry_line(0, quiet, keys, c_triad(), params, stored, line), 0u);
  EXPECT_EQ(stored, 0u);
}

// Writes tick:key:duration for each note, again with a trailing space. Rests leave no note, so
// they appear as gaps between one end and the next tick.
std::string notes_text(const Composer& c) {
  std::string out;
  for (const ScoreNote& n : c.notes.items()) {
    out += std::to_string(n.tick) + ":" + std::to_string(n.key) + ":" + std::to_string(n.duration) + " ";
  }
  return out;
}

TEST(ScaleRun, StaysUnderTheMelodyAndUsesItsInstrumentsLineHash) {
  Section s({{0, false}, {0, false}});
  s->spans[0].bass_pitch = 36;
  s->spans[1].bass_pitch = 43;
  s->melody_events[0] = {0, 960, 0, 55, 0, 0};
  s->melody_events[1] = {960, 2880, 1, 84, 0, 1};  // held: no limit
  s->melody_event_count = 2;
  Mulberry32 rng(77);
  // 64 steps of 120 ticks need at least 7,680, twice the length of this two-bar section, so the
  // run has to be cut at the section's end.
  scale_run(*s, kHarp, 0, 120, 64, 90, 0.3f, 0.9f, rng);
  ASSERT_GE(s->notes.size(), 4u);
  // The harp's line hash goes to entry 1 and the piano's, further down, to entry 0, so neither
  // one's retries are compared with the other's lines.
  EXPECT_NE(s->line_hashes[1], 0u);
  EXPECT_EQ(s->line_hashes[0], 0u);
  for (const ScoreNote& n : s->notes.items()) {
    EXPECT_EQ(n.articulation, kLegato);
    EXPECT_EQ(n.melody, 0);
    EXPECT_GE(n.key, 28);
    if (n.tick < 960) {
      // The melody holds 55 until tick 960 and the run must stay strictly below it; the held event
      // after that sets no limit.
      EXPECT_LT(n.key, 55) << n.tick;
    }
    EXPECT_LE(n.tick + n.duration, s->section_length);
    // The bounds leave room for the accent: 0.3 - 0.03 gives 0.27 at the low end and 0.9 + 0.065
    // gives 0.965 at the high end.
    EXPECT_GE(n.velocity, 0.26f);
    EXPECT_LE(n.velocity, 0.97f);
  }

  Section piano({{0, false}});
  Mulberry32 rng2(77);
  scale_run(*piano, kPiano, 0, 120, 16, 80, 0.5f, 0.5f, rng2);
  EXPECT_EQ(piano->line_hashes[1], 0u);
  EXPECT_NE(piano->line_hashes[0], 0u);
}

TEST(ScaleRun, WritesNothingForShortRunsOrFewCandidates) {
  Section s;
  Mulberry32 rng(1);
  scale_run(*s, kFlutes, 0, 120, 1, 90, 0.5f, 0.5f, rng);
  // A run of one note returns before any draw, so the generator still holds its seed.
  EXPECT_EQ(rng.state(), 1u);
  s->spans[0].bass_pitch = 100;  // low 107, high 96: no candidates
  scale_run(*s, kFlutes, 0, 120, 16, 90, 0.5f, 0.5f, rng);
  EXPECT_TRUE(s->notes.empty());
  EXPECT_EQ(s->line_hashes, (std::array<std::uint64_t, 2>{0, 0}));
}

TEST(ScaleRun, RunsArePinned) {
  struct Case {
    std::uint32_t seed;
    std::uint8_t instrument;
    std::int64_t start, step;
    std::uint64_t count;
    std::int32_t ceiling;
    const char* notes;
  };
  // For seed 5, sixteen positions give fifteen notes: the gap from 120 to 240 is a rest. Its
  // lowest key in the first bar is 55, a fifth above the bass of 48. For seed 7 the eight steps
  // from 3,000 would run past the end, so the last note is cut to 120 ticks and stops at 3,840.
  const Case cases[] = {
    {5, kHarp, 0, 120, 16, 84,
     "0:62:120 240:64:240 480:69:120 600:71:360 960:76:240 1200:71:120 1320:67:120 1440:64:120 1560:62:240 "
     "1800:67:120 1920:64:120 2040:59:120 2160:57:120 2280:55:240 2520:57:240 "},
    {6, kPiano, 1800, 60, 32, 70,
     "1800:62:120 1980:55:60 2040:60:120 2160:57:60 2220:55:60 2280:64:60 2340:69:120 2460:67:120 2580:64:120 "
     "2700:65:60 2760:67:60 2820:65:60 2880:67:120 3000:65:180 3180:64:120 3300:62:120 3420:57:180 3600:64:180 "
     "3780:64:60 "},
    {7, kFlutes, 3000, 240, 8, 100, "3000:60:720 3720:62:120 "},
    {8, kCelesta, 0, 120, 64, 60,
     "0:71:120 240:62:360 600:64:120 840:65:240 1080:64:120 1200:67:240 1440:64:120 1560:65:120 1680:62:360 "
     "2040:71:120 2280:71:120 2400:67:120 2520:71:120 2640:67:360 3000:67:120 3240:71:120 3360:64:120 3480:67:240 "},
  };
  for (const Case& k : cases) {
    Section s({{0, false}, {9, true}});
    s->spans[0].bass_pitch = 48;
    s->spans[1].bass_pitch = 45;
    Mulberry32 rng(k.seed);
    scale_run(*s, k.instrument, k.start, k.step, k.count, k.ceiling, 0.4f, 0.8f, rng);
    EXPECT_EQ(notes_text(*s), k.notes) << k.seed;
  }
}

TEST(AddAccompanimentPart, SkipsMelodyVoicesRepeatsAndAFullList) {
  Orchestration o;
  o.reset();
  o.melody_voices[0] = {kOboes, 0};
  o.melody_count = 1;
  add_accompaniment_part(o, kOboes, 1);
  // The oboes already carry the melody, so they are refused as accompaniment.
  EXPECT_EQ(o.accompaniment_count, 0u);
  add_accompaniment_part(o, kFlutes, 2);
  add_accompaniment_part(o, kFlutes, 3);
  ASSERT_EQ(o.accompaniment_count, 1u);
  // The repeated call changes nothing: the first role, 2, stays.
  EXPECT_EQ(o.accompaniment[0], (AccompanimentPart{2, kFlutes, 0}));
  for (std::uint8_t i = 0; i < 12; ++i) add_accompaniment_part(o, i, 4);
  EXPECT_EQ(o.accompaniment_count, 8u);
  std::vector<std::uint8_t> used;
  for (std::size_t i = 0; i < 8; ++i) used.push_back(o.accompaniment[i].instrument);
  // Instruments 5 and 6 are missing because they are the flutes, already in the list, and the
  // oboes, in the melody. After 8 the eight places are taken, so 9 to 11 are turned away.
  EXPECT_EQ(used, (std::vector<std::uint8_t>{kFlutes, 0, 1, 2, 3, 4, 7, 8}));
}

TEST(ScalesHelpers, AllocateNothing) {
  Section s({{0, false}, {9, true}});
  s->spans[0].bass_pitch = 48;
  s->spans[1].bass_pitch = 45;
  const auto keys = c_major_keys(55, 88);
  Line line;
  // Opened after the section, the candidate vector and the line exist, so only the helpers
  // themselves are measured.
  test::AllocationScope scope;
  Mulberry32 rng(9);
  LineParams params{32, 0.1, 0.5, 120, 1};
  std::uint64_t stored = 0;
  retry_line(0, rng, keys, c_triad(), params, stored, line);
  scale_run(*s, kHarp, 0, 120, 32, 90, 0.4f, 0.8f, rng);
  // Each note ends where the next begins and the key changes every time, so the restrike rule
  // doesn't thin out the notes.
  for (int i = 0; i < 100; ++i) emit_note(*s, i * 60, 60, kPiano, 60 + i % 12, kNormal, 0.5f, 0.5f, 0);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox::classical
