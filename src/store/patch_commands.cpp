#include "store/patch_commands.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "json/json_read.hpp"
#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/store_folder.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

fs::path users_of(const fs::path& patch_root) { return patch_root / "Users"; }

// Anything at `p`: a file, a folder, or a link whose end exists.
bool exists_followed(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0;
}

// The folder of a write, made when missing, under the rule the reads apply: it must resolve
// inside the Users root, so nothing is written where the commands could not reach it again.
std::expected<void, std::string> user_folder_for_write(const fs::path& users, const fs::path& folder,
                                                       const fs::path& target) {
  auto made = store_folder(users, folder, /*create=*/true);
  if (made) return {};
  if (made.error().kind == FolderRefusal::Kind::Outside)
    return std::unexpected(echo_path(target) + " is outside the patch folder");
  return std::unexpected(format_path_error(folder, made.error().error));
}

enum class Placed { Done, Clash };

// Writes the record at `target` only if nothing is there by the time it is complete.
std::expected<Placed, std::string> place_without_replacing(const fs::path& target, const PatchFile& record) {
  // A file the reader would refuse is never written.
  const std::string text = patch_file_text(record);
  if (text.size() > kPatchFileCap) return std::unexpected(format_path_error(target, patch_too_large_text()));
  auto written = write_file_atomic_code(target, text, AtomicWrite{.replace = false});
  if (written) return Placed::Done;
  if (written.error() == EEXIST) return Placed::Clash;
  return std::unexpected(format_path_error(target, written.error()));
}

}  // namespace

std::expected<void, std::string> remove_patch_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(format_path_error(path, errno));
  return {};
}

std::expected<std::string, std::string> save_patch(const fs::path& patch_root, std::string_view name,
                                                   std::string_view folder_text, std::string_view mood,
                                                   std::string_view params_json) {
  const UserFolder folder =
      normalize_user_folder(blank(folder_text) ? std::string_view("My Patches") : folder_text, users_of(patch_root));
  if (blank(name)) return std::unexpected(std::string("a patch needs a name"));
  // What the library could never load back is refused before anything is written: a text
  // that is no patch, or a file above the reader's cap.
  const fs::path target = folder.absolute / patch_file_name(name);
  if (params_json.size() > kPatchFileCap) return std::unexpected(format_path_error(target, patch_too_large_text()));
  if (auto read = read_synth_params_json(params_json); !read)
    return std::unexpected("the parameters are not a patch: " + read.error());
  PatchFile record = new_patch_file(std::string(name), std::string(params_json));
  record.category = folder.relative;
  record.bank = "Users/" + folder.relative;
  record.mood = std::string(mood);
  record.origin = "user";
  if (patch_file_text(record).size() > kPatchFileCap)
    return std::unexpected(format_path_error(target, patch_too_large_text()));
  if (auto ready = user_folder_for_write(users_of(patch_root), folder.absolute, target); !ready)
    return std::unexpected(std::move(ready.error()));
  if (auto saved = save_patch_file(target, record); !saved) return std::unexpected(saved.error());
  return portable_path_text(target);
}

std::expected<std::string, std::string> load_morpatch(const fs::path& patch_root, std::string_view path) {
  auto resolved = read_patch_file(path, patch_root);
  if (!resolved) return std::unexpected(resolved.error());
  auto record = parse_patch_text(*resolved);
  if (!record) return std::unexpected(record.error());
  std::string params = normalize_patch_seq(record->params);
  // The page reads the answer as JSON: a parameter line that is not (a file edited by hand,
  // or saved before saves were checked) is an error, never handed on as raw text.
  if (auto parsed = json::parse_json(params); !parsed || !(parsed->is_object() || parsed->is_array()))
    return std::unexpected(path_text(*resolved) + ": the parameter block is not JSON");
  return params;
}

std::expected<std::string, std::string> copy_patch(const fs::path& patch_root, std::string_view path,
                                                   const std::optional<std::string>& category,
                                                   const std::optional<std::string>& name) {
  auto resolved = read_patch_file(path, patch_root);
  if (!resolved) return std::unexpected(resolved.error());
  auto record = parse_patch_text(*resolved);
  if (!record) return std::unexpected(record.error());
  if (name && !blank(*name)) record->name = std::string(trim_unicode_space(*name));
  const std::string folder_text =
      category && !blank(*category) ? std::string(trim_unicode_space(*category)) : record->category;
  const UserFolder folder = normalize_user_folder(folder_text, users_of(patch_root));
  record->category = folder.relative;
  record->bank = "Users/" + folder.relative;
  record->slot.reset();

  if (auto ready = user_folder_for_write(users_of(patch_root), folder.absolute,
                                        folder.absolute / patch_file_name(record->name));
      !ready)
    return std::unexpected(std::move(ready.error()));
  const std::string base = record->name;
  for (std::uint64_t counter = 2;; ++counter) {
    const fs::path target = folder.absolute / patch_file_name(record->name);
    if (!exists_followed(target)) {
      auto placed = place_without_replacing(target, *record);
      if (!placed) return std::unexpected(placed.error());
      if (*placed == Placed::Done) return portable_path_text(target);
      // Taken since the check: the next number.
    }
    record->name = base + " " + std::to_string(counter);
  }
}

std::expected<std::string, std::string> move_patch(const fs::path& patch_root, std::string_view path,
                                                   const std::optional<std::string>& name,
                                                   const std::optional<std::string>& category) {
  auto source = read_patch_file(path, users_of(patch_root));
  if (!source) return std::unexpected(source.error());
  auto record = parse_patch_text(*source);
  if (!record) return std::unexpected(record.error());
  if (name && !blank(*name)) record->name = *name;
  fs::path destination;
  if (category && !blank(*category)) {
    const UserFolder folder = normalize_user_folder(trim_unicode_space(*category), users_of(patch_root));
    record->category = folder.relative;
    record->bank = "Users/" + folder.relative;
    destination = folder.absolute;
  } else {
    destination = source->has_parent_path() ? source->parent_path() : users_of(patch_root);
  }
  const fs::path target = destination / patch_file_name(record->name);

  std::error_code ec;
  const fs::path target_resolved = fs::canonical(target, ec);
  if (!ec && target_resolved == *source) {
    if (auto saved = save_patch_file(*source, *record); !saved) return std::unexpected(saved.error());
    if (target.filename().native() != source->filename().native()) {
      if (::rename(source->c_str(), target.c_str()) != 0) return std::unexpected(format_path_error(target, errno));
    }
    return portable_path_text(target);
  }
  const std::string clash = "there is already a patch called \"" + echo_text(record->name) + "\" in that folder";
  if (exists_followed(target)) return std::unexpected(clash);
  // A new folder from the page is checked (and made) here; the source's own folder is
  // canonical and inside the Users root already.
  if (category && !blank(*category)) {
    if (auto ready = user_folder_for_write(users_of(patch_root), destination, target); !ready)
      return std::unexpected(std::move(ready.error()));
  }
  auto placed = place_without_replacing(target, *record);
  if (!placed) return std::unexpected(placed.error());
  if (*placed == Placed::Clash) return std::unexpected(clash);
  (void)remove_patch_file(*source);  // a left-over source is not reported: the patch then shows twice
  return portable_path_text(target);
}

std::expected<void, std::string> delete_patch(const fs::path& patch_root, std::string_view path) {
  const fs::path users = users_of(patch_root);
  auto resolved = read_patch_file(path, users);
  if (!resolved) return std::unexpected(resolved.error());
  // A link goes as a link: what it points to stays. The link itself must sit in the tree too.
  const fs::path given(path);
  struct stat info {};
  if (::lstat(given.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code ec;
    const fs::path parent = fs::canonical(given.parent_path().empty() ? fs::path(".") : given.parent_path(), ec);
    const fs::path root = fs::canonical(users, ec);
    if (ec || parent.empty() || !lies_inside(parent.native(), root.native()))
      return std::unexpected(echo_text(path) + " is outside the patch folder");
    return remove_patch_file(parent / given.filename());
  }
  return remove_patch_file(*resolved);
}

}  // namespace moravox
