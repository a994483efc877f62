// The user patch tree: the folder "Users" under the patch folder, holding the user's nested
// folders of patch files, imported banks and the generated volumes.
//
// Deleting is where a mistake costs the user's work, so every deleting or permission walk
// here works through open folder handles and never follows a symbolic link: a link goes as
// a link, and nothing outside the tree is ever touched, counted or made writable. Only the
// listing looks through links to folders, with its depth bound ending any loop.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

struct UserFolder {
  std::string relative;            // pieces joined by "/", possibly empty (the root itself)
  std::filesystem::path absolute;  // under the Users root
};

// Cleans a folder text from the page: split at "/", pieces trimmed (Unicode white space),
// empty ones and every "users" (any ASCII case) dropped, each cleaned by
// sanitize_file_name. Only "users" pieces give the root itself (empty path); no piece at
// all gives "Untitled". Touches no file.
UserFolder normalize_user_folder(std::string_view text, const std::filesystem::path& users_root);
UserFolder normalize_user_folder(std::string_view text);  // under user_bank_dir()

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// True for a name whose extension is exactly "moravox" (the dot not the first character).
bool is_patch_file_name(std::string_view name);

// Gives the owner write permission to `path` and everything below it where it lacks it.
// Links are neither followed nor changed; failures are ignored.
void make_tree_writable(const std::filesystem::path& path);

// Adds the folders and patch files at every depth below `folder` (links are counted as the
// single entries they are, never entered). An unreadable folder adds nothing.
void count_user_tree(const std::filesystem::path& folder, std::uint64_t& folders, std::uint64_t& patches);
void count_patch_files(const std::filesystem::path& folder, std::uint64_t& patches);

// Appends the paths (relative to `root`, "/"-joined) of the visible folders below `folder`,
// down to nine levels below the root; links to folders are looked through.
void walk_user_folders(const std::filesystem::path& root, const std::filesystem::path& folder,
                       std::vector<std::string>& out, int depth);

// The commands' work, under the given Users root.
std::vector<std::string> list_user_folders(const std::filesystem::path& users_root);
std::expected<std::string, std::string> create_user_folder(const std::filesystem::path& users_root,
                                                           std::string_view name);
std::expected<std::uint64_t, std::string> delete_user_folder(const std::filesystem::path& users_root,
                                                             std::string_view folder);
struct ClearedCounts {
  std::uint64_t folders = 0;
  std::uint64_t patches = 0;
};
std::expected<ClearedCounts, std::string> delete_all_user_patches(const std::filesystem::path& users_root);

inline constexpr std::string_view kUsersRootRefusal =
    "that is the Users root, not a folder \xE2\x80\x94 use \"Delete everything in Users\"";

}  // namespace moravox
