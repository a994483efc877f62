/*
 * Hands the shared volume writer the process's voice table and a layout made on first call; the
 * first write also builds and levels the voices if nothing has yet.
 */
#include "volumes/sq80_volume.hpp"

#include "volumes/sq80_voices.hpp"

namespace moravox {

const VolumeLayout& sq80_volume_layout() {
  static const VolumeLayout layout{kSq80VolumeTitle, kSq80CategoryNames, "sq80", kSq80ManifestName, kSq80MarkerName};
  return layout;
}

VolumeWriteResult write_sq80_volume(const std::filesystem::path& volume, const ParamsWriter& to_json,
                                    const ProgressReporter& progress) {
  return write_volume(volume, sq80_voices(), sq80_volume_layout(), to_json, progress);
}

}  // namespace moravox
