#include "fxpresets/fx_edit.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "fxpresets/fx_store.hpp"
#include "fxpresets/fx_tree.hpp"
#include "fxpresets/fxpreset.hpp"
#include "util/atomic_file.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Numbered names run from " 2" up to and including " 998".
constexpr int kFirstNumber = 2;
constexpr int kNumberLimit = 1000;

bool same_components(const fs::path& a, const fs::path& b) {
  const PathComponents pa = path_components(a.native());
  const PathComponents pb = path_components(b.native());
  return pa.absolute == pb.absolute && pa.names == pb.names;
}

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat ia {}, ib {};
  return ::stat(a.c_str(), &ia) == 0 && ::stat(b.c_str(), &ib) == 0 && ia.st_dev == ib.st_dev &&
         ia.st_ino == ib.st_ino;
}

fs::path candidate_for(const fs::path& folder, const std::string& name) {
  return folder / (sanitize_file_name(name) + ".mvfx");
}

// The first free name from `counter` on (the unnumbered one when `counter` is below 2 and
// that is free), with its file; false when all up to 998 are taken. A candidate that is the
// preset's own file ends the search.
bool find_free_name(const fs::path& folder, const fs::path& own, const std::string& trimmed, int& counter,
                    std::string& name, fs::path& candidate) {
  if (counter < kFirstNumber) {
    name = trimmed;
    candidate = candidate_for(folder, name);
    counter = kFirstNumber;
    if (same_components(candidate, own) || !exists_following_links(candidate)) return true;
  }
  while (true) {
    name = trimmed + " " + std::to_string(counter);
    candidate = candidate_for(folder, name);
    if (++counter >= kNumberLimit) return false;  // 999 is never tried
    if (same_components(candidate, own) || !exists_following_links(candidate)) return true;
  }
}

// The pieces of a folder text as resolution sees them: split at "/", trimmed, empty ones
// dropped. Only the last one matters here.
std::string_view last_piece(std::string_view text) {
  std::string_view last;
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(text.substr(i, end - i));
    if (!piece.empty()) last = piece;
    i = end + 1;
  }
  return last;
}

bool only_users_pieces(std::string_view text) {
  std::size_t i = 0;
  while (i <= text.size()) {
    const std::size_t slash = text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(text.substr(i, end - i));
    if (!piece.empty() && !equals_ascii_nocase(piece, "Users")) return false;
    i = end + 1;
  }
  return true;
}

// A folder text whose last piece is Users would resolve to that folder's parent (resolution
// drops such pieces), so rename and delete refuse it rather than act on the parent.
std::expected<void, std::string> refuse_users_piece(std::string_view folder_text) {
  if (only_users_pieces(folder_text)) return std::unexpected(std::string(kUsersFolderItselfText));
  if (equals_ascii_nocase(last_piece(folder_text), "Users")) return std::unexpected(std::string(kUsersNamedFolderText));
  return {};
}

std::string folder_text_of(const fs::path& folder, const fs::path& users) {
  return relative_folder_text(folder.lexically_relative(users).native());
}

std::unique_ptr<char, decltype(&std::free)> canonical_text(const fs::path& path) {
  return {::realpath(path.c_str(), nullptr), &std::free};
}

}  // namespace

std::expected<std::string, std::string> save_fxpreset(std::string_view name, std::string_view folder,
                                                      std::string_view mood, std::string_view note,
                                                      std::string_view json) {
  auto read = fxpreset_from_json(json);
  if (!read) return std::unexpected("bad preset: " + read.error());
  FxPreset preset = std::move(*read);
  preset.format = kFxPresetFormat;
  preset.version = kFxPresetVersion;
  preset.name = name;
  preset.mood = mood;
  preset.note = note;
  return write_fxpreset_file(fx_users_dir(), preset, folder);
}

std::expected<std::string, std::string> rename_fxpreset(std::string_view path, std::string_view name) {
  const std::string trimmed(trim_unicode_whitespace(name));
  if (trimmed.empty()) return std::unexpected(std::string("a preset needs a name"));
  auto own = require_user_fx_preset(path);
  if (!own) return std::unexpected(std::move(own.error()));
  auto text = read_fxpreset_text(*own);
  if (!text) return std::unexpected(std::move(text.error()));
  auto preset = fxpreset_from_json(*text);
  if (!preset) return std::unexpected("bad preset: " + preset.error());
  const fs::path folder = own->parent_path();
  if (folder.empty()) return std::unexpected(std::string("the preset has no folder"));

  int counter = 0;
  std::string new_name;
  fs::path candidate;
  if (!find_free_name(folder, *own, trimmed, counter, new_name, candidate))
    return std::unexpected(std::string("too many presets with that name"));

  // The new text goes to a temporary file first, so the preset stays whole under its old
  // name until the new file is complete; it then takes the new name only if that is still
  // free. Onto its own file the text simply replaces the old one atomically.
  while (true) {
    preset->name = new_name;
    const std::string text_out = fxpreset_to_json(*preset);
    if (same_components(candidate, *own)) {
      if (auto written = write_file_atomic(candidate, text_out); !written)
        return std::unexpected(std::move(written.error()));
      return portable_path_text(candidate);
    }
    auto written = write_file_atomic_code(candidate, text_out, AtomicWrite{.replace = false});
    if (written) break;
    if (written.error() != EEXIST) return std::unexpected(format_path_error(candidate, written.error()));
    // Taken since it was looked at: number on.
    if (!find_free_name(folder, *own, trimmed, counter, new_name, candidate))
      return std::unexpected(std::string("too many presets with that name"));
  }
  if (::unlink(own->c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    ::unlink(candidate.c_str());  // the preset stays as it was, under its old name
    return std::unexpected(format_path_error(*own, err));
  }
  sync_folder(folder);
  return portable_path_text(candidate);
}

std::expected<std::string, std::string> move_fxpreset(std::string_view path, std::string_view folder) {
  auto source = require_user_fx_preset(path);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = resolve_fx_folder(fx_users_dir(), folder);
  if (!target) return std::unexpected(std::move(target.error()));
  const fs::path file_name = source->filename();
  if (file_name.empty()) return std::unexpected(std::string("the preset has no file name"));
  const fs::path destination = *target / file_name;
  // The destination may be the source reached another way (a data folder behind a link).
  if (same_components(destination, *source) || same_file(destination, *source)) return portable_path_text(destination);
  if (const int err = rename_no_replace(*source, destination); err != 0)
    return std::unexpected(format_path_error(destination, err));
  return portable_path_text(destination);
}

std::expected<void, std::string> delete_fxpreset(std::string_view path) {
  auto canonical = require_user_fx_preset(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  if (::unlink(canonical->c_str()) != 0) return std::unexpected(format_path_error(*canonical, errno));
  return {};
}

std::expected<std::string, std::string> create_fx_folder(std::string_view name) {
  if (trim_unicode_whitespace(name).empty()) return std::unexpected(std::string("a folder needs a name"));
  const fs::path users = fx_users_dir();
  auto made = resolve_fx_folder(users, name);
  if (!made) return std::unexpected(std::move(made.error()));
  return folder_text_of(*made, users);
}

std::expected<std::string, std::string> rename_fx_folder(std::string_view folder, std::string_view name) {
  if (trim_unicode_whitespace(name).empty()) return std::unexpected(std::string("a folder needs a name"));
  if (auto refused = refuse_users_piece(folder); !refused) return std::unexpected(std::move(refused.error()));
  const std::string new_name = sanitize_file_name(name);
  if (equals_ascii_nocase(new_name, "Users")) return std::unexpected(std::string(kUsersNewNameText));

  if (fx_folder_cleans_to_nothing(folder)) return std::unexpected(std::string("a folder needs a name"));
  const fs::path users = fx_users_dir();
  // Looked up, never made: renaming a folder that is not there is refused.
  auto source = find_fx_folder(users, folder);
  if (!source) return std::unexpected(std::move(source.error()));
  if (same_components(*source, users)) return std::unexpected(std::string(kUsersFolderItselfText));
  const fs::path parent = source->parent_path();
  if (parent.empty()) return std::unexpected(std::string("the folder has no parent"));
  const fs::path destination = parent / new_name;
  if (same_components(destination, *source)) return folder_text_of(*source, users);
  if (exists_following_links(destination))
    return std::unexpected("there is already a folder called " + echo_text(name));
  if (::rename(source->c_str(), destination.c_str()) != 0)
    return std::unexpected(format_path_error(destination, errno));
  return folder_text_of(destination, users);
}

std::expected<std::uint64_t, std::string> delete_fx_folder(std::string_view folder) {
  if (auto refused = refuse_users_piece(folder); !refused) return std::unexpected(std::move(refused.error()));
  if (fx_folder_cleans_to_nothing(folder)) return std::unexpected(std::string("a folder needs a name"));
  const fs::path users = fx_users_dir();
  // Looked up, never made: ".." must not become "Untitled" and take that folder along. The
  // folder itself may be a link (which goes as the link); the folders above it are checked
  // below.
  const std::expected<fs::path, std::string> resolved = joined_fx_folder(users, folder);
  if (!is_folder(*resolved)) return std::unexpected(echo_text(folder) + ": no such folder");
  if (same_components(*resolved, users)) return std::unexpected(std::string(kUsersFolderItselfText));

  // The folder is removed through its parent, which must itself lie inside the Users folder
  // (a folder on the way may be a link leading elsewhere).
  const fs::path parent = resolved->parent_path();
  const auto real_parent = canonical_text(parent);
  const auto real_users = canonical_text(users);
  if (!real_parent || !real_users || !lies_inside(real_parent.get(), real_users.get()))
    return std::unexpected(path_text(*resolved) + " is outside the Users folder");

  std::uint64_t count = 0;
  count_fx_preset_files(*resolved, count);
  if (const int err = remove_entry_tree(parent, resolved->filename().native()); err != 0)
    return std::unexpected(format_path_error(*resolved, err));
  return count;
}

}  // namespace moravox
