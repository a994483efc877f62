// A developer's JSON form of a recipe, for trying recipes out with the tools: one object
// whose keys are the record's field names (`oscs`, `cutoff`, `amp_attack`, ...), the slots
// an array of objects keyed by the slot's field names, the optional groups objects keyed by
// their members' names (`noise1`: {"kind", "level", "pan"}, `amp_rig`: {"pedal", "amp",
// "cabinet", "drive", ..., "pedal_drive", "pedal_tone"}, `fm_setup`: {"algorithm",
// "index"}), `routes` an array of up to three route objects or nulls, `fx_kind` and
// `fx2_kind` their numbers. Absent keys keep the record's defaults (absent, off or 0; an
// empty slot for a slot without `kind`). Unknown keys are refused, so a misspelt field
// cannot pass unnoticed. The program itself never stores recipes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "json/json_value.hpp"

namespace moravox {

// A recipe read from text, with the texts its views point into.
struct OwnedRecipe {
  std::vector<std::unique_ptr<std::string>> texts;
  Recipe recipe;
};

json::Result<OwnedRecipe> read_recipe_json(std::string_view text);

}  // namespace moravox
