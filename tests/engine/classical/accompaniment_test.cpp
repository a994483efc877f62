/*
 * Runs the accompaniment writer on small hand-made sections and compares ticks, keys, durations,
 * articulations and random draws with values worked out by hand. The note tests build a
 * SectionRig, add chords and perhaps a melody, let the writer run on the rig's composer and read
 * the notes back by instrument. Chords and melody have to be in place before the writer runs,
 * since it works from them. Expected keys depend on the part's register, which the first test
 * pins, and expected note counts on how many steps of 240 or 120 ticks fit the chords.
 */
#include "classical/accompaniment.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "section_rig.hpp"

namespace moravox::classical {
namespace {

using test::kMajor;
using test::kMinor;
using test::SectionRig;

std::vector<std::int32_t> keys_of(const std::vector<ScoreNote>& notes) {
  std::vector<std::int32_t> out;
  for (const ScoreNote& n : notes) out.push_back(n.key);
  return out;
}

// Gives the first note that starts exactly at the tick, or null when none does. The pointer refers
// into the vector passed in, so callers keep the notes in a local while they use it.
const ScoreNote* note_at(const std::vector<ScoreNote>& notes, std::int64_t tick) {
  for (const ScoreNote& n : notes)
    if (n.tick == tick) return &n;
  return nullptr;
}

// The generator and the orchestration are copies. The caller cannot see how many draws were made,
// so the draw tests call the writer directly. Fields such as string_pizzicato survive because only
// slot 0 and the count are replaced.
void write_part(SectionRig& r, AccompanimentPart part, Mulberry32 rng, Orchestration o = {}) {
  o.accompaniment[0] = part;
  o.accompaniment_count = 1;
  write_accompaniment(*r.c, o, rng);
}

TEST(AccompanimentRegister, LowerPartComfortableRangeAndLimits) {
  struct Case {
    AccompanimentPart part;
    PartRegister want;
  };
  // The third number is the midpoint rounded down: 55 and 76 give 65. In the 55 % rows, 36 + 0.55
  // * 40 = 58, and 55 + 0.55 * 41 = 77.55 becomes 77.
  const Case cases[] = {
      {{6, kBasses, -12}, {24, 33, 28}},   // 16 raised to 24, high held at L + 7
      {{0, kCellos, 0}, {36, 58, 47}},     // lower 55 % of 36..76
      {{4, kViolins1, 0}, {55, 77, 66}},   // lower 55 % of 55..96
      {{1, kViolas, 0}, {55, 76, 65}},     // comfortable range
      {{2, kViolins1, 60}, {92, 100, 96}}, // both limits
  };
  for (const Case& c : cases) EXPECT_EQ(part_register(c.part), c.want) << int{c.part.role} << " " << int{c.part.instrument};
}

TEST(AccompanimentPedal, DominantSoundsTheFifthAndTheLastBarEndsWithTheSection) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(7, kMajor, 1920, 43, 2);  // V
  r.chord(0, kMajor, 960, 48, 0);   // I in a half bar
  write_part(r, {0, kCellos, 0}, Mulberry32(1));
  // D lies 3 above the centre 47 at 50 and 9 below it at 38, so 50 wins.
  const auto notes = r.notes_of(kCellos);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].key, 50);  // D nearest 47
  EXPECT_EQ(notes[0].duration, 1920);
  EXPECT_EQ(notes[1].key, 48);  // C nearest 47
  EXPECT_EQ(notes[1].duration, 960);
  EXPECT_EQ(notes[1].articulation, kLegato);
}

TEST(AccompanimentPedal, DrawsNothing) {
  SectionRig r(4, 4, 120, kClassical);
  r.chord(0, kMajor, 3840);
  Mulberry32 rng(5);
  Orchestration o;
  o.accompaniment[0] = {0, kCellos, 0};
  o.accompaniment[1] = {5, kViolas, 0};
  o.accompaniment[2] = {6, kBasses, 0};
  o.accompaniment_count = 3;
  write_accompaniment(*r.c, o, rng);
  // Mulberry32 moves its state by a fixed amount at each draw, so an unchanged state shows that
  // none of the three roles drew a number.
  EXPECT_EQ(rng.state(), Mulberry32(5).state());
}

TEST(AccompanimentWalking, BeatNotesStartFromTheBassNearTheRegisterFloor) {
  SectionRig r(4, 4, 100, kBaroque);
  r.chord(5, kMajor, 480, 41);
  r.chord(7, kMajor, 480, 43);
  r.chord(9, kMinor, 480, 45);
  write_part(r, {6, kBasses, -12}, Mulberry32(1));
  const auto notes = r.notes_of(kBasses);
  ASSERT_EQ(notes.size(), 6u);
  // The given basses 41, 43 and 45 sound an octave lower, because the register 24..33 holds each
  // of these pitch classes just once.
  EXPECT_EQ(note_at(notes, 0)->key, 29);
  EXPECT_EQ(note_at(notes, 480)->key, 31);
  EXPECT_EQ(note_at(notes, 960)->key, 33);
  for (const ScoreNote& n : notes) {
    EXPECT_EQ(n.duration, 240);
    EXPECT_EQ(n.articulation, kShort);  // Baroque above 80 beats per minute
  }
}

TEST(AccompanimentPulse, RootOctaveAndLastToneInFourFour) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(5, kMajor, 1920);
  write_part(r, {4, kViolins1, 0}, test::without_rests(8));
  // The register 55..77 has its centre at 66, so F lands on 65. C is six keys away at both 60 and
  // 72, and the lower one is expected.
  EXPECT_EQ(keys_of(r.notes_of(kViolins1)), (std::vector<std::int32_t>{65, 77, 60, 77, 65, 77, 60, 77}));
  for (const ScoreNote& n : r.notes_of(kViolins1)) EXPECT_EQ(n.articulation, kShort);
}

TEST(AccompanimentPulse, UnisonWithTheMelodyMovesAnOctave) {
  struct Case {
    std::int32_t root;
    std::vector<std::int32_t> intervals;
    std::int32_t melody, want;
  };
  const Case cases[] = {
      {9, kMinor, 69, 57},  // 57 is still inside 55..77
      {5, kMajor, 65, 77},  // 53 would fall under 55
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(c.root, c.intervals, 1920);
    // The melody starts on the key the pulse would take by itself, the root nearest 66, so the
    // unison rule alone decides the first note.
    r.melody(0, 240, c.melody);
    write_part(r, {4, kViolins1, 0}, test::without_rests(8));
    const auto notes = r.notes_of(kViolins1);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].tick, 0);
    EXPECT_EQ(notes[0].key, c.want) << c.root;
  }
}

TEST(AccompanimentArpeggio, OneKeyInTheRegisterWritesNothingForThatChord) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, {0}, 1920);      // only C: one key (96) in 92..100
  r.chord(0, kMajor, 1920);   // C and E: 96 and 100
  write_part(r, {2, kViolins1, 60}, test::without_rests(16));
  const auto notes = r.notes_of(kViolins1);
  // At 240 ticks a step the two chords have sixteen steps; the first chord's eight stay silent.
  ASSERT_EQ(notes.size(), 8u);
  for (const ScoreNote& n : notes) EXPECT_GE(n.tick, 1920);
}

TEST(AccompanimentArpeggio, RunsUpAndDownTheChordTones) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 3840);
  // Violas 55..76 hold G55 C60 E64 G67 C72 E76: six keys, period ten.
  write_part(r, {2, kViolas, 0}, test::without_rests(16));
  // The period is 2 * 6 - 2 because neither end is repeated: step 6 takes index 10 - 6 = 4, key
  // 72. The run does not restart at the barline, so step 8 carries on with 64.
  const std::vector<std::int32_t> want{55, 60, 64, 67, 72, 76, 72, 67, 64, 60, 55, 60, 64, 67, 72, 76};
  EXPECT_EQ(keys_of(r.notes_of(kViolas)), want);
}

TEST(AccompanimentInnerFigure, AvoidsTheMelodysPitchClass) {
  struct Case {
    std::int32_t melody, want;
  };
  // Candidates nearest 65: C60 (2.0), E64 (0.4), G67 (0.8).
  const Case cases[] = {
      {0, 64},   // nearest wins
      {76, 60},  // E doubled (+9); G is on the melody's side (+3)
      {52, 67},  // E doubled and on the melody's side; C on its side too
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920);
    if (c.melody) r.melody(0, 480, c.melody);
    write_part(r, {1, kViolas, 0}, test::without_rests(8));
    const auto notes = r.notes_of(kViolas);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(note_at(notes, 0)->key, c.want) << c.melody;
  }
}

TEST(AccompanimentInnerFigure, StepsUpOnEvenBeatsAndDownOnOdd) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 1920);
  write_part(r, {1, kViolas, 0}, test::without_rests(8));
  // Beats count from 0. E64 falls on each beat, and between beats the line touches its neighbours
  // in the scale, F65 or D62, which are not chord tones.
  EXPECT_EQ(keys_of(r.notes_of(kViolas)), (std::vector<std::int32_t>{64, 65, 64, 62, 64, 65, 64, 62}));
}

TEST(AccompanimentCounterLine, MovesAgainstTheMelody) {
  struct Case {
    const char* name;
    std::int32_t first, second;
    std::int32_t want;  // the key between beats 2 and 3
  };
  // Beat 2 holds chord tone 1 (E64); between beats the line steps from it.
  const Case cases[] = {
      {"rising", 72, 74, 62},
      {"falling", 72, 70, 65},
      {"second is a rest", 72, 0, 65},
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920);
    r.melody(0, 480, c.first);
    r.melody(480, 480, c.second);
    write_part(r, {3, kViolas, 0}, test::without_rests(8));
    const auto notes = r.notes_of(kViolas);
    ASSERT_EQ(notes.size(), 8u) << c.name;
    EXPECT_EQ(note_at(notes, 0)->key, 60) << c.name;
    EXPECT_EQ(note_at(notes, 240)->key, 62) << c.name;  // no melody a beat earlier: up
    EXPECT_EQ(note_at(notes, 480)->key, 64) << c.name;
    // In the rising case the melody is at 74 here and was at 72 a beat earlier, so the line steps
    // down from 64 to 62. A fall or a missing key sends it up to 65.
    EXPECT_EQ(note_at(notes, 720)->key, c.want) << c.name;
  }
}

TEST(AccompanimentImitation, FollowsTheMotifThroughTheScaleAndChord) {
  struct Case {
    std::vector<std::int64_t> durations;
    std::vector<std::int64_t> ticks, lengths;
    std::vector<std::int32_t> keys;
  };
  const Case cases[] = {
      // Third note on a beat: 71 is no chord tone and becomes G.
      {{480, 480, 480}, {960, 1440, 1920}, {480, 480, 480}, {64, 67, 67}},
      // Third note between beats keeps 71; a 40-tick note is written 60 long.
      {{480, 120, 40}, {960, 1440, 1560}, {480, 120, 60}, {64, 67, 71}},
  };
  // The answer follows 960 ticks behind the motif. In the second case the motif starts its notes
  // at 0, 480 and 600, so the last answer comes at 600 + 960 = 1560.
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 3840);
    std::int64_t t = 0;
    const std::int32_t motif[] = {60, 62, 64};
    for (std::size_t i = 0; i < 3; ++i) {
      r.melody(t, c.durations[i], motif[i]);
      t += c.durations[i];
    }
    // Violas moved down five: 50..71 with centre 60.
    write_part(r, {5, kViolas, -5}, Mulberry32(1));
    const auto notes = r.notes_of(kViolas);
    ASSERT_EQ(notes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(notes[i].tick, c.ticks[i]) << i;
      EXPECT_EQ(notes[i].duration, c.lengths[i]) << i;
      EXPECT_EQ(notes[i].key, c.keys[i]) << i;
    }
  }
}

TEST(AccompanimentImitation, NeedsTwoPlayableMelodyNotes) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 3840);
  r.melody(0, 480, 60);
  r.melody(480, 480, 62, 1);  // held
  r.melody(960, 480, 0);      // no key
  // Neither the held note nor the keyless one counts, which leaves a single playable note and no
  // imitation.
  write_part(r, {5, kViolas, 0}, Mulberry32(1));
  EXPECT_TRUE(r.notes_of(kViolas).empty());
}

TEST(AccompanimentArticulation, PizzicatoStringsByRole) {
  struct Case {
    std::uint8_t role, instrument, want;
  };
  const Case cases[] = {
      {1, kViolas, kPizzicato}, {2, kViolas, kPizzicato}, {3, kViolas, kLegato},
      {4, kViolas, kShort},     {7, kViolas, kPizzicato}, {1, kFlutes, kNormal},
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920);
    Orchestration o;
    o.string_pizzicato = 1;
    write_part(r, {c.role, c.instrument, 0}, Mulberry32(3), o);
    const auto notes = r.notes_of(c.instrument);
    // An empty list would let the loop below pass without checking any articulation.
    ASSERT_FALSE(notes.empty()) << int{c.role};
    for (const ScoreNote& n : notes) EXPECT_EQ(n.articulation, c.want) << int{c.role} << " " << int{c.instrument};
  }
}

TEST(AccompanimentDraws, StepDrawOnlyAboveOneHundredThenOnePerStep) {
  struct Case {
    std::uint8_t role;
    double tempo;
    std::size_t draws;
  };
  // One bar of 1,920 ticks.
  const Case cases[] = {
      {1, 100, 8}, {7, 100, 8}, {3, 120, 8}, {4, 120, 16}, {2, 100, 16}, {2, 96, 8},
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, c.tempo, kClassical);
    r.chord(0, kMajor, 1920);
    Mulberry32 rng(11);
    Orchestration o;
    o.accompaniment[0] = {c.role, kViolas, 0};
    o.accompaniment_count = 1;
    write_accompaniment(*r.c, o, rng);
    // A second generator with the same seed is advanced by the expected number of draws; equal
    // states then mean equal counts.
    Mulberry32 want(11);
    for (std::size_t i = 0; i < c.draws; ++i) want.next_u32();
    EXPECT_EQ(rng.state(), want.state()) << int{c.role} << " at " << c.tempo;
  }
  // Above 100 the inner figure draws its step first: 120 below 0.5 gives sixteen steps.
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SectionRig r(4, 4, 110, kClassical);
    r.chord(0, kMajor, 1920);
    const bool fast = Mulberry32(seed).next_f64() < 0.5;
    Mulberry32 probe(seed);
    write_accompaniment_part(*r.c, Orchestration{}, {1, kViolas, 0}, probe);
    Mulberry32 want(seed);
    // One draw for the step length plus one per step: 1 + 1920 / 120 = 17, or 1 + 1920 / 240 = 9.
    for (std::size_t i = 0; i < (fast ? 17u : 9u); ++i) want.next_u32();
    EXPECT_EQ(probe.state(), want.state()) << seed;
  }
}

TEST(SectionLevel, RampsWithArchAndStaysInBounds) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 7680);
  r.set_levels(0.2f, 0.8f);
  EXPECT_FLOAT_EQ(section_level(*r.c, 0), 0.2f);
  // Halfway through the 7680 ticks the plain ramp stands at 0.2 + 0.5 * 0.6 = 0.5, so anything
  // above that comes from the arch.
  EXPECT_GT(section_level(*r.c, 3840), 0.5f);  // the arch lifts the middle
  r.set_levels(1.0f, 1.0f);
  // With both ends at 1.0 the arch has no room left, and the loop also asks for ticks before the
  // start and after the end of the section.
  for (std::int64_t t = -480; t <= 8000; t += 240) EXPECT_LE(section_level(*r.c, t), 1.0f);
}

}  // namespace
}  // namespace moravox::classical
