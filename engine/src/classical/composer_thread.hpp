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
inline constexpr std::size_t kMaxMovements = 64;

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

// The notes and chords of one section as the player holds it.
struct PlayerSection {
  std::vector<ScoreNote> notes;  // room for 8,192, never more
  std::array<KeySegment, kMaxSpans> segments{};
  std::size_t segment_count = 0;
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::uint64_t index = ~std::uint64_t{0};
  std::size_t cursor = 0;
};

// A jump of the player (start, seek, stop, a new piece, following the host): the movement to
// plan and where in it to begin. Planning, walking the earlier sections and composing the
// two sections around the target take far longer than an audio block, so they happen on the
// composer thread and the player only swaps the finished score in.
struct JumpRequest {
  enum class Locate : std::uint8_t {
    kDirect,    // `movement` at `tick`
    kSeek,      // `offset` ticks plus `position` from the start of `movement`, across movements
    kQuarters,  // `quarters` quarter notes from the start of the piece
  };
  Locate locate = Locate::kDirect;
  std::uint32_t seed = 2024;  // the piece to plan
  std::uint8_t style = 1;
  std::uint8_t ensemble = 0;
  std::uint32_t locate_seed = 2024;  // the piece whose timeline places a seek or a position
  std::uint8_t locate_style = 1;
  std::uint32_t movement = 0;
  std::int64_t tick = 0;
  std::int64_t offset = 0;
  double position = 0.0;
  double quarters = 0.0;
  std::uint64_t generation = 0;
};

struct JumpResult {
  MovementPlan plan{};
  PlayerSection current;  // cursor at the first note not before the target
  PlayerSection next;     // index all ones: none
  CarryState carry{};     // the state after `next` (or after `current` when there is none)
  std::int64_t tick = 0;  // the target within the movement
  std::uint64_t generation = 0;
  bool taken = false;
};

using JumpRequestSlot = Guarded<std::optional<JumpRequest>>;
using JumpResultSlot = Guarded<std::optional<JumpResult>>;

// What the thread and the player share.
struct ComposerSlots {
  std::shared_ptr<RequestSlot> request;
  std::shared_ptr<ResultSlot> result;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<JumpRequestSlot> jump_request;  // none: the player composes its jumps itself
  std::shared_ptr<JumpResultSlot> jump_result;
};

// A movement's planned length in ticks: every section's bars plus its held bar.
std::int64_t planned_movement_length(const MovementPlan& plan);

// Where a position of `quarters` quarter notes into a piece lies: (movement, tick), each
// movement followed by 2 bars of silence; past 64 movements (0, 0).
struct Located {
  std::uint32_t movement = 0;
  std::int64_t tick = 0;
};
Located locate_position(std::uint32_t seed, std::uint8_t style, double quarters);

// Plans the movement a jump lands in and composes, with `composer`, every section from the
// movement's start up to the one holding the target (so the composer's state reaches it as
// it would have by playing), that one into `current` and the one after into `next`. Answers
// the plan and the target tick; the composer's carry state is then the one after the last
// section composed. `composes` counts the sections composed.
struct JumpLanding {
  MovementPlan plan{};
  std::int64_t tick = 0;
};
JumpLanding compose_jump(Composer& composer, const JumpRequest& request, PlayerSection& current,
                         PlayerSection& next, std::uint64_t& composes);
// Composes section `index` starting at `start` into `section` (at most 8,192 notes).
void compose_section_into(Composer& composer, PlayerSection& section, std::uint64_t index, std::int64_t start,
                          std::uint64_t& composes);

// Empty slots and a clear stop flag.
ComposerSlots make_composer_slots();

// How the thread waits between polls; the default sleeps on the monotonic clock, resuming
// after interruptions. Tests count the calls.
using ComposerSleep = std::function<void(std::chrono::nanoseconds)>;
void monotonic_sleep(std::chrono::nanoseconds duration);

// The thread body: takes a waiting jump first (composed and published at once, whatever the
// result slot holds), then polls the result slot (1 ms while a result waits untaken), then
// the request slot (2 ms while it is empty or broken), composes each request with one
// composer kept for the thread's life and publishes the result. Returns when the stop flag is set,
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
