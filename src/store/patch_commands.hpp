// The page's commands on single patch files: save, load, copy, move and delete.
//
// Every path from the page is resolved against a root first (`read_patch_file`): the patch
// folder for reading and copying, the Users root for moving and deleting, so factory and
// volume patches can be read and copied but never changed. New files are put in place
// without replacing anything, so a copy or move racing another command cannot overwrite a
// patch that appeared after the clash check.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

// Removes the file or link at `path` (never a folder, never what a link points to).
std::expected<void, std::string> remove_patch_file(const std::filesystem::path& path);

// `patch_root` is the data folder's "patches"; the Users root is its "Users". Answers are
// path texts (lossy UTF-8) or the parameter text.
std::expected<std::string, std::string> save_patch(const std::filesystem::path& patch_root, std::string_view name,
                                                   std::string_view folder, std::string_view mood,
                                                   std::string_view params_json);
std::expected<std::string, std::string> load_morpatch(const std::filesystem::path& patch_root, std::string_view path);
std::expected<std::string, std::string> copy_patch(const std::filesystem::path& patch_root, std::string_view path,
                                                   const std::optional<std::string>& category,
                                                   const std::optional<std::string>& name);
std::expected<std::string, std::string> move_patch(const std::filesystem::path& patch_root, std::string_view path,
                                                   const std::optional<std::string>& name,
                                                   const std::optional<std::string>& category);
std::expected<void, std::string> delete_patch(const std::filesystem::path& patch_root, std::string_view path);

}  // namespace moravox
