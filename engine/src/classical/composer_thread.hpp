// The composer thread and the hand-off of composed sections to the classical player.
//
// Composing a section takes far longer than an audio block, so the player asks for each
// section ahead of time. The player and the thread share exactly two guarded slots: a
// request slot holding at most one `ComposeRequest` and a result slot holding at most one
// `ComposeResult`. Only the thread ever blocks on them, and never holds both at once; the
// player only try-locks. Notes lists are made with room for 8,192 notes by the thread
// alone, and a list the player is done with stays in the slot until the thread frees or
// reuses it, so the audio thread neither allocates nor frees one.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "classical/compose.hpp"
#include "guarded.hpp"

namespace moravox::classical {

inline constexpr char kComposerThreadName[] = "moravox-compose";  // 15 bytes: the most a thread name holds
inline constexpr std::chrono::nanoseconds kIdleSleep{2'000'000};
inline constexpr std::chrono::nanoseconds kResultWaitSleep{1'000'000};

struct ComposeRequest {
  MovementPlan plan{};  // the movement's plan, ensemble set
  CarryState carry{};   // the state reached at the end of the section before this one
  std::uint64_t generation = 0;
  std::uint64_t section_index = 0;
  std::int64_t start_tick = 0;
};

struct ComposeResult {
  std::optional<std::vector<ScoreNote>> notes;  // absent: the slot is empty
  std::array<KeySegment, kMaxSpans> segments{};
  std::uint64_t segment_count = 0;
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint64_t index = 0;
  std::uint64_t cursor = 0;
  std::optional<CarryState> carry;  // the state after this section
  std::uint64_t generation = 0;
  std::uint64_t request_index = 0;
  std::int64_t request_start = 0;
  bool taken = false;  // set by the player once it has copied or discarded the result
};

using RequestSlot = Guarded<std::optional<ComposeRequest>>;
using ResultSlot = Guarded<ComposeResult>;

// What the thread and the player share.
struct ComposerSlots {
  std::shared_ptr<RequestSlot> request;
  std::shared_ptr<ResultSlot> result;
  std::shared_ptr<std::atomic<bool>> stop;
};

// Empty slots and a clear stop flag.
ComposerSlots make_composer_slots();

// How the thread waits between polls; the default sleeps on the monotonic clock, resuming
// after interruptions. Tests count the calls.
using ComposerSleep = std::function<void(std::chrono::nanoseconds)>;
void monotonic_sleep(std::chrono::nanoseconds duration);

// The thread body: polls the result slot (1 ms while a result waits untaken), then the
// request slot (2 ms while it is empty or broken), composes each request with one composer
// kept for the thread's life and publishes the result. Returns when the stop flag is set,
// checked at the top of every pass.
void composer_thread(ComposerSlots slots, const ComposerSleep& sleep = monotonic_sleep);

// The running thread: releasing the handle sets the stop flag and joins (a failed join ends
// the process).
class ComposerHandle {
 public:
  ComposerHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread thread);
  ~ComposerHandle();
  ComposerHandle(const ComposerHandle&) = delete;
  ComposerHandle& operator=(const ComposerHandle&) = delete;

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

struct ComposerThread {
  ComposerSlots slots;
  std::unique_ptr<ComposerHandle> handle;
};

// Starts "moravox-compose" on fresh slots; nothing when the thread cannot be started (the
// player then composes every section itself). A name the system refuses is no failure.
std::optional<ComposerThread> start_composer_thread(ComposerSleep sleep = monotonic_sleep);

}  // namespace moravox::classical
