/*
 * Walks a patch tree depth first and appends the patches it can read to the caller's vector. The
 * public function supplies an empty ancestor list, and collect_folder calls itself for
 * sub-folders, extending the category prefix and dropping the filter once a matching folder is
 * entered. An error stops the walk but leaves the patches already appended in the vector.
 */
#include "packs/export_collection.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "json/utf8.hpp"
#include "store/patch_file.hpp"
#include "store/user_folders.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

// Device and inode together identify a folder whatever path led to it; inode numbers alone repeat
// across file systems.
struct FolderId {
  dev_t device;
  ino_t inode;
};

// Folds A to Z only and compares the other bytes exactly: "PADS" matches "pads", but an accented
// capital does not match its small letter.
bool same_letters_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string joined_prefix(std::string_view prefix, std::string_view name) {
  std::string out(prefix);
  out.push_back('/');
  out.append(name);
  return out;
}

// One folder level; `ancestors` holds the folders on the way down to it, so a link that
// leads back up ends there instead of walking forever.
std::expected<void, std::string> collect_folder(const fs::path& folder, const std::optional<std::string>& filter,
                                                std::string_view prefix, std::vector<PackPatch>& patches,
                                                std::vector<FolderId>& ancestors) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::unexpected(format_path_error(folder, errno));
  struct stat own {};
  // Asks the open handle, not the path, so the identity belongs to the folder being listed.
  if (::fstat(::dirfd(dir), &own) != 0) {
    // Saved first because closedir may overwrite errno.
    const int err = errno;
    ::closedir(dir);
    return std::unexpected(format_path_error(folder, err));
  }
  for (const FolderId& seen : ancestors) {
    if (seen.device == own.st_dev && seen.inode == own.st_ino) {
      ::closedir(dir);
      return {};
    }
  }
  // The names first, so that no folder handle stays open while the walk descends.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);

  // Holds just the current path down, not all visited folders, so a folder reached through two
  // sibling links is collected twice. Errors below leave the loop by break so that the matching
  // pop still runs.
  ancestors.push_back({own.st_dev, own.st_ino});
  std::expected<void, std::string> result;
  for (const std::string& name : names) {
    const fs::path entry = folder / name;
    struct stat info {};
    if (::stat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      const std::string text = json::is_valid_utf8(name) ? name : std::string();
      std::string sub_prefix;
      // With filter "Pads" and an empty prefix, patches directly in "Pads" keep their own
      // category, those in "Pads/Warm" get "Warm", and those in "Pads/Warm/Soft" get "Warm/Soft".
      if (!filter) {
        sub_prefix = prefix.empty() ? text : joined_prefix(prefix, text);
      } else {
        if (!same_letters_ignoring_ascii_case(text, *filter)) continue;
        sub_prefix = prefix.empty() ? std::string() : joined_prefix(prefix, text);
      }
      result = collect_folder(entry, std::nullopt, sub_prefix, patches, ancestors);
      if (!result) break;
      continue;
    }
    // The filter applies to folders only, so loose patch files at the starting level are taken
    // whatever their category.
    if (!is_patch_file_name(name)) continue;
    auto parsed = parse_patch_text(entry);
    if (!parsed) continue;
    patches.push_back({std::move(parsed->name), prefix.empty() ? std::move(parsed->category) : std::string(prefix),
                       std::move(parsed->mood), std::move(parsed->designer), std::move(parsed->params)});
  }
  ancestors.pop_back();
  return result;
}

}  // namespace

std::expected<void, std::string> collect_category_patches(const fs::path& folder,
                                                          const std::optional<std::string>& filter,
                                                          std::string_view prefix,
                                                          std::vector<PackPatch>& patches) {
  std::vector<FolderId> ancestors;
  return collect_folder(folder, filter, prefix, patches, ancestors);
}

}  // namespace moravox
