// The whole patch library in one listing for the page's patch browser: every readable
// patch file of the converted tree, the factory bank and the user tree, in that order and
// each tree in path order, with its header texts, its place in the user tree, whether the
// user owns it and its feature flags.
//
// Nothing is cached: every listing walks and reads the trees again, without any lock, and
// sees the files as they are at that moment. Each tree is walked twice, a count and then a
// collect, so that the total of the progress reports is known before the first of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "params/event_sink.hpp"
#include "store/content_writers.hpp"

namespace moravox {

struct LibraryEntry {
  std::string path;  // display text (U+FFFD for bytes that are not UTF-8)
  std::string name;
  std::string category;
  std::string mood;
  std::string designer;
  std::string bank;
  std::uint64_t slot = 0;  // 0 when the file has none
  std::string folder;      // below the Users root, "/"-separated; "" outside the user tree
  bool owned = false;      // the user tree's files only
  std::uint32_t flags = 0;

  bool operator==(const LibraryEntry&) const = default;
};

// The volumes the listing regenerates when their folder exists but its marker is stale.
inline constexpr const char* kSq80VolumeFolder = "Moravox SQ-80 Volume 01";
inline constexpr const char* kSq80VolumeMarker = ".sq80-volume";
inline constexpr std::uint64_t kSq80VolumeTotal = 300;
inline constexpr const char* kWaveVolumeFolder = "Moravox WAVE Volume 01";
inline constexpr const char* kWaveVolumeMarker = ".wave-volume";
inline constexpr std::uint64_t kWaveVolumeTotal = 200;
inline constexpr std::uint32_t kVolumeMarkerVersion = 3;

// True for a file name whose extension is exactly "moravox" (case-sensitive; the text
// after the last dot, a name whose only dot leads it having none).
bool is_library_patch_name(std::string_view name);

// Visits every entry below `folder` that is not a folder and has a patch file name, in the
// order the system lists them; folders are entered through links, without depth limit,
// except one that is already an ancestor on the way down (by device and inode), which ends
// a link loop. Unreadable folders and entries are skipped. `visit` answers whether to go
// on; the walk answers false when it was stopped.
bool walk_library_tree(const std::filesystem::path& folder,
                       const std::function<bool(const std::filesystem::path&)>& visit);

// The count walk and the collect walk.
void count_library_files(const std::filesystem::path& folder, std::uint64_t& counter);
void collect_library_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// Path order: component by component, each compared byte by byte, a component that is a
// prefix of another first ("A/x" before "A B/x").
bool library_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Lists the three trees under the data folder, reporting "listing" progress and then
// "done" 1 of 1 through `handle`. Never fails: what cannot be read is left out. Files are
// read and decoded on up to `workers` threads; the entries and the reports are the same
// for any number.
std::vector<LibraryEntry> scan_patch_library(EventSink& handle, std::size_t workers = 4);

// The reply: a JSON array of entries, each with its ten keys in declaration order.
std::string library_entries_json(const std::vector<LibraryEntry>& entries);

// The command's work: the factory bank and extra volume checks, the SQ-80 and WAVE volume
// regenerations, then the listing, as JSON.
std::string list_morpatches_json(EventSink& handle);

// Regenerates one volume under the waiting bank store lock when its folder is a folder
// (links followed) and its marker does not read as 3; a missing writer or folder does
// nothing. The writer's report is dropped.
void refresh_volume(EventSink& handle, const std::filesystem::path& folder, const char* marker,
                    std::uint64_t total, const VolumeWriter& writer);

}  // namespace moravox
