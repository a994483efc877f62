// Writing user data so that a failure never destroys what was there before: the bytes go to
// a temporary file in the target's folder, are flushed to disk, and then replace the target
// in one rename.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace moravox {

// Fails with the path, ": " and the system error text (system_error.hpp). The target's
// folder must exist. A new file gets the permission bits 0o666 less the file-creation
// mask; a symbolic link at the target is replaced by the file, never written through.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view text);

}  // namespace moravox
