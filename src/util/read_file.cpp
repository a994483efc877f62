/*
 * Opens a file, checks through the open descriptor that it is a regular one, and reads either all
 * of it under a cap or an exact range. The whole-file readers are layered: the first returns a
 * structured failure, the next turns that into text with the path, and the last adds the UTF-8
 * check. The descriptor belongs to the result of the opening step, so each return from a reader
 * closes it.
 */
#include "util/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "json/utf8.hpp"
#include "util/file_descriptor.hpp"
#include "util/path_text.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

// The unexpected value converts to whichever expected type the caller returns, so one helper
// serves them all. `errno` passed here is copied before the caller's descriptor is closed, which
// could change it.
std::unexpected<ReadFailure> fault(ReadFailure::Kind kind, int error_number = 0, std::size_t cap = 0) {
  return std::unexpected(ReadFailure{kind, error_number, cap});
}

// The open regular file at `path` and its length.
std::expected<std::pair<FileDescriptor, std::uint64_t>, ReadFailure> open_regular(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one. O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started later.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fault(ReadFailure::Kind::Open, errno);
  struct stat info {};
  // Asking the descriptor and not the path means the file checked is the file read, even if the
  // name is given to another meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fault(ReadFailure::Kind::System, errno);
  if (!S_ISREG(info.st_mode)) return fault(ReadFailure::Kind::NotRegular);
  // A negative size would turn into a huge number in the unsigned cast.
  return std::pair{std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

}  // namespace

std::string ReadFailure::reason() const {
  switch (kind) {
    case Kind::Open:
    case Kind::System:
      return system_error_text(error_number);
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return "the file is larger than " + std::to_string(cap_bytes / kMiB) + " MiB";
    case Kind::Short:
      return "failed to fill whole buffer";
  }
  return {};
}

std::expected<std::string, ReadFailure> read_regular_file_bytes(const std::filesystem::path& path,
                                                                std::size_t cap_bytes) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [fd, length] = *opened;
  if (length > cap_bytes) return fault(ReadFailure::Kind::TooLarge, 0, cap_bytes);

  std::string bytes;
  // Reserved before the resize, so that adding the probe byte does not reallocate.
  bytes.reserve(static_cast<std::size_t>(length) + 1);  // room for the probe byte
  bytes.resize(static_cast<std::size_t>(length));
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) {
      // The file may have grown since fstat: read on, one byte past the cap at most. One
      // probe byte at the known end tells growth from the end without doubling the buffer
      // of a file that is exactly as long as it said.
      if (bytes.size() > cap_bytes) return fault(ReadFailure::Kind::TooLarge, 0, cap_bytes);
      // A 10-byte file fills its buffer, grows it to 11, reads 0 and stops. If the probe does get
      // a byte, `done` has passed `length` and the steps become 64 KiB. A file that reports length
      // 0 is read the same way.
      const std::size_t step = done == length ? 1 : 64 * 1024;
      bytes.resize(std::min(cap_bytes + 1, bytes.size() + step));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before any data did; `done` is unchanged, so the same read is repeated.
      if (errno == EINTR) continue;
      return fault(ReadFailure::Kind::System, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  if (bytes.size() > cap_bytes) return fault(ReadFailure::Kind::TooLarge, 0, cap_bytes);
  return bytes;
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap_bytes) {
  auto bytes = read_regular_file_bytes(path, cap_bytes);
  if (!bytes) return std::unexpected(format_path_error(path, bytes.error().reason()));
  return std::move(*bytes);
}

std::expected<std::string, std::string> read_regular_text_file(const std::filesystem::path& path,
                                                               std::size_t cap_bytes) {
  auto bytes = read_regular_file(path, cap_bytes);
  if (bytes && !json::is_valid_utf8(*bytes)) return std::unexpected(format_path_error(path, kNotUtf8Text));
  return bytes;
}

std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular_file_range(const std::filesystem::path& path,
                                                                             std::uint64_t offset,
                                                                             std::uint64_t size) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  const auto& [fd, length] = *opened;
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // Subtracting avoids a sum that wraps: offset 10 with size 2^64 - 5 would add up to 5 and seem
  // to fit. An empty range exactly at the end of the file succeeds.
  if (offset > kMaxOffset || size > kMaxOffset - offset || offset + size > length)
    return fault(ReadFailure::Kind::Short);

  // Allocated only after the range check, so a bogus size cannot ask for more memory than the file
  // is long.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fault(ReadFailure::Kind::System, errno);
    }
    if (n == 0) return fault(ReadFailure::Kind::Short);  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace moravox
