/*
 * Puts map files into a folder without replacing what is already there. place_map_file tries one
 * name after another, serialises the document under the candidate and hands the text to
 * create_file_noreplace, which writes a temporary file and moves it into place. A file that
 * appears between the check and the move comes back as EEXIST, and the search goes on with the
 * next suffix.
 */
#include "midi/map_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace moravox {

namespace fs = std::filesystem;

namespace {

// A write may take only part of the text, so the loop resumes at `done`. On false, errno still
// holds the cause for the caller.
bool write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Moves `from` to `to` unless `to` exists. Where the file system has no such rename, a
// hard link gives the same guarantee.
int move_noreplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::expected<void, int> create_file_noreplace(const fs::path& path, std::string_view text) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // The temporary file shares the target's folder because neither a rename nor a hard link can
  // cross file systems.
  const fs::path temp = folder / temp_file_name("new");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(errno);
  int err = 0;
  // Flushed before the move, so the final name appears only once the content has been synced.
  if (!write_all(fd, text) || ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = move_noreplace(temp, path);
  if (err != 0) {
    ::unlink(temp.c_str());
    return std::unexpected(err);
  }
  return {};
}

std::expected<PlacedMap, std::string> place_map_file(const fs::path& folder, MapDoc doc, std::string_view name,
                                                     const std::optional<fs::path>& own) {
  constexpr int kLastSuffix = 998;
  for (int suffix = 1; suffix <= kLastSuffix; ++suffix) {
    const std::string candidate = suffix == 1 ? std::string(name) : std::string(name) + " " + std::to_string(suffix);
    const fs::path file = folder / (sanitize_file_name(candidate) + std::string(kMapExtension));
    const bool is_own = own && file == *own;
    std::error_code ec;
    // The link itself is examined, so a dangling link also counts as taken.
    if (!is_own && fs::symlink_status(file, ec).type() != fs::file_type::not_found) continue;
    doc.name = candidate;
    auto text = write_map_doc_json(doc);
    if (!text) return std::unexpected(std::move(text.error()));
    if (is_own) {
      if (auto written = write_file_atomic(file, *text); !written) return std::unexpected(std::move(written.error()));
      return PlacedMap{candidate, path_text(file)};
    }
    auto created = create_file_noreplace(file, *text);
    if (created) return PlacedMap{candidate, path_text(file)};
    if (created.error() != EEXIST) return std::unexpected(format_path_error(file, created.error()));
  }
  return std::unexpected(std::string(kTooManyMapsText));
}

}  // namespace moravox
