// Creating, rebuilding and removing the SQ-80 and WAVE volumes in the user tree, the work of
// the page's commands of the same names, and the registration of both writers for the
// library listing's repair of a volume left without its marker.
//
// Each command holds the bank store lock for its whole work, as the listing does when it
// rebuilds a volume, so a command and a listing never write or delete one volume at once;
// a second command waits for the first.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "app/progress.hpp"
#include "params/event_sink.hpp"
#include "store/content_writers.hpp"

namespace moravox {

// Makes `folder` with its missing parents, then runs `writer` on it with
// params_to_json_text and the "generating" reporter of `handle`. A folder that cannot be
// made rejects with "{folder}: {system error}" and nothing is written; the errors of single
// patch files travel in the report.
std::expected<BuildReport, std::string> generate_volume(EventSink& handle, const std::filesystem::path& folder,
                                                        const VolumeWriter& writer);
// Removes `folder` with everything in it and answers how many patch files it held; 0 when
// there is nothing at the path. Nothing is followed through a link: a link at the path, or
// inside the folder, goes as the link it is (and holds no patch file of the volume).
std::expected<std::uint64_t, std::string> remove_volume(const std::filesystem::path& folder);

// The commands: the volumes' folders under user_bank_dir().
std::expected<BuildReport, std::string> generate_sq80_volume(EventSink& handle);
std::expected<BuildReport, std::string> generate_wave_volume(EventSink& handle);
std::expected<std::uint64_t, std::string> remove_sq80_volume();
std::expected<std::uint64_t, std::string> remove_wave_volume();

// Registers write_sq80_volume and generate_wave_volume_files (once per process).
void register_volume_writers();

}  // namespace moravox
