// The shape of the wavetable family's recipe rows (wavetable_family_rows.cpp), read by
// wavetable_family.cpp, which turns a row into a `Recipe`.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "factory/recipe_rows.hpp"

namespace moravox::wavetable_rows {

struct Slot {
  std::string_view source;
  int octave;
  float tune;
  float level;
  float pan = 0.5f;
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
  bool invert = false;
  recipe_rows::Analog analog_filter{};
  std::optional<RecipeNoise> noise{};
  float noise_decay = 0;  // of the first noise source
  std::optional<RecipePitchEnv> pitch_env{};
};

struct Row {
  std::vector<Slot> slots;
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

}  // namespace moravox::wavetable_rows
