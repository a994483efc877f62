// Where Moravox keeps the user's library, where the bundled banks are, and the lock under
// which the generated parts of the patch folder are rewritten.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

namespace moravox {

// The data folder: MORAVOX_DATA_DIR, else XDG_CONFIG_HOME/moravox, else
// HOME/.config/moravox, else <temp>/moravox. Empty or relative values of any of the three
// variables count as unset, so the library never lands in whatever folder the program was
// started from (folders under it are rewritten and pruned). Touches nothing on disk.
std::filesystem::path data_dir();

std::filesystem::path user_bank_dir();             // patches/Users
std::filesystem::path extra_volume_marker_path();  // patches/.extra-volume-built
std::filesystem::path converted_patch_dir();       // patches/converted

// The bundled "Info/patches" folder holding at least one ".hydra" bank, searched from the
// working folder and then from the program's folder, each and five levels above it.
std::optional<std::filesystem::path> find_resource_dir();
// The same search from the given start folders, in order.
std::optional<std::filesystem::path> find_resource_dir_from(std::span<const std::filesystem::path> starts);

// Holding the bank store lock. If the holder's work ends by an exception, or the holder
// calls mark_failed(), the lock keeps a failure mark for the rest of the run.
class BankStoreGuard {
 public:
  BankStoreGuard(BankStoreGuard&& other) noexcept;
  BankStoreGuard& operator=(BankStoreGuard&&) = delete;
  BankStoreGuard(const BankStoreGuard&) = delete;
  ~BankStoreGuard();
  void mark_failed();

 private:
  friend std::optional<BankStoreGuard> try_bank_store_lock();
  friend BankStoreGuard wait_bank_store_lock();
  explicit BankStoreGuard(std::unique_lock<std::mutex> lock);
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_start_;
};

// Takes the lock only when it is free now and carries no failure mark.
std::optional<BankStoreGuard> try_bank_store_lock();
// Waits until the lock is free, failure mark or not.
BankStoreGuard wait_bank_store_lock();
bool bank_store_lock_failed();

}  // namespace moravox
