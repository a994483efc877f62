// The guitar family: its groups in order with their texts, one record given in full, the
// single-precision brightness of the crunch rows, the group differences (rig, mono, filter,
// extra LFOs), the one sounding string, the chosen row names, and every record played
// through the render check.
#include "factory/guitar_family.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "factory/curated.hpp"
#include "factory/sound_effects.hpp"
#include "factory/wavetable_family.hpp"
#include "family_lookup.hpp"
#include "recipe_render.hpp"

namespace moravox {
namespace {

// Checks the hundred-record guitar list that build_guitar_family returns, from single exact values
// up to rendered sound. The list is built once, on the first call here, and as a function static
// it keeps the references handed out valid. Tests reach a record by name or by position counted
// from 1; a table of nine groups turns a position into the texts and settings expected there. The
// first test pins the length of 100 that the positions rely on. The closing tests compare two
// fresh builds and render the records.
const std::vector<InstrumentDef>& family() {
  static const std::vector<InstrumentDef> f = build_guitar_family();
  return f;
}

// A name missing from the list adds a test failure and yields a default record, so the calling
// test runs on with that record's values.
const InstrumentDef& named(std::string_view name) { return test::record_named(family(), name); }

// Both ends belong to the group, and position p is family()[p - 1]: bass, 79 to 90, is indices 78
// to 89, twelve records.
struct Group {
  const char* name;
  std::size_t first, last;  // positions from 1
  const char* first_row;
  const char* last_row;
  const char* mood;
  const char* description_start;
};
// The ranges must run on without gap or overlap up to the list's length, since a position outside
// them is looked up as the first group. Inserting a record shifts the later rows: one more crunch
// would end that group at 23 and start metal at 24.
const Group kGroups[] = {
    {"clean", 1, 10, "Sparkle", "Nashville", "Bright", "A single-coil into a clean"},
    {"crunch", 11, 22, "Plexi Rhythm", "Tweed Grit", "Warm", "A British amplifier just past"},
    {"metal", 23, 36, "Metal Rhythm", "Melodeath", "Dark", "A mid-focused overdrive"},
    {"lead", 37, 48, "Singing Lead", "Wide Lead", "Warm", "A sustaining lead"},
    {"acoustic", 49, 58, "Steel String", "Open Tuning", "Organic", "The body is the amplifier"},
    {"funk", 59, 68, "Wah Rhythm", "Disco", "Playful", "A short, percussive pluck"},
    {"ambient", 69, 78, "Ambient Swell", "Night", "Evolving", "A slow swell into a long shimmer"},
    {"bass", 79, 90, "P Bass", "Doom Bass", "Dark", "The Karplus string at bass scale"},
    {"slide", 91, 100, "Bottleneck", "Glass Slide", "Bright", "A glass slide"},
};

// Position 40 gives lead (37 to 48); 0 or 101 would give clean, the fallback of group_at, with no
// failure reported.
const Group& group_of(std::size_t position) { return test::group_at(kGroups, position); }

TEST(GuitarFamily, HoldsTheNineGroupsInOrderWithTheirTexts) {
  // ASSERT ends the test on a wrong length, before the loops index up to family()[99].
  ASSERT_EQ(family().size(), 100u);
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(family()[g.first - 1].name, g.first_row);
    EXPECT_EQ(family()[g.last - 1].name, g.last_row);
    const InstrumentDef& head = family()[g.first - 1];
    // Only the opening words are pinned here; the loop below then holds the rest of the group to
    // the full text of its first record.
    EXPECT_TRUE(head.description.starts_with(g.description_start)) << head.description;
    for (std::size_t p = g.first; p <= g.last; ++p) {
      const InstrumentDef& d = family()[p - 1];
      EXPECT_EQ(d.category, "Guitar") << d.name;
      EXPECT_EQ(d.mood, g.mood) << d.name;
      EXPECT_EQ(d.description, head.description) << d.name;
    }
  }
  // Names from inside the groups, which the first and last rows do not fix: indices 6, 30 and 52
  // are positions 7, 31 and 53.
  EXPECT_EQ(family()[6].name, "Studio");
  EXPECT_EQ(family()[30].name, "Doom");
  EXPECT_EQ(family()[52].name, "Classical");
}

// Compares the record as a whole. Fields not set below are expected at their defaults, such as
// mono, glide and the two extra LFOs.
TEST(GuitarFamily, SparkleIsTheCompleteRecord) {
  InstrumentDef want;
  want.name = "Sparkle";
  want.category = "Guitar";
  want.mood = "Bright";
  want.description =
      "A single-coil into a clean, high-headroom amplifier: the string model carries it, so the pick attack "
      "and the way the note dies are the sound. A little room after the cab.";
  Recipe& r = want.recipe;
  // Six default slots come first, so that push_back below puts the string at index 6, where the
  // other tests look for it.
  r.oscs.resize(6);  // empty slots
  RecipeOsc s;
  s.kind = 2;
  s.ks_damping = 0.52f;
  s.ks_brightness = 0.62f;
  s.ks_decay = 0.55f;
  s.ks_dispersion = 0.22f;
  s.ks_excite = "guitar";
  s.source = "saw";
  s.mode = "freq";
  s.octave = 0;
  s.tune = 0;
  s.ratio = 0;
  s.level = 0.9f;
  s.width = 64;
  s.pan = 0.5f;
  r.oscs.push_back(s);
  r.dfilter_kind = "lpStn12";
  r.reverb_type = "room";
  r.reverb_time = 1.6f;
  r.reverb_mix = 18;
  r.amp_attack = 0.002f;
  r.amp_decay = 0.5f;
  r.amp_sustain = 0;
  r.amp_release = 0.42f;
  r.cutoff = 96;
  r.reso = 6;
  r.filter_env_amount = 18;
  r.velocity_amount = 82;
  // C++20 wants designated initialisers in the order the members are declared, so a new rig value
  // has to go in at its member's place.
  r.amp_rig = RecipeAmpRig{.pedal = "off",
                           .amp = "blackface",
                           .cabinet = "combo112",
                           .drive = 34,
                           .bass = 0,
                           .mid = 0,
                           .treble = 8,
                           .presence = 0,
                           .depth = 40,
                           .master = 96,
                           .sag = 64,
                           .speaker = 40,
                           .gate = 0,
                           .pedal_drive = 40,
                           .pedal_tone = 0};
  // The values every guitar shares.
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.voices = 8;
  r.delay_taps = 1;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  EXPECT_EQ(named("Sparkle"), want);
}

// 0.70000005f is the float just above 0.7f, so a builder that stored a plain 0.7f would fail.
// EXPECT_EQ compares with no tolerance, which makes the rounding part of what is tested.
TEST(GuitarFamily, CrunchBrightnessIsTheOffsetOverPointThreeInSinglePrecision) {
  EXPECT_EQ(named("Bluesbreaker").recipe.oscs[6].ks_brightness, 0.70000005f);
  struct Case {
    const char* name;
    float offset;
  };
  // The expected value is summed in float here too, for instance 0.3f + 0.34f for Plexi Rhythm; a
  // decimal literal of the sum need not be the same float.
  for (const Case c : {Case{"Plexi Rhythm", 0.34f}, Case{"Tweed Breakup", 0.5f}, Case{"Funk Crunch", 0.24f},
                       Case{"Tweed Grit", 0.52f}}) {
    EXPECT_EQ(named(c.name).recipe.oscs[6].ks_brightness, 0.3f + c.offset) << c.name;
  }
}

// Position ranges of the groups that differ from the rest in one respect.
bool in(std::size_t p, const char* group) { return std::string(group_of(p).name) == group; }

// Walks by position instead of by name, because the group, and with it the expected setting,
// follows from the position alone.
TEST(GuitarFamily, GroupsDifferOnlyWhereTheirRecipesSay) {
  for (std::size_t p = 1; p <= family().size(); ++p) {
    const InstrumentDef& d = family()[p - 1];
    const Recipe& r = d.recipe;
    SCOPED_TRACE(d.name);
    EXPECT_EQ(r.amp_rig.has_value(), !in(p, "acoustic"));
    EXPECT_EQ(r.mono, in(p, "bass"));
    EXPECT_EQ(r.glide, in(p, "bass") ? 0.05f : 0.0f);
    EXPECT_EQ(r.dfilter_kind, in(p, "funk") ? "hpStn12" : in(p, "bass") ? "lpLdr24" : "lpStn12");
    const bool moving = in(p, "lead") || in(p, "ambient") || in(p, "slide");
    // ASSERT and not EXPECT: the lines below read through lfo4 and lfo5, and reading an empty
    // optional is undefined.
    ASSERT_EQ(r.lfo4.has_value(), moving);
    ASSERT_EQ(r.lfo5.has_value(), moving);
    if (moving) {
      EXPECT_EQ(r.lfo4->dest, "pitch");
      EXPECT_EQ(r.lfo4->rate, 5.4f);
      EXPECT_EQ(r.lfo5->dest, "cutoff");
      EXPECT_EQ(r.lfo5->rate, 0.13f);
    }
    // A group driven past break-up plays its amplifier at a lower master: its output stage
    // alone sets the level.
    if (r.amp_rig) {
      // The first match wins. Position 25 is metal, so 76; position 40 is lead, so 56; clean and
      // funk fall through to 96.
      const float master = in(p, "crunch") ? 80 : in(p, "metal") || in(p, "ambient") ? 76 : in(p, "lead") ? 56
                           : in(p, "bass") ? 64 : in(p, "slide") ? 84 : 96;
      EXPECT_EQ(r.amp_rig->master, master);
    }
    EXPECT_EQ(r.fx_kind, RecipeFxKind::None);
    EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
    EXPECT_EQ(r.delay_time, 0.0f);
  }
  // The lead's vibrato arm comes from its row, the others' from the group.
  EXPECT_EQ(named("Violin").recipe.lfo4->amount, 0.12f);
  EXPECT_EQ(named("E Bow").recipe.lfo4->amount, 0.03f);
  EXPECT_EQ(named("Glacial").recipe.lfo4->amount, 0.05f);
  EXPECT_EQ(named("Glacial").recipe.lfo5->amount, 6.0f);
  EXPECT_EQ(named("Dobro").recipe.lfo4->amount, 0.14f);
  EXPECT_EQ(named("Singing Lead").recipe.lfo5->amount, 3.0f);
}

TEST(GuitarFamily, RigWordsAsTheRowsGiveThem) {
  struct Case {
    const char* name;
    const char* pedal;
    const char* amp;
    const char* cabinet;
    float drive;
  };
  const Case cases[] = {
      {"Piezo", "off", "jc120", "off", 18},
      {"Glass", "off", "jc120", "jc120", 28},
      {"Studio", "off", "jc120", "jc120", 22},
      {"Bluesbreaker", "off", "bassman", "closed212", 60},
      {"Doom", "bigmuff", "recto", "g12t75", 92},
      {"Octave Lead", "octavefuzz", "jcm800", "v30", 86},
      {"Envelope", "off", "jc120", "combo112", 42},      // funk: group cabinet and drive
      {"Cathedral", "klon", "tweed", "v30", 70},         // ambient
      {"Doom Bass", "bigmuff", "recto", "bass810", 78},  // bass: group cabinet
      {"Glass Slide", "off", "jc120", "combo112", 50},   // slide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference into the static list, not a copy; the ASSERT below has to pass before the rig is
    // read through.
    const auto& rig = named(c.name).recipe.amp_rig;
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->pedal, c.pedal);
    EXPECT_EQ(rig->amp, c.amp);
    EXPECT_EQ(rig->cabinet, c.cabinet);
    EXPECT_EQ(rig->drive, c.drive);
  }
  // Group rig values beside the row's words.
  const RecipeAmpRig& metal = *named("Djent").recipe.amp_rig;
  EXPECT_EQ(metal.gate, 84.0f);
  EXPECT_EQ(metal.pedal_drive, 62.0f);
  EXPECT_EQ(metal.mid, -4.0f);
  const RecipeAmpRig& slide = *named("Hawaiian").recipe.amp_rig;
  EXPECT_EQ(slide.presence, 8.0f);
  EXPECT_EQ(slide.treble, 12.0f);
}

// Every record sounds one string in slot 7 and takes every value its row was to give.
TEST(GuitarFamily, EveryRecordIsOneCompleteStringInSlotSeven) {
  for (const InstrumentDef& d : family()) {
    SCOPED_TRACE(d.name);
    const Recipe& r = d.recipe;
    // The length is asserted first because index 6 is read just below.
    ASSERT_EQ(r.oscs.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(r.oscs[i], RecipeOsc{});
    const RecipeOsc& s = r.oscs[6];
    EXPECT_EQ(s.kind, kSlotPluck);
    EXPECT_EQ(s.source, "saw");
    EXPECT_EQ(count_sounding_slots(r), 1u);
    EXPECT_FALSE(s.ks_excite.empty());
    // The comparison with 0 already turns down NaN and zero; isfinite adds infinity.
    for (const float v : {s.ks_damping, s.ks_brightness, s.ks_decay, s.ks_dispersion, s.level, r.cutoff})
      EXPECT_TRUE(std::isfinite(v) && v > 0);
    // The acoustic records carry no rig, so these checks apply to the other eight groups.
    if (r.amp_rig) {
      EXPECT_FALSE(r.amp_rig->pedal.empty());
      EXPECT_FALSE(r.amp_rig->amp.empty());
      EXPECT_FALSE(r.amp_rig->cabinet.empty());
      EXPECT_TRUE(std::isfinite(r.amp_rig->drive) && r.amp_rig->drive > 0);
    }
    if (r.lfo4) {
      EXPECT_TRUE(std::isfinite(r.lfo4->amount) && r.lfo4->amount > 0);
    }
  }
  const RecipeOsc& classical = named("Classical").recipe.oscs[6];
  EXPECT_EQ(classical.ks_excite, "nylon");
  EXPECT_EQ(classical.ks_damping, 0.64f);
  EXPECT_EQ(named("Doom Bass").recipe.oscs[6].ks_excite, "bass");
  EXPECT_EQ(named("Drone String").recipe.oscs[6].ks_decay, 0.96f);
  EXPECT_EQ(named("Disco").recipe.oscs[6].ks_damping, 0.44f);
}

// The names chosen for the rows the sheet leaves open: short, and taken by no other
// record of the family or of the curated table and the sound effects.
TEST(GuitarFamily, ChosenNamesAreUnique) {
  const std::vector<std::pair<std::size_t, std::string>> chosen = {
      {13, "Rock Rhythm"}, {14, "Blues Edge"}, {15, "Dark Crunch"}, {20, "Hot Plexi"},  {21, "Pub Rock"},
      {22, "Tweed Grit"},  {38, "Tweed Lead"}, {62, "Ghost Notes"}, {95, "Rock Slide"}, {96, "Delta Blues"},
  };
  // A multiset keeps duplicates, so count tells how often a name occurs. The family itself puts a
  // chosen name in once, hence 1 and not 0 below; a second use in the curated table or the effects
  // would make it 2. Names are copied as strings, so they do not depend on how long those lists
  // live.
  std::multiset<std::string> others;
  for (const InstrumentDef& d : family()) others.insert(std::string(d.name));
  for (const InstrumentDef& d : build_curated_instruments()) others.insert(std::string(d.name));
  for (const CatalogueEntry& e : build_gfx_family()) others.insert(e.name);
  for (const auto& [position, name] : chosen) {
    EXPECT_EQ(family()[position - 1].name, name);
    EXPECT_EQ(others.count(name), 1u) << name;
    EXPECT_LE(name.size(), 12u) << name;
  }
  // The second member of insert's result is false when the name is already there, so the message
  // names the later of two equal records.
  std::set<std::string_view> names;
  for (const InstrumentDef& d : family()) EXPECT_TRUE(names.insert(d.name).second) << d.name;
}

// Both sides call the builder itself and not the cached family(), so state carried from one call
// to the next would show.
TEST(GuitarFamily, TwoCallsReturnEqualLists) { EXPECT_EQ(build_guitar_family(), build_guitar_family()); }

// Every record sounds, stays finite and keeps its headroom. Long renders: the sanitizer
// build leaves them to the release tree.
TEST(GuitarFamily, EveryRecordPassesTheRenderCheck) {
#if defined(__SANITIZE_ADDRESS__)
  // GTEST_SKIP returns from the test, so here the loop below is compiled but not run.
  GTEST_SKIP() << "a hundred renders belong to the release tree";
#endif
  for (std::size_t p = 1; p <= family().size(); ++p) {
    const InstrumentDef& d = family()[p - 1];
    // EXPECT lets the loop go on after a failure, so one run lists the failing records with their
    // positions and names.
    EXPECT_TRUE(test::passes_render_check(test::render_recipe_note(d.recipe, d.category))) << p << " " << d.name;
  }
}

}  // namespace
}  // namespace moravox
