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

struct AtomicWrite {
  // False: the file takes the name only if nothing stands there by then (EEXIST if
  // something does), so a file that appeared meanwhile is never overwritten.
  bool replace = true;
  // Permission bits of the new file, less the file-creation mask.
  unsigned mode = 0666;
};

// Fails with the path, ": " and the system error text (system_error.hpp). The target's
// folder must exist. A symbolic link at the target is replaced by the file, never written
// through.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view text);

// The same write with its options, failing with the bare error number, for callers whose
// messages have a form of their own or who act on EEXIST.
std::expected<void, int> write_file_atomic_code(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes, const AtomicWrite& how);
std::expected<void, int> write_file_atomic_code(const std::filesystem::path& path, std::string_view text,
                                                const AtomicWrite& how);

// Renames `from` to `to` only when nothing stands at `to`: 0 or the error number (EEXIST
// when the name is taken). Where the file system cannot refuse a replacing rename, a hard
// link (which never replaces) and an unlink do the same.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries (a rename or an unlink in it) to disk; failures are ignored,
// as the change itself has happened.
void sync_folder(const std::filesystem::path& folder);

// The name of a new temporary file: ".", the kind ("tmp", "new", "placing"), "-" and 16
// hex digits (the process id and a counter), whatever the target is called, so that a
// target name that fits the file system's limit never fails for its temporary's sake.
std::string temp_file_name(std::string_view kind);

// Whether `name` is a temporary file name of this program, today's form or the older
// ".<name>.tmp-<pid>-<n>" (also ".new-" and ".placing-"); gives its process id.
bool is_temp_file_name(std::string_view name, long* pid = nullptr);

// Removes, below `root` (links never followed, at most 16 levels deep), the regular files
// with a temporary name left by saves that never finished: those of another process, last
// changed before this process started. Gives how many went; failures are skipped.
std::size_t remove_leftover_temp_files(const std::filesystem::path& root);

}  // namespace moravox
