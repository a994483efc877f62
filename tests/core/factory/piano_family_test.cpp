// The piano family: its groups in order with their texts, slots and effects, one record
// given in full, the single-precision halves and hundredfold values, the rooms and strings
// that follow the decay, the waves it plays, and every record played through the render
// check.
#include "factory/piano_family.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "factory/recipe_slots.hpp"
#include "factory/wavetable_family.hpp"
#include "family_lookup.hpp"
#include "recipe_render.hpp"

namespace moravox {
namespace {

// Checks the finished piano list against hand-written expectations, record by record. The list is
// built once, on the first call here, and kept in a function static, so the tests share one
// read-only vector and references into it stay valid for the whole run. Tests reach a record
// either by name through named() or by a position counted from 1, where position p is family()[p -
// 1] and group_of(p) gives the expectations for it.
const std::vector<InstrumentDef>& family() {
  static const std::vector<InstrumentDef> f = build_piano_family();
  return f;
}

const InstrumentDef& named(std::string_view name) { return test::record_named(family(), name); }

// One row states what a whole run of records has in common. The range includes both ends, so 41 to
// 54 is fourteen records.
struct Group {
  const char* name;
  std::size_t first, last;  // positions from 1
  const char* first_row;
  const char* last_row;
  const char* mood;
  const char* description_start;
  // slots is the length of the oscillator list and sounding the count that count_sounding_slots
  // finds in it. They part where a list keeps empty slots as place holders: the layers and struck
  // groups have 8 slots with 2 sounding.
  std::size_t slots, sounding;
  RecipeFxKind fx;
  bool lfo4;
};
// The ranges must join without gap or overlap and end at the list's size, because group_of is
// asked about every position from 1 to 100: 20 + 20 + 14 + 20 + 14 + 12 = 100.
const Group kGroups[] = {
    {"grands", 1, 20, "Concert Grand", "Session Grand", "Warm", "The SQ-80's own sampled PIANO wave", 2, 2,
     RecipeFxKind::None, false},
    {"tine", 21, 40, "Rhodes", "Gospel EP", "Warm", "The SQ-80's EL PNO", 1, 1, RecipeFxKind::Tremolo, false},
    {"reed", 41, 54, "Wurlitzer", "Clav Ballad", "Bright", "The SQ-80's electric-piano waves", 1, 1,
     RecipeFxKind::Tremolo, false},
    {"layers", 55, 74, "Piano Pad", "Piano Haze", "Evolving", "A piano with a second colour", 8, 2,
     RecipeFxKind::None, true},
    {"struck", 75, 88, "Toy Piano High", "Xylophone", "Bright", "A small struck body", 8, 2,
     RecipeFxKind::None, false},
    {"uprights", 89, 100, "Barroom", "Saloon Upright", "Organic", "Two copies of the SQ-80 PIANO wave", 2, 2,
     RecipeFxKind::None, false},
};

const Group& group_of(std::size_t position) { return test::group_at(kGroups, position); }
// The std::string makes this a comparison of text; two bare const char pointers would be compared
// by address.
bool in(std::size_t p, const char* group) { return std::string(group_of(p).name) == group; }

TEST(PianoFamily, HoldsTheSixGroupsInOrderWithTheirTextsSlotsAndEffects) {
  ASSERT_EQ(family().size(), 100u);
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(family()[g.first - 1].name, g.first_row);
    EXPECT_EQ(family()[g.last - 1].name, g.last_row);
    const InstrumentDef& head = family()[g.first - 1];
    EXPECT_TRUE(head.description.starts_with(g.description_start)) << head.description;
    for (std::size_t p = g.first; p <= g.last; ++p) {
      const InstrumentDef& d = family()[p - 1];
      const Recipe& r = d.recipe;
      SCOPED_TRACE(d.name);
      EXPECT_EQ(d.category, "Piano");
      EXPECT_EQ(d.mood, g.mood);
      // Only the head's text is compared with the table; equality with the head carries that check
      // to the rest of the group.
      EXPECT_EQ(d.description, head.description);
      EXPECT_EQ(r.oscs.size(), g.slots);
      EXPECT_EQ(count_sounding_slots(r), g.sounding);
      EXPECT_EQ(r.fx_kind, g.fx);
      // Stops here on a mismatch, so the dereference below never meets an empty optional.
      ASSERT_EQ(r.lfo4.has_value(), g.lfo4);
      if (g.lfo4) {
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*r.lfo4, (RecipeLfo{"cutoff", 0.13f, 4}));
      }
      EXPECT_FALSE(r.lfo5);
      EXPECT_EQ(r.dfilter_kind, "lpStn24");
      EXPECT_EQ(r.velocity_amount, 84.0f);
      EXPECT_EQ(r.amp_attack, 0.001f);
      EXPECT_EQ(r.amp_sustain, 0.0f);
      EXPECT_EQ(r.amp_release, 0.55f);
      EXPECT_FALSE(r.amp_rig);
      // Zero fails here as well as infinity and NaN. The sustain is left out because it has to be
      // exactly 0.
      for (const float v : {r.cutoff, r.reso, r.filter_env_amount, r.reverb_time, r.reverb_mix, r.amp_decay})
        EXPECT_TRUE(std::isfinite(v) && v > 0);
      EXPECT_FALSE(r.reverb_type.empty());
      for (const RecipeOsc& o : r.oscs) {
        EXPECT_TRUE(std::isfinite(o.tune) && std::isfinite(o.ks_decay));
        if (!o.empty()) {
          EXPECT_FALSE(o.source.empty());
        }
      }
    }
  }
}

// Compares a whole InstrumentDef at once. Members not assigned here keep their defaults, so a
// record that sets something extra differs too, as far as the type's equality looks.
TEST(PianoFamily, ConcertGrandIsTheCompleteRecord) {
  InstrumentDef want;
  want.name = "Concert Grand";
  want.category = "Piano";
  want.mood = "Warm";
  want.description =
      "The SQ-80's own sampled PIANO wave, a soft triangle a few cents under it, an instant attack and the "
      "filter's envelope opening on the hammer. The room is half the sound.";
  Recipe& r = want.recipe;
  RecipeOsc piano;
  piano.kind = kSlotPlain;
  piano.source = "wt:460";
  piano.mode = "freq";
  piano.octave = 0;
  piano.tune = 0;
  piano.ratio = 0;
  piano.level = 0.9f;
  piano.width = 64;
  piano.pan = 0.5f;
  // Copied once the first slot is complete, so mode, width, pan and the rest match and only
  // source, tune and level are changed.
  RecipeOsc triangle = piano;
  triangle.source = "triangle";
  triangle.tune = 6;
  triangle.level = 0.16f;
  r.oscs = {piano, triangle};
  r.dfilter_kind = "lpStn24";
  r.reverb_type = "hall";
  // Half of the 3.2 amp decay below, the rule that the next test checks for every grand and layer.
  r.reverb_time = 1.6f;
  r.reverb_mix = 30;
  r.amp_attack = 0.001f;
  r.amp_decay = 3.2f;
  r.amp_sustain = 0;
  r.amp_release = 0.55f;
  r.cutoff = 96;
  r.reso = 6;
  r.filter_env_amount = 34;
  // The values every piano shares.
  r.velocity_amount = 84;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.voices = 8;
  r.delay_taps = 1;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  EXPECT_EQ(named("Concert Grand"), want);
}

TEST(PianoFamily, HalvesAndHundredfoldValuesAreSinglePrecisionProducts) {
  // One float step above 30, which is what 100.0f * 0.3f rounds to. The comparison is exact, so a
  // plain 30 would fail.
  EXPECT_EQ(named("Music Box").recipe.reso, 30.000002f);
  EXPECT_EQ(named("Saloon Upright").recipe.oscs[1].tune, 15.000001f);
  EXPECT_EQ(named("Prepared Metal").recipe.reso, 100.0f * 0.4f);
  EXPECT_EQ(named("Broken Upright").recipe.oscs[1].tune, 100.0f * 0.22f);
  EXPECT_EQ(named("Broken Upright").recipe.oscs[1].source, "wt:460");
  EXPECT_EQ(named("Broken Upright").recipe.oscs[1].level, 0.34f);
  EXPECT_EQ(named("Barroom").recipe.oscs[0].tune, 0.0f);
  for (std::size_t p = 1; p <= family().size(); ++p) {
    const InstrumentDef& d = family()[p - 1];
    const Recipe& r = d.recipe;
    SCOPED_TRACE(d.name);
    // Multiplying by 0.5f only lowers the exponent here, so the half is exact and can be compared
    // without a tolerance.
    const float half = 0.5f * r.amp_decay;
    if (in(p, "grands") || in(p, "layers")) {
      EXPECT_EQ(r.reverb_time, half);
    }
    if (in(p, "layers") || in(p, "struck")) {
      // Guards the reads of oscs[6], the seventh slot, which holds the plucked string in both
      // groups.
      ASSERT_EQ(r.oscs.size(), 8u);
      EXPECT_EQ(r.oscs[6].kind, kSlotPluck);
      EXPECT_EQ(r.oscs[6].ks_decay, half);
      EXPECT_EQ(r.oscs[6].ks_excite, in(p, "layers") ? "piano" : "metal");
    }
  }
  EXPECT_EQ(named("Concert Grand").recipe.reverb_time, 1.6f);
}

TEST(PianoFamily, LayersTurnShimmerFromADecayAboveThree) {
  struct Case {
    const char* name;
    float decay;
    const char* reverb;
  };
  // A decay of exactly 3 stays on the hall, and 3.2 is the lowest one here with the shimmer, so
  // both sides of the threshold are pinned.
  const Case cases[] = {
      {"Piano Pad", 3, "hall"},          {"Piano Glass", 3, "hall"},       {"Piano Bell", 2.8f, "hall"},
      {"Toy Piano", 1, "hall"},          {"Piano Choir", 3.2f, "shimmer"}, {"Piano Ice", 3.2f, "shimmer"},
      {"Piano Nebula", 4.8f, "shimmer"},
  };
  for (const Case& c : cases) {
    const Recipe& r = named(c.name).recipe;
    EXPECT_EQ(r.amp_decay, c.decay) << c.name;
    EXPECT_EQ(r.reverb_type, c.reverb) << c.name;
    EXPECT_EQ(r.reverb_mix, 30.0f) << c.name;
  }
  // The grands keep their rows' rooms.
  EXPECT_EQ(named("Baroque").recipe.reverb_type, "chamber");
  EXPECT_EQ(named("Close Mic").recipe.reverb_type, "plate");
}

TEST(PianoFamily, RowsNamedForAnotherEffectKeepTheirGroupsTremolo) {
  struct Case {
    const char* name;
    float rate, depth;
  };
  for (const Case c : {Case{"Rhodes Chorus", 5.2f, 22}, Case{"Rhodes Phaser", 5.2f, 18},
                       Case{"Reed Chorus", 6, 55}, Case{"Clav Wah", 6, 55}, Case{"Rhodes", 5.2f, 10}}) {
    const Recipe& r = named(c.name).recipe;
    EXPECT_EQ(r.fx_kind, RecipeFxKind::Tremolo) << c.name;
    EXPECT_EQ(r.fx_a, c.rate) << c.name;
    EXPECT_EQ(r.fx_b, c.depth) << c.name;
    EXPECT_EQ(r.fx_c, 0.0f) << c.name;
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None) << c.name;
  }
}

// The pianos play the built-in wave set's piano waves by index; the names confirm the
// indices still point at them.
TEST(PianoFamily, PlaysThePianoWavesOfTheWaveSet) {
  struct Case {
    const char* name;
    const char* source;
    const char* wave;
  };
  const Case cases[] = {
      {"Concert Grand", "wt:460", "PIANO"}, {"Saloon Upright", "wt:460", "PIANO"},
      {"Rhodes", "wt:461", "EL PNO"},       {"Wurlitzer", "wt:480", "E PNO 2"},
      {"Reed Chorus", "wt:480", "E PNO 2"}, {"Clavinet", "wt:493", "CLAV"},
      {"Clav Ballad", "wt:493", "CLAV"},
  };
  for (const Case& c : cases) {
    const RecipeOsc& first = named(c.name).recipe.oscs[0];
    EXPECT_EQ(first.source, c.source) << c.name;
    EXPECT_EQ(factory_wavetable_label(first.source), c.wave) << c.name;
  }
  const Recipe& layer = named("Felt Piano").recipe;
  EXPECT_EQ(layer.oscs[0].source, "triangle");
  EXPECT_EQ(layer.oscs[0].tune, -9.0f);
  const Recipe& struck = named("Celesta").recipe;
  EXPECT_EQ(struck.oscs[0].source, "sine");
  EXPECT_EQ(struck.oscs[0].octave, 1);
  EXPECT_EQ(struck.oscs[6].ks_dispersion, 0.52f);
}

// Calls the builder twice and bypasses family(), whose cached vector would only be compared with
// itself.
TEST(PianoFamily, TwoCallsReturnEqualLists) { EXPECT_EQ(build_piano_family(), build_piano_family()); }

// Every record sounds, stays finite and keeps its headroom. Long renders: the sanitizer
// build leaves them to the release tree.
TEST(PianoFamily, EveryRecordPassesTheRenderCheck) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a hundred renders belong to the release tree";
#endif
  // An expectation and not an assertion, so one bad record does not hide the ones after it and
  // each failure is named.
  for (const InstrumentDef& d : family())
    EXPECT_TRUE(test::passes_render_check(test::render_recipe_note(d.recipe, d.category))) << d.name;
}

}  // namespace
}  // namespace moravox
