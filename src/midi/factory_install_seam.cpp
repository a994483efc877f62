// Stand-in for the patch library's factory-map installer until the two are joined: the same
// steps (version file, clearing, writing, version file again) under one mutex, so that the
// map commands and their tests run against real files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <mutex>

#include "midi/factory_maps.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "words.hpp"

namespace moravox {

namespace {

bool version_is_current(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  auto text = read_regular_text_file(folder / kFactoryVersionFile, 64);
  if (!text) return false;
  std::string_view digits = trim_unicode_whitespace(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  unsigned value = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return err == std::errc() && end == digits.data() + digits.size() && value == 1;
}

}  // namespace

std::expected<std::size_t, std::string> install_factory_midi_maps(FactoryInstall mode) {
  static std::mutex turn;
  std::lock_guard held(turn);
  const std::filesystem::path folder = factory_map_dir();
  std::error_code ec;
  if (mode == FactoryInstall::Always) std::filesystem::remove(folder / kFactoryVersionFile, ec);
  if (version_is_current(folder)) return 0;
  std::filesystem::remove_all(folder, ec);
  auto written = write_factory_midi_maps(folder);
  if (!written) return written;
  const std::string stamp = (folder / kFactoryVersionFile).string();
  const int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  const bool ok = ::write(fd, "1\n", 2) == 2;
  const int write_err = errno;
  ::close(fd);
  if (!ok) return std::unexpected(system_error_text(write_err));
  return written;
}

}  // namespace moravox
