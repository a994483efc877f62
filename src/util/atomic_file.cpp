/*
 * Writes a whole file under a temporary name in the target's folder, flushes it to disk and then
 * gives it the final name in one step. write_file_atomic_code does this work; the other write
 * functions adapt arguments or errors and call it. Temporary names carry the process id and a
 * shared counter, and is_temp_file_name reads that form back, so the two must change together. The
 * sweep uses it to remove what earlier processes left behind.
 */
#include "util/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "util/file_descriptor.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {

std::string failure(const std::filesystem::path& path, int err) {
  return format_path_error(path, err);
}

// The atomic increment gives threads different numbers, so their temporary names differ until the
// 32-bit count wraps.
std::atomic<unsigned> g_temp_counter{0};

// temp_file_name adds the dot and the dash itself; a new kind passed there needs an entry here, or
// its leftovers are not recognised.
constexpr std::string_view kTempKinds[] = {".tmp-", ".new-", ".placing-"};

bool all_of(std::string_view text, bool (*pred)(char)) {
  // An empty run fails, so ".a.tmp--5", which has no process id, is no temporary name.
  if (text.empty()) return false;
  for (const char c : text)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// The moment this process started, taken when the program is loaded.
const long long g_started_ns =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

// Takes ownership of `dir`: closedir closes it, or the branch below when no stream can be made.
void sweep(int dir, int depth, std::size_t& removed) {
  DIR* folder = ::fdopendir(dir);
  if (!folder) {
    ::close(dir);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(::dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      // The root has depth 0, so files are reached down to sixteen folder levels below it.
      if (depth >= 16) continue;
      const int sub = ::openat(::dirfd(folder), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) sweep(sub, depth + 1, removed);
      continue;
    }
    long pid = 0;
    // A file with this process's id is kept, as it may be a write in progress.
    if (!S_ISREG(info.st_mode) || !is_temp_file_name(name, &pid) || pid == ::getpid()) continue;
    const long long changed_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    // Both times count nanoseconds from the Unix epoch. A file changed since this program was
    // loaded may be another process's current work and is kept.
    if (changed_ns >= g_started_ns) continue;
    if (::unlinkat(::dirfd(folder), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(folder);
}

}  // namespace

std::string temp_file_name(std::string_view kind) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto pid = static_cast<std::uint32_t>(::getpid());
  const std::uint32_t n = g_temp_counter.fetch_add(1);
  std::string name = ".";
  name += kind;
  name += '-';
  // Eight hex digits each, highest first: process 1234 and counter 7 with kind "tmp" give
  // ".tmp-000004d200000007".
  for (const std::uint32_t v : {pid, n})
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(v >> shift) & 0xF];
  return name;
}

bool is_temp_file_name(std::string_view name, long* pid) {
  if (!name.starts_with('.')) return false;
  for (const std::string_view kind : kTempKinds) {
    // The last occurrence counts, so a base name that contains ".tmp-" itself does not hide the
    // real ending.
    const std::size_t at = name.rfind(kind);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = name.substr(at + kind.size());
    if (at == 0 && rest.size() == 16 && all_of(rest, is_hex)) {
      unsigned long value = 0;
      for (const char c : rest.substr(0, 8)) value = value * 16 + static_cast<unsigned long>(is_digit(c) ? c - '0' : c - 'a' + 10);
      if (pid) *pid = static_cast<long>(value);
      return true;
    }
    const std::size_t dash = rest.find('-');
    // The second form has decimal numbers and may have a base name in front: ".bank.tmp-1234-7"
    // gives 1234.
    if (dash != std::string_view::npos && all_of(rest.substr(0, dash), is_digit) &&
        all_of(rest.substr(dash + 1), is_digit) && dash <= 10) {
      long value = 0;
      std::from_chars(rest.data(), rest.data() + dash, value);
      if (pid) *pid = value;
      return true;
    }
  }
  return false;
}

std::size_t remove_leftover_temp_files(const std::filesystem::path& root) {
  std::size_t removed = 0;
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) sweep(dir, 0, removed);
  return removed;
}

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  // These codes mean that the flag is not supported here; others, such as EEXIST, are the real
  // answer.
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // link also refuses an existing target. Linking before unlinking means the content never lacks a
  // name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// A rename changes the folder's own entries, so the folder needs an fsync besides the file's.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

std::expected<void, int> write_file_atomic_code(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes, const AtomicWrite& how) {
  // The temporary file must be on the target's file system, or rename fails with EXDEV.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::filesystem::path temp;
  FileDescriptor fd;
  // A leftover of a crashed process that had this one's id may hold a name: take the next.
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temp = folder / temp_file_name("tmp");
    // O_EXCL makes a taken name fail with EEXIST instead of opening that file.
    fd = FileDescriptor(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                               static_cast<mode_t>(how.mode)));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return std::unexpected(errno);
  // The error arrives as a value, read before close and unlink can change errno.
  const auto fail = [&](int err) {
    fd.close();
    ::unlink(temp.c_str());
    return std::unexpected(err);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, say 4096 of 10000; the next one continues from
    // `done`.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Some file systems report a failed write only at close, so this is checked before the rename.
  if (const int err = fd.close(); err != 0) return fail(err);
  const int err = how.replace ? (::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno) : rename_no_replace(temp, path);
  if (err != 0) return fail(err);
  // Make the rename itself durable; a failure here leaves the new file in place anyway.
  sync_folder(folder);
  return {};
}

std::expected<void, int> write_file_atomic_code(const std::filesystem::path& path, std::string_view text,
                                                const AtomicWrite& how) {
  return write_file_atomic_code(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), how);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes) {
  auto written = write_file_atomic_code(path, bytes, AtomicWrite{});
  if (!written) return std::unexpected(failure(path, written.error()));
  return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view text) {
  return write_file_atomic(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace moravox
