// Gathering the patches of one category for a soundbank export: the patch files lying
// loose in a tree's root, and everything below the root's folder named like the category,
// each sub-folder path below that folder becoming its patches' category.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_format.hpp"

namespace moravox {

// Appends a PackPatch for every readable "*.moravox" file met, in listing order. With a
// filter, only the folders of `folder` whose name equals it in length and, ignoring ASCII
// case, in letters are entered; below them every folder is entered. A patch takes `prefix`
// (the folder path below the category folder) as its category, its own one when that is
// empty. Links are followed; a link back to a folder already on the way down is not
// entered again, so a loop ends. A folder that cannot be listed fails the whole walk with
// "{folder}: {system error}"; unreadable entries and patch files are skipped.
std::expected<void, std::string> collect_category_patches(const std::filesystem::path& folder,
                                                          const std::optional<std::string>& filter,
                                                          std::string_view prefix,
                                                          std::vector<PackPatch>& patches);

}  // namespace moravox
