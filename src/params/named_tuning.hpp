// The offsets of the engine's named tunings, reached without the engine's tuning header:
// that header and the patch record's header both define `kTuningDegrees`, so no file can
// include the two together. This file keeps them apart until the two share one constant.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace moravox {

// The twelve cent offsets of a tuning the engine knows by name ("equal", "just", "rast",
// "meantone", "pythagorean", "werckmeister"); nullopt for any other name, "custom" included.
std::optional<std::vector<float>> named_tuning_offsets(std::string_view name);

}  // namespace moravox
