// The hybrid family: its 100 entries and their texts, the slot layout with its one special
// oscillator, the sources of every slot against a fixture transcribed from the source table,
// every recipe against the shared settings and its category's profile, the featured elements
// (both ways), the five reference voicings, and (release tree only) all 100 played as the bank
// installs them, with their real wavetables.
#include "factory/hybrid_family.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "factory/authored.hpp"
#include "factory/recipe_rows.hpp"
#include "patch/floors.hpp"
#include "family_lookup.hpp"
#include "recipe_render.hpp"
#include "sources/wavetables.hpp"

namespace moravox {
namespace {

// Built on the first call and kept for the rest of the run, so the pointers, references and string
// views that the tests take into its entries stay valid from one test to the next. Nothing may
// modify the list.
const std::vector<CatalogueEntry>& family() {
  static const std::vector<CatalogueEntry> entries = build_hybrid_family();
  return entries;
}

using test::plain_category;
using test::Range;
using test::within;

// Needs the full name with its two-digit number, such as "Pad Superbloom 01"; a lookup by name
// relies on the names being distinct, which the first test checks.
const CatalogueEntry& entry(std::string_view name) { return test::record_named(family(), name); }

// Looks only at the prefix. Whether a valid number follows it is left to parse_wavetable_source.
bool is_wavetable(std::string_view source) { return source.starts_with("wt:"); }

// The non-empty slots, with their positions counted from 1.
std::vector<std::pair<std::size_t, const RecipeOsc*>> occupied(const Recipe& r) {
  // The pointers lead into r.oscs, so the recipe must outlive the result and its slot list must
  // not be resized meanwhile. For "Bass Plucked Electric 01", with seven slots of which five are
  // empty, the positions are 1 and 7.
  std::vector<std::pair<std::size_t, const RecipeOsc*>> out;
  for (std::size_t i = 0; i < r.oscs.size(); ++i)
    if (!r.oscs[i].empty()) out.emplace_back(i + 1, &r.oscs[i]);
  return out;
}

// Gives the first special slot, or null when every sounding slot is plain, so callers must test
// the result. The layout test shows that a recipe has no second special which this search could
// hide. The pointer leads into r, as in occupied.
const RecipeOsc* special_of(const Recipe& r) {
  for (const RecipeOsc& o : r.oscs)
    if (o.kind != kSlotPlain && !o.empty()) return &o;
  return nullptr;
}

// ---- Entries and texts ---------------------------------------------------------------------

TEST(HybridFamily, HundredEntriesInCategoryOrderWithTheirTexts) {
  const std::vector<CatalogueEntry>& all = family();
  // Has to be fatal: the loop below uses i / 10 as an index into the ten categories, and a longer
  // list would run past them.
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front().name, "Pad Superbloom 01");
  EXPECT_EQ(all.front().category, "Pad/Hybrid");
  EXPECT_EQ(all.front().mood, "Evolving");
  EXPECT_EQ(all.back().name, "Evolving Sync Drift 10");
  EXPECT_EQ(all.back().category, "Evolving/Hybrid");
  EXPECT_EQ(all.back().mood, "Evolving");

  std::set<std::string> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The entries lie in blocks of ten, so the index alone tells category and variant: i = 37
    // gives the fourth category (37 / 10 = 3) and variant 7, whose name ends in "08".
    const std::string c(family_categories()[i / 10]);
    const std::size_t v = i % 10;
    const CatalogueEntry& e = all[i];
    // Two digits and a terminating zero, counted from 1. Variant 0 gives 1 / 10 = 0 and 1 % 10 =
    // 1, so "01"; variant 9 gives 10 / 10 = 1 and 10 % 10 = 0, so "10".
    const char number[3] = {char('0' + (v + 1) / 10), char('0' + (v + 1) % 10), 0};
    EXPECT_EQ(hybrid_family_names()[i / 10].key, c);
    EXPECT_EQ(e.name, c + " " + std::string(hybrid_family_names()[i / 10].names[v]) + " " + number);
    EXPECT_EQ(e.category, c + "/Hybrid");
    EXPECT_EQ(e.mood, default_mood_for_category(c)) << e.name;
    EXPECT_EQ(e.description, "A ROM wavetable gives the " + c +
                                 " family its character while the analog shapes and specials fill the spectrum "
                                 "around it.");
    // Generating the recipe afresh must give the stored one field for field, so the generator has
    // to depend on category and variant alone.
    EXPECT_EQ(e.recipe, generate_hybrid_recipe(c, v)) << e.name;
    std::uint64_t sounding = 0;
    // Counts independently of the builder: a slot sounds when it is not empty and its level is
    // strictly above 0.05. Each comparison adds 0 or 1.
    for (const RecipeOsc& o : e.recipe.oscs) sounding += !o.empty() && o.level > 0.05f;
    EXPECT_EQ(e.osc_count, sounding) << e.name;
    names.insert(e.name);
  }
  // A set drops duplicates, so a size of 100 means that no two entries share a name.
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(entry("Bells DX Bourdon 01").description,
            "A ROM wavetable gives the Bells family its character while the analog shapes and specials fill the "
            "spectrum around it.");
  // The loop compares moods with default_mood_for_category, and would follow any change made
  // there. These literals fix the actual words for three categories.
  EXPECT_EQ(entry("Bells DX Bourdon 01").mood, "Warm");
  EXPECT_EQ(entry("Bass Plucked Electric 01").mood, "Dark");
  EXPECT_EQ(entry("Arp Sync Steps 01").mood, "Aggressive");
  // Only sounding slots count: empty ones do not.
  const std::vector<std::tuple<std::string, std::uint64_t, std::size_t>> counts = {
      {"Pad Superbloom 01", 2, 4}, {"Bells DX Bourdon 01", 2, 8}, {"Pad Stone Organ 09", 4, 4},
      {"Bass Plucked Electric 01", 2, 7}, {"Keys FM Piano 05", 2, 2}};
  // Each row holds name, sounding slots and total slots. "Bells DX Bourdon 01" has 2 and 8: a
  // wavetable in slot 1, an FM voice in slot 8 and six empty slots between them, which count
  // towards the size but not towards osc_count.
  for (const auto& [name, count, slots] : counts) {
    EXPECT_EQ(entry(name).osc_count, count) << name;
    EXPECT_EQ(entry(name).recipe.oscs.size(), slots) << name;
  }
}

TEST(HybridFamily, OtherCategoryTextsPlayTheEvolvingSet) {
  const Recipe cloud = generate_hybrid_recipe("Evolving", 0);
  EXPECT_EQ(cloud, entry("Evolving Grain Cloud 01").recipe);
  // The category is matched exactly. A missing letter, another case, the "/Hybrid" suffix or an
  // empty text gives the Evolving recipe; "Evolving" itself stands last in the list as the
  // control.
  for (std::string_view category : {"Bell", "bells", "Bells/Hybrid", "pad", "", "Evolving"})
    EXPECT_EQ(generate_hybrid_recipe(category, 0), cloud) << category;
  EXPECT_NE(generate_hybrid_recipe("Bells", 0), cloud);
  // Stops one short of the end because the last category is Evolving, which would be compared with
  // itself. The others must differ from the fallback, or an unmatched real category would go
  // unnoticed.
  for (std::size_t c = 0; c + 1 < family_categories().size(); ++c)
    EXPECT_NE(generate_hybrid_recipe(family_categories()[c], 0), cloud) << family_categories()[c];
  // A variant past the table plays the last one rather than reading beyond it.
  EXPECT_EQ(generate_hybrid_recipe("Pad", 99), generate_hybrid_recipe("Pad", 9));
}

TEST(HybridFamily, EachArpVariantTakesItsPatternRow) {
  const std::vector<ArpPattern> expected = {{"up", 10, 2},    {"updn", 9, 3},  {"random", 11, 2}, {"alt", 10, 2},
                                            {"order", 9, 3},  {"chord", 8, 1}, {"down", 10, 2},   {"up", 11, 4},
                                            {"updn", 10, 2},  {"random", 9, 3}};
  for (std::uint64_t v = 0; v < 10; ++v) {
    // Checks in two steps: the table row against the literals above, then the generated recipe
    // against the row. A failure therefore shows whether the table changed or the generator took
    // the wrong row.
    const ArpPattern& row = hybrid_arp_patterns()[v];
    EXPECT_EQ(row.mode, expected[v].mode) << v;
    EXPECT_EQ(row.division, expected[v].division) << v;
    EXPECT_EQ(row.octaves, expected[v].octaves) << v;
    // The modes are the wavetable family's.
    EXPECT_EQ(row.mode, wavetable_arp_patterns()[v].mode) << v;
    const Recipe r = generate_hybrid_recipe("Arp", v);
    EXPECT_TRUE(r.arp_on) << v;
    EXPECT_EQ(r.arp_mode, row.mode) << v;
    EXPECT_EQ(r.arp_division, row.division) << v;
    EXPECT_EQ(r.arp_octaves, row.octaves) << v;
  }
  // One variant spelled out from end to end, independent of the table: index 4 is the fifth row,
  // {"order", 9, 3}.
  const Recipe sweep = generate_hybrid_recipe("Arp", 4);
  EXPECT_EQ(sweep.arp_mode, "order");
  EXPECT_EQ(sweep.arp_division, 9u);
  EXPECT_EQ(sweep.arp_octaves, 3);
}

// ---- Slot layout and sources ---------------------------------------------------------------

const std::map<std::uint8_t, std::set<std::string>>& featured_specials() {
  // Maps a special kind to the full names of the recipes that use it. It is read in both
  // directions: a listed recipe must have that kind and an unlisted one must not. The lists hold
  // 10, 14 and 11 names, which leaves 65 recipes without a special.
  static const std::map<std::uint8_t, std::set<std::string>> m = {
      {kSlotSuper,
       {"Pad Superbloom 01", "Bass Unison Bass 08", "Lead Super Lead 01", "Keys Clav Stack 03", "Pluck Super Pluck 02",
        "Pluck Super Sqr Pluck 07", "Strings Super Section 01", "Brass Super Brass 02", "Arp Super Glint 02",
        "Evolving Super Wall 05"}},
      {kSlotPluck,
       {"Pad Karplus Choir 04", "Bass Plucked Electric 01", "Bass Clamped String 09", "Lead Bowed Solo 07",
        "Keys Karplus Grand 02", "Keys Prepared Piano 09", "Pluck Pick and String 01", "Pluck Harp Nylon 08",
        "Bells Karplus Bell 04", "Strings Karplus Section 03", "Strings Solo Cello 06", "Brass Muted Ensemble 07",
        "Arp Karplus Steps 10", "Evolving Karplus Drift 02"}},
      {kSlotFm6,
       {"Bass Digital Sub 06", "Lead DX Edge 02", "Keys DX Tine 01", "Pluck DX Marimba 05", "Bells DX Bourdon 01",
        "Bells DX Gong 02", "Bells Glass Tine 06", "Bells DX Tubular 09", "Brass DX Brass 03", "Arp DX Steps 08",
        "Evolving DX Pad 03"}},
  };
  return m;
}

TEST(HybridFamily, SlotLayoutPlainOrOneSpecialAtItsPlace) {
  // The position of a special slot, counted from 1, depends on its kind. As the special comes
  // last, the same number is also the size of the slot list.
  const std::map<std::uint8_t, std::size_t> place = {{kSlotSuper, 4}, {kSlotPluck, 7}, {kSlotFm6, 8}};
  std::map<std::uint8_t, std::size_t> specials;
  std::size_t plain_only = 0;
  for (const CatalogueEntry& e : family()) {
    const Recipe& r = e.recipe;
    SCOPED_TRACE(e.name);
    // The slot list must be allocated at its exact size. A list grown by repeated push_back can
    // end with spare capacity and would fail here even though its contents are right.
    EXPECT_EQ(r.oscs.capacity(), r.oscs.size());
    std::size_t special_count = 0;
    for (const RecipeOsc& o : r.oscs) special_count += !o.empty() && o.kind != kSlotPlain;
    // Fatal, because the rest of the loop takes the last slot, or the first special found, to be
    // the only one.
    ASSERT_LE(special_count, 1u) << "never two specials";
    if (special_count == 0) {
      ++plain_only;
      // Without a special there is nothing to pad towards, so such a recipe has just two to four
      // slots, all of the plain kind.
      EXPECT_GE(r.oscs.size(), 2u);
      EXPECT_LE(r.oscs.size(), 4u);
      for (const RecipeOsc& o : r.oscs) EXPECT_EQ(o.kind, kSlotPlain);
    } else {
      const RecipeOsc& special = r.oscs.back();
      // Must come before the place.at call below, which throws for a kind that the table does not
      // hold.
      ASSERT_TRUE(place.contains(special.kind)) << int(special.kind);
      ++specials[special.kind];
      EXPECT_EQ(r.oscs.size(), place.at(special.kind));
      // Slot 1 is plain and the last slot is the special. Everything between equals a default
      // RecipeOsc: in a plucked recipe with seven slots, those are slots 2 to 6.
      EXPECT_EQ(r.oscs.front().kind, kSlotPlain);
      // An empty slot carries its kind and nothing else.
      for (std::size_t i = 1; i + 1 < r.oscs.size(); ++i) EXPECT_EQ(r.oscs[i], RecipeOsc{}) << "slot " << i + 1;
    }
    for (const auto& [kind, names] : featured_specials()) {
      // Comparing two truth values checks both directions at once: a listed recipe that lacks the
      // special fails, and so does an unlisted recipe that has it. A null result counts as not
      // having the kind.
      const RecipeOsc* s = special_of(r);
      EXPECT_EQ(s != nullptr && s->kind == kind, names.contains(e.name)) << "special kind " << int(kind);
    }
  }
  // The totals account for the whole family: 10 + 14 + 11 + 65 = 100.
  EXPECT_EQ(specials[kSlotSuper], 10u);
  EXPECT_EQ(specials[kSlotPluck], 14u);
  EXPECT_EQ(specials[kSlotFm6], 11u);
  EXPECT_EQ(plain_only, 65u);
  const Recipe& electric = entry("Bass Plucked Electric 01").recipe;
  EXPECT_EQ(electric.oscs.size(), 7u);
  EXPECT_EQ(electric.oscs.capacity(), 7u);
  EXPECT_EQ(electric.oscs[6].kind, kSlotPluck);
}

// The fixture: "Category: a b | c d | ..." with the ten recipes of a category in order, each
// its non-empty slots as a wavetable number, a plain source word or super / plucked / FM.
std::map<std::string, std::vector<std::vector<std::string>>> source_fixture() {
  // The macro must expand to a string literal, since it is joined to the path at compile time. If
  // the file cannot be opened the loop reads nothing and the map stays empty, which the size check
  // in the calling test catches.
  std::ifstream in(MORAVOX_SOURCE_DIR "/tests/core/factory/hybrid_family_sources.txt");
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    // The text before the colon becomes the key, so each data line needs one. "Pad: 532 super |
    // ..." files its recipes under "Pad", the first being the two words "532" and "super".
    const std::size_t colon = line.find(':');
    auto& recipes = out[line.substr(0, colon)];
    std::istringstream rest(line.substr(colon + 1));
    std::string recipe_text;
    // Recipes are split at the bars and then into words at white space, so the spaces around a bar
    // do not matter. Order does: the position in the list is the variant number.
    while (std::getline(rest, recipe_text, '|')) {
      std::istringstream words(recipe_text);
      std::vector<std::string> slots;
      for (std::string w; words >> w;) slots.push_back(w);
      recipes.push_back(slots);
    }
  }
  return out;
}

// Turns a slot into the word the fixture uses for it. The kind is examined first because special
// slots also carry a source, "saw" or "sine", and would otherwise be taken for plain slots.
std::string fixture_word(const RecipeOsc& o) {
  switch (o.kind) {
    case kSlotSuper: return "super";
    case kSlotPluck: return "plucked";
    case kSlotFm6: return "FM";
    default: break;
  }
  if (const auto id = parse_wavetable_source(o.source)) {
    // Rebuilding the text from the parsed number proves that the source is spelled in its plain
    // form. "wt:532" parses to 532 and back to the same text, while a padded number would not
    // survive the round trip.
    EXPECT_EQ(o.source, "wt:" + std::to_string(*id));
    return std::to_string(*id);
  }
  return std::string(o.source);
}

TEST(HybridFamily, SlotsPlayExactlyTheSourceTable) {
  const auto fixture = source_fixture();
  // Stops here if the fixture was not found or lacks a category, before the lookups with at below,
  // which throw on a missing key or row.
  ASSERT_EQ(fixture.size(), 10u);
  std::set<std::uint64_t> distinct;
  std::map<std::string, std::set<std::string>> first_not_wavetable;  // first source -> recipes
  for (const CatalogueEntry& e : family()) {
    // The variant comes from the last two characters of the name: "Pad Stone Organ 09" gives 9 - 1
    // = 8, the ninth recipe on its fixture line.
    const std::size_t v = std::size_t(std::stoi(e.name.substr(e.name.size() - 2))) - 1;
    std::vector<std::string> actual;
    bool has_wavetable = false;
    for (const auto& [position, o] : occupied(e.recipe)) {
      actual.push_back(fixture_word(*o));
      // Special slots pass through here as well. Their sources are "saw" or "sine", so they land
      // in the branch for the basic shapes.
      if (const auto id = parse_wavetable_source(o->source)) {
        distinct.insert(*id);
        has_wavetable = true;
      } else {
        EXPECT_TRUE(o->source == "saw" || o->source == "sine" || o->source == "square" || o->source == "triangle")
            << e.name << " plays " << o->source;
      }
    }
    // Compares the whole list of words, so a wrong source, a swapped order and an extra or missing
    // slot all fail. Empty slots do not appear on either side.
    EXPECT_EQ(actual, fixture.at(plain_category(e)).at(v)) << e.name;
    EXPECT_TRUE(has_wavetable) << e.name;
    // Looks at slot 1 itself. Recipes that open on something else are gathered by source, so that
    // the final comparison finds both an unexpected opener and one that has disappeared.
    if (!is_wavetable(e.recipe.oscs.front().source))
      first_not_wavetable[std::string(e.recipe.oscs.front().source)].insert(e.name);
  }
  EXPECT_EQ(distinct.size(), 58u);
  // The set is ordered, so its first and last elements are the lowest and highest table numbers
  // that the family plays.
  EXPECT_GE(*distinct.begin(), 451u);
  EXPECT_LE(*distinct.rbegin(), 576u);
  // 95 recipes open on a wavetable; four FM recipes on a sine and Breath Floor on a triangle.
  const std::map<std::string, std::set<std::string>> expected = {
      {"sine", {"Pad FM Mist 07", "Bass FM Growl 03", "Pluck FM Bar 04", "Bells FM Struck Bar 03"}},
      {"triangle", {"Bass Breath Floor 07"}}};
  EXPECT_EQ(first_not_wavetable, expected);
}

// ---- Shared settings and the slots' own rules ----------------------------------------------

// Two-oscillator FM: the index and the second slot's ratio and mode.
struct TwoOscFm {
  // The index is compared with the recipe's fm_setup in the featured-elements test; ratio and mode
  // are compared with slot 2 in expect_slot_rules.
  float index;
  float ratio;
  std::string_view mode;
};
// Keyed by full entry name. A recipe that is not listed must have no fm_setup, and its slots must
// keep ratio 0 and mode "freq". The numbers are compared exactly, so they need the same float
// literals as the recipes.
const std::map<std::string, TwoOscFm> kTwoOscFm = {
    {"Pad FM Mist 07", {2.4f, 7.02f, "freq"}},  {"Bass FM Growl 03", {3.2f, 7, "freq"}},
    {"Lead Sync Tear 04", {1.0f, 7, "sync"}},    {"Lead Glass FM 10", {1.8f, 7.02f, "phase"}},
    {"Keys FM Piano 05", {2.0f, 7.02f, "freq"}}, {"Pluck FM Bar 04", {3.0f, 7.02f, "freq"}},
    {"Bells FM Struck Bar 03", {3.6f, 7.02f, "freq"}}, {"Brass FM Grit Brass 08", {1.6f, 7.02f, "freq"}}};

// The two ring recipes whose added sine sits a hair above the fifth.
const std::set<std::string> kRingFifths = {"Pad Ring Aurora 06", "Evolving Ring Drone 06"};

// Checks every non-empty slot of one recipe, first the rules common to all kinds, then those of
// plain slots and last the value ranges of the special. Fatal checks leave only this function, and
// the calling loop goes on to the next entry.
void expect_slot_rules(const CatalogueEntry& e) {
  const Recipe& r = e.recipe;
  SCOPED_TRACE(e.name);
  const auto slots = occupied(r);
  // Guards the front() call on the next line, which is undefined for an empty list.
  ASSERT_FALSE(slots.empty());
  const RecipeOsc& first = *slots.front().second;
  EXPECT_EQ(first.tune, 0.0f) << "the first sounding slot is untuned";
  const auto fm = kTwoOscFm.find(e.name);
  for (const auto& [position, slot] : slots) {
    const RecipeOsc& o = *slot;
    SCOPED_TRACE("slot " + std::to_string(position));
    EXPECT_EQ(o.width, 64.0f);
    // A special slot plays at fixed pitch settings and in the centre; only its level varies. The
    // continue keeps it away from the plain-slot rules below, which measure octave and tune
    // against the first slot.
    if (o.kind != kSlotPlain) {
      EXPECT_EQ(o.octave, 0);
      EXPECT_EQ(o.tune, 0.0f);
      EXPECT_EQ(o.mode, "freq");
      EXPECT_EQ(o.pan, 0.5f);
      EXPECT_EQ(o.ratio, 0.0f);
      EXPECT_TRUE(within(o.level, 0.35, 0.85)) << o.level;
      continue;
    }
    // The same threshold as in the osc_count check, so each non-empty plain slot counts as
    // sounding and a near-silent one is not accepted.
    EXPECT_GT(o.level, 0.05f);
    // Only slot 2 of a listed FM recipe may carry a ratio or another mode. In the same recipe slot
    // 1 must still have ratio 0 and "freq".
    const bool fm_second = fm != kTwoOscFm.end() && position == 2;
    EXPECT_EQ(o.ratio, fm_second ? fm->second.ratio : 0.0f);
    EXPECT_EQ(o.mode, fm_second ? fm->second.mode : std::string_view("freq"));
    const bool frost_third = e.name == "Pad Analog Frost 02" && position == 3;
    EXPECT_EQ(o.pan, frost_third ? 0.75f : 0.5f);
    // The remaining rules place a slot relative to the first one, so they have nothing to say
    // about slot 1.
    if (position == 1) continue;
    // At most two octaves from the first slot either way. In "Evolving Wind Floor 07" the slots
    // sit at -2 and -1, inside the allowed -4 to 0.
    EXPECT_GE(o.octave, first.octave - 2);
    EXPECT_LE(o.octave, first.octave + 2);
    // Needs its own branch, as 7.02 lies just past the upper end of the 4 to 7 range that the
    // other slots must keep.
    if (kRingFifths.contains(e.name) && o.source == "sine") {
      EXPECT_EQ(o.tune, 7.02f);
    } else {
      // An added slot is either in tune with the first or clearly apart from it, by 4 to 7 upwards
      // or 4 to 6 downwards. Small offsets such as 0.1 are refused.
      EXPECT_TRUE(o.tune == 0.0f || within(o.tune, 4, 7) || within(o.tune, -6, -4)) << o.tune;
    }
  }
  if (const RecipeOsc* s = special_of(r)) {
    // Each case checks the ranges of its own kind and then that fields belonging to the other two
    // kinds are still unset, so settings of two kinds cannot mix in one slot.
    switch (s->kind) {
      case kSlotSuper:
        EXPECT_EQ(s->source, "saw");
        EXPECT_TRUE(within(s->super_detune, 0.18, 0.8)) << s->super_detune;
        EXPECT_TRUE(within(s->super_mix, 0.35, 0.55)) << s->super_mix;
        EXPECT_TRUE(s->ks_excite.empty() && s->dx7_algorithm == 0);
        break;
      case kSlotPluck:
        EXPECT_EQ(s->source, "saw");
        EXPECT_TRUE(within(s->ks_damping, 0.15, 0.72)) << s->ks_damping;
        EXPECT_TRUE(within(s->ks_brightness, 0.3, 0.8)) << s->ks_brightness;
        EXPECT_TRUE(within(s->ks_decay, 0.45, 3.0)) << s->ks_decay;
        EXPECT_TRUE(within(s->ks_dispersion, 0.05, 0.6)) << s->ks_dispersion;
        EXPECT_TRUE(s->super_detune == 0 && s->dx7_algorithm == 0);
        break;
      // Stands for the FM kind: the layout test admits only three kinds, and the other two are
      // handled above.
      default:
        EXPECT_EQ(s->source, "sine");
        EXPECT_TRUE(within(s->dx7_feedback, 0.02, 0.6)) << s->dx7_feedback;
        EXPECT_TRUE(within(s->dx7_decay, 0.3, 0.85)) << s->dx7_decay;
        EXPECT_EQ(s->dx7_ratios[0], 1.0f);
        EXPECT_TRUE(within(s->dx7_levels[0], 0.8, 1.0)) << s->dx7_levels[0];
        EXPECT_TRUE(s->super_detune == 0 && s->ks_excite.empty());
        break;
    }
  }
}

// Checks the settings that do not vary across the family, then the dependent ones: values that
// belong to an effect, the arpeggiator, a delay, an LFO or glide must stay neutral while that
// feature is off.
void expect_shared_settings(const CatalogueEntry& e) {
  const Recipe& r = e.recipe;
  SCOPED_TRACE(e.name);
  EXPECT_EQ(r.chorus_mode, "classic");
  EXPECT_EQ(r.rotary_mode, "cabinet");
  EXPECT_EQ(r.base_level, 64.0f);
  EXPECT_EQ(r.velocity_amount, 40.0f);
  EXPECT_EQ(r.voices, 8);
  EXPECT_EQ(r.level_db, 0.0f);
  EXPECT_EQ(r.lfo_onset, 0.0f);
  EXPECT_EQ(r.afilter_reso, 0.0f);
  EXPECT_EQ(r.pan_lfo_rate, 0.0f);
  EXPECT_EQ(r.fx2_kind, RecipeFx2Kind::None);
  EXPECT_EQ(r.fx2_params, (std::array<float, 5>{}));
  EXPECT_TRUE(r.seq_pattern.empty());
  EXPECT_FALSE(r.vibrato_lfo || r.amp_rig || r.filter_env);
  // The routes are optionals, and no hybrid recipe fills one.
  for (const auto& route : r.routes) EXPECT_FALSE(route.has_value());
  EXPECT_FALSE(r.analog_only || r.dry || r.no_reverb);
  // The first effect carries only the numbers of its kind.
  switch (r.fx_kind) {
    case RecipeFxKind::None:
    // How many of the three numbers may be set depends on the kind: none for no effect or a
    // phaser, two for tremolo and distortion, three for the remaining kinds. The chorus of "Pad
    // Superbloom 01" uses 0.19, 44 and 38.
    case RecipeFxKind::Phaser: EXPECT_TRUE(r.fx_a == 0 && r.fx_b == 0 && r.fx_c == 0); break;
    case RecipeFxKind::Tremolo:
    case RecipeFxKind::Distortion: EXPECT_TRUE(r.fx_a > 0 && r.fx_b > 0 && r.fx_c == 0); break;
    default: EXPECT_TRUE(r.fx_a > 0 && r.fx_b > 0 && r.fx_c > 0); break;
  }
  if (plain_category(e) != "Arp") {
    // Outside Arp the arpeggiator is off, yet its fields still hold fixed values, because recipes
    // are also compared as a whole and a stray mode or division would make them unequal.
    EXPECT_FALSE(r.arp_on);
    EXPECT_EQ(r.arp_mode, "up");
    EXPECT_EQ(r.arp_division, 9u);
    EXPECT_EQ(r.arp_octaves, 1);
  }
  // A time of exactly zero means no delay, and then the tap count rests at 1, not 0. With a delay,
  // mix and feedback must both be above zero, or it could not be heard or would not repeat.
  if (r.delay_time == 0.0f) {
    EXPECT_TRUE(r.delay_mix == 0 && r.delay_feedback == 0 && r.delay_taps == 1);
  } else {
    EXPECT_TRUE(r.delay_mix > 0 && r.delay_feedback > 0);
  }
  // Two-oscillator FM always runs algorithm 1 over exactly two plain slots.
  if (r.fm_setup) {
    EXPECT_EQ(r.fm_setup->algorithm, 1);
    EXPECT_EQ(r.oscs.size(), 2u);
    EXPECT_EQ(special_of(r), nullptr);
  }
  // A filter LFO rate only where the filter LFO runs.
  if (r.filter_lfo_amount == 0.0f) {
    // The rule runs one way only. A running filter LFO may leave its rate at 0, as "Pad Superbloom
    // 01" does with an amount of 16.
    EXPECT_EQ(r.filter_lfo_rate, 0.0f);
  }
  if (!r.mono) {
    // Glide belongs to mono recipes; a leftover value in a polyphonic one would be a setting
    // without a purpose.
    EXPECT_EQ(r.glide, 0.0f);
  }
}

TEST(HybridFamily, EveryRecipeKeepsTheSharedSettingsAndTheSlotRules) {
  // Collected over the whole family and compared as sets afterwards, so a value that is new and
  // one that is no longer used both fail. Eleven FM recipes share ten algorithms, so one of them
  // occurs twice.
  std::set<int> algorithms;
  std::set<std::string_view> excitations;
  for (const CatalogueEntry& e : family()) {
    expect_shared_settings(e);
    expect_slot_rules(e);
    if (const RecipeOsc* s = special_of(e.recipe)) {
      if (s->kind == kSlotFm6) algorithms.insert(s->dx7_algorithm);
      if (s->kind == kSlotPluck) excitations.insert(s->ks_excite);
    }
  }
  EXPECT_EQ(algorithms, (std::set<int>{1, 2, 3, 4, 5, 6, 8, 13, 16, 20}));
  EXPECT_EQ(excitations, (std::set<std::string_view>{"bass", "guitar", "nylon", "piano", "glass", "metal"}));
}

// ---- Category profiles ---------------------------------------------------------------------

struct Counted {
  // Left as {} in the profile table, this says that no recipe of the category has the trait. The
  // range is consulted only for recipes that do have it.
  std::size_t recipes = 0;
  Range range{0, 0};
};

// A category's profile: ranges over its ten recipes and how many carry each trait.
struct Profile {
  // The rows in profiles() fill these members by position. Several neighbours share a type (the
  // four envelope ranges, the five Counted), so swapping two of them still compiles and silently
  // checks the wrong values.
  std::string_view category;
  std::map<std::size_t, std::size_t> sounding;  // sounding slots -> recipes; 0 recipes: any
  Range attack, decay, sustain, release;
  std::set<std::string_view> reverbs;  // exactly the kinds in use
  Range reverb_time, reverb_mix;
  Counted mono;  // range: the glide of the mono ones
  Counted analog, filter_lfo, pan_lfo, vibrato;
  std::map<std::uint8_t, std::size_t> specials;
  std::size_t particles;
  std::size_t lfo4;
  std::set<std::string_view> lfo4_dests;
  // Unset unless a row goes on this far: Bass gives both the octaves and the cutoff range, Bells
  // only the octaves. expect_profile skips whichever is absent.
  std::optional<std::set<int>> slot1_octaves{};
  std::optional<Range> cutoff{};
};

// Any amount up to 1 that is not zero. The small lower end matters because 0 means the trait is
// off.
constexpr Range kAny{1e-6, 1};

const std::vector<Profile>& profiles() {
  // Reading a row: Strings has {{3, 6}, {2, 4}}, so six of its recipes sound three slots and four
  // sound two. A range with equal ends pins a single value, as the glide {0.05, 0.05} of its one
  // mono recipe.
  static const std::vector<Profile> table = {
      {"Pad", {{2, 0}, {3, 0}, {4, 0}}, {0.02, 1.4}, {0.4, 2.6}, {0.8, 0.9}, {0.2, 2.4},
       {"hall", "plate", "chamber", "shimmer"}, {2.6, 6.4}, {24, 36},
       {}, {1, {0.25, 0.25}}, {7, {10, 18}}, {3, kAny}, {1, {0.035, 0.035}},
       {{kSlotSuper, 1}, {kSlotPluck, 1}}, 2, 1, {"osc2Width"}},
      {"Bass", {{2, 0}, {3, 0}}, {0.001, 0.003}, {0.22, 0.5}, {0.4, 0.62}, {0.16, 0.3},
       {"room"}, {0.6, 0.9}, {4, 6},
       {10, {0.01, 0.06}}, {9, {0.22, 0.5}}, {}, {}, {},
       {{kSlotPluck, 2}, {kSlotFm6, 1}, {kSlotSuper, 1}}, 0, 0, {}, std::set<int>{-1, -2}, Range{58, 70}},
      {"Lead", {{2, 10}}, {0.001, 0.02}, {0.26, 0.7}, {0.45, 0.7}, {0.2, 0.4},
       {"plate", "room", "chamber", "hall"}, {1.3, 2.8}, {16, 26},
       {10, {0.01, 0.04}}, {2, {0.4, 0.6}}, {}, {}, {3, {0.05, 0.06}},
       {{kSlotSuper, 1}, {kSlotFm6, 1}, {kSlotPluck, 1}}, 0, 3, {"dMorph", "osc2Width"}},
      {"Keys", {{2, 0}, {3, 0}, {4, 0}}, {0.001, 0.01}, {0.3, 2.4}, {0, 0.88}, {0.15, 1.6},
       {"room", "hall", "plate", "chamber", "shimmer"}, {1.1, 3.4}, {12, 28},
       {}, {1, {0.35, 0.35}}, {}, {}, {},
       {{kSlotPluck, 2}, {kSlotFm6, 1}, {kSlotSuper, 1}}, 1, 1, {"scan"}},
      {"Pluck", {{2, 10}}, {0.001, 0.001}, {0.25, 0.7}, {0, 0}, {0.22, 0.5},
       {"room", "plate", "shimmer", "chamber", "hall"}, {1.2, 2.8}, {14, 26},
       {}, {1, {0.45, 0.45}}, {}, {}, {},
       {{kSlotPluck, 2}, {kSlotSuper, 2}, {kSlotFm6, 1}}, 1, 0, {}},
      {"Bells", {{2, 0}, {3, 0}}, {0.001, 0.004}, {2.4, 11}, {0, 0}, {1.5, 7},
       {"hall", "plate", "shimmer", "moorer", "room", "chamber"}, {2, 10}, {20, 40},
       {}, {}, {}, {}, {},
       {{kSlotFm6, 4}, {kSlotPluck, 1}}, 1, 0, {}, std::set<int>{-1, -2}},
      {"Strings", {{3, 6}, {2, 4}}, {0.1, 0.8}, {0.9, 1.8}, {0.8, 0.86}, {0.6, 1.6},
       {"hall", "chamber", "plate", "shimmer"}, {2.8, 4.2}, {26, 32},
       {1, {0.05, 0.05}}, {1, {0.35, 0.35}}, {5, {8, 12}}, {4, {0.26, 0.3}}, {1, {0.09, 0.09}},
       {{kSlotPluck, 2}, {kSlotSuper, 1}}, 0, 1, {"dMorph"}},
      {"Brass", {{2, 0}, {3, 0}}, {0.001, 0.35}, {0.24, 1.2}, {0.3, 0.78}, {0.15, 0.7},
       {"hall", "plate", "chamber", "room", "moorer"}, {1.6, 3.4}, {20, 28},
       {1, {0.06, 0.06}}, {3, {0.3, 0.4}}, {}, {}, {3, {0.03, 0.05}},
       {{kSlotSuper, 1}, {kSlotFm6, 1}, {kSlotPluck, 1}}, 0, 0, {}},
      {"Arp", {{2, 0}, {3, 0}}, {0.001, 0.002}, {0.15, 0.3}, {0, 0.5}, {0.12, 0.2},
       {"room", "plate", "chamber"}, {1.0, 1.9}, {12, 20},
       {}, {2, {0.4, 0.5}}, {}, {}, {},
       {{kSlotSuper, 1}, {kSlotFm6, 1}, {kSlotPluck, 1}}, 0, 1, {"scan"}},
      {"Evolving", {{2, 10}}, {1.4, 3.2}, {3.2, 5.5}, {0.88, 0.92}, {3.6, 5.5},
       {"shimmer", "hall", "moorer", "chamber"}, {7, 11}, {36, 40},
       {}, {}, {9, {16, 30}}, {}, {},
       {{kSlotPluck, 1}, {kSlotFm6, 1}, {kSlotSuper, 1}}, 5, 4, {"scan", "dMorph"}},
  };
  return table;
}

// Goes through the ten recipes once, testing each against the ranges and tallying the traits, and
// compares the tallies at the end. The ranges catch a wrong value, the tallies a trait that was
// gained or lost.
void expect_profile(const Profile& p, const std::vector<const CatalogueEntry*>& entries) {
  SCOPED_TRACE(std::string(p.category));
  ASSERT_EQ(entries.size(), 10u);
  std::map<std::size_t, std::size_t> sounding;
  std::map<std::uint8_t, std::size_t> specials;
  std::set<std::string_view> reverbs, lfo4_dests;
  std::size_t mono = 0, analog = 0, filter_lfo = 0, pan_lfo = 0, vibrato = 0, particles = 0, lfo4 = 0;
  for (const CatalogueEntry* e : entries) {
    const Recipe& r = e->recipe;
    SCOPED_TRACE(e->name);
    ++sounding[e->osc_count];
    if (const RecipeOsc* s = special_of(r)) ++specials[s->kind];
    EXPECT_TRUE(p.attack.holds(r.amp_attack)) << r.amp_attack;
    EXPECT_TRUE(p.decay.holds(r.amp_decay)) << r.amp_decay;
    EXPECT_TRUE(p.sustain.holds(r.amp_sustain)) << r.amp_sustain;
    EXPECT_TRUE(p.release.holds(r.amp_release)) << r.amp_release;
    reverbs.insert(r.reverb_type);
    EXPECT_TRUE(p.reverb_time.holds(r.reverb_time)) << r.reverb_time;
    EXPECT_TRUE(p.reverb_mix.holds(r.reverb_mix)) << r.reverb_mix;
    // Tallies one trait. A recipe without it is passed over; one with it raises the count and must
    // have its value in range. For Bass, each mono recipe must glide within 0.01 to 0.06, and the
    // count has to reach ten.
    const auto count = [](bool on, float value, const Counted& c, std::size_t& n) {
      if (!on) return;
      ++n;
      EXPECT_TRUE(c.range.holds(value)) << value;
    };
    // For mono the flag decides and the glide is merely the value tested; the other four traits
    // count as present when their own amount is not zero.
    count(r.mono, r.glide, p.mono, mono);
    count(r.analog_amount != 0, r.analog_amount, p.analog, analog);
    count(r.filter_lfo_amount != 0, r.filter_lfo_amount, p.filter_lfo, filter_lfo);
    count(r.pan_lfo_amount != 0, r.pan_lfo_amount, p.pan_lfo, pan_lfo);
    count(r.vibrato_depth != 0, r.vibrato_depth, p.vibrato, vibrato);
    particles += r.particle_layer.has_value();
    if (r.lfo4) {
      ++lfo4;
      lfo4_dests.insert(r.lfo4->dest);
    }
    // Tests the octave of slot 1 only, the slot that the other slots are measured against.
    if (p.slot1_octaves) {
      EXPECT_TRUE(p.slot1_octaves->contains(r.oscs.front().octave)) << r.oscs.front().octave;
    }
    if (p.cutoff) {
      EXPECT_TRUE(p.cutoff->holds(r.cutoff)) << r.cutoff;
    }
    // Only the bass voices are centred.
    EXPECT_EQ(r.stereo_spread, p.category == "Bass" ? std::optional<float>(0.0f) : std::nullopt);
    // An Evolving recipe without a filter LFO falls into neither branch; expect_shared_settings
    // already holds its rate at 0. In the other categories the rate is 0 even where the filter LFO
    // runs.
    if (p.category == "Evolving" && r.filter_lfo_amount != 0) {
      EXPECT_TRUE(within(r.filter_lfo_rate, 0.012, 0.03)) << r.filter_lfo_rate;
    } else if (p.category != "Evolving") {
      EXPECT_EQ(r.filter_lfo_rate, 0.0f);
    }
    if (p.category == "Evolving" && r.lfo4) {
      EXPECT_TRUE(within(r.lfo4->rate, 0.03, 0.05)) << r.lfo4->rate;
    }
  }
  for (const auto& [n, recipes] : sounding) {
    // Fatal so that the at() call below cannot throw. Each observed count must be listed; a listed
    // value of 0 accepts any number of recipes with that count, including none.
    ASSERT_TRUE(p.sounding.contains(n)) << n << " sounding slots";
    if (p.sounding.at(n) != 0) {
      EXPECT_EQ(recipes, p.sounding.at(n)) << n << " sounding slots";
    }
  }
  // Equality of sets, so a category must use each reverb listed for it at least once and no other.
  EXPECT_EQ(reverbs, p.reverbs);
  EXPECT_EQ(mono, p.mono.recipes);
  EXPECT_EQ(analog, p.analog.recipes);
  EXPECT_EQ(filter_lfo, p.filter_lfo.recipes);
  EXPECT_EQ(pan_lfo, p.pan_lfo.recipes);
  EXPECT_EQ(vibrato, p.vibrato.recipes);
  EXPECT_EQ(specials, p.specials);
  EXPECT_EQ(particles, p.particles);
  EXPECT_EQ(lfo4, p.lfo4);
  EXPECT_EQ(lfo4_dests, p.lfo4_dests);
}

TEST(HybridFamily, EveryCategoryKeepsItsProfile) {
  std::map<std::string, std::vector<const CatalogueEntry*>> by_category;
  // Holds pointers into the list kept by family(), which does not move while the tests run.
  for (const CatalogueEntry& e : family()) by_category[plain_category(e)].push_back(&e);
  ASSERT_EQ(profiles().size(), 10u);
  // A category name that matches no entry makes operator[] create an empty list, and the size
  // check at the start of expect_profile then reports it.
  for (const Profile& p : profiles()) expect_profile(p, by_category[std::string(p.category)]);
  // The named exceptions to a category's voice.
  EXPECT_TRUE(entry("Strings Solo Cello 06").recipe.mono);
  EXPECT_EQ(entry("Strings Solo Cello 06").recipe.glide, 0.05f);
  EXPECT_TRUE(entry("Brass Slide Trombone 04").recipe.mono);
  EXPECT_EQ(entry("Brass Slide Trombone 04").recipe.glide, 0.06f);
}

// ---- Featured elements, both ways ----------------------------------------------------------

const std::map<std::string, RecipeFxKind>& featured_effects() {
  using K = RecipeFxKind;
  // Written as kind to names for easy reading, then turned round into name to kind for lookup. The
  // lambda runs once, on the first call, so its checks report within the test that makes that
  // call.
  static const std::map<std::string, RecipeFxKind> m = [] {
    std::map<std::string, RecipeFxKind> out;
    const std::vector<std::pair<K, std::vector<std::string>>> rows = {
        {K::Chorus, {"Pad Superbloom 01", "Pad Analog Frost 02", "Pad Brass Nebula 03", "Pad Karplus Choir 04",
                     "Pad FM Mist 07", "Pad Granular Tide 10", "Lead Super Lead 01", "Lead Bowed Solo 07",
                     "Keys FM Piano 05", "Keys Scan Piano 08", "Pluck Pick and String 01", "Strings Super Section 01",
                     "Strings Analog Machine 02", "Strings Karplus Section 03", "Strings Vowel Choir 04",
                     "Strings Divided Ensemble 09", "Brass Hybrid Section 01", "Arp Sync Steps 01",
                     "Evolving Grain Cloud 01", "Evolving Vowel Drift 04", "Evolving Closing Tide 08"}},
        {K::Rotary, {"Pad Pulse Ocean 08", "Pad Stone Organ 09", "Keys Drawbar Rig 06", "Strings Chamber Octaves 08",
                     "Arp Drawbar Steps 06"}},
        {K::Tremolo, {"Lead Hollow Square 05", "Keys DX Tine 01", "Keys Jazz Vibes 04", "Keys Dark Tine 10",
                      "Bells Wooden Bell 07", "Strings Tremolo Machine 10", "Arp Gate Steps 09"}},
        {K::Flanger, {"Pad Dual Engine 05", "Pluck Super Sqr Pluck 07", "Arp Sweep Flange 05",
                      "Evolving Grain Strings 09"}},
        {K::Distortion, {"Bass Driven Reso 10", "Lead Screaming Clad 09", "Keys Clav Stack 03",
                         "Pluck Driven Pluck 06", "Strings Driven Strings 07", "Brass Ring Fanfare 06",
                         "Arp Grit Steps 07"}},
        {K::Phaser, {"Pad Ring Aurora 06", "Arp Super Glint 02", "Evolving Karplus Drift 02",
                     "Evolving Ring Drone 06"}},
    };
    // emplace does not overwrite: a recipe listed under two effects returns false the second time
    // and fails, instead of quietly keeping the first kind.
    for (const auto& [kind, names] : rows)
      for (const std::string& n : names) EXPECT_TRUE(out.emplace(n, kind).second) << n << " named twice";
    return out;
  }();
  return m;
}
// Must agree with the particle counts in profiles(): two Pad, one each for Keys, Pluck and Bells,
// and five Evolving. Moving a recipe in or out means changing both.
const std::set<std::string> kParticles = {
    "Pad Analog Frost 02",     "Pad Granular Tide 10",    "Keys Prepared Piano 09",   "Pluck Grain Pluck 10",
    "Bells Grain Bell 10",     "Evolving Grain Cloud 01", "Evolving Super Wall 05",   "Evolving Wind Floor 07",
    "Evolving Grain Strings 09", "Evolving Sync Drift 10"};
// Recipes not named here must have a ring amount of exactly 0. The values are compared without
// tolerance, so they are written as the same float literals.
const std::map<std::string, float> kRing = {
    {"Pad Ring Aurora 06", 0.34f},   {"Bass Torn Metal 04", 0.3f},      {"Lead Ring Acid 06", 0.36f},
    {"Keys Ring Mallet 07", 0.24f},  {"Pluck Ring Glint 03", 0.28f},    {"Bells Ring Iron Bell 05", 0.4f},
    {"Bells Temple Chime 08", 0.16f}, {"Brass Ring Fanfare 06", 0.24f}, {"Arp Alien Ring 03", 0.26f},
    {"Evolving Ring Drone 06", 0.32f}};
// Model and cutoff go together. A recipe not listed must have an empty model name and a cutoff of
// 100, the neutral pair.
const std::map<std::string, recipe_rows::Analog> kAnalogModels = {{"Bass Acid Pulse 05", {"acid", 88}},
                                                                  {"Lead Ring Acid 06", {"acid", 92}},
                                                                  {"Keys Dark Tine 10", {"mini", 88}},
                                                                  {"Brass Tuba Section 09", {"arp", 84}}};
// A recipe not listed must have no pitch envelope at all, which is different from an envelope full
// of zeros.
const std::map<std::string, RecipePitchEnv> kPitchEnvs = {{"Pluck Koto Pluck 09", {-5, 0.001f, 0.05f, 0}},
                                                          {"Arp Karplus Steps 10", {12, 0.001f, 0.03f, 0}}};

// Walks the family and looks each name up in the featured tables: found means the recipe must have
// exactly that element, not found means it must be absent. Delays and morphing filters are tallied
// and checked after the loop.
TEST(HybridFamily, ExactlyTheFeaturedElementsBothWays) {
  std::set<std::string> names;
  std::size_t morphing = 0;
  std::map<std::string, std::vector<std::pair<float, float>>> delays;  // category -> (time, taps)
  for (const CatalogueEntry& e : family()) {
    const Recipe& r = e.recipe;
    SCOPED_TRACE(e.name);
    names.insert(e.name);
    const auto fx = featured_effects().find(e.name);
    EXPECT_EQ(r.fx_kind, fx == featured_effects().end() ? RecipeFxKind::None : fx->second);
    EXPECT_EQ(r.particle_layer.has_value(), kParticles.contains(e.name));
    EXPECT_EQ(r.ring_amount, kRing.contains(e.name) ? kRing.at(e.name) : 0.0f);
    if (const auto it = kTwoOscFm.find(e.name); it != kTwoOscFm.end()) {
      // Ties the index in kTwoOscFm to algorithm 1, so "Keys FM Piano 05" must hold {1, 2.0}.
      EXPECT_EQ(r.fm_setup, (RecipeFm{1, it->second.index}));
    } else {
      EXPECT_FALSE(r.fm_setup.has_value());
    }
    const auto model = kAnalogModels.find(e.name);
    EXPECT_EQ(r.afilter_model, model == kAnalogModels.end() ? "" : model->second.model);
    EXPECT_EQ(r.afilter_cutoff, model == kAnalogModels.end() ? 100.0f : model->second.cutoff);
    const auto pitch = kPitchEnvs.find(e.name);
    // The found value is wrapped in an optional so that both arms of the conditional have a common
    // type.
    EXPECT_EQ(r.pitch_env, pitch == kPitchEnvs.end() ? std::nullopt : std::optional(pitch->second));
    EXPECT_EQ(r.invert_envs, e.name == "Evolving Closing Tide 08");
    // Noise in two recipes only.
    if (e.name == "Bass Breath Floor 07") {
      // Compares the entire noise settings, and the absence of the second noise as well: this
      // recipe has one noise, the Evolving one below has two.
      EXPECT_EQ(r.noise1, (RecipeNoise{"pink", 0.05f, 0.5f}));
      EXPECT_FALSE(r.noise2.has_value());
      EXPECT_EQ(r.noise_decay, (std::array<float, 2>{0.2f, 0.0f}));
    } else if (e.name == "Evolving Wind Floor 07") {
      EXPECT_EQ(r.noise1, (RecipeNoise{"velvet", 0.18f, 0.35f}));
      EXPECT_EQ(r.noise2, (RecipeNoise{"brown", 0.12f, 0.65f}));
      EXPECT_EQ(r.noise_decay, (std::array<float, 2>{}));
    } else {
      EXPECT_FALSE(r.noise1 || r.noise2);
      // Without noise the decay times must be zero too, so that no unused setting remains in the
      // recipe.
      EXPECT_EQ(r.noise_decay, (std::array<float, 2>{}));
    }
    // The morphing filters, and only they, carry a morph amount.
    const bool morph_kind = r.dfilter_kind == "vowel" || r.dfilter_kind == "semLpBpHp";
    // Holds both ways: one of these two filter kinds with a morph of 0 fails, and so does a morph
    // amount on any other kind.
    EXPECT_EQ(r.dfilter_morph != 0.0f, morph_kind);
    if (morph_kind) {
      ++morphing;
      EXPECT_TRUE(within(r.dfilter_morph, 30, 62)) << r.dfilter_morph;
    }
    // morph_kind covers just two kind names. This third one is kept out of the family altogether.
    EXPECT_NE(r.dfilter_kind, "semLpNoHp");
    // A morph LFO only where the filter morphs.
    if (r.lfo4 && r.lfo4->dest == "dMorph") {
      EXPECT_TRUE(morph_kind);
    }
    // The fifth LFO belongs to the same single recipe that inverts its envelopes.
    EXPECT_EQ(r.lfo5.has_value(), e.name == "Evolving Closing Tide 08");
    if (r.lfo5) {
      EXPECT_EQ(r.lfo5->dest, "dReso");
    }
    // Gathers time and tap count for recipes that have a delay. The tap count becomes a float
    // here, which is exact for such small whole numbers.
    if (r.delay_time != 0.0f) delays[plain_category(e)].emplace_back(r.delay_time, r.delay_taps);
  }
  EXPECT_EQ(morphing, 6u);
  // Delays: two leads (0.26 s with 2 taps, 0.31 s with 3), one pluck, four arpeggios.
  ASSERT_EQ(delays.size(), 3u);
  // Sorted on a copy, by time and then by taps, so the check does not depend on which lead comes
  // first in the family.
  auto leads = delays["Lead"];
  std::sort(leads.begin(), leads.end());
  EXPECT_EQ(leads, (std::vector<std::pair<float, float>>{{0.26f, 2}, {0.31f, 3}}));
  EXPECT_EQ(delays["Pluck"], (std::vector<std::pair<float, float>>{{0.26f, 2}}));
  ASSERT_EQ(delays["Arp"].size(), 4u);
  for (const auto& [time, taps] : delays["Arp"]) {
    // For the arpeggios only the bounds are set: four delays between 0.19 and 0.23 seconds, each
    // with two or three taps.
    EXPECT_TRUE(within(time, 0.19, 0.23)) << time;
    EXPECT_TRUE(taps == 2 || taps == 3) << taps;
  }
  // Every name the featured tables use is a recipe of the family.
  for (const auto& [n, kind] : featured_effects()) EXPECT_TRUE(names.contains(n)) << n;
  // The loop over the family never visits a name that no recipe has, so a misspelt or outdated row
  // in a table would go unnoticed. These lookups find it.
  for (const auto& [kind, list] : featured_specials())
    for (const auto& n : list) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& n : kParticles) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, v] : kRing) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, v] : kTwoOscFm) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, v] : kAnalogModels) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, v] : kPitchEnvs) EXPECT_TRUE(names.contains(n)) << n;
}

// ---- Reference voicings --------------------------------------------------------------------

// The shared settings as a recipe: what the reference voicings do not list.
Recipe shared_recipe() {
  // Starting point of the five voicings below. It must set the same values that
  // expect_shared_settings demands, even for features that are off, because the voicings are
  // compared as whole recipes.
  Recipe r;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.base_level = 64;
  r.velocity_amount = 40;
  r.voices = 8;
  r.afilter_cutoff = 100;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.delay_taps = 1;
  return r;
}

TEST(HybridFamily, ReferenceVoicingsFieldByField) {
  Recipe bloom = shared_recipe();
  // Two empty slots put the super oscillator in slot 4, where its kind belongs. After the source,
  // a plain slot takes octave, tune and level.
  bloom.oscs = {plain_slot("wt:532", 0, 0, 0.6f), RecipeOsc{}, RecipeOsc{},
                super_slot("saw", 0, 0, 0.55f, 0.62f, 0.5f)};
  bloom.dfilter_kind = "lpFat24";
  bloom.cutoff = 76, bloom.reso = 10, bloom.filter_env_amount = 22;
  bloom.amp_attack = 1.1f, bloom.amp_decay = 2.2f, bloom.amp_sustain = 0.86f, bloom.amp_release = 2.0f;
  bloom.fx_kind = RecipeFxKind::Chorus, bloom.fx_a = 0.19f, bloom.fx_b = 44, bloom.fx_c = 38;
  bloom.reverb_type = "hall", bloom.reverb_time = 4.8f, bloom.reverb_mix = 32;
  // The filter LFO has an amount but no rate, in keeping with the rule that only Evolving recipes
  // set one.
  bloom.filter_lfo_amount = 16, bloom.pan_lfo_amount = 0.32f;

  Recipe electric = shared_recipe();
  // Five empty slots between the wavetable and the plucked string put the string in slot 7. They
  // have to be written out, since the comparison covers the size of the list too.
  electric.oscs = {plain_slot("wt:479", -1, 0, 0.5f), {}, {}, {}, {}, {},
                   pluck_slot("bass", 0, 0, 0.55f, 0.5f, 0.45f, 0.55f, 0.12f)};
  electric.dfilter_kind = "lpLdr24";
  electric.cutoff = 62, electric.reso = 8, electric.filter_env_amount = 20;
  electric.amp_attack = 0.002f, electric.amp_decay = 0.4f, electric.amp_sustain = 0.55f, electric.amp_release = 0.25f;
  electric.reverb_type = "room", electric.reverb_time = 0.8f, electric.reverb_mix = 6;
  // The traits of the Bass profile in one line: mono with glide, an analog amount within 0.22 to
  // 0.5, and a stereo spread that is explicitly 0 and not left unset.
  electric.mono = true, electric.glide = 0.03f, electric.analog_amount = 0.3f, electric.stereo_spread = 0.0f;

  Recipe bourdon = shared_recipe();
  // Six empty slots move the FM voice to slot 8. Its last two arguments hold six ratios and six
  // levels, and both begin with 1.
  bourdon.oscs = {plain_slot("wt:571", -2, 0, 0.4f), {}, {}, {}, {}, {}, {},
                  fm6_slot(5, 0, 0, 0.85f, 0.02f, 0.7f, {1, 3.5f, 1, 7, 1, 1}, {1, 0.3f, 0, 0.15f, 0, 0})};
  bourdon.dfilter_kind = "lpStn12";
  bourdon.cutoff = 88, bourdon.reso = 6, bourdon.filter_env_amount = 10;
  bourdon.amp_attack = 0.002f, bourdon.amp_decay = 7.5f, bourdon.amp_sustain = 0, bourdon.amp_release = 5.0f;
  bourdon.reverb_type = "hall", bourdon.reverb_time = 8.5f, bourdon.reverb_mix = 38;

  Recipe piano = shared_recipe();
  // The ratio is set by hand after plain_slot, whose arguments here cover only source, octave,
  // tune and level. The mode is left alone and must come out as "freq".
  RecipeOsc modulator = plain_slot("sine", 0, 0, 0.45f);
  modulator.ratio = 7.02f;
  piano.oscs = {plain_slot("wt:574", 0, 0, 0.6f), modulator};
  piano.fm_setup = RecipeFm{1, 2.0f};
  piano.dfilter_kind = "lpStn12";
  piano.cutoff = 96, piano.reso = 6, piano.filter_env_amount = 18;
  piano.amp_attack = 0.002f, piano.amp_decay = 1.2f, piano.amp_sustain = 0.35f, piano.amp_release = 0.5f;
  piano.fx_kind = RecipeFxKind::Chorus, piano.fx_a = 0.28f, piano.fx_b = 26, piano.fx_c = 24;
  piano.reverb_type = "plate", piano.reverb_time = 2.0f, piano.reverb_mix = 20;

  Recipe wind = shared_recipe();
  // The second slot lies one octave above the first and 4 higher in tune, the lowest upward step
  // that expect_slot_rules accepts.
  wind.oscs = {plain_slot("wt:459", -2, 0, 0.45f), plain_slot("wt:537", -1, 4, 0.35f)};
  wind.noise1 = RecipeNoise{"velvet", 0.18f, 0.35f};
  wind.noise2 = RecipeNoise{"brown", 0.12f, 0.65f};
  wind.particle_layer = RecipeParticle{0.3f, 0.7f, 0.5f, 0.8f, 0.4f};
  wind.dfilter_kind = "lpLdr24";
  wind.cutoff = 58, wind.reso = 18, wind.filter_env_amount = 22;
  wind.amp_attack = 3.2f, wind.amp_decay = 5.5f, wind.amp_sustain = 0.92f, wind.amp_release = 5.5f;
  wind.reverb_type = "shimmer", wind.reverb_time = 11, wind.reverb_mix = 40;
  // An explicit rate, as Evolving requires wherever its filter LFO runs; 0.012 is the slowest that
  // its profile allows.
  wind.filter_lfo_amount = 20, wind.filter_lfo_rate = 0.012f;

  // Variants count from 0 while names count from 1, so {"Keys", 4} is "Keys FM Piano 05" and
  // {"Evolving", 6} is "Evolving Wind Floor 07". The pointers refer to the recipes above, which
  // live until the test ends.
  const std::vector<std::tuple<std::string_view, std::uint64_t, const Recipe*, std::uint64_t>> cases = {
      {"Pad", 0, &bloom, 2}, {"Bass", 0, &electric, 2}, {"Bells", 0, &bourdon, 2},
      {"Keys", 4, &piano, 2}, {"Evolving", 6, &wind, 2}};
  for (const auto& [category, variant, expected, sounding] : cases) {
    const Recipe got = generate_hybrid_recipe(category, variant);
    SCOPED_TRACE(std::string(category) + " " + std::to_string(variant));
    // Fatal, since the next line indexes both slot lists with the same counter.
    ASSERT_EQ(got.oscs.size(), expected->oscs.size());
    for (std::size_t i = 0; i < got.oscs.size(); ++i) EXPECT_EQ(got.oscs[i], expected->oscs[i]) << "slot " << i + 1;
    EXPECT_EQ(got.dfilter_kind, expected->dfilter_kind);
    EXPECT_EQ(got.fx_kind, expected->fx_kind);
    EXPECT_EQ(got.reverb_type, expected->reverb_type);
    EXPECT_EQ(got.fm_setup, expected->fm_setup);
    EXPECT_EQ(got.noise1, expected->noise1);
    EXPECT_EQ(got.noise2, expected->noise2);
    // The comparisons above name the field that differs. This one covers everything else, but can
    // say only that something is different.
    EXPECT_TRUE(got == *expected) << "a field outside the voicing differs";
    EXPECT_EQ(entry(generated_entry_name(hybrid_family_names(), category, variant)).osc_count, sounding);
  }
}

// ---- All 100 played as installed, with their real wavetables -------------------------------

TEST(HybridFamily, AllPassTheRenderCheckAsInstalled) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the body is not even compiled, and the test reports itself as
  // skipped, not as passed.
  GTEST_SKIP() << "a hundred renders with their built tables: the release tree checks this";
#else
  const std::vector<WavetableEntry>& catalogue = wavetable_catalogue();
  // Numbers index the catalogue from 0 and the highest one played is 576, so at least 577 entries
  // are needed before the lookups below may run.
  ASSERT_GE(catalogue.size(), 577u);
  // Recipes name tables by number alone. If an entry were inserted earlier in the catalogue, the
  // numbers would point at other tables without any error; these five names, one from each
  // reference voicing, reveal such a shift.
  EXPECT_EQ(catalogue[532].name, "WW 07 Saw-Sweep");
  EXPECT_EQ(catalogue[479].name, "BASS 2");
  EXPECT_EQ(catalogue[571].name, "WW 58 Low Piano");
  EXPECT_EQ(catalogue[574].name, "WW 61 FM Piano");
  EXPECT_EQ(catalogue[537].name, "WW 12 Wind Syn");
  // Each table the family plays, built once and held for the whole run.
  WavetableMap tables;
  // Sources without a table number are skipped, and so are tables already built: several recipes
  // may share a table, and building it once is enough.
  for (const CatalogueEntry& e : family())
    for (const RecipeOsc& o : e.recipe.oscs)
      if (const auto id = parse_wavetable_source(o.source); id && !tables.contains(*id)) {
        auto built = build_wavetable(*id);
        // Has to precede the access to the built table on the next line, which exists only on
        // success. The message gives the number and the reason.
        ASSERT_TRUE(built.has_value()) << *id << ": " << built.error();
        tables.emplace(*id, std::move(built->table));
      }
  // The same 58 distinct tables that the source test counts.
  ASSERT_EQ(tables.size(), 58u);

  struct Sums {
    // Running totals, divided by n when printed. The levels are added as decibels, so the printed
    // figures are means of dB values and not of power.
    double peak_db = 0, first_db = 0, held_end_db = 0, centroid = 0, decay = 0;
    int n = 0;
  };
  std::map<std::string, Sums> by_category;
  for (const CatalogueEntry& e : family()) {
    // The bank raises every hybrid patch to its floors.
    SynthParams params = expand_authored_patch(e.recipe);
    // Changes the parameters in place, so it has to come after the recipe is expanded and before
    // the note is rendered; otherwise the test would hear something other than what is installed.
    floor_patch_params(params);
    const test::RenderResult r = test::render_patch_note(params, test::render_key_for(e.category), tables);
    EXPECT_TRUE(test::passes_render_check(r)) << e.name;
    const test::RenderMeasures m = test::measure_render(r);
    // The lines below take the first and the loudest element and subtract 1 from the size, none of
    // which works on an empty envelope.
    ASSERT_FALSE(m.envelope_db.empty());
    // The envelope has one value per 100 ms, so a note held for 2 s has its last held slice at
    // index 2 * 10 - 1 = 19. The minimum keeps the index inside a shorter envelope.
    const std::size_t held_end = std::min(m.envelope_db.size() - 1, std::size_t(r.held_seconds * 10) - 1);
    const double peak = *std::max_element(m.envelope_db.begin(), m.envelope_db.end());
    const std::string c = plain_category(e);
    Sums& s = by_category[c];
    s.peak_db += peak;
    s.first_db += m.envelope_db.front();
    s.held_end_db += m.envelope_db[held_end];
    s.centroid += m.centroid_hz;
    s.decay += m.decay_seconds;
    ++s.n;
    // What the category's envelope must be heard to do.
    if (c == "Evolving" && !e.recipe.invert_envs) {
      // With a peak of -12 dB the first 100 ms must stay below -18 dB. The recipe with inverted
      // envelopes is left out, as its level does not follow the slow rise that the others have.
      EXPECT_LT(m.envelope_db.front(), peak - 6.0) << e.name << ": the slow attack is not heard";
    }
    if (c == "Pluck") {
      // The amplitude sustain of a pluck is 0, so by the end of the hold it must be 20 dB down, a
      // tenth of its peak amplitude, while the key is still pressed.
      EXPECT_LT(m.envelope_db[held_end], peak - 20.0) << e.name << ": the pluck does not die away under the key";
    }
    if (c == "Bass" || c == "Lead" || c == "Keys" || c == "Pluck" || c == "Arp" || c == "Bells") {
      // These six categories have amplitude attacks of at most 0.02 s, well inside the first 100
      // ms slice. Pad, Strings and Brass are not tested, because their attacks can be much longer.
      EXPECT_GT(m.envelope_db.front(), peak - 10.0) << e.name << ": the attack is not heard at once";
    }
  }
  // One line per category for the listening notes (category means over its ten recipes).
  for (const std::string_view c : family_categories()) {
    const Sums& s = by_category[std::string(c)];
    // Only prints and checks nothing. The category is copied into a string because %s needs a
    // terminating zero, which a string_view does not promise.
    std::printf("%-9s loudest %6.1f dBFS, first 100 ms %6.1f dBFS, end of hold %6.1f dBFS, centroid %6.0f Hz, "
                "decay to -40 dB %4.2f s\n",
                std::string(c).c_str(), s.peak_db / s.n, s.first_db / s.n, s.held_end_db / s.n, s.centroid / s.n,
                s.decay / s.n);
  }
#endif
}

}  // namespace
}  // namespace moravox
