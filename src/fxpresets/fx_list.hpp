// Reading the preset store: the list of every readable preset of the factory folder and of
// the Users tree, the Users folders, and one preset's stored text.
//
// Both scans look through links to folders and enter each folder once (by device and
// inode), so a link loop ends and every file is listed once. Preset files are parsed on a
// few worker threads; the list keeps the order of the scan.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fxpresets/fx_tree.hpp"

namespace moravox {

struct FxPresetEntry {
  std::string name;    // as stored in the file
  std::string folder;  // the label: a factory category ("Unsorted" at the top), "Users", "Users/<folder text>"
  std::string path;    // the scan's folder as formed joined with the names on disk, as lossy text
  bool owned = false;  // a preset of the Users tree
  std::string mood;
  std::string note;
  std::vector<std::string> uses;  // the units switched on, in a fixed order

  bool operator==(const FxPresetEntry&) const = default;
};

// Appends an entry for every readable preset file below `folder` (depth first, names in
// byte order), labelled relative to `base` under `label_prefix` ("" for the factory tree,
// "Users/" for the user's). Unreadable folders and files add nothing.
void scan_fx_presets(const std::filesystem::path& folder, const std::filesystem::path& base, bool owned,
                     std::string_view label_prefix, std::vector<FxPresetEntry>& out);

// Appends the folder text of every folder below `folder`, whose text relative to the Users
// folder is `relative`.
void scan_fx_folders(const std::filesystem::path& folder, const std::filesystem::path& relative,
                     std::vector<std::string>& out);

// The factory installation, then both trees, sorted by label, then name (bytes, stable).
std::vector<FxPresetEntry> list_fxpresets();

// The folder texts below the Users folder, sorted by their bytes.
std::vector<std::string> list_fx_folders();

// The stored text of a preset file that passes the path check, unchanged.
std::expected<std::string, std::string> load_fxpreset(std::string_view path_text);

// The JSON form of the list: an array of {name, folder, path, owned, mood, note, uses}.
std::string fx_preset_list_json(const std::vector<FxPresetEntry>& entries);
std::string fx_folder_list_json(const std::vector<std::string>& folders);

}  // namespace moravox
