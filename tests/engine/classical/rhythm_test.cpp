/*
 * Checks how the bars of a section get their rhythms and how those rhythms become timed melody
 * events. A helper builds a composer with a chosen meter and one chord span, and
 * choose_bar_patterns turns it, a section and a seeded generator into a bar choice. That choice,
 * or one built by hand, goes to lay_out_events, which writes the events into the composer. Where
 * two choices are compared, both start from the same seed, so a difference can come only from the
 * changed section field.
 */
#include "classical/rhythm.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "alloc_counter.hpp"

namespace moravox::classical {
namespace {

std::unique_ptr<Composer> composer_for(std::uint8_t style, std::int32_t beats, std::int32_t sixteenths, bool compound,
                                       std::int64_t bars) {
  // The meter fields are overwritten before Composer::create sees the plan, so the tests don't
  // depend on what seed 11 would have planned.
  MovementPlan plan = plan_movement(11, style, 0);
  plan.style = style;
  plan.beats_per_bar = beats;
  plan.sixteenths_per_beat = sixteenths;
  plan.compound = compound;
  auto c = Composer::create(plan);
  c->section_length = bars * bar_ticks(c->plan);
  c->span_count = 1;
  // One span covers the section, so no chord change splits an event unless a test adds spans of
  // its own.
  c->spans[0].start = 0;
  c->spans[0].length = c->section_length;
  return c;
}

PlanSection plain_section(std::uint8_t kind) {
  PlanSection s;
  s.harmonic_kind = kind;
  // 0.5 stays below the loud ending that brings in the busiest pattern; the climax test raises it
  // to 0.8.
  s.end_level = 0.5f;
  s.material = 0;
  return s;
}

TEST(BarPatterns, EveryPatternFillsItsBar) {
  struct Table {
    std::int64_t bar;
    bool compound;
  };
  for (const Table t : {Table{8, false}, Table{12, true}, Table{12, false}, Table{16, false}, Table{10, false}})
    for (std::uint8_t style = 0; style < 4; ++style) {
      const std::int64_t expected = t.bar == 10 ? 16 : t.bar;  // other meters use 4/4 bars
      for (const BarPattern& p : bar_patterns(t.bar, t.compound, style)) {
        std::int64_t sum = 0;
        for (std::int8_t v : p.used()) {
          EXPECT_GT(v, 0);
          sum += v;
        }
        EXPECT_EQ(sum, expected) << t.bar << " style " << int{style};
      }
      const std::int64_t closing_bar = t.bar == 10 ? 16 : t.bar;
      for (const BarPattern& p : closing_patterns(t.bar, style)) {
        std::int64_t sum = 0;
        // Closing patterns may hold negative entries, which mark held notes, so the length is the
        // sum of absolute values: 8, -4, -4 fills 16 sixteenths.
        for (std::int8_t v : p.used()) sum += v < 0 ? -v : v;
        EXPECT_EQ(sum, closing_bar) << t.bar << " style " << int{style};
      }
    }
}

TEST(BarPatterns, MotorRhythmAlternatesTheBusiestPatternAndG) {
  auto c = composer_for(kBaroque, 4, 4, false, 4);
  const PlanSection s = plain_section(4);
  Mulberry32 stream(123);
  const BarChoice choice = choose_bar_patterns(*c, s, stream, 456);
  ASSERT_EQ(choice.count, 4u);
  const BarPattern busiest{1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2};  // the first with twelve notes
  EXPECT_EQ(choice.busiest, busiest);
  EXPECT_EQ(choice.bars[0], busiest);
  EXPECT_EQ(choice.bars[1], choice.g);
  EXPECT_EQ(choice.bars[2], busiest);
  EXPECT_EQ(choice.bars[3], choice.g);
  // Two steps of the generator mean that only K and D drew from this stream; G must leave it
  // untouched, or later draws would shift.
  EXPECT_EQ(stream.state(), 123u + 2 * Mulberry32::kStep) << "K and D are drawn all the same";
}

TEST(BarPatterns, SlotsClimaxClosingAndHeldEnding) {
  auto c = composer_for(kClassical, 4, 4, false, 6);
  Mulberry32 a(99);
  const BarChoice plain = choose_bar_patterns(*c, plain_section(1), a, 7);
  ASSERT_EQ(plain.count, 6u);
  EXPECT_EQ(plain.bars[0], plain.k);
  EXPECT_EQ(plain.bars[1], plain.d);
  EXPECT_EQ(plain.bars[2], plain.g);
  EXPECT_EQ(plain.bars[3], plain.h);
  EXPECT_EQ(plain.bars[4], plain.h);
  const auto closing = closing_patterns(16, kClassical);
  EXPECT_NE(std::find(closing.begin(), closing.end(), plain.bars[5]), closing.end());

  // A loud ending puts the busiest pattern in every odd bar.
  PlanSection loud = plain_section(1);
  loud.end_level = 0.8f;
  // Seed 99 again, so the even bars can be compared with the plain choice; the loop stops before
  // bar 5, which is the closing bar.
  Mulberry32 b(99);
  const BarChoice climax = choose_bar_patterns(*c, loud, b, 7);
  for (std::size_t i = 1; i < 5; i += 2) EXPECT_EQ(climax.bars[i], climax.busiest) << i;
  EXPECT_EQ(climax.bars[0], plain.bars[0]);

  // Kind 4 never closes; a held ending holds the whole last bar.
  PlanSection held = plain_section(12);
  held.held_ending = true;
  Mulberry32 d(99);
  const BarChoice hold = choose_bar_patterns(*c, held, d, 7);
  EXPECT_EQ(hold.bars[5], (BarPattern{16}));
  Mulberry32 e(99);
  const BarChoice open = choose_bar_patterns(*c, plain_section(12), e, 7);
  EXPECT_EQ(open.bars[5], open.h);
}

TEST(BarPatterns, ActivityAsksForMoreNotes) {
  auto c = composer_for(kClassical, 4, 4, false, 4);
  for (std::uint8_t activity = 1; activity <= 4; ++activity) {
    PlanSection s = plain_section(12);  // no closing bar
    Mulberry32 plain_rng(5);
    const BarChoice plain = choose_bar_patterns(*c, s, plain_rng, 77);
    s.activity = activity;
    Mulberry32 rng(5);
    const BarChoice busy = choose_bar_patterns(*c, s, rng, 77);
    // Each activity level asks for two more notes, and level 4 counts as 3, so the most that can
    // be asked for is six.
    const std::size_t extra = 2 * std::min<std::size_t>(activity, 3);
    for (std::size_t i = 0; i < busy.count; ++i) {
      // With three notes and activity 2 the bar would need seven, so it keeps its pattern; with
      // two notes it must reach at least six.
      if (plain.bars[i].count + extra > 6) {
        EXPECT_EQ(busy.bars[i], plain.bars[i]) << "nothing has that many notes";
      } else {
        EXPECT_GE(busy.bars[i].count, plain.bars[i].count + extra);
      }
    }
  }
}

TEST(MelodyEvents, LaidOutBarByBarAndSplitAtChordChanges) {
  auto c = composer_for(kCinematic, 4, 4, false, 2);
  c->span_count = 3;
  c->spans[0].start = 0;
  c->spans[1].start = 480;
  c->spans[2].start = 1920;
  BarChoice choice;
  choice.count = 2;
  choice.bar_count = 3;  // the last chosen bar serves the third
  choice.bars[0] = BarPattern{16};
  choice.bars[1] = BarPattern{8, -4, -4};
  lay_out_events(*c, choice);
  ASSERT_EQ(c->melody_event_count, 8u);
  // A sixteenth is 120 ticks. The whole note of bar one lasts 1,920 and is cut at the chord change
  // on 480, giving 480 and 1,440. Bar two becomes 960, 480 and 480, the last two marked held, and
  // bar three repeats it from 3,840.
  const MelodyEvent expected[] = {
      {0, 480, 0, 0, 0, 0},     {480, 1440, 1, 0, 0, 0},  {1920, 960, 2, 0, 0, 0},
      {2880, 480, 2, 0, 0, 1},  {3360, 480, 2, 0, 0, 1},  {3840, 960, 2, 0, 0, 0},
      {4800, 480, 2, 0, 0, 1},  {5280, 480, 2, 0, 0, 1},
  };
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c->melody_events[i], expected[i]) << i;

  // A held event is not split, and the list stops at 256 events.
  auto many = composer_for(kBaroque, 4, 4, false, 40);
  many->span_count = 2;
  // Tick 7 falls inside the opening held event of 240 ticks, which must stay whole. Twelve events
  // a bar over 40 bars would make 480, well past the limit.
  many->spans[1].start = 7;
  BarChoice sixteenths;
  sixteenths.count = 1;
  sixteenths.bar_count = 40;
  sixteenths.bars[0] = BarPattern{-2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2};
  lay_out_events(*many, sixteenths);
  EXPECT_EQ(many->melody_event_count, kMaxMelodyEvents);
  EXPECT_EQ(many->melody_events[0].length, 240);
  EXPECT_EQ(many->melody_events[1].start, 240);
}

TEST(MelodyEvents, AllocateNothing) {
  auto c = composer_for(kBaroque, 4, 4, false, 8);
  // The scope opens after the composer exists, so its own allocation isn't counted; the last check
  // makes sure that events were really written.
  test::AllocationScope scope;
  Mulberry32 rng(1);
  const BarChoice choice = choose_bar_patterns(*c, plain_section(2), rng, 2);
  lay_out_events(*c, choice);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(c->melody_event_count, 0u);
}

}  // namespace
}  // namespace moravox::classical
