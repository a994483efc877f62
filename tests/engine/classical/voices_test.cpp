// Roles 1 to 4 of voice writing on small hand-built sections: the melody with its
// articulations, trills and counter-melody, the mallet doublings, the sustained inner voice
// and the three bass patterns.
#include "classical/voices.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "classical/scales.hpp"
#include "section_rig.hpp"

namespace moravox::classical {
namespace {

using test::kMajor;
using test::SectionRig;

// Gives the melody to one instrument and leaves the rest as reset() sets it, so a test that wants
// a doubling or a counter-melody switches it on after this call.
Orchestration melody_on(std::uint8_t instrument) {
  Orchestration o;
  o.reset();
  o.melody_voices[0] = {instrument, 0};
  o.melody_count = 1;
  return o;
}

TEST(VoiceWriting, SilentOrHeldEventsWriteNothingInAnyRole) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 1920, 48);
  // Key 0 makes this the silent event; the trailing 1 on the next marks it as held, so its key 72
  // starts no note.
  r.melody(0, 480, 0);
  r.melody(480, 480, 72, 1);
  Orchestration o = melody_on(kFlutes);
  // With both mallets and the counter-melody switched on, an empty score shows that the writers
  // skip these events, not that they had no role to fill.
  o.glockenspiel_doubling = o.celesta_doubling = 1;
  o.counter_instrument = kViolas;
  write_mallet_doublings(*r.c, o);
  write_melody_voices(*r.c, o);
  EXPECT_TRUE(r.c->notes.empty());
}

TEST(VoiceWriting, SixteenthsArePlayedShortInClassicalStyleAndPlainInRomantic) {
  for (std::uint8_t style : {kClassical, kRomantic}) {
    SectionRig r(4, 4, 100, style);
    r.chord(0, kMajor, 1920, 48);
    const std::int32_t keys[] = {72, 74, 76, 77, 79, 77, 76, 74};
    for (std::size_t i = 0; i < 8; ++i) r.melody(static_cast<std::int64_t>(i) * 120, 120, keys[i]);
    write_melody_voices(*r.c, melody_on(kFlutes));
    const auto notes = r.notes_of(kFlutes);
    ASSERT_EQ(notes.size(), 8u);
    for (const ScoreNote& n : notes) {
      // int() keeps the failure text readable, since a std::uint8_t streams as a character.
      EXPECT_EQ(n.articulation, style == kClassical ? kShort : kNormal) << int(style) << " at " << n.tick;
      EXPECT_EQ(n.melody, 1);
    }
  }
}

TEST(VoiceWriting, TrillAlternatesKeyAndUpperNoteEndingOnTheKey) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 1920, 48);
  // The trill is cut into 60-tick slices: 300 / 60 = 5, an odd count, so plain alternation from 72
  // also ends on 72.
  r.melody(0, 300, 72);
  r.c->melody_events[0].articulation = kTrill;
  write_melody_voices(*r.c, melody_on(kFlutes));
  const auto notes = r.notes_of(kFlutes);
  ASSERT_EQ(notes.size(), 5u);
  const std::int32_t want[] = {72, 74, 72, 74, 72};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(notes[i].tick, static_cast<std::int64_t>(i) * 60);
    EXPECT_EQ(notes[i].duration, 60);
    EXPECT_EQ(notes[i].key, want[i]);
    EXPECT_EQ(notes[i].articulation, kLegato);
  }
}

TEST(VoiceWriting, CounterMelodyAtOrBelowTheBassIsLeftOut) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 1920, 48);
  r.melody(0, 480, 72);    // a third below is 69: sounds
  r.melody(480, 480, 52);  // a third below is 48, the bass itself: left out
  r.melody(960, 480,
           53);  // off the chord on a beat: the sixth below (45) is no chord tone, the third 50 = bass + 2
  Orchestration o = melody_on(kFlutes);
  o.counter_instrument = kViolas;
  write_melody_voices(*r.c, o);
  const auto counter = r.notes_of(kViolas);
  // The cut-off lies above the bass itself: 50 is two semitones over 48 and is still dropped,
  // while 69 stays.
  ASSERT_EQ(counter.size(), 1u);
  EXPECT_EQ(counter[0].key, 69);
  EXPECT_EQ(counter[0].tick, 0);
}

TEST(VoiceWriting, MalletsDoubleTheMelodyOneAndTwoOctavesUp) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 1920, 48);
  r.melody(0, 480, 72);
  Orchestration o = melody_on(kFlutes);
  o.glockenspiel_doubling = o.celesta_doubling = 1;
  write_mallet_doublings(*r.c, o);
  // ASSERT ends the test on a wrong count, so the [0] reads below never index an empty list.
  ASSERT_EQ(r.notes_of(kGlockenspiel).size(), 1u);
  ASSERT_EQ(r.notes_of(kCelesta).size(), 1u);
  EXPECT_EQ(r.notes_of(kGlockenspiel)[0].key, 84);
  EXPECT_EQ(r.notes_of(kCelesta)[0].key, 96);
}

TEST(VoiceWriting, InnerVoiceStartsOnTheChordToneNearestItsCentre) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 1920, 48).melody_pitch = 84;  // Horns: 53..74, centre 63
  // This chord has the lower melody, so its limit, 83 - 3 = 80, is the tighter one and is checked
  // for the notes of both chords.
  r.chord(7, kMajor, 1920, 43).melody_pitch = 83;
  Orchestration o;
  o.reset();
  o.inner_instrument = kHorns;
  write_inner_voice(*r.c, o);
  const auto notes = r.notes_of(kHorns);
  ASSERT_FALSE(notes.empty());
  // The chord tones around 63 are 60 and 64; 64 is one semitone away against three.
  EXPECT_EQ(notes[0].key, 64);
  EXPECT_EQ(notes[0].tick, 0);
  // Four beats a chord: four steps of one beat each, all under the melody by three or more.
  EXPECT_EQ(notes.size(), 8u);
  for (const ScoreNote& n : notes) {
    EXPECT_EQ(n.duration, 480);
    EXPECT_LE(n.key, 80);
  }
}

TEST(VoiceWriting, WalkingBassOverAShortChordWritesOneEighthWithinItsRange) {
  SectionRig r(4, 4, 100, kClassical);
  r.chord(0, kMajor, 120, 72);  // the key is lowered to 64
  Orchestration o;
  o.reset();
  o.bass_count = 1;
  o.bass_pattern = 1;
  Mulberry32 rng(3);
  write_bass_voices(*r.c, o, rng);
  const auto notes = r.notes_of(kCellos);
  ASSERT_EQ(notes.size(), 1u);
  // The chord lasts only 120 ticks, yet the walk writes a full eighth, so the note outlasts its
  // chord.
  EXPECT_EQ(notes[0].duration, 240);
  // 72 comes out as 64, the top of the range, not as 60, its octave below.
  EXPECT_EQ(notes[0].key, 64);
}

TEST(VoiceWriting, WalkingBassStaysWithin33To64) {
  // The walk takes a random generator, so the range is checked over 39 seeds, each of them
  // repeatable.
  for (std::uint32_t seed = 1; seed < 40; ++seed) {
    SectionRig r(4, 4, 100, kBaroque);
    r.chord(0, kMajor, 1920, 36);
    r.chord(7, kMajor, 1920, 55);
    r.chord(5, kMajor, 1920, 41);
    r.chord(0, kMajor, 1920, 60);
    Orchestration o;
    o.reset();
    o.bass_count = 1;
    o.bass_pattern = 1;
    Mulberry32 rng(seed);
    write_bass_voices(*r.c, o, rng);
    const auto notes = r.notes_of(kCellos);
    // Four chords of 1920 ticks in eighths of 240 give 4 * 8 = 32 notes.
    ASSERT_EQ(notes.size(), 32u) << seed;
    for (const ScoreNote& n : notes) {
      EXPECT_GE(n.key, 33);
      EXPECT_LE(n.key, 64);
      EXPECT_EQ(n.duration, 240);
      EXPECT_EQ(n.articulation, kShort);  // Baroque above 80 beats per minute
    }
  }
}

TEST(VoiceWriting, RepeatedBassFallsOnHalfBarsInFourFourAndEveryBeatOtherwise) {
  struct Case {
    std::int32_t beats, sixteenths;
    bool compound;
    std::vector<std::int64_t> ticks;
  };
  // A beat is its sixteenths times 120 ticks: 480, 720 and 480 here. Four-four strikes on beats
  // one and three (0, 960); the two-beat bars strike on both beats.
  const Case cases[] = {{4, 4, false, {0, 960}}, {2, 6, true, {0, 720}}, {2, 4, false, {0, 480}}};
  for (const Case& k : cases) {
    SectionRig r(k.beats, k.sixteenths, 100, kClassical);
    r.c->plan.compound = k.compound;
    r.chord(0, kMajor, k.beats * k.sixteenths * 120, 48);
    Orchestration o;
    o.reset();
    o.bass_count = 1;
    o.bass_pattern = 2;
    Mulberry32 rng(1);
    write_bass_voices(*r.c, o, rng);
    const auto notes = r.notes_of(kCellos);
    ASSERT_EQ(notes.size(), k.ticks.size()) << k.beats << "/" << k.sixteenths;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].tick, k.ticks[i]);
      // A note lasts one beat even in four-four, where strokes lie two beats apart: 480 ticks of
      // sound, then 480 without a new note.
      EXPECT_EQ(notes[i].duration, k.sixteenths * 120);
      EXPECT_EQ(notes[i].articulation, kPizzicato);
    }
  }
}

}  // namespace
}  // namespace moravox::classical
