/*
 * Resolves the library folders from the environment, searches upwards for the bundled banks, and
 * guards the bank store with a mutex and a lasting failure flag. Paths are worked out anew on each
 * call. A guard holds the mutex for its lifetime and raises the flag when an exception ends its
 * scope; after that the try form refuses, while the waiting form still gets the lock.
 */
#include "store/data_dir.hpp"

#include "json/utf8.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace moravox {
namespace fs = std::filesystem;
namespace {

// An environment value that names a folder we may build the library in.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// The match is case-sensitive, and a file called just ".hydra" does not count because its only dot
// comes first.
bool has_hydra_extension(const std::string& name) {
  if (!json::is_valid_utf8(name)) return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return std::string_view(name).substr(dot + 1) == "hydra";
}

bool holds_hydra_bank(const fs::path& candidate) {
  std::error_code ec;
  fs::directory_iterator it(candidate, ec);
  if (ec) return false;
  // The error_code overloads keep an unreadable folder from throwing; a listing that breaks off
  // gives false unless a bank was already seen.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    if (has_hydra_extension(it->path().filename().string())) return true;
  }
  return false;
}

std::mutex g_bank_store_mutex;
// Atomic because bank_store_lock_failed reads it without taking the mutex.
std::atomic<bool> g_bank_store_failed{false};

}  // namespace

fs::path data_dir() {
  if (auto p = absolute_env("MORAVOX_DATA_DIR")) return *p;
  if (auto p = absolute_env("XDG_CONFIG_HOME")) return *p / "moravox";
  if (auto p = absolute_env("HOME")) return *p / ".config" / "moravox";
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty() || !tmp.is_absolute()) tmp = "/tmp";
  return tmp / "moravox";
}

fs::path user_bank_dir() { return data_dir() / "patches" / "Users"; }
fs::path extra_volume_marker_path() { return data_dir() / "patches" / ".extra-volume-built"; }
fs::path converted_patch_dir() { return data_dir() / "patches" / "converted"; }

std::optional<fs::path> find_resource_dir_from(std::span<const fs::path> starts) {
  for (const fs::path& start : starts) {
    fs::path folder = start;
    for (int level = 0; level < 6; ++level) {
      const fs::path candidate = folder / "Info" / "patches";
      if (holds_hydra_bank(candidate)) return candidate;
      // At the root, parent_path returns the root itself, which would repeat the same check. From
      // /opt/app the search tries /opt/app, /opt and /, then moves to the next start.
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_resource_dir() {
  std::vector<fs::path> starts;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) starts.push_back(cwd);
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) starts.push_back(exe.parent_path());
  return find_resource_dir_from(starts);
}

BankStoreGuard::BankStoreGuard(std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}

// The moved-from guard no longer owns the lock, so its destructor cannot raise the flag; the
// exception count travels with the lock.
BankStoreGuard::BankStoreGuard(BankStoreGuard&& other) noexcept
    : lock_(std::move(other.lock_)), exceptions_at_start_(other.exceptions_at_start_) {}

BankStoreGuard::~BankStoreGuard() {
  // This body runs before lock_ is destroyed, so the flag is set while the mutex is still held and
  // the next holder sees it. Comparing with the count at the start ignores an exception that was
  // already unwinding when the guard was made.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) g_bank_store_failed = true;
}

void BankStoreGuard::mark_failed() { g_bank_store_failed = true; }

std::optional<BankStoreGuard> try_bank_store_lock() {
  std::unique_lock<std::mutex> lock(g_bank_store_mutex, std::try_to_lock);
  // The flag is read after the lock attempt; when it is set, returning releases the mutex just
  // taken.
  if (!lock.owns_lock() || g_bank_store_failed) return std::nullopt;
  return BankStoreGuard(std::move(lock));
}

BankStoreGuard wait_bank_store_lock() { return BankStoreGuard(std::unique_lock<std::mutex>(g_bank_store_mutex)); }

bool bank_store_lock_failed() { return g_bank_store_failed; }

}  // namespace moravox
