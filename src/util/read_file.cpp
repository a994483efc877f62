#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "json/utf8.hpp"
#include "util/path_text.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

std::unexpected<std::string> failure(const std::filesystem::path& path, std::string_view message) {
  return std::unexpected(format_path_error(path, message));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap_bytes) {
  const std::string too_large = "the file is larger than " + std::to_string(cap_bytes / kMiB) + " MiB";
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return failure(path, system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failure(path, system_error_text(errno));
  if (!S_ISREG(info.st_mode)) return failure(path, "not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > cap_bytes) return failure(path, too_large);

  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) {
      // The file may have grown since fstat: read on, one byte past the cap at most.
      if (bytes.size() > cap_bytes) return failure(path, too_large);
      bytes.resize(std::min(cap_bytes + 1, bytes.size() + 64 * 1024));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(path, system_error_text(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  if (bytes.size() > cap_bytes) return failure(path, too_large);
  return bytes;
}

std::expected<std::string, std::string> read_regular_text_file(const std::filesystem::path& path,
                                                               std::size_t cap_bytes) {
  auto bytes = read_regular_file(path, cap_bytes);
  if (bytes && !json::is_valid_utf8(*bytes)) return failure(path, kNotUtf8Text);
  return bytes;
}

}  // namespace moravox
