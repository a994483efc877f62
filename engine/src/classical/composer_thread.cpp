#include "classical/composer_thread.hpp"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace moravox::classical {
namespace {

std::vector<ScoreNote> fresh_list() {
  std::vector<ScoreNote> list;
  list.reserve(kMaxNotes);
  return list;
}

enum class ResultState { kFree, kBusy };

// Frees the slot of a taken result (keeping its list as the spare when there is none).
ResultState check_result(ResultSlot& slot, std::optional<std::vector<ScoreNote>>& spare) {
  auto held = slot.lock();
  if (!held) return ResultState::kFree;  // broken: results will be dropped at publication
  ComposeResult& r = **held;
  if (!r.notes) return ResultState::kFree;
  if (!r.taken) return ResultState::kBusy;
  if (!spare) {
    spare = std::move(r.notes);
    spare->clear();
  }
  r.notes.reset();
  return ResultState::kFree;
}

}  // namespace

ComposerSlots make_composer_slots() {
  return {std::make_shared<RequestSlot>(), std::make_shared<ResultSlot>(),
          std::make_shared<std::atomic<bool>>(false)};
}

void monotonic_sleep(std::chrono::nanoseconds duration) {
  timespec left{static_cast<time_t>(duration.count() / 1'000'000'000),
                static_cast<long>(duration.count() % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

void composer_thread(ComposerSlots slots, const ComposerSleep& sleep) {
  std::unique_ptr<Composer> composer;
  std::optional<std::vector<ScoreNote>> spare = fresh_list();
  while (!slots.stop->load(std::memory_order_acquire)) {
    if (check_result(*slots.result, spare) == ResultState::kBusy) {
      sleep(kResultWaitSleep);
      continue;
    }

    std::optional<ComposeRequest> request;
    {
      auto held = slots.request->lock();
      if (held) request = std::exchange(**held, std::nullopt);
    }
    if (!request) {
      sleep(kIdleSleep);
      continue;
    }

    if (!composer) composer = Composer::create(request->plan);
    composer->plan = request->plan;
    composer->notes.clear();
    composer->load_carry(request->carry);
    compose(*composer, request->section_index, request->start_tick);

    if (!spare) spare = fresh_list();
    ComposeResult result;
    const auto notes = composer->notes.items();
    spare->assign(notes.begin(),
                  notes.begin() + static_cast<std::ptrdiff_t>(std::min(notes.size(), kMaxNotes)));
    result.notes = std::move(spare);
    spare.reset();
    const KeySegments segments = composer->key_segments(request->start_tick);
    result.segments = segments.items;
    result.segment_count = segments.count;
    result.start = request->start_tick;
    result.length = composer->section_length;
    result.index = request->section_index;
    result.cursor = 0;
    result.carry = composer->save_carry();
    result.generation = request->generation;
    result.request_index = request->section_index;
    result.request_start = request->start_tick;
    result.taken = false;

    std::optional<std::vector<ScoreNote>> replaced;
    {
      auto held = slots.result->lock();
      if (held) {
        replaced = std::move((**held).notes);  // freed below, outside the lock
        **held = std::move(result);
      }
    }
  }
}

ComposerHandle::ComposerHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

ComposerHandle::~ComposerHandle() {
  stop_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();  // a failed join throws here, which ends the process
}

std::optional<ComposerThread> start_composer_thread(ComposerSleep sleep) {
  ComposerSlots slots = make_composer_slots();
  try {
    std::thread thread([thread_slots = slots, sleep = std::move(sleep)]() mutable {
      pthread_setname_np(pthread_self(), kComposerThreadName);
      composer_thread(std::move(thread_slots), sleep);
    });
    auto handle = std::make_unique<ComposerHandle>(slots.stop, std::move(thread));
    return ComposerThread{std::move(slots), std::move(handle)};
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace moravox::classical
