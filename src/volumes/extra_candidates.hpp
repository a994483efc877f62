// The proposals of the extra volume: 1,200 candidate recipes over ten categories, drawn from
// one SplitMix64 stream that is seeded once and never reset between candidates. Which
// candidates survive is decided by listening to them (extra_audition.hpp).
//
// Every draw consumes one step of the stream, in the order the steps of
// `draw_extra_candidate` take them; a draw in a branch not taken is not made, so later draws
// depend on earlier outcomes. That order is the contract: the same program proposes the same
// candidates on every machine, value for value. Nothing here reads outside data or can fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

inline constexpr std::size_t kExtraCandidateCount = 1200;
inline constexpr std::size_t kExtraCategoryCount = 10;
inline constexpr std::uint64_t kExtraSeed = 0xD07E32F23015394Dull;

// The categories in table order; the order decides ties of the plan.
enum ExtraCategory : std::uint8_t {
  kExtraPad = 0,
  kExtraKeys = 1,
  kExtraBass = 2,
  kExtraStrings = 3,
  kExtraSoundFx = 4,
  kExtraDrums = 5,
  kExtraLead = 6,
  kExtraPluck = 7,
  kExtraBells = 8,
  kExtraArp = 9,
};

struct ExtraCategoryRow {
  std::string_view name;
  std::uint32_t quota;  // of 500
  std::string_view mood;
  std::array<std::string_view, 8> nouns;
};

std::span<const ExtraCategoryRow, kExtraCategoryCount> extra_category_table();

// One proposal. `category` and `mood` point into the category table.
struct ExtraCandidate {
  std::string name;
  Recipe recipe;
  std::string_view category;
  std::string_view mood;
  float peak_db = 0.0f;  // filled by the audition
  float rms_db = 0.0f;
  float input_peak_db = 0.0f;  // the audition's limiter input, both sides, before the final gain
  float level_scale = 1.0f;    // the level step's factor on the patch level (extra_audition.hpp)
};

// The category of each of the 1,200 slots: slot n (1-based) goes to the category with the
// largest deficit quota × n / 500 − count (double), the earlier one on a tie.
std::vector<std::uint8_t> plan_extra_categories();

// Candidate i (0-based slot) of category index `category` (0..9), drawn from `state`, which
// is advanced past its draws. The measurements are left 0.
ExtraCandidate draw_extra_candidate(std::uint64_t& state, std::size_t i, std::uint8_t category);

// All 1,200 candidates in slot order, from one stream seeded with kExtraSeed.
std::vector<ExtraCandidate> draw_extra_candidates();

// The FM layout numbers 0..143 whose layout (number mod 70) has operator 1 among its
// carriers and operator 2 or 3 not: 102 numbers. Built on first use, kept for the process.
std::span<const std::uint8_t> usable_fm_layouts();

// The forms of a draw z: u is the top 24 bits as a fraction (0 ≤ u < 1, exact in f32).
inline float extra_unit(std::uint64_t z) { return static_cast<float>(z >> 40) * 0x1p-24f; }

}  // namespace moravox
