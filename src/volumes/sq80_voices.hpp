// The SQ-80 voice table: 300 generated voices in three categories of 100, built around the
// classic 8-bit waves of the SQ-80 wave set (wavetable ids 451 to 525), with the wavetable
// map their levelling plays through. Both are built once per process, on first use, never on
// the audio thread; callers that come while the first build runs wait for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "volumes/generated_voice.hpp"

namespace moravox {

inline constexpr std::size_t kSq80Categories = 3;
inline constexpr std::size_t kSq80VoicesPerCategory = 100;
inline constexpr std::size_t kSq80VoiceCount = kSq80Categories * kSq80VoicesPerCategory;
inline constexpr std::size_t kSq80WaveCount = 75;
inline constexpr std::uint64_t kSq80FirstWavetableId = 451;
inline constexpr std::size_t kSq80PickCount = 50;

inline constexpr std::array<std::string_view, kSq80Categories> kSq80CategoryNames = {
    "Analog SQ-80", "Super SQ-80", "Hybrid SQ-80"};

// The names of the 75 waves (the `wtName` of an oscillator that plays one).
std::span<const std::string_view> sq80_wave_names();
// The 50 wave indices the voices pick from: every wave up to 53 but the noises and KICK.
std::span<const std::uint8_t> sq80_pick_list();
// The draw state a category starts from.
std::uint64_t sq80_seed(std::size_t category);

// Voice k of category F with the draw state of that category as it stands before the voice;
// the state is advanced past the voice's draws. Everything but the levelling.
GeneratedVoice sq80_unlevelled_voice(std::size_t category, std::size_t k, std::uint64_t& state);

// Builds the table afresh: the draws of each category in order, then the levelling of every
// voice through `meter` (on a few workers at lowered priority: each render depends on its
// own voice only), then the names made unique over the whole table.
std::vector<GeneratedVoice> build_sq80_voices(const VoiceLevelMeter& meter);
// The same, measured on the map of sq80_wavetable_map().
std::vector<GeneratedVoice> build_sq80_voices();
// Wave i (0..74) as band-limited levels under id 451 + i; a wave the builder does not give
// is left out.
WavetableMap build_sq80_wavetable_map();

// The process's table and map, built on first call.
const std::vector<GeneratedVoice>& sq80_voices();
const WavetableMap& sq80_wavetable_map();

}  // namespace moravox
