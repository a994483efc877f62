// The developer's JSON form of a recipe, as the recipe_patch tool reads it.
#include "factory/recipe_json.hpp"

#include <gtest/gtest.h>

#include "factory/authored.hpp"

namespace moravox {
namespace {

// One text mixes plain values, nested objects and lists, so a key that disturbs the reading of a
// later one shows up here. Keys that are absent keep the recipe's defaults.
TEST(RecipeJson, ReadsEveryKindOfField) {
  auto read = read_recipe_json(R"({
    "oscs": [{"kind": 0, "source": "saw", "level": 0.7, "tune": 9}, null,
             {"kind": 2, "source": "saw", "ks_excite": "glass", "ks_decay": 0.6, "octave": -1, "level": 0.5}],
    "dfilter_kind": "lpFat24", "cutoff": 76, "fx_kind": 1, "fx_c": 38, "stereo_spread": 0,
    "noise1": {"kind": "pink", "level": 0.2}, "noise_decay": [0.1, 0],
    "routes": [null, {"source": "env2", "dest": "aReso", "amount": 5}],
    "fm_setup": {"algorithm": 4, "index": 2.2}, "mono": true, "voices": 2, "arp_division": 9
  })");
  ASSERT_TRUE(read) << read.error();
  const Recipe& r = read->recipe;
  // A null entry still takes its place in the list: it becomes an empty slot, and the pluck after
  // it stays at index 2 instead of moving up to 1.
  ASSERT_EQ(r.oscs.size(), 3u);
  EXPECT_EQ(r.oscs[0].source, "saw");
  EXPECT_EQ(r.oscs[0].tune, 9.0f);
  EXPECT_TRUE(r.oscs[1].empty());
  EXPECT_EQ(r.oscs[2].kind, kSlotPluck);
  EXPECT_EQ(r.oscs[2].ks_excite, "glass");
  EXPECT_EQ(r.oscs[2].octave, -1);
  EXPECT_EQ(r.dfilter_kind, "lpFat24");
  EXPECT_EQ(r.fx_kind, RecipeFxKind::Chorus);
  EXPECT_EQ(r.stereo_spread, 0.0f);
  ASSERT_TRUE(r.noise1);
  EXPECT_EQ(r.noise1->kind, "pink");
  // The text gives noise1 a kind and a level but no pan, so this value is the default.
  EXPECT_EQ(r.noise1->pan, 0.5f);
  EXPECT_FALSE(r.noise2);
  EXPECT_FALSE(r.routes[0]);
  ASSERT_TRUE(r.routes[1]);
  EXPECT_EQ(r.routes[1]->dest, "aReso");
  ASSERT_TRUE(r.fm_setup);
  EXPECT_EQ(r.fm_setup->algorithm, 4);
  EXPECT_TRUE(r.mono);
  EXPECT_EQ(r.voices, 2);
  // The texts outlive a move of the whole.
  OwnedRecipe moved = std::move(*read);
  EXPECT_EQ(expand_authored_patch(moved.recipe).dfilter.kind, "lpFat24");
}

// Each text has one thing wrong: an unknown key at the top or inside a slot, a wrong type, a
// number out of range, a list of the wrong length, a repeated key, a top level that is no object,
// or text that breaks off.
TEST(RecipeJson, RefusesWhatItCannotTake) {
  for (const char* text : {R"({"cuttoff": 76})", R"({"oscs": [{"lvl": 1}]})", R"({"cutoff": "76"})",
                           R"({"voices": 300})", R"({"voices": -1})", R"({"fx_kind": 7})", R"({"mono": 1})",
                           R"({"noise_decay": [1]})", R"({"routes": [null, null, null, null]})", R"([1])",
                           R"({"cutoff": 1, "cutoff": 2})", R"({)"}) {
    EXPECT_FALSE(read_recipe_json(text)) << text;
  }
  // An empty object is a valid recipe, since no key is required.
  EXPECT_TRUE(read_recipe_json("{}"));
}

}  // namespace
}  // namespace moravox
