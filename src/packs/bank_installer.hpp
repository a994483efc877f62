// Installing an opened soundbank into the user patch tree as a bank folder: bank.json, the
// cover picture, the terms of use and one text patch file per patch, in folders by
// category.
//
// The new bank is built whole in a staging folder beside the patch folders (on the same
// file system, outside every folder the library lists), and only when every file is written
// does it replace the files of an earlier installation, by renames. A failure removes the
// staging folder and leaves the library as it was.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_format.hpp"

namespace moravox {

// The most patches a bank may hold to be installed.
inline constexpr std::size_t kMaxInstalledPatches = 100'000;

// The category split at "/", each piece trimmed of white space, empty pieces dropped, each
// remaining piece made a safe folder name.
std::vector<std::string> category_folder_parts(std::string_view category);

// How many patches carry each exact category text.
std::map<std::string, std::size_t> count_pack_categories(const std::vector<PackPatch>& patches);

// Removes the installer's patch files ("{digits}_{name}.moravox") in the folder and below
// it, and each sub-folder left empty; never enters a link; failures are ignored.
void purge_bank_patch_files(const std::filesystem::path& folder);

// `<data>/staging`, where banks are built before they are moved into the library.
std::filesystem::path bank_staging_dir();

// Removes staging folders that no running installation of this program owns (one left by a
// crash). Failures are ignored.
void sweep_bank_staging(const std::filesystem::path& staging_dir);

// Installs the bank below `root` (the user patch tree) and answers the patch files written.
// A patch with blank params is skipped; every other patch's params must read as a patch.
std::expected<std::size_t, std::string> install_bank(const std::filesystem::path& root,
                                                     const PackContents& contents);
// The same with the staging folder given; it must lie on the file system of `root`.
std::expected<std::size_t, std::string> install_bank(const std::filesystem::path& root,
                                                     const std::filesystem::path& staging_dir,
                                                     const PackContents& contents);

}  // namespace moravox
