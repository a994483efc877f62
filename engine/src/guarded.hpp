// A value behind a mutex that remembers a failed holder.
//
// Shared state (the current patch, the players' settings, the last progress report …) is
// only ever reached through `Guarded<T>::lock()`, which hands out a `Guard`. When the work
// of a holder ends by an exception while its guard is alive, the guard's destructor runs
// during unwinding and marks the value poisoned: whatever the holder was changing may be
// half done. From then on every `lock()` answers `kPoisonedLockText` instead of the value,
// so no later task builds on a half-written record. A holder that detects its own failure
// without throwing calls `Guard::poison()`.
//
// `try_lock()` never waits, never allocates and never throws: it is the form the audio
// thread may use (an empty answer when the lock is busy or poisoned).
//
// Standard C++ only, so the engine's players and the application share the one type.
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace moravox {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_start_(other.exceptions_at_start_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_)
        owner_->poisoned_ = true;
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& value() const { return owner_->value_; }

    // Marks the value poisoned for every later holder; this holder keeps its access.
    void poison() const { owner_->poisoned_ = true; }

   private:
    friend class Guarded;
    Guard(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_start_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for the lock; answers the guard, or the poisoned-lock text.
  std::expected<Guard, std::string> lock() {
    std::unique_lock<std::mutex> held(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisonedLockText));
    return Guard(*this, std::move(held));
  }

  // Takes the lock only when it is free now and not poisoned.
  std::optional<Guard> try_lock() noexcept {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock() || poisoned_) return std::nullopt;
    return Guard(*this, std::move(held));
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> held(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // written and read only with mutex_ held
  T value_{};
};

}  // namespace moravox
