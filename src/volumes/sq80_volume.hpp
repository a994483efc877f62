// The SQ-80 volume's folder: the voice table of sq80_voices written by the shared volume
// writer into "Moravox SQ-80 Volume 01" of the user tree.
#pragma once

#include <filesystem>
#include <string_view>

#include "volumes/volume_writer.hpp"

namespace moravox {

inline constexpr std::string_view kSq80VolumeTitle = "Moravox SQ-80 Volume 01";
inline constexpr std::string_view kSq80ManifestName = ".sq80-manifest";
inline constexpr std::string_view kSq80MarkerName = ".sq80-volume";

const VolumeLayout& sq80_volume_layout();

VolumeWriteResult write_sq80_volume(const std::filesystem::path& volume, const ParamsWriter& to_json,
                                    const ProgressReporter& progress);

}  // namespace moravox
