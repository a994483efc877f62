// Tuning presets: twelve cent offsets indexed by scale degree (the note's pitch class
// counted from the root), for the built-in temperaments and for a patch's own offsets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace moravox {

inline constexpr std::size_t kTuningDegrees = 12;
using TuningTable = std::array<float, kTuningDegrees>;

// A patch's own offsets ("custom" and any other name) are held to this many cents.
inline constexpr float kMaxTuningCents = 100.0f;

// The table of a built-in temperament: "equal" (and the empty name), "just", "pythagorean",
// "werckmeister", "rast", "meantone" (quarter-comma, computed), matched after trimming
// white space and folding A-Z; std::nullopt for any other name.
std::optional<TuningTable> lookup_tuning_preset(std::string_view name);

// The table a patch plays: the preset of its name, or else its own offsets: the first
// twelve, each held to -100..100 (NaN as 0), 0 for degrees the list does not reach.
TuningTable resolve_tuning_table(std::string_view name, std::span<const float> cents);

// The scale degree of a MIDI note for a root pitch class: (note - root) mod 12 in 0..11,
// also for notes below the root.
std::size_t tuning_degree(int note, int root);

}  // namespace moravox
