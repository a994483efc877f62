// The shape of the hybrid family's recipe rows (hybrid_family_rows.cpp), read by
// hybrid_family.cpp, which turns a row into a `Recipe`.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "factory/recipe_rows.hpp"

namespace moravox::hybrid_rows {

// A plain slot. Only the second slot of the two-oscillator FM recipes has a ratio or a
// mode of its own.
struct Slot {
  std::string_view source;
  int octave;
  float tune;
  float level;
  float ratio = 0;
  float pan = 0.5f;
  std::string_view mode = "freq";
};

// What only some recipes carry; every field left out is off, absent or 0.
struct More {
  bool mono = false;
  bool centred = false;  // stereo spread present at 0
  float glide = 0;
  float analog = 0;
  float ring = 0;
  float vibrato = 0;
  float filter_lfo = 0;
  float filter_lfo_rate = 0;
  float pan_lfo = 0;
  std::optional<RecipeParticle> particle{};
  std::optional<RecipeLfo> lfo4{};
  std::optional<RecipeLfo> lfo5{};
  std::optional<RecipeFm> fm{};
  bool invert = false;
  recipe_rows::Analog analog_filter{};
  std::optional<RecipeNoise> noise1{};
  float noise1_decay = 0;
  std::optional<RecipeNoise> noise2{};
  std::optional<RecipePitchEnv> pitch_env{};
};

struct Row {
  std::vector<Slot> slots;            // the plain slots, slot 1 first
  std::optional<RecipeOsc> special;   // after the one plain slot, at its kind's place
  recipe_rows::Filter filter;
  float morph;
  recipe_rows::Envelope amp;
  recipe_rows::Effect effect;
  recipe_rows::Reverb reverb;
  recipe_rows::Echo echo;
  More more;
};

// Ten categories in the order of `family_categories`, ten variants each.
const std::array<std::array<Row, 10>, 10>& rows();

}  // namespace moravox::hybrid_rows
