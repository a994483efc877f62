/*
 * Builds and deletes generated volumes, with both kinds of work taking the bank store lock first.
 * The generate commands go through generate_under_users, which puts the title under
 * user_bank_dir(), to generate_volume, which makes the folder and hands it to the writer. The
 * remove commands pass the same titled path to remove_volume, which counts the patch files and
 * then deletes from the parent folder down through open descriptors.
 */
#include "volumes/volume_commands.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "patch/synth_params.hpp"
#include "store/data_dir.hpp"
#include "store/user_folders.hpp"
#include "util/path_text.hpp"
#include "volumes/sq80_volume.hpp"
#include "volumes/wave_volume.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Removes `name` inside the open folder `dir`: a folder with all it holds, anything else
// (a link among them) as the single entry it is. The first failure's error number, or 0.
int remove_entry_at(int dir, const char* name) {
  struct stat info {};
  // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like a folder here and miss the
  // plain unlink below.
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ::unlinkat(dir, name, 0) == 0 ? 0 : errno;
  // O_NOFOLLOW makes the open fail if the entry has become a link since the fstatat above.
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    // The errno is saved because close may change it. The descriptor is still ours here; once
    // fdopendir succeeds, the stream owns it and closedir closes it.
    const int error = errno;
    ::close(fd);
    return error;
  }
  int failed = 0;
  // A read error ends this loop just as the end of the folder does; any entry left behind then
  // makes the AT_REMOVEDIR call fail.
  while (dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    if ((failed = remove_entry_at(::dirfd(listing), entry->d_name)) != 0) break;
  }
  ::closedir(listing);
  if (failed != 0) return failed;
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

std::expected<BuildReport, std::string> generate_under_users(EventSink& handle, std::string_view title,
                                                             VolumeWriter writer) {
  return generate_volume(handle, user_bank_dir() / title, writer);
}

}  // namespace

std::expected<BuildReport, std::string> generate_volume(EventSink& handle, const fs::path& folder,
                                                        const VolumeWriter& writer) {
  const BankStoreGuard guard = wait_bank_store_lock();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(format_path_error(folder, ec.value()));
  const ContentReport written = writer(folder, params_to_json_text, report_generating_progress(handle));
  BuildReport report;
  report.written = written.written;
  report.errors = written.errors;
  return report;
}

std::expected<std::uint64_t, std::string> remove_volume(const fs::path& folder) {
  const BankStoreGuard guard = wait_bank_store_lock();
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return 0;
  // count_patch_files opens its top folder through a link, so only a real folder is counted.
  std::uint64_t count = 0;
  // The count has to come before the removal, while the files are still there.
  if (S_ISDIR(info.st_mode)) count_patch_files(folder, count);
  make_tree_writable(folder);
  // A bare name such as "vol" has an empty parent path, which open refuses, so "." takes its
  // place.
  const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(format_path_error(folder, errno));
  const int failed = remove_entry_at(dir, folder.filename().c_str());
  ::close(dir);
  // Removal stops at the first failure: what was deleted before it stays deleted, and the count is
  // dropped.
  if (failed != 0) return std::unexpected(format_path_error(folder, failed));
  return count;
}

std::expected<BuildReport, std::string> generate_sq80_volume(EventSink& handle) {
  return generate_under_users(handle, kSq80VolumeTitle, write_sq80_volume);
}

std::expected<BuildReport, std::string> generate_wave_volume(EventSink& handle) {
  return generate_under_users(handle, kWaveVolumeTitle, generate_wave_volume_files);
}

std::expected<std::uint64_t, std::string> remove_sq80_volume() { return remove_volume(user_bank_dir() / kSq80VolumeTitle); }

std::expected<std::uint64_t, std::string> remove_wave_volume() { return remove_volume(user_bank_dir() / kWaveVolumeTitle); }

void register_volume_writers() {
  static std::once_flag once;
  // A second thread arriving during the first call waits until both writers are registered.
  std::call_once(once, [] {
    register_sq80_volume_writer(write_sq80_volume);
    register_wave_volume_writer(generate_wave_volume_files);
  });
}

}  // namespace moravox
