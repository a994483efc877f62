// The wavetable family of the factory catalogue: ten categories of ten hand-voiced recipes,
// every oscillator playing one of the ROM-style factory wavetables ("wt:451" to "wt:576").
//
// Also what the generated families share: the category list, the per-family name tables and
// the entry names made from them, the default mood of a category, and the loop that turns a
// family's generator into its 100 catalogue entries.
//
// Everything here is a pure function of its arguments over constant tables: callable from
// any thread, and every call gives the same result on every machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kFamilyCategoryCount = 10;
inline constexpr std::size_t kFamilyVariantCount = 10;
inline constexpr std::size_t kFamilyEntryCount = kFamilyCategoryCount * kFamilyVariantCount;

// The ten categories, in the order their entries take in the catalogue.
const std::array<std::string_view, kFamilyCategoryCount>& family_categories();

// One row of a family name table: the category it belongs to and the names of variants 0..9.
struct FamilyNameRow {
  std::string_view key;
  std::array<std::string_view, kFamilyVariantCount> names;
};
using FamilyNameTable = std::array<FamilyNameRow, kFamilyCategoryCount>;

const FamilyNameTable& wavetable_family_names();

// "Pad Velvet Drift 01": the category, the variant's name from the row whose key equals the
// category byte for byte, and the variant counted from 1 in two digits. Callers pass one of
// the ten categories and a variant below 10; anything else gives the category and the number
// alone rather than reading outside the table.
std::string generated_entry_name(const FamilyNameTable& table, std::string_view category, std::uint64_t variant);

// The mood of a plain category, matched exactly and case-sensitively; every text outside the
// table, "Pad/Wavetables" included, is "Warm".
std::string_view default_mood_for_category(std::string_view category);

// The arpeggiator of each Arp variant.
struct ArpPattern {
  std::string_view mode;
  std::uint64_t division = 0;
  std::uint8_t octaves = 0;
};
const std::array<ArpPattern, kFamilyVariantCount>& wavetable_arp_patterns();

// The recipe of a category and variant. "Pad" to "Arp" select their own set by exact,
// case-sensitive comparison; every other text selects the Evolving set. A variant above 9
// counts as 9 (callers pass 0..9).
Recipe generate_wavetable_recipe(std::string_view category, std::uint64_t variant);

// Sounding slots: occupied and above level 0.05.
std::uint64_t count_sounding_slots(const Recipe& recipe);

// What a generated family gives the shared phase loop.
struct GeneratedFamily {
  const FamilyNameTable* names;
  Recipe (*recipe)(std::string_view category, std::uint64_t variant);
  std::string_view category_suffix;               // "/Wavetables"
  std::string (*describe)(std::string_view category);  // from the plain category
};

// The 100 entries of a generated family, Pad 01 to Evolving 10, each with its recipe exactly
// as the generator made it and `osc_count` its sounding slots. A count other than 100 is a
// broken invariant of built-in data and stops the program with a message.
std::vector<CatalogueEntry> build_generated_family(const GeneratedFamily& family);

// "Every oscillator is an ESQ-1, SQ-80 or Waldorf WAVE wavetable — the Pad family heard on
// the ROM's own waves."
std::string wavetable_family_description(std::string_view category);

// The wavetable family's 100 entries, for catalogue positions 2380 to 2479.
std::vector<CatalogueEntry> build_wavetable_family();

}  // namespace moravox
