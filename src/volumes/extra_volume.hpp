// Writing the extra volume: the selected candidates become text patch files in
// "<data>/patches/Users/Moravox Extra Volume 01/<category folder>/", what an earlier build
// owned and this one no longer writes is removed, and the volume records the files it owns
// (".extra-names") and its version (".extra-version" = "7\n"). The marker
// "patches/.extra-volume-built" is written by the callers, once a build wrote a patch.
//
// Only files named in the old ".extra-names" are ever deleted, and only empty folders
// removed, so what a user put into the volume's folders survives a rebuild. The list is
// outside input: a line is acted on only when it is "folder/file" with two ordinary
// components, or a bare name with no path step in it, and nothing is deleted through a
// link.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress.hpp"
#include "params/event_sink.hpp"
#include "store/content_writers.hpp"
#include "store/maintenance.hpp"
#include "volumes/extra_candidates.hpp"

namespace moravox {

inline constexpr const char* kExtraNamesFile = ".extra-names";
inline constexpr const char* kExtraDesigner = "Moravox Sound Generator";
inline constexpr std::uint64_t kExtraGenerationSteps = 1200;
inline constexpr std::uint64_t kExtraProgressTotal = 1700;

// "Pads", "Keys", "Bass", "Strings", "Sound FX", "Drums", "Leads", "Plucks", "Bells",
// "Arps" for the ten categories; "Other" for any other text.
std::string_view extra_category_folder(std::string_view category);

// Where the candidates come from: extra_candidates (the process's list) unless a test puts
// its own in. The reporter takes generation steps (done, total).
using ExtraCandidateSource = std::function<const std::vector<ExtraCandidate>&(const ProgressReporter&)>;

// Writes the volume into `volume_dir`, which must exist. Progress runs over 1,700 steps:
// the generation's steps as (min(done, 1200), 1700), then (min(max(n, 1), 1200), 1700), the
// writing as (1200 + m, 1700) for every tenth candidate m and the last, and (1200 + n, 1700).
// A category folder that cannot be made costs its patch ("{name}: could not make
// {folder}/: {error}"), a failed save is reported as "{name}: {error}"; failures around the
// control files, deletions and folder removals are silent.
ContentReport build_extra_volume(const std::filesystem::path& volume_dir, const ParamsWriter& params_text,
                                 const ProgressReporter& progress);
ContentReport build_extra_volume(const std::filesystem::path& volume_dir, const ParamsWriter& params_text,
                                 const ProgressReporter& progress, const ExtraCandidateSource& source);

// The volume folder in the user tree.
std::filesystem::path extra_volume_dir();

// Registers build_extra_volume as the extra volume writer (once per process).
void register_extra_volume_builder();

// The body of `generate_extra_volume`: waits for the bank store lock, makes the volume
// folder (or fails with "{folder}: {error}"), builds the volume reporting "generating",
// writes the marker when a patch was written, and answers the report.
std::expected<BuildReport, std::string> run_extra_volume_build(EventSink& handle);
std::expected<BuildReport, std::string> run_extra_volume_build(EventSink& handle, const ExtraCandidateSource& source);

}  // namespace moravox
