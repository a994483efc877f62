/*
 * Tests the records that the composing steps share: the Composer and the state it carries between
 * sections, the bounded note list, key segments, labels, tick arithmetic and the orchestration
 * defaults. The tests set fields directly and read the result back, without composing any music.
 * Composers come from Composer::create, whose starting values the first test fixes and the carry
 * test relies on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "alloc_counter.hpp"
#include "classical/compose.hpp"
#include "classical/plan.hpp"

namespace moravox::classical {
namespace {

TEST(Composer, CreateCopiesThePlanAndZeroesTheRest) {
  MovementPlan plan = plan_movement(2024, kClassical, 1);
  // The changed ensemble shows that the plan passed in is copied, not worked out again from the
  // seed.
  plan.ensemble = 2;
  const std::unique_ptr<Composer> c = Composer::create(plan);
  EXPECT_EQ(c->plan, plan);
  EXPECT_TRUE(c->notes.empty());
  EXPECT_EQ(c->notes.capacity(), 8192u);
  EXPECT_EQ(c->dynamic_levels[0], 0.5f);
  EXPECT_EQ(c->dynamic_levels[1], 0.5f);
  // This 255 and the two levels of 0.5 are the exceptions to the zeros checked here.
  EXPECT_EQ(c->last_flourish_kind, 255);
  EXPECT_EQ(c->span_count, 0u);
  EXPECT_EQ(c->melody_event_count, 0u);
  EXPECT_EQ(c->home_tonic, 0);
  EXPECT_FALSE(c->home_minor);
  EXPECT_EQ(c->section_length, 0);
  EXPECT_EQ(c->start_tick, 0);
  EXPECT_EQ(c->last_bass, 0);
  EXPECT_EQ(c->line_hashes, (std::array<std::uint64_t, 2>{}));
  EXPECT_EQ(c->last_voicing, (std::array<std::int32_t, 3>{}));
  for (const ChordSpan& s : c->spans) EXPECT_EQ(s, ChordSpan{});
  for (const MotifSlot& m : c->motif_slots) EXPECT_EQ(m, MotifSlot{});
  for (const MelodyEvent& e : c->melody_events) EXPECT_EQ(e, MelodyEvent{});
  // The work arrays too: every byte of the search tables is zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&c->search);
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < sizeof c->search; ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);
}

// The carried fields are exactly the five that pass between sections; a composer that
// loads a fresh composer's carry state is, field for field, a fresh composer again.
TEST(Composer, CarryStateRoundTripsAndOverwritesOnlyTheCarriedFields) {
  const MovementPlan plan = plan_movement(7, kRomantic, 0);
  const std::unique_ptr<Composer> a = Composer::create(plan);
  // Values late in the slot and a hash that uses the full 64 bits would expose a partial or
  // narrowed copy.
  a->motif_slots[3].tonic = 9;
  a->motif_slots[3].pitches[15] = 77;
  a->motif_slots[3].count = 16;
  a->motif_slots[3].filled = 1;
  a->line_hashes = {0xFEDCBA9876543210ull, 42};
  a->last_bass = 43;
  a->last_voicing = {55, 60, 64};
  a->last_flourish_kind = 3;
  a->span_count = 5;  // not carried
  a->dynamic_levels = {0.1f, 0.9f};

  const CarryState carry = a->save_carry();
  const std::unique_ptr<Composer> b = Composer::create(plan);
  b->load_carry(carry);
  EXPECT_EQ(b->save_carry(), carry);
  EXPECT_EQ(b->motif_slots, a->motif_slots);
  EXPECT_EQ(b->last_voicing, a->last_voicing);
  EXPECT_EQ(b->last_flourish_kind, 3);
  EXPECT_EQ(b->span_count, 0u);
  EXPECT_EQ(b->dynamic_levels[0], 0.5f);

  const std::unique_ptr<Composer> fresh = Composer::create(plan);
  a->load_carry(fresh->save_carry());
  // A default CarryState matches that of a fresh composer, while span_count keeps its 5 because
  // loading leaves fields outside the carry alone.
  EXPECT_EQ(a->save_carry(), CarryState{});
  EXPECT_EQ(a->last_flourish_kind, 255);
  EXPECT_EQ(a->span_count, 5u);
}

TEST(ScoreNoteList, AppendingToAFullListIsANoOp) {
  const std::unique_ptr<Composer> c = Composer::create(plan_movement(1, kBaroque, 0));
  ScoreNoteList& notes = c->notes;
  {
    test::AllocationScope scope;
    // These appends have to fit the capacity reserved by create, since growing the list would
    // allocate and show in the scope's count.
    for (std::size_t i = 0; i < 8192; ++i) {
      ScoreNote n;
      n.tick = static_cast<std::int64_t>(i);
      n.key = 60;
      ASSERT_TRUE(notes.push_back(n));
    }
    EXPECT_TRUE(notes.full());
    ScoreNote extra;
    extra.tick = -1;
    EXPECT_FALSE(notes.push_back(extra));
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_EQ(notes.size(), 8192u);
  // The last tick is still 8191, so the refused note with tick -1 replaced nothing.
  EXPECT_EQ(notes[8191].tick, 8191);
  notes.clear();
  EXPECT_TRUE(notes.empty());
}

TEST(KeySegments, OneForEachSpanAtItsAbsoluteTick) {
  const std::unique_ptr<Composer> c = Composer::create(plan_movement(2024, kClassical, 0));
  c->span_count = 2;
  c->spans[0].chord_tonic = 7;
  c->spans[0].chord_minor = 0;
  c->spans[0].local_tonic = 0;
  c->spans[0].start = 0;
  c->spans[0].label = make_label("V7/V");
  c->spans[1].chord_tonic = 9;
  c->spans[1].chord_minor = 1;
  c->spans[1].start = 960;
  c->spans[1].label = make_label("vi");
  // Span starts count from the section's own start, so the second segment lies at 5760 + 960 =
  // 6720. The tonic is the chord's 7, not the local tonic 0.
  const KeySegments segments = c->key_segments(5760);
  ASSERT_EQ(segments.count, 2u);
  EXPECT_EQ(segments.items[0], (KeySegment{7, false, 5760, make_label("V7/V")}));
  EXPECT_EQ(segments.items[1], (KeySegment{9, true, 6720, make_label("vi")}));

  c->span_count = 500;  // never more than the 64 spans a section holds
  EXPECT_EQ(c->key_segments(0).count, 64u);
}

TEST(Label, TenCharactersHaveNoTerminator) {
  struct Case {
    const char* in;
    const char* text;
  } cases[] = {{"", ""}, {"I", "I"}, {"viio6/V", "viio6/V"}, {"0123456789", "0123456789"}, {"0123456789AB", "0123456789"}};
  for (const Case& c : cases) {
    const Label label = make_label(c.in);
    EXPECT_EQ(label_text(label), c.text) << c.in;
  }
  Label full;
  // This fills all ten bytes, so label_text has to stop at the size of the label and cannot wait
  // for a zero.
  std::memcpy(full.data(), "abcdefghij", 10);
  EXPECT_EQ(label_text(full).size(), 10u);
}

TEST(TimeBase, BarAndBeatTicks) {
  MovementPlan p{};
  struct Case {
    std::int32_t beats, sixteenths;
    std::int64_t bar_length, bar, beat;
  } cases[] = {{2, 4, 8, 960, 480}, {3, 4, 12, 1440, 480}, {2, 6, 12, 1440, 720}, {4, 4, 16, 1920, 480}, {0, 4, 0, 1, 480}};
  // A sixteenth is 120 ticks: 2 beats of 6 sixteenths make 12, or 1440 ticks, and one such beat is
  // 720. With no beats the bar is raised to 1 tick, so it can still serve as a divisor.
  for (const Case& c : cases) {
    p.beats_per_bar = c.beats;
    p.sixteenths_per_beat = c.sixteenths;
    EXPECT_EQ(bar_sixteenths(p), c.bar_length);
    EXPECT_EQ(bar_ticks(p), c.bar);
    EXPECT_EQ(beat_ticks(p), c.beat);
  }
}

TEST(Orchestration, ResetGivesTheRulesStartingValues) {
  Orchestration o;
  o.melody_count = 3;
  o.drums = 1;
  o.reset();
  EXPECT_EQ(o.melody_count, 0u);
  EXPECT_EQ(o.drums, 0);
  EXPECT_EQ(o.chord_voices[7], (ChordVoice{0, kHorns, 0}));
  EXPECT_EQ(o.accompaniment[0], (AccompanimentPart{1, kViolins2, 0}));
  EXPECT_EQ(o.bass_voices[3], (LineVoice{kCellos, 0}));
  // 255 lies beyond the named instruments, where even 23 has no name, so it can mark a choice that
  // is not made.
  EXPECT_EQ(o.counter_instrument, 255);
  EXPECT_EQ(o.inner_instrument, 255);
  EXPECT_EQ(o.sustain_instruments, (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(instrument_name(kGranCassa), "Gran cassa");
  EXPECT_EQ(instrument_name(23), "");
}

}  // namespace
}  // namespace moravox::classical
