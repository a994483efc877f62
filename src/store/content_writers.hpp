// The writers of the generated library content: the factory bank, the extra, SQ-80 and WAVE
// volumes and the built-in controller maps. The bank maintenance and the library listing
// decide when content is missing or stale; what goes into each folder comes from the
// subsystem that owns it, which registers its writer here at start-up.
//
// A slot left empty means that content cannot be made in this build. The checks that
// depend on it then do nothing at all: no progress report, no removal, and above all no
// stamp or marker, which would vouch for content that was never written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "params/event_sink.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

// (done, total) of a long generation job.
using ProgressReporter = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Turns a patch into its params text; the maintenance always hands `params_to_json_text`.
using ParamsWriter = std::function<std::string(const SynthParams&)>;

// What a bank or volume writer answers: the patch files written and the errors met.
struct ContentReport {
  std::uint64_t written = 0;
  std::vector<std::string> errors;
};

// The factory bank and the extra volume: the folder, the params writer, the application
// handle and the reporter. Each writes its stamp last.
using BankWriter = std::function<ContentReport(const std::filesystem::path& folder, const ParamsWriter& params,
                                               EventSink& handle, const ProgressReporter& progress)>;
// The SQ-80 and WAVE volumes: the volume folder, the params writer and the reporter; each
// writes its marker last.
using VolumeWriter = std::function<ContentReport(const std::filesystem::path& folder, const ParamsWriter& params,
                                                 const ProgressReporter& progress)>;
// Writes every built-in controller map into the folder (which exists and is empty) and
// answers how many were written.
using ControllerMapsWriter =
    std::function<std::expected<std::size_t, std::string>(const std::filesystem::path& factory_folder)>;

struct ContentWriters {
  BankWriter factory_bank;          // install_factory_bank
  BankWriter extra_volume;          // build_extra_volume
  VolumeWriter sq80_volume;         // write_sq80_volume
  VolumeWriter wave_volume;         // generate_wave_volume_files
  ControllerMapsWriter controller_maps;  // the maps of factory_controller_maps
};

// A copy of the registered writers (any thread).
ContentWriters content_writers();
// Replaces all of them at once (a test puts its fakes in and takes them out again this way).
void set_content_writers(ContentWriters writers);
void register_factory_bank_writer(BankWriter writer);
void register_extra_volume_writer(BankWriter writer);
void register_sq80_volume_writer(VolumeWriter writer);
void register_wave_volume_writer(VolumeWriter writer);
void register_controller_maps_writer(ControllerMapsWriter writer);

// Reporters that pass each (done, total) to report_patch_progress with the stage
// "building" (factory bank) or "generating" (volumes). The handle must outlive them.
ProgressReporter report_building_progress(EventSink& handle);
ProgressReporter report_generating_progress(EventSink& handle);

}  // namespace moravox
