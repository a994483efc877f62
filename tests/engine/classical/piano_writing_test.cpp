/*
 * Checks the notes written for piano, timpani, drums, cymbals and continuo. A SectionRig holds a
 * composer and a section; a test appends chords and melody events to it, fills in an Orchestration
 * that switches on the pattern under test, and calls the writer. The notes then gather in the
 * composer's list and are read back per instrument. Because that list keeps growing, tests that
 * write twice on one rig clear it in between. Times are in ticks, 480 to a beat, so a bar of 4/4
 * is 1920.
 */
#include "classical/piano_writing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "classical/accompaniment.hpp"
#include "classical/theory.hpp"
#include "section_rig.hpp"

namespace moravox::classical {
namespace {

using test::kMajor;
using test::SectionRig;

// The writer takes its choices from a fresh generator on each call, so a repeated seed gives a
// repeatable run. State kept on the composer, such as the last flourish kind, does carry over
// between calls.
void run(SectionRig& r, const Orchestration& o, std::uint32_t seed = 1) {
  Mulberry32 rng(seed);
  write_piano_and_percussion(*r.c, r.section, o, rng);
}

// Matches notes that start exactly on the tick, not those still sounding there. A set hides
// doubled keys, so tests that care about doublings also check the number of notes.
std::set<std::int32_t> keys_at(const std::vector<ScoreNote>& notes, std::int64_t tick) {
  std::set<std::int32_t> out;
  for (const ScoreNote& n : notes)
    if (n.tick == tick) out.insert(n.key);
  return out;
}

// The key moves by whole octaves until it lies in 33..48, both ends included. So 30 rises to 42,
// 52 falls to 40, 10 needs two octaves to reach 34, and 33 and 48 stay where they are.
TEST(PianoBass, OctavesInto33To48) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {{30, 42}, {52, 40}, {33, 33}, {48, 48}, {49, 37}, {10, 34}};
  for (auto [bass, want] : cases) EXPECT_EQ(piano_bass_key(bass), want) << bass;
}

// In the last case the event starts at -240 and lasts 480, so it sounds until 240, inside the
// chord, and its key 55 gives 53. An event that starts at 1920, where the chord ends, is ignored,
// and the chord's own melody pitch 67 gives 65.
TEST(PianoCeiling, TwoUnderTheLowestOverlappingMelodyKey) {
  struct Case {
    std::int32_t melody_pitch;
    std::vector<std::pair<std::int64_t, std::int32_t>> events;  // start, key (480 long)
    std::int32_t want;
  };
  const Case cases[] = {
      {0, {}, 76},                     // no melody: the fixed top
      {60, {}, 58},                    // the chord's melody pitch
      {67, {{480, 60}, {960, 64}}, 58},  // lowest overlapping event
      {67, {{1920, 50}}, 65},          // starts at the chord's end: not overlapping
      {67, {{-240, 55}}, 53},          // started before, still sounding
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920).melody_pitch = c.melody_pitch;
    for (auto [start, key] : c.events) r.melody(start, 480, key);
    EXPECT_EQ(piano_ceiling(*r.c, 0), c.want);
  }
}

TEST(PianoBlockChords, NoBassWhenThePianoPlaysTheBass) {
  for (bool piano_bass : {false, true}) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920, 48);
    Orchestration o;
    o.piano_pattern = 4;
    // Both the entry and the count have to be set, because the count says how many bass voices are
    // in use. With the piano listed there, the bass key 48 and its lower octave 36 must vanish
    // from the block chord so that the bass is not struck twice.
    if (piano_bass) {
      o.bass_voices[0] = {kPiano, 0};
      o.bass_count = 1;
    }
    run(r, o);
    const std::set<std::int32_t> want =
        piano_bass ? std::set<std::int32_t>{60, 64, 67} : std::set<std::int32_t>{36, 48, 60, 64, 67};
    EXPECT_EQ(keys_at(r.notes_of(kPiano), 0), want) << piano_bass;
    for (const ScoreNote& n : r.notes_of(kPiano)) EXPECT_EQ(n.duration, 1920);
  }
}

// Chord keys may reach two above the ceiling. G67 is too high in both runs, and E64 fits under
// ceiling 62 but not under 58. The bass keys 36 and 48 stay in both.
TEST(PianoBlockChords, KeysStayUnderTheCeiling) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 1920, 48).melody_pitch = 64;  // ceiling 62: the chord reaches 64
  Orchestration o;
  o.piano_pattern = 4;
  run(r, o);
  EXPECT_EQ(keys_at(r.notes_of(kPiano), 0), (std::set<std::int32_t>{36, 48, 60, 64}));
  // The first run's notes would otherwise still be at tick 0 and bring E64 back into the set.
  r.c->notes.clear();
  r.c->spans[0].melody_pitch = 60;  // ceiling 58: only keys up to 60 (C + 2)
  run(r, o);
  EXPECT_EQ(keys_at(r.notes_of(kPiano), 0), (std::set<std::int32_t>{36, 48, 60}));
}

TEST(PianoOomPah, BassOnEveryFirstBeatChordsOnTheOthers) {
  SectionRig r(3, 4, 90, kClassical);
  r.chord(0, kMajor, 2880, 48);  // two bars of 3/4
  Orchestration o;
  o.piano_pattern = 3;
  run(r, o);
  const auto notes = r.notes_of(kPiano);
  for (std::int64_t t : {0, 1440}) EXPECT_EQ(keys_at(notes, t), (std::set<std::int32_t>{36, 48})) << t;
  for (std::int64_t t : {480, 960, 1920, 2400}) EXPECT_EQ(keys_at(notes, t), (std::set<std::int32_t>{60, 64, 67})) << t;
  // Two bass beats of two keys and four chord beats of three keys make 4 + 12 = 16. The total
  // catches doubled keys and notes on other ticks, which the sets above cannot show.
  EXPECT_EQ(notes.size(), 16u);
  // Keys from 60 up belong to the chord and are cut to 320 ticks, two thirds of a beat. The bass
  // keys below keep the whole beat.
  for (const ScoreNote& n : notes)
    if (n.key >= 60) {
      EXPECT_EQ(n.articulation, kShort);
      EXPECT_EQ(n.duration, 320);
    } else {
      EXPECT_EQ(n.duration, 480);
    }
}

TEST(PianoAlberti, LowMiddleHighMiddle) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 1920, 48).melody_pitch = 80;
  Orchestration o;
  o.piano_pattern = 5;
  run(r, o);
  // R = C48, F = G55, top = E64 every 240 ticks, each held two beats. The piano strikes no
  // key that still sounds: the held bass takes every C48 and each G or E held from a beat
  // before takes the next one.
  std::set<std::pair<std::int64_t, std::int32_t>> figure;
  for (const ScoreNote& n : r.notes_of(kPiano)) {
    if (n.tick == 0) {
      EXPECT_TRUE(n.key == 36 || n.key == 48) << n.key;
      EXPECT_EQ(n.duration, 1920);
      continue;
    }
    figure.insert({n.tick, n.key});
    // The two-beat hold is cut off at the end of the chord: the note at 1200 gets 720 ticks and
    // the one at 1440 gets 480.
    EXPECT_EQ(n.duration, std::min<std::int64_t>(960, 1920 - n.tick));
  }
  // G55 from tick 240 sounds until 1200, so the G due at 720 is left out and the one at 1200,
  // exactly where the first ends, is struck. E64 at 480 and 1440 works the same way, and the G due
  // at 1680 falls under the one from 1200.
  EXPECT_EQ(figure, (std::set<std::pair<std::int64_t, std::int32_t>>{{240, 55}, {480, 64}, {1200, 55}, {1440, 64}}));
}

TEST(PianoFiguration, StepFollowsTempoAndLevel) {
  struct Case {
    double tempo;
    float level;
    std::int64_t step;
  };
  const Case cases[] = {{96, 0.8f, 60}, {96, 0.5f, 120}, {70, 0.8f, 240}, {70, 0.9f, 120}};
  for (const Case& c : cases) {
    SectionRig r(4, 4, c.tempo, kClassical, c.level);
    r.section.harmonic_kind = 13;  // no closing flourish
    r.chord(0, kMajor, 1920, 48);
    r.melody(0, 1920, 62);  // ceiling 60 leaves no room for the inner line
    Orchestration o;
    o.piano_pattern = 2;
    run(r, o);
    std::set<std::int64_t> ticks;
    for (const ScoreNote& n : r.notes_of(kPiano)) ticks.insert(n.tick);
    for (std::int64_t t : ticks) EXPECT_EQ(t % c.step, 0) << c.tempo << " " << c.level;
    // The loop above would also accept a coarser grid, since notes 240 apart are multiples of 120
    // too. A note on the first step rules that out.
    EXPECT_TRUE(ticks.contains(c.step)) << c.tempo << " " << c.level;
  }
}

TEST(PianoHarmonisation, ThirdOrSixthBelowBeatNotes) {
  SectionRig r(4, 4, 90, kClassical);
  r.section.harmonic_kind = 13;
  r.chord(0, kMajor, 1920, 36).melody_pitch = 0;
  r.melody(0, 480, 64);    // third below: C60, then A57 is no chord tone
  // The sixth below is accepted although F is no tone of the C chord either, so the chord-tone
  // test applies to the third and not to this fallback.
  r.melody(480, 480, 62);  // third below B59 is no chord tone: sixth below F53
  r.melody(960, 120, 67);  // too short
  Orchestration o;
  // Pattern 4 strikes its chord once at tick 0, so whatever starts at 480 or 960 can only come
  // from harmonising the melody.
  o.piano_pattern = 4;
  run(r, o);
  const auto notes = r.notes_of(kPiano);
  EXPECT_TRUE(keys_at(notes, 0).contains(60));
  EXPECT_FALSE(keys_at(notes, 0).contains(57));
  EXPECT_EQ(keys_at(notes, 480), (std::set<std::int32_t>{53}));
  EXPECT_TRUE(keys_at(notes, 960).empty());
}

// Mode 3 asks for a roll over the last bar, but the drum can only take the root of a tonic or
// dominant chord. With tonic C a last root of F gives no note, while G gives 43, an octave below
// the chord's bass 55, and C gives 48.
TEST(Timpani, RollOnlyWhenTheLastBarHoldsTonicOrDominant) {
  struct Case {
    std::int32_t last_root;
    bool roll;
    std::int32_t key;
  };
  const Case cases[] = {{5, false, 0}, {7, true, 43}, {0, true, 48}};
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, kClassical);
    r.chord(0, kMajor, 1920, 48);
    // Chords are appended one after another, so this one fills the second bar, from 1920 to 3840.
    r.chord(c.last_root, kMajor, 1920, 48 + c.last_root);
    Orchestration o;
    o.timpani = 3;
    run(r, o);
    const auto notes = r.notes_of(kTimpani);
    if (!c.roll) {
      EXPECT_TRUE(notes.empty()) << c.last_root;
      continue;
    }
    ASSERT_EQ(notes.size(), 1u) << c.last_root;
    EXPECT_EQ(notes[0].tick, 1920);
    EXPECT_EQ(notes[0].duration, 1920);
    EXPECT_EQ(notes[0].key, c.key);
    EXPECT_EQ(notes[0].articulation, kTremolo);
  }
}

TEST(Timpani, CadenceAndDownbeatStrokes) {
  SectionRig r(4, 4, 90, kClassical);
  r.chord(0, kMajor, 960, 48);       // I, on the bar line
  r.chord(7, kMajor, 960, 43, 2);    // V, dominant, second to last
  r.chord(0, kMajor, 1920, 48);      // I, last, on the bar line
  // Mode 1 marks the cadence: the dominant at 960 and the closing tonic at 1920, but not the
  // opening chord. Mode 2 marks chords on bar lines, so it takes 0 and 1920 and passes over the
  // dominant in the middle of the bar.
  for (std::uint8_t mode : {1, 2}) {
    r.c->notes.clear();
    Orchestration o;
    o.timpani = mode;
    run(r, o);
    std::vector<std::int64_t> ticks;
    for (const ScoreNote& n : r.notes_of(kTimpani)) ticks.push_back(n.tick);
    const std::vector<std::int64_t> want = mode == 1 ? std::vector<std::int64_t>{960, 1920}
                                                     : std::vector<std::int64_t>{0, 1920};
    EXPECT_EQ(ticks, want) << int{mode};
  }
}

TEST(Timpani, KeyKeepsTheTonicsPitchClass) {
  // E: placed in 40..51 gives 40, which the drum's lowest allowed key 41 would turn into F.
  SectionRig r(4, 4, 90, kClassical);
  r.section.tonic = 4;
  r.chord(4, kMajor, 1920, 52, 0, 4);
  Orchestration o;
  o.timpani = 2;
  run(r, o);
  const auto notes = r.notes_of(kTimpani);
  ASSERT_EQ(notes.size(), 1u);
  // Going up an octave from 40 gives 52, which is playable and still an E.
  EXPECT_EQ(notes[0].key, 52);
}

// The second row is the one to compare with. A Baroque movement of character 0.3, ensemble 1 or a
// section without a held ending each loses the stroke, and character 0.6 brings it back for
// Baroque.
TEST(FinalStroke, ByStyleCharacterAndEnsemble) {
  struct Case {
    std::uint8_t style;
    double character;
    std::uint8_t ensemble;
    bool held;
    bool stroke;
  };
  const Case cases[] = {
      {kBaroque, 0.3, 0, true, false}, {kClassical, 0.3, 0, true, true}, {kBaroque, 0.6, 0, true, true},
      {kClassical, 0.3, 1, true, false}, {kClassical, 0.3, 0, false, false},
  };
  for (const Case& c : cases) {
    SectionRig r(4, 4, 90, c.style);
    r.c->plan.character = c.character;
    r.c->plan.ensemble = c.ensemble;
    r.section.held_ending = c.held;
    r.chord(7, kMajor, 1920, 43, 2);
    r.chord(0, kMajor, 1920, 48);
    // The default Orchestration asks for no timpani, so a stroke found here comes from the plan
    // and the section alone. It lands where the last chord starts and lasts one beat, not the
    // whole chord.
    run(r, Orchestration{});
    const auto notes = r.notes_of(kTimpani);
    ASSERT_EQ(notes.size(), c.stroke ? 1u : 0u) << int{c.style} << " " << c.character;
    if (c.stroke) {
      EXPECT_EQ(notes[0].tick, 1920);
      EXPECT_EQ(notes[0].key, 48);
      EXPECT_EQ(notes[0].duration, 480);
    }
  }
}

// The last kind is remembered on the composer, so the rule has to hold across sections. Seeds
// divisible by three run at level 0.3, which writes no flourish and must leave the memory alone;
// otherwise the next loud section could repeat the kind heard before the gap.
TEST(Flourish, NeverTheSameKindTwiceRunning) {
  SectionRig r(4, 4, 90, kClassical, 0.7f);
  r.chord(0, kMajor, 3840, 48);
  std::uint8_t previous = r.c->last_flourish_kind;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    r.c->notes.clear();
    const bool quiet = seed % 3 == 0;  // a section without a flourish in between
    r.set_levels(quiet ? 0.3f : 0.7f, quiet ? 0.3f : 0.7f);
    run(r, Orchestration{}, seed);
    if (quiet) {
      EXPECT_EQ(r.c->last_flourish_kind, previous) << seed;
      continue;
    }
    EXPECT_LT(r.c->last_flourish_kind, 6) << seed;
    EXPECT_NE(r.c->last_flourish_kind, previous) << seed;
    previous = r.c->last_flourish_kind;
  }
}

TEST(Percussion, DrumsAndCymbalsKeepTheirKeysAndLevels) {
  SectionRig r(4, 4, 90, kClassical, 0.7f);
  r.section.tonic = 6;
  r.section.harmonic_kind = 13;
  // A section that does not start at zero shows that written notes carry the movement's ticks. The
  // checks below subtract 10000 to get back to the section's own time.
  r.c->start_tick = 10000;
  r.chord(6, kMajor, 7680, 42, 0, 6);  // F sharp major: C is outside the scale
  Orchestration o;
  o.drums = 1;
  o.cymbals = 1;
  run(r, o);
  const auto drums = r.notes_of(kGranCassa);
  ASSERT_FALSE(drums.empty());
  // Drum keys name instruments of the kit, not pitches, so they must not be moved into the
  // section's scale. In F sharp major C, D, G and A lie outside, and finding at least one such key
  // shows that they were left alone.
  const Scale scale = key_scale(6, false);
  bool outside = false;
  for (const ScoreNote& n : drums) {
    EXPECT_TRUE(n.key == 36 || n.key == 38 || n.key == 41 || n.key == 43 || n.key == 45) << n.key;
    outside = outside || !in_scale(pc12(n.key), scale);
    if (n.key == 36 && (n.tick - 10000) % 1920 == 0) {
      EXPECT_EQ(n.velocity, section_level(*r.c, n.tick - 10000));  // no accent added
      EXPECT_EQ(n.articulation, kNormal);
    }
  }
  EXPECT_TRUE(outside);
  const auto cymbals = r.notes_of(kCymbals);
  ASSERT_EQ(cymbals.size(), 2u);
  EXPECT_EQ(cymbals[0].tick, 10000);
  EXPECT_EQ(cymbals[0].key, 49);  // end level above 0.55
  EXPECT_EQ(cymbals[0].duration, 3840);
  // The section is four bars long, so the second crash falls on bar three, 3840 ticks in, just as
  // the first one ends.
  EXPECT_EQ(cymbals[1].tick, 10000 + 3840);
  EXPECT_EQ(cymbals[1].key, 49);
}

// The level climbs from 0.3 to 0.95, and the last bar, from 1920, is filled by a tremolo on key
// 55. It is the only cymbal note, so there is no crash at tick 0 either, unlike in the loud
// section above.
TEST(Percussion, RisingSectionEndsWithACymbalRoll) {
  SectionRig r(4, 4, 90, kClassical);
  r.set_levels(0.3f, 0.95f);
  r.section.harmonic_kind = 13;
  r.chord(0, kMajor, 3840, 48);
  Orchestration o;
  o.cymbals = 1;
  run(r, o);
  const auto cymbals = r.notes_of(kCymbals);
  ASSERT_EQ(cymbals.size(), 1u);  // two bars: no crash at bar three
  EXPECT_EQ(cymbals[0].tick, 1920);
  EXPECT_EQ(cymbals[0].key, 55);
  EXPECT_EQ(cymbals[0].articulation, kTremolo);
  EXPECT_FLOAT_EQ(cymbals[0].velocity, 0.15f);
}

}  // namespace
}  // namespace moravox::classical

namespace moravox::classical {
namespace {

// Continuo 2 gives the harpsichord and two held voices, and continuo 1 gives three held voices
// without harpsichord. An accompaniment part silences the held voices in both cases but leaves the
// harpsichord playing.
TEST(Continuo, RolledHarpsichordAndSustainedVoices) {
  struct Case {
    std::uint8_t continuo;
    bool parts;  // accompaniment parts present
    std::size_t harpsichord, sustained;
  };
  const Case cases[] = {
      {2, false, 16, 2},  // four beats of four notes, voicings 1 and 2 held
      {2, true, 16, 0},
      {1, false, 0, 3},
      {1, true, 0, 0},  // a part replaces the plain continuo
  };
  for (const Case& c : cases) {
    test::SectionRig r(4, 4, 90, kClassical);
    r.chord(0, test::kMajor, 1920, 48);  // voicings 52, 55, 60
    Orchestration o;
    o.continuo = c.continuo;
    o.sustain_instruments = {kHorns, kBassoons, kClarinets};
    // Setting the count is enough to make the section look accompanied; the part itself keeps its
    // default contents.
    o.accompaniment_count = c.parts ? 1 : 0;
    Mulberry32 rng(1);
    write_piano_and_percussion(*r.c, r.section, o, rng);
    const auto harpsichord = r.notes_of(kHarpsichord);
    EXPECT_EQ(harpsichord.size(), c.harpsichord) << int{c.continuo} << " " << c.parts;
    std::size_t sustained = 0;
    for (const ScoreNote& n : r.c->notes.items())
      if (n.instrument == kHorns || n.instrument == kBassoons || n.instrument == kClarinets) {
        ++sustained;
        EXPECT_EQ(n.duration, 1920);
        EXPECT_EQ(n.articulation, kLegato);
      }
    EXPECT_EQ(sustained, c.sustained) << int{c.continuo} << " " << c.parts;
    if (c.harpsichord) {
      std::set<std::pair<std::int64_t, std::int32_t>> first_beat;
      for (const ScoreNote& n : harpsichord)
        if (n.tick < 480) first_beat.insert({n.tick, n.key});
      // Each beat rolls the three voicings upwards, 6 ticks apart, with the bass 48 struck
      // together with the lowest one. That makes the four notes a beat behind the total of 16.
      EXPECT_EQ(first_beat, (std::set<std::pair<std::int64_t, std::int32_t>>{{0, 52}, {6, 55}, {12, 60}, {0, 48}}));
    }
  }
}

}  // namespace
}  // namespace moravox::classical
