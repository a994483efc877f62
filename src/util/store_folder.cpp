/*
 * Walks from a store's root down to a folder one path piece at a time. After each step it resolves
 * the real path and compares it with the canonical root, so a link that leads out is caught before
 * the next piece is made beyond it. With create set the root is made first, because its canonical
 * form can only be taken once it exists.
 */
#include "util/store_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <system_error>

#include "util/path_components.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

std::expected<fs::path, int> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

std::unexpected<FolderRefusal> refusal(FolderRefusal::Kind kind, int error, const fs::path& at) {
  return std::unexpected(FolderRefusal{kind, error, at});
}

}  // namespace

std::expected<fs::path, FolderRefusal> store_folder(const fs::path& root, const fs::path& folder, bool create) {
  using Kind = FolderRefusal::Kind;
  if (create) {
    struct stat info {};
    if (::stat(root.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return refusal(Kind::System, EEXIST, root);
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return refusal(Kind::System, ec.value(), root);
  }
  auto canonical_root = real_path(root);
  if (!canonical_root)
    return refusal(canonical_root.error() == ENOENT ? Kind::Missing : Kind::System, canonical_root.error(), root);

  fs::path at = root;
  const fs::path relative = folder.lexically_relative(root);
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    const fs::path& piece = *it;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return refusal(Kind::Outside, 0, folder);
    at /= piece;
    struct stat info {};
    // lstat does not follow links, so a dangling link counts as present here. real_path then fails
    // with ENOENT and the answer is Missing even with create set; nothing is made at the link's
    // target.
    if (::lstat(at.c_str(), &info) != 0) {
      const int err = errno;
      if (err != ENOENT) return refusal(Kind::System, err, at);
      if (!create) return refusal(Kind::Missing, err, at);
      // EEXIST passes because someone else may have made the entry since the lstat; the checks
      // below then judge whatever stands there.
      if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return refusal(Kind::System, errno, at);
    }
    auto real = real_path(at);
    if (!real) return refusal(real.error() == ENOENT ? Kind::Missing : Kind::System, real.error(), at);
    if (!lies_inside(real->native(), canonical_root->native())) return refusal(Kind::Outside, 0, at);
    // Something else in the way: as making a folder there would fail, or making the
    // next one inside it.
    if (::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return refusal(Kind::System, std::next(it) == relative.end() ? EEXIST : ENOTDIR, at);
  }
  return folder;
}

}  // namespace moravox
