// Helpers that the catalogue builders apply to recipes while they derive variants: ordering
// and padding a recipe's slots, copying its settings without them, spreading the tuning of
// stacked oscillators, and naming and picking factory wavetables by index.
//
// The factory wavetable list, its count and its source texts are each built once per process
// on first use (concurrent first callers wait for the one build) and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "wavetables/factory_gen.hpp"

namespace moravox {

// The built-in wavetable list, built once.
const std::vector<FactoryWavetable>& factory_wavetable_list();
// Its length (counted from the once-built list).
std::size_t factory_wavetable_count();
// "wt:0", "wt:1", ... for every entry ("wt:0" alone when the list is empty).
const std::vector<std::string>& factory_wavetable_ids();

// The index a source text names: "wt:" in lower case, one optional "+", then decimal digits
// whose value fits 64 bits; no value for anything else ("wt:", "wt:+", "wt:-7", "wt:7a").
std::optional<std::uint64_t> factory_wavetable_index(std::string_view source);

// Slot positions (from 1) ordered by level, highest first, equal levels in position order.
// An empty slot counts as level 0; a negative level sorts after the empty slots.
std::vector<std::size_t> sort_slots_by_level(std::span<const RecipeOsc> slots);

// Exactly eight slots: the first min(n, 8) of `slots` in order, then empty ones.
std::vector<RecipeOsc> pad_recipe_oscs(std::span<const RecipeOsc> slots, std::size_t n);

// The recipe with every field as it is except `oscs`, which is empty.
Recipe copy_recipe_settings(const Recipe& recipe);

// The detune cycle, applied in this order and then again from the start.
inline constexpr std::array<float, 7> kUnisonDetuneCycle = {4.0f, -5.0f, 7.0f, -3.0f, 9.0f, -8.0f, 6.0f};

// Adds the detune cycle's offsets to the `tune` of every sounding slot (not empty, level
// above 0.01) after the first one that keeps its tuning, where that `tune` lies strictly
// between -2 and 2; the cycle moves on only when an offset is applied. With `fm_setup`, the
// slots at positions 1 to 3 that the recipe's FM layout does not mark as carriers are
// modulators: never detuned, and never the one that keeps its tuning.
void spread_unison_detune(Recipe& recipe);

// One of `factory_wavetable_ids`: entry (i × p) mod n, with p the first of 389, 397, 401,
// 409, 419, 421 coprime to the count n (else 1), so successive i visit every table once.
std::string_view pick_factory_wavetable(std::uint64_t i);

// The display name of the factory wavetable a "wt:" text names (see
// `factory_wavetable_index`) when the index is below the list's length; otherwise the text.
std::string factory_wavetable_label(std::string_view source);

// Is this slot, at `position` (from 1), an FM modulator of the recipe: `fm_setup` present,
// position 1 to 3, and the layout of its algorithm (capped at 143) not marking it a carrier.
bool is_fm_modulator_slot(const Recipe& recipe, std::size_t position);

}  // namespace moravox
