// The electric guitar rigs: the collection's order and texts, its counts by what the rigs
// carry, the five rigs given in full, every authored number inside the habits of its kind,
// the template's own cases, and what the expansion makes of the dry rigs.
#include "factory/guitar_rigs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "factory/authored.hpp"

namespace moravox {
namespace {

// Checks the 150 electric guitar rigs that build_guitar_rigs returns, fifteen families of ten in a
// fixed order, so family f starts at index 10 * f. The list is built on the first call here and
// shared by the tests, which read it by index, by name or by counting over a predicate. Five rigs
// are compared with recipes assembled by hand, apart from the builder's template, while counts and
// number ranges cover the whole collection. Later tests feed made-up values to the template and
// pass recipes through expand_authored_patch to see which effects come out switched on.
const std::vector<InstrumentDef>& rigs() {
  static const std::vector<InstrumentDef> r = build_guitar_rigs();
  return r;
}

// Returns the first match; the test of order and texts requires that names do not repeat, so the
// lookup is unambiguous. A missing name adds a failure and gives back a default record, static so
// that the reference stays valid.
const InstrumentDef& named(std::string_view name) {
  for (const InstrumentDef& d : rigs())
    if (d.name == name) return d;
  ADD_FAILURE() << "no rig " << name;
  static const InstrumentDef none;
  return none;
}

// count_if returns a signed difference; the cast lets the result compare with unsigned literals
// such as 96u without mixing signs.
template <class Pred>
std::size_t count(Pred pred) {
  return static_cast<std::size_t>(std::count_if(rigs().begin(), rigs().end(), pred));
}

TEST(GuitarRigs, HoldsTheFifteenFamiliesInOrderWithTheirTexts) {
  // Asserted because the code below indexes up to 149.
  ASSERT_EQ(rigs().size(), 150u);
  EXPECT_EQ(rigs()[0].name, "Blackface Clean Room");
  EXPECT_EQ(rigs()[10].name, "Plexi Crunch Dry");
  // Index 126 is the seventh rig of the family at f = 12.
  EXPECT_EQ(rigs()[126].name, "Octave Tine Plate");
  EXPECT_EQ(rigs()[149].name, "Cold Wall V30");
  std::set<std::string_view> names;
  for (const InstrumentDef& d : rigs()) EXPECT_TRUE(names.insert(d.name).second) << "twice: " << d.name;

  // One mood per family, in list order. Moods repeat (f = 2 and f = 3 are both Aggressive), so it
  // is the description that must differ from family to family.
  const char* moods[15] = {"Bright", "Warm", "Aggressive", "Aggressive", "Dark", "Warm", "Playful", "Bright",
                           "Warm", "Bright", "Bright", "Evolving", "Dark", "Playful", "Cold"};
  std::set<std::string_view> notes;
  for (std::size_t f = 0; f < 15; ++f) {
    const InstrumentDef& head = rigs()[10 * f];
    EXPECT_EQ(head.mood, moods[f]) << head.name;
    EXPECT_TRUE(notes.insert(head.description).second) << "a note shared across families: " << head.name;
    // For f = 3 this is indices 30 to 39; the first rig of the ten supplies the texts the others
    // must share.
    for (std::size_t i = 10 * f; i < 10 * f + 10; ++i) {
      EXPECT_EQ(rigs()[i].category, "Electric Guitar");
      EXPECT_EQ(rigs()[i].mood, head.mood) << rigs()[i].name;
      EXPECT_EQ(rigs()[i].description, head.description) << rigs()[i].name;
    }
  }
  EXPECT_TRUE(rigs()[140].description.starts_with("The extreme end: a Metal Zone")) << rigs()[140].description;
}

TEST(GuitarRigs, CountsByWhatTheRigsCarry) {
  // Two equal counts of 96 mean that a rig flagged no_reverb has a mix of 0 as well. The other 54
  // are the sum of the reverb types counted in the habits test: 31 + 12 + 3 + 4 + 3 + 1.
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.no_reverb; }), 96u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.reverb_mix == 0 && d.recipe.no_reverb; }), 96u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.dry; }), 0u);
  // Indices 30 to 39 and 100 to 109 give twenty of these 21, as the adjustments test shows, which
  // leaves one rig outside those families. The ten with lfo5 are indices 110 to 119.
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.lfo4.has_value(); }), 21u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.lfo5.has_value(); }), 10u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.particle_layer.has_value(); }), 3u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.oscs[6].octave == -1; }), 9u);
  EXPECT_EQ(named("Octave Up Fuzz Dry").recipe.oscs[6].octave, 0);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.amp_rig->pedal == "off"; }), 91u);
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.fx_kind == RecipeFxKind::Distortion; }), 0u);

  // Builds a predicate for an inclusive span of delay times. The bounds are captured by copy,
  // since lo and hi are gone once the outer lambda returns.
  const auto delay = [](float lo, float hi) {
    return [=](const InstrumentDef& d) { return d.recipe.delay_time >= lo && d.recipe.delay_time <= hi; };
  };
  // The three counts add up to 150 (117 + 7 + 26), so no delay time lies between 0.12 and 0.25 or
  // above 0.6.
  EXPECT_EQ(count([](const InstrumentDef& d) { return d.recipe.delay_time == 0; }), 117u);
  EXPECT_EQ(count(delay(0.09f, 0.12f)), 7u);
  EXPECT_EQ(count(delay(0.25f, 0.6f)), 26u);

  // These counts add up to 150 too, so a rig moved to a kind not listed here would break one of
  // them.
  const std::map<RecipeFxKind, std::size_t> first = {{RecipeFxKind::Chorus, 12}, {RecipeFxKind::Flanger, 4},
                                                     {RecipeFxKind::Tremolo, 11}, {RecipeFxKind::Rotary, 4},
                                                     {RecipeFxKind::Phaser, 6},   {RecipeFxKind::None, 113}};
  for (const auto& [kind, n] : first)
    EXPECT_EQ(count([k = kind](const InstrumentDef& d) { return d.recipe.fx_kind == k; }), n) << int(kind);
  // A wah counts as automatic when its first number is above 0. The 4 and 3 found here, with the
  // 143 in the table below, make up the 150 rigs.
  const auto wah = [](bool automatic) {
    return [=](const InstrumentDef& d) {
      return d.recipe.fx2_kind == RecipeFx2Kind::Wah && (d.recipe.fx2_params[0] > 0) == automatic;
    };
  };
  EXPECT_EQ(count(wah(true)), 4u);
  EXPECT_EQ(count(wah(false)), 3u);
  const std::map<RecipeFx2Kind, std::size_t> second = {
      {RecipeFx2Kind::Lofi, 8}, {RecipeFx2Kind::Vibrato, 5}, {RecipeFx2Kind::Equaliser, 12}, {RecipeFx2Kind::None, 118}};
  for (const auto& [kind, n] : second)
    EXPECT_EQ(count([k = kind](const InstrumentDef& d) { return d.recipe.fx2_kind == k; }), n) << int(kind);
  // The wah's fifth number is its mix; the other second effects leave it 0.
  for (const InstrumentDef& d : rigs())
    EXPECT_EQ(d.recipe.fx2_params[4], d.recipe.fx2_kind == RecipeFx2Kind::Wah ? 100.0f : 0.0f) << d.name;
}

TEST(GuitarRigs, OnlyTheTwoTineRigsHaveAnEighthSlot) {
  for (const InstrumentDef& d : rigs()) {
    SCOPED_TRACE(d.name);
    const Recipe& r = d.recipe;
    // Picked out by name: after a rename the rig would be held to seven slots and fail on its
    // eight.
    const bool tine = d.name == "Octave Tine Plate" || d.name == "Twelve String Chorus";
    ASSERT_EQ(r.oscs.size(), tine ? 8u : 7u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(r.oscs[i].empty());
    EXPECT_EQ(r.oscs[6].kind, kSlotPluck);
    EXPECT_EQ(r.oscs[6].level, 0.92f);
    EXPECT_EQ(r.oscs[6].ks_excite, d.description.starts_with("A metal string") ? "metal" : "guitar");
    if (!tine) continue;
    EXPECT_EQ(r.oscs[6].octave, 0);
    const RecipeOsc& fm = r.oscs[7];
    // The expected slot comes from fm6_slot itself, so a change inside that helper could go
    // unnoticed here; source and mode are therefore pinned as literals below.
    EXPECT_EQ(fm, fm6_slot(0, 0, 0, 0.4f, 0.06f, 0.5f, {1, 2, 1, 2, 1, 2}, {1, 0.4f, 0, 0, 0, 0}));
    EXPECT_EQ(fm.source, "sine");
    EXPECT_EQ(fm.mode, "freq");
  }
}

// The template over one family's values and one rig's, as a test writes it out by hand.
struct FamilyValues {
  // The families below fill these by position, and swapping two floats would still compile, so
  // keep the member order. decay belongs to the string (ks_decay), dec to the amplitude envelope
  // (amp_decay).
  float damping, brightness, decay, dispersion;
  const char* excite;
  float attack, dec, sustain, release;
  float bass, mid, treble, presence, sag, gate, pedal_drive, cutoff, env_amount;
};

// Writes the recipe out without calling make_guitar_rig, so a mistake in the template cannot hide
// in the expected value. Reverb, echo time, effects, LFOs and further slots are left to the
// caller, who adds what the rig has.
Recipe by_hand(const FamilyValues& f, const char* pedal, const char* amp, const char* cabinet, float drive) {
  Recipe r;
  // Leaves indices 0 to 5 empty, so that the string lands at index 6 and a slot pushed by the
  // caller at 7.
  r.oscs.resize(6);
  RecipeOsc s;
  s.kind = 2;
  s.ks_damping = f.damping;
  s.ks_brightness = f.brightness;
  s.ks_decay = f.decay;
  s.ks_dispersion = f.dispersion;
  s.ks_excite = f.excite;
  s.source = "saw";
  s.mode = "freq";
  s.level = 0.92f;
  s.width = 64;
  s.pan = 0.5f;
  r.oscs.push_back(s);
  r.dfilter_kind = "lpStn12";
  r.amp_attack = f.attack;
  r.amp_decay = f.dec;
  r.amp_sustain = f.sustain;
  r.amp_release = f.release;
  r.cutoff = f.cutoff;
  r.filter_env_amount = f.env_amount;
  // depth, master, speaker and pedal_tone are the same for the five rigs; the other values come
  // from the family or the rig.
  r.amp_rig = RecipeAmpRig{.pedal = pedal, .amp = amp, .cabinet = cabinet, .drive = drive,
                           .bass = f.bass, .mid = f.mid, .treble = f.treble, .presence = f.presence,
                           .depth = 40, .master = 96, .sag = f.sag, .speaker = 40, .gate = f.gate,
                           .pedal_drive = f.pedal_drive, .pedal_tone = 0};
  // From here on nothing depends on the family or the rig. delay_taps is 1 even without an echo;
  // the Solina rig overwrites it with 2.
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.reso = 8;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  r.velocity_amount = 80;
  r.voices = 8;
  r.delay_taps = 1;
  return r;
}

TEST(GuitarRigs, TheFiveCompleteRigsFieldByField) {
  // Read against FamilyValues, this row ends in sag 64, gate 0, pedal_drive 40, cutoff 100 and
  // env_amount 18.
  const FamilyValues clean{0.5f, 0.66f, 0.7f, 0.22f, "guitar", 0.002f, 1.6f, 0.72f, 0.4f, 2, 0, 6, 4, 64, 0, 40, 100, 18};
  const FamilyValues lead{0.34f, 0.74f, 0.88f, 0.16f, "guitar", 0.002f, 2, 0.86f, 0.32f, 2, 3, 4, 6, 50, 40, 60, 110, 22};
  const FamilyValues modulated{0.48f, 0.7f, 0.72f, 0.2f, "guitar", 0.002f, 1.6f, 0.72f, 0.45f, 2, 0, 6, 4, 64, 0, 40, 102, 18};
  const FamilyValues swells{0.3f, 0.56f, 0.9f, 0.3f, "guitar", 0.3f, 2.5f, 0.86f, 1.2f, 0, 0, 2, 2, 60, 0, 50, 94, 14};
  const FamilyValues baritone{0.58f, 0.46f, 0.68f, 0.14f, "guitar", 0.002f, 1.4f, 0.7f, 0.32f, 4, 0, 2, 3, 50, 30, 50, 94, 20};

  Recipe blackface = by_hand(clean, "off", "blackface", "combo112", 30);
  blackface.reverb_type = "room";
  blackface.reverb_time = 1.2f;
  blackface.reverb_mix = 22;
  EXPECT_EQ(named("Blackface Clean Room").recipe, blackface);

  Recipe wah = by_hand(lead, "tubescreamer", "jcm800", "greenback", 98);
  wah.fx2_kind = RecipeFx2Kind::Wah;
  // A first number of 0 makes this a wah that is not automatic; 850 and 4.5 keep to that branch of
  // the habits test, and the last number is the mix.
  wah.fx2_params = {0, 0, 850, 4.5f, 100};
  // A dry rig still holds a room of 1.8 in these fields, which the habits test demands of rigs
  // without a reverb mix.
  wah.reverb_type = "room";
  wah.reverb_time = 1.8f;
  wah.no_reverb = true;
  wah.lfo4 = RecipeLfo{"pitch", 5.4f, 0.16f};
  EXPECT_EQ(named("Cocked Wah Lead").recipe, wah);

  Recipe solina = by_hand(modulated, "off", "jc120", "closed212", 26);
  solina.fx_kind = RecipeFxKind::Chorus;
  solina.fx_a = 0.6f;
  solina.fx_b = 62;
  solina.fx_c = 50;
  solina.reverb_type = "room";
  solina.reverb_time = 1.8f;
  solina.no_reverb = true;
  // 0.42 lies in the longer band of echoes, where feedback may run from 30 to 68; the short band
  // fixes it at 10.
  solina.delay_time = 0.42f;
  solina.delay_mix = 26;
  solina.delay_feedback = 40;
  solina.delay_taps = 2;
  EXPECT_EQ(named("Solina Chorus Ping Pong").recipe, solina);

  Recipe granular = by_hand(swells, "off", "ac30", "closed212", 36);
  granular.reverb_type = "hall";
  granular.reverb_time = 3.5f;
  granular.reverb_mix = 34;
  granular.lfo5 = RecipeLfo{"cutoff", 0.13f, 6};
  granular.particle_layer = RecipeParticle{0.45f, 0.7f, 0.55f, 1, 0.5f};
  EXPECT_EQ(named("Swell Granular Hall").recipe, granular);

  Recipe tine = by_hand(baritone, "klon", "jc120", "jc120", 40);
  tine.reverb_type = "plate";
  tine.reverb_time = 1.6f;
  tine.reverb_mix = 24;
  // Pushed after by_hand has added the string, so it takes index 7.
  tine.oscs.push_back(fm6_slot(0, 0, 0, 0.4f, 0.06f, 0.5f, {1, 2, 1, 2, 1, 2}, {1, 0.4f, 0, 0, 0, 0}));
  EXPECT_EQ(named("Octave Tine Plate").recipe, tine);

  // The texts of the five.
  EXPECT_EQ(named("Cocked Wah Lead").mood, "Aggressive");
  EXPECT_EQ(named("Swell Granular Hall").mood, "Evolving");
  EXPECT_EQ(named("Octave Tine Plate").mood, "Dark");
}

TEST(GuitarRigs, AdjustmentsOnTheRigsThatCarryThem) {
  // An optional equals a plain value only when it holds one, so a rig without the LFO fails here
  // instead of being read through. The extra parentheses keep the macro from splitting the braces
  // at their commas.
  for (std::size_t i = 30; i < 40; ++i) EXPECT_EQ(rigs()[i].recipe.lfo4, (RecipeLfo{"pitch", 5.4f, 0.16f})) << rigs()[i].name;
  for (std::size_t i = 100; i < 110; ++i) EXPECT_EQ(rigs()[i].recipe.lfo4, (RecipeLfo{"pitch", 5.4f, 0.14f})) << rigs()[i].name;
  for (std::size_t i = 110; i < 120; ++i) EXPECT_EQ(rigs()[i].recipe.lfo5, (RecipeLfo{"cutoff", 0.13f, 6})) << rigs()[i].name;
  EXPECT_EQ(named("Extreme Lead Echo").recipe.lfo4, (RecipeLfo{"pitch", 5.4f, 0.16f}));
  EXPECT_EQ(named("Granular Guitar Room").recipe.particle_layer, (RecipeParticle{0.45f, 0.7f, 0.55f, 1, 0.5f}));
  EXPECT_EQ(named("Granular Glitch Dry").recipe.particle_layer, (RecipeParticle{0.5f, 0.15f, 0.85f, 1, 0.7f}));
  for (const char* name : {"Doom Fuzz Bass Cab", "Sludge Gate Low", "Baritone Clean Room", "Low Fuzz Bass Cab"})
    EXPECT_EQ(named(name).recipe.oscs[6].octave, -1) << name;

  struct Envelope {
    const char* rig;
    float a, d, s, r, gate;
  };
  const Envelope own[] = {{"Palm Mute Gate 5150", 0.001f, 0.25f, 0.2f, 0.08f, 112},
                          {"Pedal Steel Chorus", 0.22f, 2, 0.85f, 0.6f, 0},
                          {"Mathcore Stab", 0.001f, 0.18f, 0.1f, 0.06f, 104},
                          {"Extreme Lead Echo", 0.002f, 2, 0.86f, 0.3f, 104}};
  for (const Envelope& e : own) {
    const Recipe& r = named(e.rig).recipe;
    EXPECT_EQ(r.amp_attack, e.a) << e.rig;
    EXPECT_EQ(r.amp_decay, e.d) << e.rig;
    EXPECT_EQ(r.amp_sustain, e.s) << e.rig;
    EXPECT_EQ(r.amp_release, e.r) << e.rig;
    EXPECT_EQ(r.amp_rig->gate, e.gate) << e.rig;
  }
  // Their neighbours keep the family's envelope.
  EXPECT_EQ(named("5150 Chug Dry").recipe.amp_decay, 0.8f);
  // Palm Mute Gate 5150 has a gate of 112 and a decay of 0.25; this rig's 88 and 0.8 show that
  // such changes stay with their own rig.
  EXPECT_EQ(named("5150 Chug Dry").recipe.amp_rig->gate, 88.0f);
}

// Both ends count as inside, and NaN is outside. The bounds are float like the values: 1.6f is
// slightly above the double 1.6, so a double bound would turn down a room time sitting exactly at
// its limit.
bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// Every authored number inside the habits of its kind.
TEST(GuitarRigs, EveryAuthoredNumberKeepsToItsHabit) {
  struct Habit {
    float time_lo, time_hi, mix_lo, mix_hi;
  };
  // Inclusive limits for time and mix by reverb type. One rig uses moorer, so its span is a single
  // point, 3 and 34; a second one with other numbers means widening it.
  const std::map<std::string_view, Habit> reverbs = {{"room", {0.8f, 1.6f, 16, 24}},   {"plate", {1.4f, 3, 22, 34}},
                                                     {"chamber", {1.2f, 1.6f, 22, 30}}, {"hall", {2.4f, 3.5f, 26, 34}},
                                                     {"shimmer", {4, 6, 32, 38}},      {"moorer", {3, 3, 34, 34}}};
  std::map<std::string_view, std::size_t> reverb_counts;
  for (const InstrumentDef& d : rigs()) {
    SCOPED_TRACE(d.name);
    const Recipe& r = d.recipe;
    const auto& p = r.fx2_params;
    // Without a mix the type and time must still be this fixed pair, and the rig stays out of
    // reverb_counts.
    if (r.reverb_mix <= 0) {
      EXPECT_EQ(r.reverb_type, "room");
      EXPECT_EQ(r.reverb_time, 1.8f);
    } else {
      ++reverb_counts[r.reverb_type];
      const auto habit = reverbs.find(r.reverb_type);
      // Asserted before habit is read through: a type missing from the table gives end(), which
      // must not be dereferenced.
      ASSERT_NE(habit, reverbs.end()) << r.reverb_type;
      EXPECT_TRUE(within(r.reverb_time, habit->second.time_lo, habit->second.time_hi)) << r.reverb_time;
      EXPECT_TRUE(within(r.reverb_mix, habit->second.mix_lo, habit->second.mix_hi)) << r.reverb_mix;
    }
    if (r.delay_time == 0) {
      EXPECT_EQ(r.delay_mix, 0);
      EXPECT_EQ(r.delay_feedback, 0);
      EXPECT_EQ(r.delay_taps, 1);
    } else if (r.delay_time <= 0.12f) {
      EXPECT_TRUE(within(r.delay_time, 0.09f, 0.12f) && within(r.delay_mix, 26, 34));
      EXPECT_EQ(r.delay_feedback, 10);
      EXPECT_EQ(r.delay_taps, 1);
    } else {
      // A time between the two bands, say 0.2, ends up here and fails on the lower limit of 0.25.
      EXPECT_TRUE(within(r.delay_time, 0.25f, 0.6f) && within(r.delay_mix, 22, 32) && within(r.delay_feedback, 30, 68) &&
                  within(r.delay_taps, 1, 4));
    }
    switch (r.fx_kind) {
      case RecipeFxKind::Chorus: EXPECT_TRUE(within(r.fx_a, 0.3f, 0.8f) && within(r.fx_b, 50, 64) && within(r.fx_c, 45, 50)); break;
      case RecipeFxKind::Flanger: EXPECT_TRUE(within(r.fx_a, 0.12f, 0.22f) && within(r.fx_b, 70, 92) && within(r.fx_c, 50, 55)); break;
      case RecipeFxKind::Tremolo: EXPECT_TRUE(within(r.fx_a, 3, 9) && within(r.fx_b, 80, 116) && r.fx_c == 0); break;
      case RecipeFxKind::Rotary: EXPECT_TRUE(within(r.fx_a, 30, 96) && within(r.fx_b, 60, 70) && within(r.fx_c, 70, 75)); break;
      // Phaser has no case of its own, so the six phaser rigs come here along with None and must
      // leave the three numbers at 0.
      default: EXPECT_TRUE(r.fx_a == 0 && r.fx_b == 0 && r.fx_c == 0); break;
    }
    switch (r.fx2_kind) {
      case RecipeFx2Kind::Wah:
        // The first number decides which limits hold: Cocked Wah Lead, with 0, 0, 850 and 4.5,
        // takes the else branch. The fifth number is checked in the count test.
        if (p[0] > 0) {
          EXPECT_TRUE(within(p[0], 1.2f, 3) && within(p[1], 1.2f, 1.6f) && within(p[2], 800, 900) && p[3] == 5.5f);
        } else {
          EXPECT_TRUE(p[1] == 0 && within(p[2], 700, 1100) && p[3] == 4.5f);
        }
        break;
      case RecipeFx2Kind::Lofi:
        EXPECT_TRUE(within(p[0], 6, 12) && within(p[1], 8000, 24000) && within(p[2], 3500, 8000) && within(p[3], 35, 80));
        break;
      case RecipeFx2Kind::Vibrato: EXPECT_TRUE(within(p[0], 4.5f, 6) && within(p[1], 32, 44) && p[2] == 0 && p[3] == 0); break;
      case RecipeFx2Kind::Equaliser:
        EXPECT_TRUE(within(p[0], -18, 4) && within(p[1], -9, 8) && within(p[2], 400, 2000) && within(p[3], -18, 3));
        break;
      default: EXPECT_EQ(p, (std::array<float, 5>{})); break;
    }
  }
  const std::map<std::string_view, std::size_t> want = {{"room", 31}, {"plate", 12}, {"chamber", 3},
                                                        {"hall", 4},  {"shimmer", 3}, {"moorer", 1}};
  // Comparing whole maps also catches a type that has newly appeared or dropped out.
  EXPECT_EQ(reverb_counts, want);
}

TEST(GuitarRigs, TheTemplateOverAnyFamilyAndRig) {
  // A family and a rig made up for this test, so it depends on the template and not on the
  // collection's data.
  RigFamily family{.mood = "Calm", .note = "A test family", .dfilter_kind = "lpStn12", .ks_damping = 0.5f,
                   .ks_brightness = 0.5f, .ks_decay = 0.5f, .ks_dispersion = 0.1f, .ks_excite = "guitar",
                   .amp_attack = 0.01f, .amp_decay = 1, .amp_sustain = 0.5f, .amp_release = 0.3f, .cutoff = 90,
                   .filter_env_amount = 10};
  GuitarRig rig{.name = "Test Rig", .pedal = "off", .amp = "plexi", .cabinet = "v30", .drive = 50,
                .reverb_type = "plate", .reverb_time = 2, .reverb_mix = 12};
  const InstrumentDef made = make_guitar_rig(family, rig);
  EXPECT_EQ(made.category, "Electric Guitar");
  EXPECT_EQ(made.name, "Test Rig");
  EXPECT_EQ(made.mood, "Calm");
  EXPECT_EQ(made.description, "A test family");
  ASSERT_EQ(made.recipe.oscs.size(), 7u);
  // Both sides must agree at each index: the seventh slot is filled and louder than 0.05, the six
  // before it are not.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(!made.recipe.oscs[i].empty() && made.recipe.oscs[i].level > 0.05f, i == 6);
  EXPECT_FALSE(made.recipe.no_reverb);

  // "off" is a pedal word: the rig plays with no pedal. No pedal word at all leaves the rig off.
  EXPECT_TRUE(expand_authored_patch(made.recipe).fx.ampOn);
  // The same rig is changed and built again, so the results below differ from the first ones by
  // the pedal and the reverb mix alone.
  rig.pedal = {};
  rig.reverb_mix = 0;
  const InstrumentDef bare = make_guitar_rig(family, rig);
  EXPECT_FALSE(expand_authored_patch(bare.recipe).fx.ampOn);
  EXPECT_TRUE(bare.recipe.no_reverb);
  // A mix of 0 sets no_reverb but leaves dry alone; the two are separate flags.
  EXPECT_FALSE(bare.recipe.dry);
}

// A dry rig loses only its reverb: the echo and the second effect stay.
TEST(GuitarRigs, DryRigsKeepTheirEchoAndSecondEffect) {
  // This recipe has no_reverb set and a delay time of 0.42, so the expansion must drop the one and
  // keep the other.
  const SynthParams solina = expand_authored_patch(named("Solina Chorus Ping Pong").recipe);
  EXPECT_FALSE(solina.fx.reverbOn);
  EXPECT_TRUE(solina.fx.delayOn);
  EXPECT_TRUE(solina.fx.chorusOn);
  const SynthParams wah = expand_authored_patch(named("Cocked Wah Lead").recipe);
  EXPECT_FALSE(wah.fx.reverbOn);
  EXPECT_TRUE(wah.fx.wahOn);
  // The counterpart: a mix of 22 switches the reverb on.
  EXPECT_TRUE(expand_authored_patch(named("Blackface Clean Room").recipe).fx.reverbOn);
  // Over the whole collection: every echo and every second effect is heard.
  for (const InstrumentDef& d : rigs()) {
    // By the counts above, 33 rigs (7 + 26) must come out with the echo on and 54 with the reverb
    // on.
    const SynthParams p = expand_authored_patch(d.recipe);
    EXPECT_EQ(p.fx.delayOn, d.recipe.delay_time > 0) << d.name;
    EXPECT_EQ(p.fx.reverbOn, d.recipe.reverb_mix > 0) << d.name;
  }
}

// Calls the builder twice, past the cached rigs(), so a shared value altered during one build
// would show as a difference.
TEST(GuitarRigs, TwoCallsReturnEqualLists) { EXPECT_EQ(build_guitar_rigs(), build_guitar_rigs()); }

}  // namespace
}  // namespace moravox
