// The wavetable family: its 100 entries and their texts, the sources of every slot against a
// fixture transcribed from the source table, every recipe against its category's profile and
// the table of featured elements (both ways), the four reference voicings, the shared phase
// loop, and (release tree only) all 100 played with their real wavetables.
#include "factory/wavetable_family.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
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
#include "family_lookup.hpp"
#include "recipe_render.hpp"
#include "sources/wavetables.hpp"

namespace moravox {
namespace {

// Built on the first call and then shared by the tests of this file. The entries stay put until
// the program ends, so references and pointers to them may be kept, and being const they cannot be
// changed by one test under another.
const std::vector<CatalogueEntry>& family() {
  static const std::vector<CatalogueEntry> entries = build_wavetable_family();
  return entries;
}

using test::plain_category;
using test::Range;
using test::within;

const CatalogueEntry& entry(std::string_view name) { return test::record_named(family(), name); }

// ---- Entries and texts ---------------------------------------------------------------------

TEST(WavetableFamily, HundredEntriesInCategoryOrderWithTheirTexts) {
  const std::vector<CatalogueEntry>& all = family();
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front().name, "Pad Velvet Drift 01");
  EXPECT_EQ(all.front().category, "Pad/Wavetables");
  EXPECT_EQ(all.front().mood, "Evolving");
  EXPECT_EQ(all.back().name, "Evolving Voice Drift 10");
  EXPECT_EQ(all.back().category, "Evolving/Wavetables");
  EXPECT_EQ(all.back().mood, "Evolving");

  const std::map<std::string, std::string> moods = {
      {"Pad", "Evolving"}, {"Bass", "Dark"}, {"Lead", "Aggressive"}, {"Keys", "Bright"}, {"Pluck", "Bright"},
      {"Bells", "Warm"},   {"Strings", "Dark"}, {"Brass", "Dark"},   {"Arp", "Aggressive"}, {"Evolving", "Evolving"}};
  // Ten entries follow one another for each category, so i / 10 gives the category and i % 10 the
  // variant: entry 23 is the fourth of the third category.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string c(family_categories()[i / 10]);
    const std::size_t v = i % 10;
    const CatalogueEntry& e = all[i];
    // Names count from 01 while variants count from 0: variant 0 gives '0' and '1', variant 9
    // gives '1' and '0'. The final 0 ends the string.
    char number[3] = {char('0' + (v + 1) / 10), char('0' + (v + 1) % 10), 0};
    EXPECT_EQ(e.name, c + " " + std::string(wavetable_family_names()[i / 10].names[v]) + " " + number);
    EXPECT_EQ(e.category, c + "/Wavetables");
    EXPECT_EQ(e.mood, moods.at(c)) << e.name;
    // The three escaped bytes are the UTF-8 form of U+2014. A hex escape runs on through any hex
    // digits that follow, so the space after the last one is needed to end it.
    EXPECT_EQ(e.description, "Every oscillator is an ESQ-1, SQ-80 or Waldorf WAVE wavetable \xE2\x80\x94 the " + c +
                                 " family heard on the ROM's own waves.");
    // A direct call for the same category and variant must give the recipe stored in the entry, so
    // the family may add nothing of its own to it.
    EXPECT_EQ(e.recipe, generate_wavetable_recipe(c, v)) << e.name;
    // No slot is empty or quiet, so every slot counts.
    EXPECT_EQ(e.osc_count, e.recipe.oscs.size()) << e.name;
  }
  EXPECT_EQ(entry("Bells Cathedral Bourdon 01").mood, "Warm");
  EXPECT_EQ(entry("Arp Glint Arp 02").mood, "Aggressive");
  EXPECT_EQ(entry("Strings Velvet Section 01").description,
            "Every oscillator is an ESQ-1, SQ-80 or Waldorf WAVE wavetable \u2014 the Strings family heard on the "
            "ROM's own waves.");
  for (const auto& [name, count] : std::map<std::string, std::uint64_t>{{"Pad Velvet Drift 01", 3},
                                                                        {"Bass Sub Cathedral 01", 2},
                                                                        {"Bass Rubber Floor 02", 1},
                                                                        {"Pluck Nylon Pick 01", 1}})
    EXPECT_EQ(entry(name).osc_count, count) << name;
}

TEST(WavetableFamily, MoodsComeFromThePlainCategoryOnly) {
  // The lookup takes the whole word: another case, a plural, a suffix or a trailing space all fall
  // back to "Warm". Bells has the same mood, so a wrong category name can pass for it; callers
  // must hand over the plain category, not the full "Pad/Wavetables".
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Pad", "Evolving"},   {"Evolving", "Evolving"}, {"Bass", "Dark"},    {"Brass", "Dark"},
      {"Strings", "Dark"},   {"Keys", "Bright"},       {"Pluck", "Bright"}, {"Lead", "Aggressive"},
      {"Arp", "Aggressive"}, {"Bells", "Warm"},        {"Pad/Wavetables", "Warm"},
      {"pad", "Warm"},       {"Pads", "Warm"},         {"", "Warm"},        {"Bass ", "Warm"}};
  for (const auto& [category, mood] : cases) EXPECT_EQ(default_mood_for_category(category), mood) << category;
}

TEST(WavetableFamily, EntryNamesFromAnyFamilyTable) {
  // A copy is changed, so the shared table keeps its names for the other tests. Row 0 belongs to
  // Pad, and the case below that passes &other shows that the name is read from the table handed
  // in.
  FamilyNameTable other = wavetable_family_names();
  other[0].names[3] = "Test Name";
  // If the category or the variant is not in the table, the name in the middle drops out and the
  // number stays: "Organ" with variant 2 gives "Organ 03", and "Pad" with variant 10 gives "Pad
  // 11".
  const std::vector<std::tuple<const FamilyNameTable*, std::string_view, std::uint64_t, std::string>> cases = {
      {&wavetable_family_names(), "Pad", 0, "Pad Velvet Drift 01"},
      {&wavetable_family_names(), "Bass", 0, "Bass Sub Cathedral 01"},
      {&wavetable_family_names(), "Evolving", 9, "Evolving Voice Drift 10"},
      {&wavetable_family_names(), "Pad", 3, "Pad Formant Hive 04"},
      {&other, "Pad", 3, "Pad Test Name 04"},
      // Outside what callers pass: no read past the table.
      {&wavetable_family_names(), "Organ", 2, "Organ 03"},
      {&wavetable_family_names(), "Pad", 10, "Pad 11"},
  };
  for (const auto& [table, category, variant, name] : cases)
    EXPECT_EQ(generated_entry_name(*table, category, variant), name);
}

// ---- Sources -------------------------------------------------------------------------------

// The fixture: "Category: n n n | n n | ..." with the ten recipes of a category in order.
std::map<std::string, std::vector<std::vector<std::uint64_t>>> source_fixture() {
  std::ifstream in(MORAVOX_SOURCE_DIR "/tests/core/factory/wavetable_family_sources.txt");
  std::map<std::string, std::vector<std::vector<std::uint64_t>>> out;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and those that start with '#' carry no data.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(':');
    // The reference leads into the map, so the recipes read below land directly in the entry of
    // this category. A second line for the same category would add to its list, not replace it.
    auto& recipes = out[line.substr(0, colon)];
    std::istringstream rest(line.substr(colon + 1));
    std::string recipe_text;
    while (std::getline(rest, recipe_text, '|')) {
      std::istringstream numbers(recipe_text);
      std::vector<std::uint64_t> slots;
      // Reads numbers until one fails to parse. The first recipe of Pad, "533 468 453", becomes
      // three slots in that order.
      for (std::uint64_t n; numbers >> n;) slots.push_back(n);
      recipes.push_back(slots);
    }
  }
  return out;
}

TEST(WavetableFamily, SlotsPlayExactlyTheSourceTable) {
  const auto fixture = source_fixture();
  ASSERT_EQ(fixture.size(), 10u);
  std::set<std::uint64_t> distinct;
  for (const CatalogueEntry& e : family()) {
    // The variant is read back from the two digits that end the name: "Pad Velvet Drift 01" gives
    // 0 and "Evolving Voice Drift 10" gives 9.
    const std::size_t v = std::size_t(std::stoi(e.name.substr(e.name.size() - 2))) - 1;
    // at() throws for a category or variant the fixture lacks, so a gap in it cannot pass as an
    // empty recipe.
    const std::vector<std::uint64_t>& expected = fixture.at(plain_category(e)).at(v);
    std::vector<std::uint64_t> actual;
    for (const RecipeOsc& o : e.recipe.oscs) {
      const auto id = parse_wavetable_source(o.source);
      ASSERT_TRUE(id.has_value()) << e.name << " plays " << o.source;
      // It is not enough that the source parses: its text must be exactly "wt:" and the plain
      // decimal id.
      EXPECT_EQ(o.source, "wt:" + std::to_string(*id)) << e.name;
      actual.push_back(*id);
      distinct.insert(*id);
    }
    // The lists are compared in order, so two slots that trade their sources fail as well.
    EXPECT_EQ(actual, expected) << e.name;
  }
  // 82 of the 126 ids from 451 to 576 are in use. Together with the bounds below this notices a
  // source that is swapped for another in both the recipes and the fixture.
  EXPECT_EQ(distinct.size(), 82u);
  // A set is sorted, so its first and last elements are the smallest and the largest id.
  EXPECT_GE(*distinct.begin(), 451u);
  EXPECT_LE(*distinct.rbegin(), 576u);
}

// ---- Shared settings, category profiles, featured elements ---------------------------------

// What every recipe shares, whatever its category.
void expect_shared_settings(const CatalogueEntry& e) {
  const Recipe& r = e.recipe;
  const std::string c = plain_category(e);
  SCOPED_TRACE(e.name);
  // The fatal assertion leaves this helper only, and the calling test goes on with the next entry.
  // It has to come before front(), which must not be called on an empty vector.
  ASSERT_FALSE(r.oscs.empty());
  EXPECT_LE(r.oscs.size(), 3u);
  // The slot vector must hold no spare room, so each recipe has to be built with its exact number
  // of slots.
  EXPECT_EQ(r.oscs.capacity(), r.oscs.size());
  // Slot 1 is the reference for the others: they must be quieter, and their octaves are bounded
  // relative to its own.
  const RecipeOsc& first = r.oscs.front();
  EXPECT_TRUE(within(first.level, 0.5, 0.95));
  EXPECT_EQ(first.tune, 0.0f);
  EXPECT_EQ(first.pan, 0.5f);
  EXPECT_GE(first.octave, -2);
  EXPECT_LE(first.octave, 1);
  for (std::size_t i = 0; i < r.oscs.size(); ++i) {
    const RecipeOsc& o = r.oscs[i];
    EXPECT_EQ(o.kind, kSlotPlain);
    EXPECT_EQ(o.mode, "freq");
    EXPECT_EQ(o.ratio, 0.0f);
    EXPECT_EQ(o.width, 64.0f);
    // Slot 1 has been checked against its own ranges above; the rules below are for the slots that
    // join it.
    if (i == 0) continue;
    EXPECT_TRUE(within(o.level, 0.16, 0.55)) << "slot " << i + 1;
    // The two level ranges overlap between 0.5 and 0.55, so the ranges alone would let a later
    // slot be as loud as the first.
    EXPECT_LT(o.level, first.level) << "slot " << i + 1;
    // From two octaves below slot 1 to one above it: with slot 1 at -2, the others may lie from -4
    // to -1.
    EXPECT_GE(o.octave, first.octave - 2) << "slot " << i + 1;
    EXPECT_LE(o.octave, first.octave + 1) << "slot " << i + 1;
    // A slot is either not detuned at all or clearly so: 0, 3 to 9, or -8 to -4. Values such as 1
    // or -2 fall in the gaps and fail.
    EXPECT_TRUE(o.tune == 0.0f || within(o.tune, 3, 9) || within(o.tune, -8, -4)) << o.tune;
    // Slots may leave the centre in three categories only, and even there they stay between 0.22
    // and 0.75.
    if (o.pan != 0.5f) {
      EXPECT_TRUE(c == "Pad" || c == "Keys" || c == "Strings") << "pan on slot " << i + 1;
      EXPECT_TRUE(within(o.pan, 0.22, 0.75)) << o.pan;
    }
  }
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
  EXPECT_FALSE(r.vibrato_lfo || r.amp_rig || r.fm_setup || r.filter_env || r.noise2);
  for (const auto& route : r.routes) EXPECT_FALSE(route.has_value());
  EXPECT_FALSE(r.analog_only || r.dry || r.no_reverb);
  // The first effect carries only the numbers of its kind.
  switch (r.fx_kind) {
    // The phaser takes no numbers, so a recipe with one must leave all three at 0, just as a
    // recipe without an effect does.
    case RecipeFxKind::None:
    case RecipeFxKind::Phaser: EXPECT_TRUE(r.fx_a == 0 && r.fx_b == 0 && r.fx_c == 0); break;
    // These two use the first two numbers; the third must stay 0.
    case RecipeFxKind::Tremolo:
    case RecipeFxKind::Distortion: EXPECT_TRUE(r.fx_a > 0 && r.fx_b > 0 && r.fx_c == 0); break;
    // The kinds left over need all three numbers above 0. A new effect kind would land here, so it
    // needs its own case if it takes fewer.
    default: EXPECT_TRUE(r.fx_a > 0 && r.fx_b > 0 && r.fx_c > 0); break;
  }
  // Arp recipes set their own mode, division and octaves, which another test checks. The other
  // categories must keep the resting values even though the arpeggiator is off, as whole recipes
  // are compared elsewhere.
  if (c == "Arp") {
    EXPECT_TRUE(r.arp_on);
  } else {
    EXPECT_FALSE(r.arp_on);
    EXPECT_EQ(r.arp_mode, "up");
    EXPECT_EQ(r.arp_division, 9u);
    EXPECT_EQ(r.arp_octaves, 1);
  }
  // A time of 0 stands for no delay, and then the other fields must rest as well. The resting
  // number of taps is 1, not 0.
  if (r.delay_time == 0.0f) {
    EXPECT_TRUE(r.delay_mix == 0 && r.delay_feedback == 0 && r.delay_taps == 1);
  }
}

// A category's profile: ranges over its ten recipes and how many of them carry each trait.
struct Profile {
  std::string_view category;
  // A number of slots that is missing from the map is not allowed at all.
  std::map<std::size_t, std::size_t> slot_counts;  // slots -> recipes; 0 recipes: any
  Range attack, decay, sustain, release;
  std::set<std::string_view> reverbs;
  Range reverb_time, reverb_mix;
  // The counts that follow state how many of the ten recipes have the trait, and the range beside
  // each one applies to those recipes alone.
  std::size_t mono;  // recipes with `mono`
  Range glide;       // of the mono ones
  std::size_t analog;
  Range analog_range;
  std::size_t filter_lfo;
  Range filter_lfo_range;
  std::size_t pan_lfo;
  Range pan_lfo_range;
  std::size_t vibrato;
  Range vibrato_range;
  std::size_t slot1_lowered;           // slot 1 below octave 0
  // An empty optional means that the profile sets no limit.
  std::optional<Range> cutoff, reso;   // where the profile gives them
};

// The rows are filled by position, so a new field in Profile must be added at the same place in
// all ten. Where a count is 0 its range is not looked at and may be left as {}. At the end of a
// row {} makes an empty optional, which is why real limits there are written out as Range{...}.
const std::vector<Profile>& profiles() {
  static const std::vector<Profile> table = {
      {"Pad", {{3, 8}, {2, 2}}, {0.4, 2.2}, {1.2, 3.6}, {0.8, 0.9}, {1.0, 3.2}, {"hall", "chamber", "shimmer", "room", "plate"}, {2.6, 8}, {24, 40}, 0, {0, 0}, 1, {0.2, 0.2}, 9, {10, 40}, 6, {0.2, 0.4}, 1, {0.05, 0.05}, 1, {}, {}},
      {"Bass", {{2, 9}, {1, 1}}, {0.001, 0.004}, {0.22, 0.45}, {0.38, 0.7}, {0.16, 0.35}, {"room"}, {0.6, 0.9}, {4, 6}, 10, {0.02, 0.06}, 10, {0.25, 0.55}, 0, {}, 0, {}, 0, {}, 10, Range{55, 72}, {}},
      {"Lead", {{2, 10}}, {0.001, 0.01}, {0.2, 0.7}, {0.35, 0.75}, {0.18, 0.4}, {"plate", "room", "chamber"}, {1.2, 2.8}, {14, 24}, 10, {0.01, 0.06}, 3, {0.4, 0.6}, 0, {}, 0, {}, 2, {0.06, 0.08}, 0, {}, Range{12, 44}},
      {"Keys", {{2, 9}, {3, 1}}, {0.001, 0.01}, {0.25, 1.6}, {0.15, 0.85}, {0.12, 0.7}, {"room", "hall", "plate", "chamber"}, {1.0, 2.8}, {12, 26}, 0, {}, 1, {0.3, 0.3}, 0, {}, 0, {}, 0, {}, 1, Range{86, 104}, {}},
      {"Pluck", {{2, 9}, {1, 1}}, {0.001, 0.002}, {0.18, 0.6}, {0, 0.05}, {0.2, 0.5}, {"room", "plate", "chamber", "hall", "shimmer"}, {0.9, 3.2}, {10, 30}, 0, {}, 3, {0.15, 0.35}, 0, {}, 0, {}, 0, {}, 0, Range{78, 108}, {}},
      {"Bells", {{2, 10}}, {0.001, 0.01}, {1.2, 9}, {0, 0}, {0.7, 6}, {"plate", "room", "hall", "shimmer"}, {1.8, 9}, {18, 40}, 0, {}, 2, {0.15, 0.2}, 0, {}, 0, {}, 0, {}, 7, {}, {}},
      {"Strings", {{2, 0}, {3, 0}}, {0.12, 1.2}, {0.9, 2.0}, {0.78, 0.88}, {0.6, 1.8}, {"hall", "chamber", "shimmer"}, {2.6, 4.4}, {26, 32}, 1, {0.04, 0.04}, 0, {}, 7, {8, 16}, 4, {0.24, 0.3}, 2, {0.05, 0.1}, 0, {}, {}},
      {"Brass", {{2, 0}, {3, 0}}, {0.001, 0.9}, {0.22, 1.4}, {0.2, 0.8}, {0.12, 0.9}, {"hall", "plate", "room", "moorer"}, {1.4, 3.4}, {18, 28}, 2, {0.02, 0.03}, 4, {0.25, 0.4}, 0, {}, 0, {}, 3, {0.04, 0.07}, 2, {}, {}},
      {"Arp", {{2, 10}}, {0.001, 0.002}, {0.14, 0.28}, {0, 0.5}, {0.12, 0.2}, {"room", "plate", "chamber"}, {1.0, 1.8}, {12, 20}, 0, {}, 2, {0.4, 0.5}, 0, {}, 0, {}, 0, {}, 0, {}, {}},
      {"Evolving", {{3, 0}, {2, 0}}, {0.9, 3.0}, {2.6, 5.0}, {0.85, 0.9}, {3.0, 5.0}, {"shimmer", "hall", "chamber", "moorer"}, {6, 10}, {34, 40}, 0, {}, 0, {}, 8, {18, 40}, 5, {0.3, 0.4}, 1, {0.03, 0.03}, 1, {}, {}},
  };
  return table;
}

// Checks the ranges recipe by recipe and counts the traits on the way; the counts are compared
// once all ten have been seen.
void expect_profile(const Profile& p, const std::vector<const CatalogueEntry*>& entries) {
  SCOPED_TRACE(std::string(p.category));
  // The profile's counts are out of ten, so they mean nothing for a list of another length.
  ASSERT_EQ(entries.size(), 10u);
  std::map<std::size_t, std::size_t> slots;
  std::size_t mono = 0, analog = 0, filter_lfo = 0, pan_lfo = 0, vibrato = 0, lowered = 0;
  for (const CatalogueEntry* e : entries) {
    const Recipe& r = e->recipe;
    SCOPED_TRACE(e->name);
    ++slots[r.oscs.size()];
    EXPECT_TRUE(p.attack.holds(r.amp_attack)) << r.amp_attack;
    EXPECT_TRUE(p.decay.holds(r.amp_decay)) << r.amp_decay;
    EXPECT_TRUE(p.sustain.holds(r.amp_sustain)) << r.amp_sustain;
    EXPECT_TRUE(p.release.holds(r.amp_release)) << r.amp_release;
    EXPECT_TRUE(p.reverbs.contains(r.reverb_type)) << r.reverb_type;
    EXPECT_TRUE(p.reverb_time.holds(r.reverb_time)) << r.reverb_time;
    EXPECT_TRUE(p.reverb_mix.holds(r.reverb_mix)) << r.reverb_mix;
    // The pattern for the traits below: a recipe that has one is counted and its value must lie in
    // range. Recipes without mono must also have no glide.
    if (r.mono) {
      ++mono;
      EXPECT_TRUE(p.glide.holds(r.glide)) << r.glide;
    } else {
      EXPECT_EQ(r.glide, 0.0f);
    }
    if (r.analog_amount != 0) {
      ++analog;
      EXPECT_TRUE(p.analog_range.holds(r.analog_amount)) << r.analog_amount;
    }
    if (r.filter_lfo_amount != 0) {
      ++filter_lfo;
      EXPECT_TRUE(p.filter_lfo_range.holds(r.filter_lfo_amount)) << r.filter_lfo_amount;
    } else {
      // A rate without an amount would move nothing, so it has to be 0.
      EXPECT_EQ(r.filter_lfo_rate, 0.0f);
    }
    // The reverse is allowed: an amount may come without a rate, as in the first Pad recipe, which
    // has amount 12 and rate 0. A rate that is given must lie between 0.015 and 0.04.
    EXPECT_TRUE(r.filter_lfo_rate == 0 || within(r.filter_lfo_rate, 0.015, 0.04)) << r.filter_lfo_rate;
    if (r.pan_lfo_amount != 0) {
      ++pan_lfo;
      EXPECT_TRUE(p.pan_lfo_range.holds(r.pan_lfo_amount)) << r.pan_lfo_amount;
    }
    if (r.vibrato_depth != 0) {
      ++vibrato;
      EXPECT_TRUE(p.vibrato_range.holds(r.vibrato_depth)) << r.vibrato_depth;
    }
    // Counts any octave other than 0, raised ones too. That is why the Strings are treated apart
    // at the end.
    if (r.oscs.front().octave != 0) ++lowered;
    if (p.cutoff) {
      EXPECT_TRUE(p.cutoff->holds(r.cutoff)) << r.cutoff;
    }
    if (p.reso) {
      EXPECT_TRUE(p.reso->holds(r.reso)) << r.reso;
    }
  }
  // Looks at the slot counts that occur. Where the profile gives numbers they add up to ten, so a
  // count that is missing altogether still shows, because another one is then too high: for Pad,
  // nine recipes with three slots would fail against 8.
  for (const auto& [count, recipes] : slots) {
    // Must stop here, since at() below would throw for a count that the profile does not list.
    ASSERT_TRUE(p.slot_counts.contains(count)) << count << " slots";
    // A 0 in the profile allows this number of slots without saying how often.
    if (p.slot_counts.at(count) != 0) {
      EXPECT_EQ(recipes, p.slot_counts.at(count)) << count << " slots";
    }
  }
  EXPECT_EQ(mono, p.mono);
  EXPECT_EQ(analog, p.analog);
  EXPECT_EQ(filter_lfo, p.filter_lfo);
  EXPECT_EQ(pan_lfo, p.pan_lfo);
  EXPECT_EQ(vibrato, p.vibrato);
  if (p.category == "Strings") {
    // The Strings row gives 0 lowered slots, but the counter also picks up the one raised slot, so
    // 1 is expected here and the row's own number is not used.
    EXPECT_EQ(lowered, 1u);  // Solo Violin, raised
  } else {
    EXPECT_EQ(lowered, p.slot1_lowered);
  }
}

// The featured elements, transcribed from the recipes they name.
struct Delay {
  float time, mix, feedback, taps;
};
// The map is built inside a function, on its first call, because the build itself uses
// EXPECT_TRUE, which belongs in a running test. The plain constants below need no such check and
// can be set up at program start.
const std::map<std::string, RecipeFxKind>& featured_effects() {
  using K = RecipeFxKind;
  static const std::map<std::string, RecipeFxKind> m = [] {
    std::map<std::string, RecipeFxKind> out;
    // Grouped by effect for easy reading, then turned round into name -> effect. emplace refuses a
    // name that is already there, so a recipe listed under two effects is reported.
    const std::vector<std::pair<K, std::vector<std::string>>> rows = {
        {K::Chorus, {"Pad Velvet Drift 01", "Pad Breath Choir 03", "Pad Formant Hive 04", "Pad Aurora Layers 07",
                     "Pad Choir of Wires 10", "Lead Pulse Rider 04", "Keys Grand Room 01", "Keys Low Upright 04",
                     "Keys Digital Keys 07", "Keys Soft Rhodes 10", "Pluck Nylon Pick 01", "Pluck Glass Pluck 09",
                     "Bells Glass Marimba 06", "Strings Velvet Section 01", "Strings Bowed Choir 02",
                     "Strings Vowel Ensemble 04", "Strings High Strings 06", "Strings Divided Strings 09",
                     "Strings Darkening Section 10", "Brass Full Section 01", "Brass Formant Horns 04",
                     "Brass Fanfare 07", "Arp Sync Runner 01", "Evolving Resonant Tide 01",
                     "Evolving Breath Vowel 03", "Evolving Male Choir Drift 08", "Evolving Voice Drift 10"}},
        {K::Rotary, {"Pad Deep Current 06", "Lead Micro Sync 08", "Lead Organ Horn 10", "Keys Drawbar Keys 05",
                     "Arp Drawbar Arp 06"}},
        {K::Tremolo, {"Keys Tine Lounge 02", "Pluck Glint Pizz 03", "Bells Vibraphone Night 04",
                      "Strings Formant Strings 08", "Arp Gate Arp 09"}},
        {K::Flanger, {"Pad Polar Sweep 05", "Lead Sync Weaver 02", "Keys Pick Keys 09", "Pluck Trip Pluck 07",
                      "Arp Sweep Arp 05", "Evolving Trip Cloud 06"}},
        {K::Distortion, {"Pad Iron Bloom 08", "Bass Grit Lo 03", "Bass Saw Growl 08", "Lead Bright Edge 01",
                         "Lead Raw Cut 07", "Pluck Slap Pluck 04", "Pluck Chiff Pluck 10", "Bells Steel Tongue 03",
                         "Brass Brass Stab 02", "Brass Snarl Brass 09", "Arp Grit Runner 07"}},
        {K::Phaser, {"Pad Glass Cathedral 02", "Pad Solar Wind 09", "Lead Grit Screamer 03", "Keys Clav Funk 03",
                     "Pluck Reed Pizz 05", "Bells Iron Gong 05", "Strings Thin Section 05", "Arp Glint Arp 02",
                     "Evolving Steam Shimmer 07"}},
    };
    for (const auto& [kind, names] : rows)
      for (const std::string& n : names) EXPECT_TRUE(out.emplace(n, kind).second) << n << " named twice";
    return out;
  }();
  return m;
}
// Membership is checked both ways: a recipe listed here must have a particle layer, and one that
// is not listed must have none.
const std::set<std::string> kParticles = {
    "Pad Glass Cathedral 02",     "Pad Polar Sweep 05",       "Pad Solar Wind 09",
    "Bells Frost Carillon 10",    "Evolving Resonant Tide 01", "Evolving Synth Drift 02",
    "Evolving Alien Morph 04",    "Evolving Trip Cloud 06",   "Evolving Steam Shimmer 07",
    "Evolving Reso Sweep 09"};
const std::map<std::string, RecipeLfo> kLfo4 = {
    {"Pad Formant Hive 04", {"dMorph", 0.17f, 52}},         {"Pad Polar Sweep 05", {"scan", 0.06f, 90}},
    {"Lead Sync Weaver 02", {"scan", 0.22f, 48}},           {"Lead PWM Solo 05", {"osc1Width", 0.5f, 40}},
    {"Lead Morph Lead 09", {"dMorph", 0.4f, 60}},           {"Pluck Trip Pluck 07", {"scan", 0.8f, 60}},
    {"Arp Sweep Arp 05", {"scan", 1.1f, 50}},               {"Evolving Resonant Tide 01", {"scan", 0.05f, 110}},
    {"Evolving Synth Drift 02", {"dMorph", 0.07f, 70}},     {"Evolving Breath Vowel 03", {"dMorph", 0.11f, 80}},
    {"Evolving Alien Morph 04", {"dMorph", 0.13f, 90}},     {"Evolving Trip Cloud 06", {"scan", 0.08f, 120}},
    {"Evolving Male Choir Drift 08", {"dMorph", 0.045f, 60}}, {"Evolving Reso Sweep 09", {"scan", 0.035f, 100}},
    {"Evolving Voice Drift 10", {"lfo5Rate", 0.03f, 4}}};
// Both recipes also appear in kLfo4, so they run the two LFOs side by side.
const std::map<std::string, RecipeLfo> kLfo5 = {{"Evolving Alien Morph 04", {"dReso", 0.05f, 24}},
                                                {"Evolving Reso Sweep 09", {"dCutoff", 0.06f, 22}}};
// The amounts are compared exactly, and a recipe that is not listed must have 0.
const std::map<std::string, float> kRing = {{"Bass Metal Bass 05", 0.12f},  {"Lead Grit Screamer 03", 0.2f},
                                            {"Bells Steel Tongue 03", 0.18f}, {"Bells Deep Anvil 09", 0.12f},
                                            {"Brass Snarl Brass 09", 0.28f}, {"Arp Alien Steps 03", 0.3f}};
// Each row gives time, mix, feedback and taps, in the order of the fields of Delay.
const std::map<std::string, Delay> kDelays = {
    {"Lead Sync Weaver 02", {0.28f, 22, 32, 2}}, {"Lead Glint Lead 06", {0.33f, 26, 38, 3}},
    {"Lead Morph Lead 09", {0.25f, 20, 30, 2}},  {"Pluck Glint Pizz 03", {0.24f, 24, 34, 2}},
    {"Pluck Chiff Pluck 10", {0.19f, 18, 26, 2}}, {"Arp Glint Arp 02", {0.24f, 24, 36, 3}},
    {"Arp Alien Steps 03", {0.19f, 20, 30, 2}},  {"Arp Scoop Arp 10", {0.21f, 22, 34, 3}}};
const std::set<std::string> kInverted = {"Strings Darkening Section 10", "Brass Falling Brass 06",
                                         "Evolving Bowed Drift 05"};
// Each of these filters belongs to a single recipe and may not turn up in any other.
const std::map<std::string, std::string> kSingleFilters = {{"Arp Gate Arp 09", "lpGate"},
                                                           {"Pad Iron Bloom 08", "lp8Pole"}};

// Compares one recipe with all the tables above, in both directions: a listed element must be
// there with its values, and an unlisted one must be absent. An element added to a recipe
// therefore has to be entered in its table too.
void expect_featured(const CatalogueEntry& e) {
  const Recipe& r = e.recipe;
  SCOPED_TRACE(e.name);
  const auto fx = featured_effects().find(e.name);
  // A recipe without an entry must have no first effect, so a missing row shows as a difference
  // from None.
  EXPECT_EQ(r.fx_kind, fx == featured_effects().end() ? RecipeFxKind::None : fx->second);
  EXPECT_EQ(r.particle_layer.has_value(), kParticles.contains(e.name));
  if (const auto it = kLfo4.find(e.name); it != kLfo4.end()) {
    EXPECT_EQ(r.lfo4, it->second);
  } else {
    EXPECT_FALSE(r.lfo4.has_value());
  }
  if (const auto it = kLfo5.find(e.name); it != kLfo5.end()) {
    EXPECT_EQ(r.lfo5, it->second);
  } else {
    EXPECT_FALSE(r.lfo5.has_value());
  }
  EXPECT_EQ(r.ring_amount, kRing.contains(e.name) ? kRing.at(e.name) : 0.0f);
  if (const auto it = kDelays.find(e.name); it != kDelays.end()) {
    EXPECT_EQ(r.delay_time, it->second.time);
    EXPECT_EQ(r.delay_mix, it->second.mix);
    EXPECT_EQ(r.delay_feedback, it->second.feedback);
    EXPECT_EQ(r.delay_taps, it->second.taps);
  } else {
    // Checking the time is enough here: expect_shared_settings asks for the resting mix, feedback
    // and taps when the time is 0.
    EXPECT_EQ(r.delay_time, 0.0f);
  }
  EXPECT_EQ(r.invert_envs, kInverted.contains(e.name));
  // Single-recipe details.
  const bool tuba = e.name == "Brass Tuba Depth 08";
  // A whole optional is compared, so the tuba must have exactly this noise and every other recipe
  // none.
  EXPECT_EQ(r.noise1, tuba ? std::optional<RecipeNoise>(RecipeNoise{"pink", 0.06f, 0.5f}) : std::nullopt);
  // Only the first of the two decays is set, in step with the single noise source; the other
  // recipes have zeros in both.
  EXPECT_EQ(r.noise_decay, tuba ? (std::array<float, 2>{0.25f, 0.0f}) : (std::array<float, 2>{}));
  if (tuba) {
    // Comparing an optional with 0.0f is false when it is empty, so this also demands that the
    // spread is present.
    EXPECT_TRUE(r.mono && r.glide == 0.03f && r.stereo_spread == 0.0f);
  }
  const bool scoop = e.name == "Arp Scoop Arp 10";
  // The pitch envelope is the mark of this one Arp recipe; any other recipe with one fails.
  EXPECT_EQ(r.pitch_env, scoop ? std::optional<RecipePitchEnv>(RecipePitchEnv{12, 0.001f, 0.03f, 0}) : std::nullopt);
  // Both sides are yes-or-no answers: the filter is this kind exactly when the recipe is the named
  // one.
  for (const auto& [name, kind] : kSingleFilters) EXPECT_EQ(r.dfilter_kind == kind, e.name == name) << kind;
  const bool analog_strings = e.name == "Strings Analog Strings 03";
  EXPECT_EQ(r.afilter_model, analog_strings ? "sem" : "");
  // 100 is the resting cutoff that goes with an empty model name.
  EXPECT_EQ(r.afilter_cutoff, analog_strings ? 92.0f : 100.0f);
  // Only the bass voices and the tuba are centred.
  EXPECT_EQ(r.stereo_spread.has_value(), plain_category(e) == "Bass" || tuba);
  // Reading the value is allowed only if there is one, and for most recipes there is none.
  if (r.stereo_spread) {
    EXPECT_EQ(*r.stereo_spread, 0.0f);
  }
  // The morphing filters, and only they, carry a morph amount.
  const bool morphing = r.dfilter_kind == "vowel" || r.dfilter_kind == "semLpBpHp" || r.dfilter_kind == "semLpNoHp";
  // Three filter kinds need a morph amount other than 0, and all the others must leave it at
  // exactly 0.
  EXPECT_EQ(r.dfilter_morph != 0.0f, morphing);
  if (morphing) {
    EXPECT_TRUE(within(r.dfilter_morph, 24, 86)) << r.dfilter_morph;
  }
}

// Runs the per-recipe checks over the family and sorts the entries by category on the way, because
// the profiles need all ten recipes of a category at once.
TEST(WavetableFamily, EveryRecipeKeepsItsProfileAndExactlyItsFeaturedElements) {
  std::map<std::string, std::vector<const CatalogueEntry*>> by_category;
  std::size_t untuned_further = 0, morphing = 0;
  for (const CatalogueEntry& e : family()) {
    expect_shared_settings(e);
    expect_featured(e);
    // The pointers stay valid because family() holds its entries for the whole run.
    by_category[plain_category(e)].push_back(&e);
    // A comparison adds 1 or 0, so this counts the slots after the first that are not detuned.
    // Slot 1 is left out, since its tune must be 0 anyway.
    for (std::size_t i = 1; i < e.recipe.oscs.size(); ++i) untuned_further += e.recipe.oscs[i].tune == 0.0f;
    morphing += e.recipe.dfilter_morph != 0.0f;
  }
  // The brackets create an empty list for a category that has no entries, and the size check in
  // expect_profile then reports it.
  for (const Profile& p : profiles()) expect_profile(p, by_category[std::string(p.category)]);
  // Totals over the whole family: each recipe may pick 0 for itself within the shared rules, so
  // only the sum notices when one more slot loses its detuning.
  EXPECT_EQ(untuned_further, 12u);
  EXPECT_EQ(morphing, 10u);
  // Every name the featured tables use is a recipe of the family.
  std::set<std::string> names;
  // The recipes look themselves up in the tables, so a misspelt name in a table would simply not
  // be asked for. The loops below look from the other side.
  for (const CatalogueEntry& e : family()) names.insert(e.name);
  for (const auto& [n, kind] : featured_effects()) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& n : kParticles) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, l] : kLfo4) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, d] : kDelays) EXPECT_TRUE(names.contains(n)) << n;
  for (const auto& [n, v] : kRing) EXPECT_TRUE(names.contains(n)) << n;
}

// ---- Reference voicings, the recipe choice, the arpeggiator --------------------------------

// The shared settings as a recipe: what the reference voicings do not list.
Recipe shared_recipe() {
  // The values repeat what expect_shared_settings and expect_featured ask of a recipe without
  // special elements. If a shared value changes, it has to change in both places.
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

RecipeOsc wt(std::string_view source, int octave, float tune, float level, float pan = 0.5f) {
  // plain_slot takes no pan, so it is set afterwards; 0.5 is the centre.
  RecipeOsc o = plain_slot(source, octave, tune, level);
  o.pan = pan;
  return o;
}

// Four recipes are written out in full. Each starts from shared_recipe(), so the lines below list
// just what sets the voicing apart, and the comparison at the end covers the whole recipe.
TEST(WavetableFamily, ReferenceVoicingsFieldByField) {
  Recipe pad = shared_recipe();
  // The third slot is the quietest and is moved off the centre to 0.68.
  pad.oscs = {wt("wt:533", 0, 0, 0.8f), wt("wt:468", -1, 7, 0.45f), wt("wt:453", 1, -4, 0.2f, 0.68f)};
  pad.dfilter_kind = "lpFat12";
  pad.cutoff = 74, pad.reso = 6, pad.filter_env_amount = 20;
  pad.amp_attack = 0.9f, pad.amp_decay = 1.8f, pad.amp_sustain = 0.84f, pad.amp_release = 1.6f;
  pad.fx_kind = RecipeFxKind::Chorus, pad.fx_a = 0.22f, pad.fx_b = 38, pad.fx_c = 34;
  pad.reverb_type = "hall", pad.reverb_time = 4.2f, pad.reverb_mix = 30;
  // Only the amounts of the two LFOs are given; their rates stay at the default, which the profile
  // accepts.
  pad.filter_lfo_amount = 12, pad.pan_lfo_amount = 0.28f;

  Recipe bass = shared_recipe();
  bass.oscs = {wt("wt:459", -2, 0, 0.95f), wt("wt:453", -2, 4, 0.35f)};
  bass.dfilter_kind = "lpLdr24";
  bass.cutoff = 58, bass.reso = 8, bass.filter_env_amount = 20;
  bass.amp_attack = 0.002f, bass.amp_decay = 0.34f, bass.amp_sustain = 0.62f, bass.amp_release = 0.28f;
  bass.reverb_type = "room", bass.reverb_time = 0.8f, bass.reverb_mix = 6;
  // Setting the spread to 0 fills the optional. The other three recipes leave it empty, and the
  // two states do not compare equal.
  bass.mono = true, bass.glide = 0.05f, bass.analog_amount = 0.3f, bass.stereo_spread = 0.0f;

  Recipe arp = shared_recipe();
  arp.oscs = {wt("wt:490", 0, 0, 0.8f), wt("wt:491", 1, 6, 0.3f)};
  arp.dfilter_kind = "bpStn12";
  arp.cutoff = 96, arp.reso = 26, arp.filter_env_amount = 20;
  arp.amp_attack = 0.001f, arp.amp_decay = 0.14f, arp.amp_sustain = 0.2f, arp.amp_release = 0.12f;
  // The phaser has no numbers to set, in line with the shared rules.
  arp.fx_kind = RecipeFxKind::Phaser;
  arp.reverb_type = "plate", arp.reverb_time = 1.8f, arp.reverb_mix = 20;
  arp.delay_time = 0.24f, arp.delay_mix = 24, arp.delay_feedback = 36, arp.delay_taps = 3;
  // The second row of the pattern table, "updn" with division 9 and three octaves, since this is
  // variant 1.
  arp.arp_on = true, arp.arp_mode = "updn", arp.arp_division = 9, arp.arp_octaves = 3;

  Recipe alien = shared_recipe();
  alien.oscs = {wt("wt:534", 0, 0, 0.6f), wt("wt:499", -1, 5, 0.35f)};
  alien.dfilter_kind = "semLpBpHp";
  alien.cutoff = 76, alien.reso = 34, alien.filter_env_amount = 24, alien.dfilter_morph = 60;
  alien.amp_attack = 0.9f, alien.amp_decay = 3.0f, alien.amp_sustain = 0.85f, alien.amp_release = 3.5f;
  alien.reverb_type = "shimmer", alien.reverb_time = 8, alien.reverb_mix = 38;
  // The recipe combines the particle layer, both LFOs and a morphing filter, so it covers fields
  // that the other three leave at rest.
  alien.particle_layer = RecipeParticle{0.26f, 0.45f, 0.45f, 0.65f, 0.55f};
  alien.lfo4 = RecipeLfo{"dMorph", 0.13f, 90};
  alien.lfo5 = RecipeLfo{"dReso", 0.05f, 24};
  alien.filter_lfo_amount = 34, alien.filter_lfo_rate = 0.04f;

  // Variants count from 0: ("Arp", 1) is the recipe of "Arp Glint Arp 02" and ("Evolving", 3) that
  // of "Evolving Alien Morph 04".
  const std::vector<std::tuple<std::string_view, std::uint64_t, const Recipe*>> cases = {
      {"Pad", 0, &pad}, {"Bass", 0, &bass}, {"Arp", 1, &arp}, {"Evolving", 3, &alien}};
  for (const auto& [category, variant, expected] : cases) {
    const Recipe got = generate_wavetable_recipe(category, variant);
    SCOPED_TRACE(std::string(category) + " " + std::to_string(variant));
    // The loop below reads both lists by the same index, so they must have the same length.
    ASSERT_EQ(got.oscs.size(), expected->oscs.size());
    for (std::size_t i = 0; i < got.oscs.size(); ++i) EXPECT_EQ(got.oscs[i], expected->oscs[i]) << "slot " << i + 1;
    EXPECT_EQ(got.dfilter_kind, expected->dfilter_kind);
    EXPECT_EQ(got.fx_kind, expected->fx_kind);
    EXPECT_EQ(got.reverb_type, expected->reverb_type);
    // The fields above are compared singly to give a readable message; this comparison then covers
    // all the others.
    EXPECT_TRUE(got == *expected) << "a field outside the voicing differs";
  }
}

TEST(WavetableFamily, UnknownCategoriesPlayTheEvolvingSet) {
  const Recipe tide = generate_wavetable_recipe("Evolving", 0);
  EXPECT_EQ(tide, entry("Evolving Resonant Tide 01").recipe);
  // Names must match exactly, case included. "Pad/Wavetables" gives the Evolving set and not the
  // Pad one, so callers have to pass the plain category.
  for (std::string_view category : {"pad", "Pads", "Evolving", "", "Pad/Wavetables"})
    EXPECT_EQ(generate_wavetable_recipe(category, 0), tide) << category;
  // Each of the nine named sets is its own.
  for (std::size_t c = 0; c + 1 < family_categories().size(); ++c)
    EXPECT_NE(generate_wavetable_recipe(family_categories()[c], 0), tide) << family_categories()[c];
}

TEST(WavetableFamily, EachArpVariantTakesItsPatternRow) {
  // The row is first compared with this list and the recipe then with the row, so a failure tells
  // whether the table or the generator is off.
  const std::vector<ArpPattern> expected = {{"up", 10, 2},    {"updn", 9, 3},  {"random", 10, 2}, {"alt", 11, 2},
                                            {"order", 9, 4},  {"chord", 10, 1}, {"down", 10, 3},  {"up", 11, 2},
                                            {"updn", 8, 2},   {"random", 10, 4}};
  for (std::uint64_t v = 0; v < 10; ++v) {
    const ArpPattern& row = wavetable_arp_patterns()[v];
    EXPECT_EQ(row.mode, expected[v].mode);
    EXPECT_EQ(row.division, expected[v].division);
    EXPECT_EQ(row.octaves, expected[v].octaves);
    // The variant is the row number, with no wrapping or shuffling in between.
    const Recipe r = generate_wavetable_recipe("Arp", v);
    EXPECT_TRUE(r.arp_on) << v;
    EXPECT_EQ(r.arp_mode, row.mode) << v;
    EXPECT_EQ(r.arp_division, row.division) << v;
    EXPECT_EQ(r.arp_octaves, row.octaves) << v;
  }
}

// ---- The shared phase loop -----------------------------------------------------------------

// A generator whose slots are not all sounding: the loop counts only those above 0.05.
Recipe quiet_generator(std::string_view category, std::uint64_t variant) {
  // Four slots of which two count: 0.5 and 0.0501 are above the limit, while the empty slot and
  // the one at exactly 0.05 are not. The pair of 0.05 and 0.0501 pins the limit from both sides.
  Recipe r;
  r.oscs = {plain_slot("wt:451", 0, 0, 0.5f), RecipeOsc{}, plain_slot("wt:452", 0, 0, 0.05f),
            plain_slot("wt:453", 0, 0, 0.0501f)};
  r.arp_mode = category;  // marks which category the loop asked for
  // The variant travels in the same way, so the test can read back both arguments of every call
  // from the recipes.
  r.arp_division = variant;
  return r;
}
// A plain function, as the loop receives its address. It puts the category into the text, so the
// test can tell which one was passed.
std::string test_description(std::string_view category) { return "about " + std::string(category); }

TEST(WavetableFamily, SharedPhaseLoopTakesAnyGenerator) {
  // A changed copy of the table shows that the loop reads the names it is given. The change sits
  // in the last place, so it also shows that the loop gets that far.
  FamilyNameTable names = wavetable_family_names();
  names[9].names[9] = "Last One";
  const std::vector<CatalogueEntry> entries =
      build_generated_family(GeneratedFamily{&names, &quiet_generator, "/Hybrid", &test_description});
  ASSERT_EQ(entries.size(), 100u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view c = family_categories()[i / 10];
    // The generator stored its arguments here, so this proves the order of the calls: ten variants
    // for each category, in the order of family_categories().
    EXPECT_EQ(entries[i].recipe.arp_mode, c);
    EXPECT_EQ(entries[i].recipe.arp_division, i % 10);
    EXPECT_EQ(entries[i].osc_count, 2u);  // the empty slot and the one at exactly 0.05 do not count
    // The generator is given the plain category; the suffix is added only for the entry's category
    // text.
    EXPECT_EQ(entries[i].category, std::string(c) + "/Hybrid");
    // The mood follows from the plain category too. With the suffix attached, every entry would
    // come out as "Warm".
    EXPECT_EQ(entries[i].mood, default_mood_for_category(c));
    EXPECT_EQ(entries[i].description, "about " + std::string(c));
    // Slots that do not count are left where they are, so the count and the length may differ.
    EXPECT_EQ(entries[i].recipe.oscs.size(), 4u) << "the slots stay as the generator made them";
  }
  EXPECT_EQ(entries.back().name, "Evolving Last One 10");
}

// ---- All 100 played with their real wavetables ---------------------------------------------

TEST(WavetableFamily, AllPassTheBankAuditWithTheirRealWavetables) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer the rest of the test is not even compiled.
  GTEST_SKIP() << "a hundred renders with 126 built tables: the release tree checks this";
#else
  const std::vector<WavetableEntry>& catalogue = wavetable_catalogue();
  // The ids are positions in the catalogue, so 577 entries are needed to reach id 576. The test
  // stops here if there are fewer, since the lines below index into the list.
  ASSERT_GE(catalogue.size(), 577u);
  EXPECT_EQ(catalogue[451].name, "SAW");
  EXPECT_EQ(catalogue[453].name, "SINE");
  // Ids 525 and 526 lie on either side of a change in the naming, so an entry added or lost before
  // them would shift these names.
  EXPECT_EQ(catalogue[525].name, "DRUMS 5");
  EXPECT_EQ(catalogue[526].name, "WW 01 Resonant");
  EXPECT_EQ(catalogue[533].name, "WW 08 MellowSaw");
  // Each table built once and held for the whole run: the cache would keep only 32.
  WavetableMap tables;
  // Both ends are included: 576 - 451 + 1 = 126 tables.
  for (std::uint64_t id = 451; id <= 576; ++id) {
    auto built = build_wavetable(id);
    // The table can be moved out only if the build succeeded; otherwise the test ends with the
    // error text.
    ASSERT_TRUE(built.has_value()) << id << ": " << built.error();
    tables.emplace(id, std::move(built->table));
  }

  // Holds sums, not means; n counts the renders, and the division takes place when the lines are
  // printed.
  struct Sums {
    double peak_db = 0, first_db = 0, held_end_db = 0, centroid = 0, decay = 0;
    int n = 0;
  };
  std::map<std::string, Sums> by_category;
  for (const CatalogueEntry& e : family()) {
    // The way of each entry: the recipe is expanded to synth parameters, played as one note with
    // the tables built above, checked as a whole and then measured.
    const SynthParams params = expand_authored_patch(e.recipe);
    // The key is chosen from the full category, suffix included, while the sums below use the
    // plain one.
    const test::RenderResult r = test::render_patch_note(params, test::render_key_for(e.category), tables);
    EXPECT_TRUE(test::passes_render_check(r)) << e.name;
    const test::RenderMeasures m = test::measure_render(r);
    // front(), the largest element and size() - 1 all need at least one value.
    ASSERT_FALSE(m.envelope_db.empty());
    // The envelope has ten values per second, so a hold of 2 s ends at index 19. min keeps the
    // index inside the list, also when the hold is under 100 ms: the subtraction then wraps round
    // to a huge number and the last value is taken.
    const std::size_t held_end = std::min(m.envelope_db.size() - 1, std::size_t(r.held_seconds * 10) - 1);
    Sums& s = by_category[plain_category(e)];
    s.peak_db += *std::max_element(m.envelope_db.begin(), m.envelope_db.end());
    s.first_db += m.envelope_db.front();
    s.held_end_db += m.envelope_db[held_end];
    s.centroid += m.centroid_hz;
    s.decay += m.decay_seconds;
    ++s.n;
    const double peak = *std::max_element(m.envelope_db.begin(), m.envelope_db.end());
    const std::string c = plain_category(e);
    // What the category's envelope must be heard to do.
    if (c == "Pad" || c == "Evolving") {
      // The first 100 ms must lie more than 6 dB below the loudest point, that is, below about
      // half its amplitude.
      EXPECT_LT(m.envelope_db.front(), peak - 6.0) << e.name << ": the slow attack is not heard";
    }
    if (c == "Pluck") {
      // While the key is still held the level must have dropped by more than 20 dB, to under a
      // tenth of the loudest amplitude.
      EXPECT_LT(m.envelope_db[held_end], peak - 20.0) << e.name << ": the pluck does not die away under the key";
    }
    // Strings and Brass are in none of these groups: their attacks range from 0.12 to 1.2 s and
    // from 0.001 to 0.9 s, so no single rule would fit all ten recipes.
    if (c == "Bass" || c == "Lead" || c == "Keys" || c == "Pluck" || c == "Arp" || c == "Bells") {
      // The first 100 ms must come within 10 dB of the loudest point. A pluck has to meet this and
      // the rule above.
      EXPECT_GT(m.envelope_db.front(), peak - 10.0) << e.name << ": the attack is not heard at once";
    }
  }
  // One line per category for the listening notes (category means over its ten recipes).
  for (const std::string_view c : family_categories()) {
    // The loop above has added ten renders for each category, so n is not 0 in the divisions
    // below.
    const Sums& s = by_category[std::string(c)];
    // These lines are for reading only; no limit is set on the means.
    std::printf("%-9s loudest %6.1f dBFS, first 100 ms %6.1f dBFS, end of hold %6.1f dBFS, centroid %6.0f Hz, "
                "decay to -40 dB %4.2f s\n",
                std::string(c).c_str(), s.peak_db / s.n, s.first_db / s.n, s.held_end_db / s.n, s.centroid / s.n,
                s.decay / s.n);
  }
#endif
}

}  // namespace
}  // namespace moravox
