// Slot ordering and padding, settings without slots, unison detune, and the factory
// wavetable picks and labels.
#include "factory/recipe_slots.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace moravox {
namespace {

// Slots that differ in nothing but level, so a comparison or an ordering can depend on that alone.
RecipeOsc at_level(float level) { return plain_slot("saw", 0, 0, level); }

TEST(RecipeSlots, PadKeepsTheFirstEightAndFillsWithEmptySlots) {
  const std::vector<RecipeOsc> three = {at_level(0.1f), at_level(0.2f), at_level(0.3f)};
  std::vector<RecipeOsc> padded = pad_recipe_oscs(three, 3);
  ASSERT_EQ(padded.size(), 8u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(padded[i], three[i]);
  for (std::size_t i = 3; i < 8; ++i) EXPECT_TRUE(padded[i].empty()) << i;
  // The second argument limits how many slots are taken: with 1, the second slot comes back empty
  // although the input has one there. A count beyond the input, such as 20 for three slots, takes
  // what exists and pads the rest.
  EXPECT_TRUE(pad_recipe_oscs(three, 1)[1].empty());
  EXPECT_EQ(pad_recipe_oscs(three, 20)[2], three[2]);

  // Ten slots with ten different levels show that the first eight are kept in order, not the
  // loudest eight, which would be the last ones here.
  std::vector<RecipeOsc> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(at_level(0.05f * static_cast<float>(i)));
  padded = pad_recipe_oscs(ten, 10);
  ASSERT_EQ(padded.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(padded[i], ten[i]);
  EXPECT_EQ(pad_recipe_oscs({}, 5), std::vector<RecipeOsc>(8));
}

// The result lists slot numbers counted from 1, loudest first, with ties in their original order.
// Levels 0.3, 0.7, empty, 0.7 give 2, 4, 1, 3. In the second case the empty slot ties with the
// explicit 0.0 and comes before it, and both rank above -0.2.
TEST(RecipeSlots, SortByLevelIsStableWithEmptySlotsAtZero) {
  struct Case {
    std::vector<RecipeOsc> slots;
    std::vector<std::size_t> positions;
  };
  const RecipeOsc empty;
  for (const Case& c : std::vector<Case>{
           {{at_level(0.3f), at_level(0.7f), empty, at_level(0.7f)}, {2, 4, 1, 3}},
           {{empty, at_level(-0.2f), at_level(0.0f), at_level(0.1f)}, {4, 1, 3, 2}},
           {{}, {}},
           {{at_level(0.5f), at_level(0.5f), at_level(0.5f)}, {1, 2, 3}},
       }) {
    EXPECT_EQ(sort_slots_by_level(c.slots), c.positions);
  }
}

TEST(RecipeSlots, CopySettingsDropsOnlyTheSlots) {
  Recipe r;
  r.oscs = {at_level(0.5f)};
  r.cutoff = 77.0f;
  r.dfilter_kind = "lpFat24";
  r.noise1 = RecipeNoise{"pink", 0.2f, 0.5f};
  const Recipe copy = copy_recipe_settings(r);
  EXPECT_TRUE(copy.oscs.empty());
  EXPECT_EQ(r.oscs.size(), 1u);
  // Putting the slots back must restore full equality, so a setting the copy forgets fails here
  // once the recipe above gives it a value other than its default.
  Recipe back = copy;
  back.oscs = r.oscs;
  EXPECT_EQ(back, r);
  EXPECT_EQ(copy.dfilter_kind.data(), r.dfilter_kind.data());  // the same constant text
}

TEST(RecipeSlots, UnisonDetune) {
  struct Case {
    const char* what;
    std::vector<RecipeOsc> slots;
    std::optional<RecipeFm> fm;
    std::vector<float> tunes;
  };
  const RecipeOsc empty;
  RecipeOsc twelve = at_level(0.6f);
  twelve.tune = 12.0f;
  RecipeOsc nearly = at_level(0.6f);
  nearly.tune = -1.5f;
  // The offsets run 0, 4, -5, 7, -3, 9, -8, 6 and then return to 4, not 0, so only the first slot
  // in the cycle stays undetuned. An offset is added to a small tune, as -1.5 + 4 = 2.5, while a
  // slot tuned to 12 is left alone and uses up no offset. Slots that are skipped for being quiet,
  // empty or modulators use none up either.
  const std::vector<Case> cases = {
      {"three saws", {at_level(0.7f), at_level(0.6f), at_level(0.5f)}, {}, {0, 4, -5}},
      {"a tune of 12 keeps it and holds the cycle",
       {at_level(0.7f), at_level(0.6f), twelve, at_level(0.5f)},
       {},
       {0, 4, 12, -5}},
      {"quiet and empty slots pass", {empty, at_level(0.01f), at_level(0.7f), at_level(0.5f)}, {}, {0, 0, 0, 4}},
      {"a tune inside the band gets the offset", {at_level(0.7f), nearly}, {}, {0, 2.5f}},
      {"the cycle wraps",
       std::vector<RecipeOsc>(9, at_level(0.5f)),
       {},
       {0, 4, -5, 7, -3, 9, -8, 6, 4}},
      // Layout 69: only oscillator 1 is a carrier; 2 and 3 modulate.
      {"FM modulators are never detuned",
       {at_level(0.7f), at_level(0.6f), at_level(0.6f), at_level(0.5f), at_level(0.5f)},
       RecipeFm{69, 1.0f},
       {0, 0, 0, 4, -5}},
      {"with only modulators first, slot 4 keeps its tuning",
       {empty, at_level(0.6f), at_level(0.6f), at_level(0.5f), at_level(0.5f)},
       RecipeFm{69, 1.0f},
       {0, 0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    Recipe r;
    r.oscs = c.slots;
    r.fm_setup = c.fm;
    // Works on the recipe in place and leaves the number of slots as it was.
    spread_unison_detune(r);
    ASSERT_EQ(r.oscs.size(), c.tunes.size()) << c.what;
    for (std::size_t i = 0; i < c.tunes.size(); ++i) EXPECT_EQ(r.oscs[i].tune, c.tunes[i]) << c.what << " slot " << i + 1;
  }
}

// The pick is the index times 389, modulo 585: 2 gives 778 - 585 = 193, and 3 gives 1167 - 585 =
// 582. As 389 and 585 share no factor, 585 indices in a row reach every table once; a changed
// table count needs a step that still shares none.
TEST(RecipeSlots, WavetablePicksVisitEveryTableOnce) {
  EXPECT_EQ(factory_wavetable_count(), 585u);
  ASSERT_EQ(factory_wavetable_ids().size(), 585u);
  EXPECT_EQ(factory_wavetable_ids()[0], "wt:0");
  EXPECT_EQ(factory_wavetable_ids()[584], "wt:584");
  EXPECT_EQ(pick_factory_wavetable(0), "wt:0");
  EXPECT_EQ(pick_factory_wavetable(1), "wt:389");
  EXPECT_EQ(pick_factory_wavetable(2), "wt:193");
  EXPECT_EQ(pick_factory_wavetable(3), "wt:582");
  EXPECT_EQ(pick_factory_wavetable(585), "wt:0");
  // The index is reduced modulo 585 before the multiplication, so even the largest 64-bit value
  // does not overflow; multiplying first would wrap and pick another table.
  EXPECT_EQ(pick_factory_wavetable(~std::uint64_t{0}), factory_wavetable_ids()[((~std::uint64_t{0}) % 585) * 389 % 585]);
  std::set<std::string_view> seen;
  for (std::uint64_t i = 0; i < 585; ++i) seen.insert(pick_factory_wavetable(i));
  EXPECT_EQ(seen.size(), 585u);
}

// A number in range finds its label even with a plus sign or leading zeros. Whatever does not
// resolve comes back unchanged: 585 is one past the last table, the prefix must be lower case, and
// the longest number is 2 to the 64th, which must not wrap round to table 0.
TEST(RecipeSlots, WavetableLabels) {
  struct Case {
    const char* text;
    const char* label;
  };
  for (const Case& c : std::vector<Case>{{"saw", "saw"},
                                         {"wt:451", "SAW"},
                                         {"wt:+452", "BELL"},
                                         {"wt:0526", "WW 01 Resonant"},
                                         {"wt:577", "WW 64 Chorus 2"},
                                         {"wt:585", "wt:585"},
                                         {"wt:", "wt:"},
                                         {"wt:+", "wt:+"},
                                         {"wt:-1", "wt:-1"},
                                         {"WT:451", "WT:451"},
                                         {"wt:18446744073709551616", "wt:18446744073709551616"}}) {
    EXPECT_EQ(factory_wavetable_label(c.text), c.label) << c.text;
  }
}

}  // namespace
}  // namespace moravox
