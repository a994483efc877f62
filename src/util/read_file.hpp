// Reading a file whose name came from outside (the page, a listing of a folder the user can
// write to, a SoundFont's sample block): opened without blocking, so a FIFO or device
// cannot hang the calling thread; regular files only; bounded in size, so a huge file
// cannot exhaust memory. This is the one reader of such files; callers whose messages have
// a form of their own build them from the `ReadFailure`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace moravox {

inline constexpr std::size_t kMiB = 1024 * 1024;

struct ReadFailure {
  enum class Kind {
    Open,        // the file could not be opened (`error_number`)
    System,      // it opened, then a status query or a read failed (`error_number`)
    NotRegular,  // a folder, FIFO, device …
    TooLarge,    // longer than `cap_bytes`, when it was opened or while it was read
    Short,       // a ranged read reached the end of the file first
  };
  Kind kind;
  int error_number = 0;
  std::size_t cap_bytes = 0;

  // The failure without the path: the system error text, "not a regular file", "the file
  // is larger than N MiB" (N = `cap_bytes` in whole MiB) or "failed to fill whole buffer".
  std::string reason() const;
};

// The bytes of the file, at most `cap_bytes` of them.
std::expected<std::string, ReadFailure> read_regular_file_bytes(const std::filesystem::path& path,
                                                                std::size_t cap_bytes);

// The same with the failure as text: the path, ": " and the reason.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap_bytes);

// The same, then checked to be UTF-8 (else the path, ": " and kNotUtf8Text).
std::expected<std::string, std::string> read_regular_text_file(const std::filesystem::path& path,
                                                               std::size_t cap_bytes);

// Exactly `size` bytes from `offset` on; a file that ends first fails as `Short` (so does
// a range whose end lies past what an offset can hold). The file is opened for this call
// alone.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular_file_range(const std::filesystem::path& path,
                                                                             std::uint64_t offset,
                                                                             std::uint64_t size);

}  // namespace moravox
