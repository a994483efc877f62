// Reading a whole file whose name came from outside (the page, a listing of a folder the
// user can write to): opened without blocking, so a FIFO or device cannot hang the
// calling thread; regular files only; bounded in size, so a huge file cannot exhaust
// memory.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace moravox {

inline constexpr std::size_t kMiB = 1024 * 1024;

// The bytes of the file. Errors, each prefixed by the path and ": ": the system error text
// when it cannot be opened or read, "not a regular file", and for a file of more than
// `cap_bytes` bytes "the file is larger than N MiB" (`cap_bytes` a whole number of MiB).
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t cap_bytes);

// The same, then checked to be UTF-8 (else the path, ": " and kNotUtf8Text).
std::expected<std::string, std::string> read_regular_text_file(const std::filesystem::path& path,
                                                               std::size_t cap_bytes);

}  // namespace moravox
