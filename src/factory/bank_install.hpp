// Writing the factory bank: every catalogue entry becomes a text patch file
// "<factory>/<category>/<NNNN>_<Name>.moravox", stale patch files go, and the folder is
// stamped "bank-version.txt" = "27\n" last, only after a complete run without an error.
// The old stamp goes before the first patch is written, so an install that fails or is
// killed half-way is never taken for a current bank and is repeated at the next start.
//
// The patches are expanded, turned into JSON and written on a few worker threads at a
// lowered priority (the bank is built at start-up while the audio plays), but taken in
// catalogue order: progress, errors and the bytes on disk are those of one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "app/progress.hpp"
#include "factory/recipe.hpp"
#include "params/event_sink.hpp"
#include "store/content_writers.hpp"
#include "store/patch_file.hpp"

namespace moravox {

// The same text in every factory patch.
inline constexpr const char* kFactoryDesigner = "Moravox Sound Design";

// "{:04}_{}.moravox" of the position and the name with every space as "_".
std::string factory_patch_file_name(std::size_t position, std::string_view name);

// The patch-file record of entry `position` with its params text.
PatchFile factory_patch_file(const CatalogueEntry& entry, std::size_t position, std::string params_text);

struct CatalogueInstallOptions {
  // The length of a complete catalogue; a shorter run is never stamped.
  std::size_t complete_size = 0;
  // Worker threads; 0 takes the machine's cores, at most eight.
  unsigned workers = 0;
};

// Writes `entries` into `folder` as above and prunes it. Progress (m, count) for every m
// that is a multiple of 10 and for the last one, then (count, count) after the prune.
ContentReport install_catalogue(const std::filesystem::path& folder, std::span<const CatalogueEntry> entries,
                                const ParamsWriter& params, const ProgressReporter& progress,
                                CatalogueInstallOptions options);

// The factory bank writer: the whole catalogue into `folder`.
ContentReport install_factory_bank(const std::filesystem::path& folder, const ParamsWriter& params,
                                   EventSink& handle, const ProgressReporter& progress);

// Registers install_factory_bank as the factory bank writer (once per process).
void register_factory_bank_installer();

// The number of distinct categories of the curated instrument table.
std::size_t count_curated_categories();

// The body of `generate_factory_bank`: waits for the bank store lock, rebuilds the bank
// into the factory folder reporting "building" and "done", and answers the report.
BuildReport run_factory_bank_build(EventSink& handle);

}  // namespace moravox
