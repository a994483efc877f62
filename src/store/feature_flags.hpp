// The feature word of a patch: which notable features its parameters use (analog filter,
// shimmer reverb, super, plucked and FM oscillators, noise, arpeggio or sequencer motion,
// audible FM, particles, and the origins of the wavetables it plays). The library listing
// computes it for every patch file it lists, and the page's browser filters and badges by
// it, so it is decoded from the params text in one streaming pass over a small view of the
// patch rather than by reading the whole parameter set.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sources/wavetables.hpp"

namespace moravox {

namespace feature_flag {
inline constexpr std::uint32_t kAnalog = 1u << 0;
inline constexpr std::uint32_t kShimmer = 1u << 1;
inline constexpr std::uint32_t kSupersaw = 1u << 2;
inline constexpr std::uint32_t kNoise = 1u << 3;
inline constexpr std::uint32_t kKarp = 1u << 4;
inline constexpr std::uint32_t kMotion = 1u << 5;
inline constexpr std::uint32_t kFmOsc = 1u << 6;
inline constexpr std::uint32_t kFmMod = 1u << 7;
inline constexpr std::uint32_t kParticles = 1u << 8;
inline constexpr std::uint32_t kHydra = 1u << 9;
inline constexpr std::uint32_t kEsq1 = 1u << 10;
inline constexpr std::uint32_t kSq8 = 1u << 11;
inline constexpr std::uint32_t kWave = 1u << 12;
inline constexpr std::uint32_t kPpg = 1u << 13;
inline constexpr std::uint32_t kOther = 1u << 14;
}  // namespace feature_flag

// The bit of a wavetable origin text ("Hydra", "ESQ1", "SQ8", "Wave", "PPG", "Other"); 0
// for any other text.
std::uint32_t origin_feature_flag(std::string_view origin);

// The flag word of a params text, against the process-wide wavetable catalogue (built on
// first use). 0 whenever the text does not decode: not one JSON object followed by white
// space only, a key of the view given twice in one object, or a key of the view holding
// another JSON type (null included; "algorithm" takes only an unsigned integer written
// without sign, fraction or exponent, up to 2^32 - 1).
std::uint32_t patch_feature_flags(std::string_view params_text);
// The same against the given catalogue.
std::uint32_t patch_feature_flags(std::string_view params_text, const std::vector<WavetableEntry>& catalogue);

}  // namespace moravox
