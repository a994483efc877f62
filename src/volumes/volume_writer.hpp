// Writing a generated voice table into its volume folder of the user tree, the one
// algorithm behind the SQ-80 and the WAVE volume.
//
// The folder holds one sub-folder per category with a text patch file per voice, the
// manifest (one "category/file" line per patch file the last build owns, sorted, joined by
// LF without a final one) and the marker, written last, holding the format version "3".
// The manifest is how a rebuild finds the files an earlier build made and this one no
// longer does: those are deleted, everything else in the folder (a patch the user saved
// there) is left alone.
//
// The manifest is a file in the user's tree, so its lines are not trusted as paths: only a
// line of two ordinary components, a category folder and a name ending ".moravox", names
// a file to delete, and the deletion removes that entry itself (a link as a link) inside a
// real category folder, never anything a link leads to.
//
// A voice that could not be written keeps the file an earlier build left at its path, and
// its line in the manifest; and the marker is written only when every voice was saved, so
// the library listing builds the volume again next time instead of vouching for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/content_writers.hpp"
#include "volumes/generated_voice.hpp"

namespace moravox {

// The files written and the errors met, in the order they arose.
using VolumeWriteResult = ContentReport;

inline constexpr std::string_view kVolumeMarkerText = "3";
inline constexpr std::string_view kVolumeMood = "Digital";
inline constexpr std::string_view kVolumeAuthor = "Moravox";
inline constexpr std::string_view kVolumeDesigner = "Moravox Sound Design";

struct VolumeLayout {
  std::string_view title;                       // category field of every file, and the bank's middle
  std::span<const std::string_view> categories;  // folder names, by GeneratedVoice::category
  std::string_view origin;
  std::string_view manifest;  // file names inside the volume folder
  std::string_view marker;
};

// Progress comes as (i, total) for every tenth voice and the last, before that voice is
// saved. The saves run on a few workers, so `to_json` and `progress` are called from them
// (`progress` one call at a time, in order of the index).
VolumeWriteResult write_volume(const std::filesystem::path& volume, const std::vector<GeneratedVoice>& voices,
                               const VolumeLayout& layout, const ParamsWriter& to_json,
                               const ProgressReporter& progress);

// The manifest line as a path of the volume: the line without one trailing CR and trimmed
// of white space, when it then holds exactly a category folder and a "*.moravox" name,
// neither of them empty, "." or ".."; empty otherwise.
std::string manifest_entry(std::string_view line);

}  // namespace moravox
