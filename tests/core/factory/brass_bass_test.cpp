// The SQ-80 brass and the ESQ-1 basses: their rows in order, what each brass kind word
// brings (effect, mood, articulation), the bass voicings, and the sounding slots each makes.
#include "factory/brass_bass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "factory/wavetable_family.hpp"

namespace moravox {
namespace {

// Rows are matched by index, so a reordered list fails here even when each definition is still
// right.
TEST(Sq80Brass, KindWordsChooseEffectMoodAndArticulation) {
  const std::vector<InstrumentDef> brass = build_sq80_brass();
  // This must stop the test on failure: the loop below runs to brass.size() but indexes the
  // ten-row case table, so an eleventh brass would read past its end.
  ASSERT_EQ(brass.size(), 10u);
  struct Case {
    const char* name;
    const char* mood;
    RecipeFxKind fx;
    // Compared with fx_a, fx_b and fx_c in that order. What each number means depends on the
    // effect kind, and rows without an effect expect all three to be zero.
    float a, b, c;
    std::uint64_t sounding;
  };
  const Case cases[] = {
      {"Brass Section", "Bright", RecipeFxKind::Chorus, 0.5f, 40, 35, 2},
      {"Brass Stab", "Bright", RecipeFxKind::None, 0, 0, 0, 1},
      {"Brass Swell", "Bright", RecipeFxKind::None, 0, 0, 0, 1},
      {"Muted Brass", "Dark", RecipeFxKind::None, 0, 0, 0, 1},
      {"French Horn", "Dark", RecipeFxKind::None, 0, 0, 0, 2},
      {"Synth Brass", "Bright", RecipeFxKind::Chorus, 0.7f, 50, 40, 2},
      {"Brass Ensemble", "Bright", RecipeFxKind::Chorus, 0.4f, 46, 38, 2},
      {"Brass Lead", "Bright", RecipeFxKind::Distortion, 40, 45, 0, 1},
      {"Brass Organ", "Bright", RecipeFxKind::Rotary, 64, 70, 55, 2},
      {"Brass Fall", "Dark", RecipeFxKind::None, 0, 0, 0, 1},
  };
  for (std::size_t i = 0; i < brass.size(); ++i) {
    const InstrumentDef& d = brass[i];
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.category, "Brass/SQ-80");
    EXPECT_EQ(d.mood, c.mood);
    EXPECT_TRUE(d.description.starts_with("The SQ-80's own BRASS wave")) << d.description;
    EXPECT_EQ(d.recipe.fx_kind, c.fx);
    EXPECT_EQ(d.recipe.fx_a, c.a);
    EXPECT_EQ(d.recipe.fx_b, c.b);
    EXPECT_EQ(d.recipe.fx_c, c.c);
    // The slot count does not follow from the effect: French Horn sounds two slots with no effect,
    // while Brass Lead has distortion on a single slot.
    EXPECT_EQ(count_sounding_slots(d.recipe), c.sounding);
    const bool lead = d.name == "Brass Lead";
    EXPECT_EQ(d.recipe.mono, lead);
    EXPECT_EQ(d.recipe.glide, lead ? 0.04f : 0.0f);
    EXPECT_EQ(d.recipe.pitch_env.has_value(), d.name == "Brass Fall");
    // The spread is left unset here, which is a different state from the explicit zero that the
    // basses carry.
    EXPECT_FALSE(d.recipe.stereo_spread.has_value());
    for (const RecipeOsc& o : d.recipe.oscs) {
      EXPECT_EQ(o.source, "wt:494");
      EXPECT_EQ(o.kind, kSlotPlain);
      EXPECT_EQ(o.mode, "freq");
    }
    EXPECT_EQ(d.recipe.dfilter_kind, "lpStn12");
    EXPECT_EQ(d.recipe.reverb_time, 2.4f);
    EXPECT_EQ(d.recipe.velocity_amount, 66.0f);
    EXPECT_EQ(d.recipe.analog_amount, 0.3f);
    EXPECT_EQ(d.recipe.delay_taps, 1.0f);
  }
  // The pair sits half the detune either side; the fall scoops down a fifth and a bit.
  const Recipe& section = brass[0].recipe;
  // A detune of 9 gives -4.5 and +4.5, and the second slot plays at 0.85 of the first: 0.9 * 0.85
  // = 0.765.
  EXPECT_EQ(section.oscs[0].tune, -4.5f);
  EXPECT_EQ(section.oscs[0].level, 0.9f);
  EXPECT_EQ(section.oscs[1].tune, 4.5f);
  EXPECT_EQ(section.oscs[1].level, 0.765f);
  // Comparing the optional directly with a value means a missing envelope fails the check instead
  // of being dereferenced.
  EXPECT_EQ(brass[9].recipe.pitch_env, (RecipePitchEnv{-7, 0.03f, 0.5f, 0}));
  EXPECT_EQ(brass[2].recipe.vibrato_depth, 0.03f);
  EXPECT_EQ(brass[2].recipe.amp_attack, 0.45f);
}

TEST(Esq1Bass, EveryBassIsMonoWithGlideAndNoSpread) {
  const std::vector<InstrumentDef> basses = build_esq1_bass();
  // The fixed rows read below, up to index 10, rely on this size check ending the test first.
  ASSERT_EQ(basses.size(), 20u);
  EXPECT_EQ(basses.front().name, "Sub Bass");
  EXPECT_EQ(basses[10].name, "Bass2 Sub");
  EXPECT_EQ(basses.back().name, "Bass2 Deep");
  for (std::size_t i = 0; i < basses.size(); ++i) {
    const InstrumentDef& d = basses[i];
    const Recipe& r = d.recipe;
    SCOPED_TRACE(std::string(d.name));
    EXPECT_EQ(d.category, "Bass/ESQ-1");
    EXPECT_EQ(d.mood, "Dark");
    EXPECT_TRUE(r.mono);
    EXPECT_EQ(r.glide, 0.05f);
    // The spread must be present before it is dereferenced on the next line.
    ASSERT_TRUE(r.stereo_spread.has_value());
    EXPECT_EQ(*r.stereo_spread, 0.0f);
    EXPECT_EQ(r.dfilter_kind, "lpLdr24");
    EXPECT_EQ(r.fx_kind, RecipeFxKind::None);
    EXPECT_EQ(r.reverb_mix, 8.0f);
    // The list is two runs of ten, split by wave: rows 0 to 9 use the first source and rows 10 to
    // 19 the second, so "Bass2 Sub" at row 10 opens the second run.
    for (const RecipeOsc& o : r.oscs) EXPECT_EQ(o.source, i < 10 ? "wt:459" : "wt:479");
    // The voicing is recognised by a word in the name, so a new two-slot bass without one of these
    // three words would be expected to sound one slot.
    const bool two = d.name.find("Reese") != std::string_view::npos || d.name.find("Growl") != std::string_view::npos ||
                     d.name.find("Octave") != std::string_view::npos;
    EXPECT_EQ(count_sounding_slots(r), two ? 2u : 1u);
  }
  // "sub": the wave and its octave below at half level; "pair": 5 cents either side.
  const Recipe& octave = basses[7].recipe;
  EXPECT_EQ(octave.oscs[1].octave, -1);
  EXPECT_EQ(octave.oscs[1].level, 0.45f);
  const Recipe& reese = basses[5].recipe;
  EXPECT_EQ(reese.oscs[0].tune, -5.0f);
  EXPECT_EQ(reese.oscs[1].tune, 5.0f);
  EXPECT_EQ(reese.oscs[1].level, 0.765f);
  EXPECT_EQ(basses[0].recipe.oscs[0].level, 0.92f);
  EXPECT_EQ(basses[4].recipe.reso, 18.0f);
}

TEST(Sq80BrassAndEsq1Bass, TwoCallsReturnEqualLists) {
  // Each side is a fresh build, so state carried from one call to the next, such as a running
  // counter, would show up as a difference.
  EXPECT_EQ(build_sq80_brass(), build_sq80_brass());
  EXPECT_EQ(build_esq1_bass(), build_esq1_bass());
}

}  // namespace
}  // namespace moravox
