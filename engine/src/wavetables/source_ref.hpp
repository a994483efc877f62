// The text by which an oscillator's source names a wavetable: "wt:", an optional "+", then
// decimal digits (at least one, nothing else) whose value fits in 64 bits. The patch builder
// and the wavetable catalogue both read source texts through these two functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kWavetableSourcePrefix = "wt:";

// True when `source` begins with "wt:" (a wavetable reference, well formed or not).
inline bool names_wavetable(std::string_view source) { return source.starts_with(kWavetableSourcePrefix); }

// The wavetable index a source text names; "no value" for anything that is not a well
// formed reference.
std::optional<std::uint64_t> wavetable_source_index(std::string_view source);

}  // namespace moravox
