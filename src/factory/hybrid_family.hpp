// The hybrid family of the factory catalogue: ten categories of ten hand-voiced recipes in
// which one ROM-style factory wavetable carries the character and analog shapes, one special
// oscillator (a super stack, a plucked string or a six-operator FM voice), ring modulation,
// two-oscillator FM, the particle layer, noise and the analog filter models fill in around it.
//
// It shares the wavetable family's categories, entry names, moods and phase loop
// (wavetable_family.hpp). Everything here is a pure function of its arguments over constant
// tables: callable from any thread, and every call gives the same result on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"
#include "factory/wavetable_family.hpp"

namespace moravox {

const FamilyNameTable& hybrid_family_names();

// The arpeggiator of each Arp variant: the wavetable family's modes with divisions and
// octave ranges of their own.
const std::array<ArpPattern, kFamilyVariantCount>& hybrid_arp_patterns();

// The recipe of a category and variant. "Pad" to "Arp" select their own set by exact,
// case-sensitive comparison; every other text selects the Evolving set. A variant above 9
// counts as 9 (callers pass 0..9).
//
// The slot list is either two to four plain slots, or one plain slot, then empty slots, then
// one special slot at the place its kind always takes: a super stack 4th, a plucked string
// 7th, a six-operator FM voice 8th. The list holds exactly its slots (capacity = length).
Recipe generate_hybrid_recipe(std::string_view category, std::uint64_t variant);

// "A ROM wavetable gives the Pad family its character while the analog shapes and specials
// fill the spectrum around it."
std::string hybrid_family_description(std::string_view category);

// The hybrid family's 100 entries, Pad Superbloom 01 to Evolving Sync Drift 10, categories
// "<Cat>/Hybrid", for catalogue positions 2480 to 2579.
std::vector<CatalogueEntry> build_hybrid_family();

}  // namespace moravox
