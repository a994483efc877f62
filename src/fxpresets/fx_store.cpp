#include "fxpresets/fx_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "store/data_dir.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"
#include "words.hpp"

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
  if (!has_preset_extension(text)) return std::unexpected("not an FX preset: " + lossy_utf8(text));
  auto canonical = canonical_of(text);
  if (!canonical) return std::unexpected(format_path_error(fs::path(text), canonical.error()));
  const fs::path root = fx_preset_root();
  auto canonical_root = canonical_of(root.native());
  if (!canonical_root) return std::unexpected(format_path_error(root, canonical_root.error()));
  if (!lies_inside(canonical->native(), canonical_root->native()))
    return std::unexpected(lossy_utf8(text) + " is outside the FX preset folder");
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

std::expected<fs::path, std::string> resolve_fx_folder(const fs::path& base, std::string_view folder_text) {
  fs::path joined = base;
  std::size_t i = 0;
  while (i <= folder_text.size()) {
    const std::size_t slash = folder_text.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? folder_text.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(folder_text.substr(i, end - i));
    i = end + 1;
    if (piece.empty() || equals_ascii_nocase(piece, "Users")) continue;
    joined /= sanitize_file_name(piece);
  }

  // Every folder from the top down, so that an existing one (or one that another command
  // makes at the same moment) is passed over and the first real failure is the one shown.
  const std::string& whole = joined.native();
  std::size_t at = whole.empty() || whole.front() != '/' ? 0 : 1;
  while (at <= whole.size()) {
    std::size_t next = whole.find('/', at);
    if (next == std::string::npos) next = whole.size();
    if (next > at) {
      const std::string prefix = whole.substr(0, next);
      if (::mkdir(prefix.c_str(), 0777) != 0) {
        const int err = errno;
        struct stat info {};
        if (err != EEXIST) return std::unexpected(format_path_error(joined, err));
        if (next == whole.size() && (::stat(prefix.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
          return std::unexpected(format_path_error(joined, err));
      }
    }
    at = next + 1;
  }
  return joined;
}

}  // namespace moravox
