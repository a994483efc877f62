/*
 * Turns path and folder texts into locations in the preset store. A file path is resolved with
 * realpath and compared with the equally resolved root and, for changes, with the Users folder as
 * well. A folder text is split, cleaned piece by piece and joined to a base, then handed to
 * store_folder with a flag that says whether it may be created. Failures come back as finished
 * message texts.
 */
#include "fxpresets/fx_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "store/data_dir.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/system_error.hpp"
#include "util/sanitize.hpp"
#include "util/store_folder.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

bool has_preset_extension(std::string_view text) {
  const PathComponents parts = path_components(text);
  if (parts.names.empty()) return false;
  const std::string_view last = parts.names.back();
  if (last == "..") return false;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return last.substr(dot + 1) == "mvfx";
}

// realpath(3), or the error number.
std::expected<fs::path, int> canonical_of(const std::string& text) {
  // c_str() ends at the first NUL, so realpath would resolve a shorter path than the one whose
  // extension was tested.
  if (text.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

}  // namespace

fs::path fx_preset_root() { return data_dir() / "fxpresets"; }
fs::path fx_factory_dir() { return fx_preset_root() / "factory"; }
fs::path fx_users_dir() { return fx_preset_root() / "Users"; }

std::expected<fs::path, std::string> check_fx_preset_path(std::string_view path_text_in) {
  const std::string text(path_text_in);
  if (!has_preset_extension(text)) return std::unexpected("not an FX preset: " + echo_text(text));
  auto canonical = canonical_of(text);
  if (!canonical) return std::unexpected(echo_text(text) + ": " + system_error_text(canonical.error()));
  const fs::path root = fx_preset_root();
  // The root has to be resolved too: if the data folder is reached through a link, the file's
  // canonical path would not begin with the root as formed.
  auto canonical_root = canonical_of(root.native());
  if (!canonical_root) return std::unexpected(format_path_error(root, canonical_root.error()));
  if (!lies_inside(canonical->native(), canonical_root->native()))
    return std::unexpected(echo_text(text) + " is outside the FX preset folder");
  return *canonical;
}

std::expected<fs::path, std::string> require_user_fx_preset(std::string_view path_text_in) {
  auto canonical = check_fx_preset_path(path_text_in);
  if (!canonical) return canonical;
  auto users = canonical_of(fx_users_dir().native());
  if (!users || !lies_inside(canonical->native(), users->native()))
    return std::unexpected(std::string(kFxFactoryGuardText));
  return canonical;
}

fs::path joined_fx_folder(const fs::path& base, std::string_view folder_text) {
  fs::path joined = base;
  std::size_t i = 0;
  // With <= the empty text and the empty piece after a final "/" still get a pass; substr at i ==
  // size() is allowed and gives an empty piece. For "Users/Pads/" i runs 0, 6, 11, 12 and only
  // "Pads" is joined.
  while (i <= folder_text.size()) {
    const std::size_t slash = folder_text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? folder_text.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(folder_text.substr(i, end - i));
    i = end + 1;
    // Dropping "Users" lets a listing label such as "Users/Pads" serve as a folder text: it names
    // base/Pads, not base/Users/Pads.
    if (piece.empty() || equals_ascii_nocase(piece, "Users")) continue;
    joined /= sanitize_file_name(piece);
  }
  return joined;
}

namespace {

std::expected<fs::path, std::string> fx_folder(const fs::path& base, std::string_view folder_text, bool create) {
  const fs::path joined = joined_fx_folder(base, folder_text);
  auto found = store_folder(base, joined, create);
  if (found) return joined;
  switch (found.error().kind) {
    case FolderRefusal::Kind::Outside: return std::unexpected(echo_path(joined) + " is outside the FX preset folder");
    // Only a lookup words this case itself; with create set it falls through to the system error
    // text for the joined path.
    case FolderRefusal::Kind::Missing:
      if (!create) return std::unexpected(echo_text(folder_text) + ": no such folder");
      break;
    case FolderRefusal::Kind::System: break;
  }
  return std::unexpected(format_path_error(joined, found.error().error));
}

}  // namespace

std::expected<fs::path, std::string> resolve_fx_folder(const fs::path& base, std::string_view folder_text) {
  return fx_folder(base, folder_text, /*create=*/true);
}

std::expected<fs::path, std::string> find_fx_folder(const fs::path& base, std::string_view folder_text) {
  return fx_folder(base, folder_text, /*create=*/false);
}

bool fx_folder_cleans_to_nothing(std::string_view folder_text) {
  bool any = false;
  std::size_t i = 0;
  while (i <= folder_text.size()) {
    const std::size_t slash = folder_text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? folder_text.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(folder_text.substr(i, end - i));
    i = end + 1;
    if (piece.empty()) continue;
    any = true;
    if (equals_ascii_nocase(piece, "Users")) continue;
    // A piece that turned into "Untitled" had nothing usable in it, unless exactly that was typed:
    // ".." answers true here, "Untitled" does not.
    if (sanitize_file_name(piece) == "Untitled" && piece != "Untitled") return true;
  }
  return !any;
}

}  // namespace moravox
