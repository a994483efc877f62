/*
 * Checks how write_melody turns the chords of a section into timed melody events. Each test builds
 * a Composer from a movement plan, calls prepare for a section and only then write_melody, because
 * the melody works on the spans, length and bass that prepare leaves in the Composer. Results are
 * read back from that same object: its events, the pitches of its spans and its motif slots. One
 * Composer is carried from section to section, so sections have to run in order.
 */
#include "classical/melody_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "alloc_counter.hpp"
#include "classical/bass.hpp"
#include "classical/melody.hpp"
#include "classical/orchestration.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

Orchestration violins() {
  Orchestration o;
  o.reset();
  o.melody_voices[0] = {kViolins1, 0};
  o.melody_count = 1;
  return o;
}

// Harmony, section length and bass of one section, as composition does before the melody.
void prepare(Composer& c, std::size_t index) {
  const std::int64_t length = read_section_harmony(c, index);
  const PlanSection& s = c.plan.sections[index];
  const std::int64_t planned = static_cast<std::int64_t>(s.bars) * bar_sixteenths(c.plan) * kTicksPerSixteenth;
  // The section takes the longer of the two lengths. Harmony that falls short has its last span
  // stretched: 5760 ticks read against 7680 planned add 1920 to it. Harmony that runs over keeps
  // its spans. The bass comes last, once the span lengths are final.
  c.section_length = std::max(length, planned);
  if (c.span_count > 0 && length < planned) c.spans[c.span_count - 1].length += planned - length;
  write_bass_line(c);
}

// Writes start:length:key, then h if held and a with the number if the articulation is not zero:
// 960:120:69a1 starts at tick 960, lasts 120 and has key 69 and articulation 1. A space follows
// the last event too, so the pinned strings need it.
std::string events_text(const Composer& c) {
  std::string out;
  for (std::size_t e = 0; e < c.melody_event_count; ++e) {
    const MelodyEvent& ev = c.melody_events[e];
    out += std::to_string(ev.start) + ":" + std::to_string(ev.length) + ":" + std::to_string(ev.key);
    if (ev.held) out += "h";
    if (ev.articulation) out += "a" + std::to_string(ev.articulation);
    out += ' ';
  }
  return out;
}

TEST(WriteMelody, NoMelodyVoiceMeansNoMelody) {
  auto c = Composer::create(plan_movement(4, kClassical, 0));
  prepare(*c, 0);
  Orchestration none;
  none.reset();
  // A leftover pitch, so the loop below shows that write_melody clears the spans even when it
  // writes no event.
  c->spans[0].melody_pitch = 70;
  write_melody(*c, 0, none);
  EXPECT_EQ(c->melody_event_count, 0u);
  for (std::size_t j = 0; j < c->span_count; ++j) EXPECT_EQ(c->spans[j].melody_pitch, 0);
}

TEST(WriteMelody, EventsCoverTheSectionAndKeepToTheRange) {
  for (std::uint32_t seed : {1u, 8u, 2024u})
    for (std::uint8_t style = 0; style < 4; ++style) {
      auto c = Composer::create(plan_movement(seed, style, seed % 3));
      for (std::size_t i = 0; i < c->plan.section_count; ++i) {
        prepare(*c, i);
        std::size_t allocations = 0;
        {
          // The inner block keeps the checks below out of the count, since a test macro may
          // allocate.
          test::AllocationScope scope;
          write_melody(*c, i, violins());
          allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        ASSERT_GT(c->melody_event_count, 0u);
        std::int64_t tick = 0;
        for (std::size_t e = 0; e < c->melody_event_count; ++e) {
          const MelodyEvent& ev = c->melody_events[e];
          EXPECT_EQ(ev.start, tick) << seed << " " << int{style} << " " << i << " event " << e;
          tick = ev.start + ev.length;
          ASSERT_LT(ev.span, c->span_count);
          EXPECT_LE(c->spans[ev.span].start, ev.start);
          if (!ev.held) {
            // 62 to 86 is melody_range for kViolins1 and 0; two semitones of leeway make it 60 to
            // 88.
            EXPECT_GE(ev.key, 62 - 2);
            EXPECT_LE(ev.key, 86 + 2);
          }
        }
      }
    }
}

TEST(WriteMelody, MaterialComesBackTransposed) {
  MovementPlan plan = plan_movement(21, kClassical, 0);
  plan.section_count = 2;
  PlanSection s = plan.sections[0];
  s.material = 2;
  s.tonic = 0;
  s.target_tonic = 0;
  s.minor = s.target_minor = false;
  s.harmonic_kind = 1;
  s.bars = 4;
  plan.sections[0] = s;
  s.tonic = s.target_tonic = 7;  // a fifth higher
  plan.sections[1] = s;
  auto c = Composer::create(plan);
  prepare(*c, 0);
  write_melody(*c, 0, violins());
  ASSERT_EQ(c->motif_slots[2].filled, 1);
  // A copy, so the second write_melody cannot change the pitches it is compared with.
  const MotifSlot first = c->motif_slots[2];
  ASSERT_GT(first.count, 0u);
  prepare(*c, 1);
  write_melody(*c, 1, violins());
  std::size_t matched = 0;
  for (std::size_t i = 0; i < first.count; ++i) {
    // Only spans that start at the stored tick are compared, and the matched count keeps the test
    // from passing when none do. A move of 7 up or 5 down gives pitch class 7 alike.
    if (c->spans[i].start != first.starts[i]) continue;
    const std::int32_t moved = c->spans[i].melody_pitch - first.pitches[i];
    EXPECT_EQ(pc12(moved), 7) << "down a fourth, in some octave: span " << i;
    ++matched;
  }
  EXPECT_GT(matched, 0u);
}

// Sections composed in order from the first: every draw and cost of the melody shows here.
TEST(WriteMelody, SectionsArePinned) {
  struct Case {
    std::uint32_t seed;
    std::uint8_t style;
    std::size_t section;
    const char* events;
  };
  const Case cases[] = {
      {2024, kBaroque, 0,
       "0:120:69 120:120:67 240:120:65 360:120:67 480:240:69 720:240:65 960:120:69a1 1080:120:67 "
       "1200:120:64 1320:120:62 1440:240:64 1680:240:67 1920:120:69 2040:120:67 2160:120:65 2280:120:67 "
       "2400:240:65 2640:240:67 2880:120:65 3000:120:67 3120:120:65 3240:120:67 3360:240:69 3600:240:72 "
       "3840:120:74 3960:120:72 4080:120:74 4200:120:72 4320:240:74 4560:240:72 4800:120:74 4920:120:72 "
       "5040:120:70 5160:120:72 5280:240:70 5520:240:74 5760:120:76 5880:120:74 6000:120:72 6120:120:74 "
       "6240:240:76 6480:240:79 6720:120:77 6840:120:79 6960:120:77 7080:120:79 7200:240:77 7440:240:79 "
       "7680:120:77 7800:120:74 7920:120:70 8040:120:72 8160:240:74 8400:240:77 8640:120:79 8760:120:76 "
       "8880:120:76 9000:120:74 9120:240:76 9360:240:79 9600:120:76 9720:120:74 9840:120:72 9960:120:74 "
       "10080:240:72 10320:240:76 10560:120:77 10680:120:74 10800:120:77 10920:120:79 11040:240:81 "
       "11280:240:77 11520:120:79 11640:120:76 11760:120:74 11880:120:76 12000:240:74 12240:240:76 "
       "12480:120:74 12600:120:76 12720:120:74 12840:120:76 12960:240:79 13200:240:76 13440:480:77 "
       "13920:480:77h 14400:960:77h "},
      {77, kClassical, 1,
       "0:960:72 960:480:76 1440:960:74 2400:480:77 2880:720:74a6 3600:240:71 3840:480:74 4320:480:72 "
       "4800:960:72h "},
      {5, kRomantic, 0,
       "0:480:71 480:240:69 720:720:71 1440:360:74a1 1800:120:72 1920:240:74 2160:720:76 2880:720:81 "
       "3600:480:78 4080:240:76 4320:480:78 4800:960:78h "},
  };
  for (const Case& k : cases) {
    auto c = Composer::create(plan_movement(k.seed, k.style, 0));
    // Earlier sections are composed but not compared, as the event list starts again with each
    // section: for seed 77, section 0 runs first and only the events of section 1 are checked.
    for (std::size_t i = 0; i <= k.section; ++i) {
      prepare(*c, i);
      write_melody(*c, i, violins());
    }
    EXPECT_EQ(events_text(*c), k.events) << k.seed;
  }
}

}  // namespace
}  // namespace moravox::classical
