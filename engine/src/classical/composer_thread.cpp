/*
 * Turns jump and section requests into finished note lists on a background thread. Each pass of
 * the loop serves a waiting jump first, then makes sure the previous result has been taken, and
 * only then removes a section request from its slot. Both paths reuse one `Composer`, so each must
 * set the plan and the carry state before it composes, or the notes would follow from whatever ran
 * last. Section note lists circulate: one goes out with a result and comes back as the spare once
 * that result is marked taken.
 */
#include "classical/composer_thread.hpp"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace moravox::classical {
namespace {

// Reserving the full `kMaxNotes` up front lets later assigns, which are capped at that size, fill
// the list without reallocating; `clear` keeps the room.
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
  // Moving out of an optional leaves it engaged, so the reset is what marks the slot empty.
  // Without it the next pass would still find notes here and, with `taken` set, recycle a hollow
  // list.
  r.notes.reset();
  return ResultState::kFree;
}

// The all-ones index stands for "no section". The segments array keeps its old contents, which a
// count of 0 puts out of use.
void clear_section(PlayerSection& s, std::int64_t start) {
  s.notes.clear();
  s.segment_count = 0;
  s.start = start;
  s.length = 0;
  s.index = ~std::uint64_t{0};
  s.cursor = 0;
}

// Expects the composer's plan and carry state to be set by the caller; consecutive calls continue
// from the carry the previous one left behind.
void compose_section(Composer& composer, PlayerSection& section, std::uint64_t index, std::int64_t start,
                     std::uint64_t& composes) {
  compose(composer, index, start);
  ++composes;
  // `compose` leaves the notes sorted by tick, so the cap drops the latest ones: of 9,000 notes
  // the first 8,192 stay.
  const auto notes = composer.notes.items();
  section.notes.assign(notes.begin(),
                       notes.begin() + static_cast<std::ptrdiff_t>(std::min(notes.size(), kMaxNotes)));
  const KeySegments segments = composer.key_segments(start);
  section.segments = segments.items;
  section.segment_count = segments.count;
  section.start = start;
  section.length = composer.section_length;
  section.index = index;
  section.cursor = 0;
}

Located locate_jump(const JumpRequest& r) {
  switch (r.locate) {
    case JumpRequest::Locate::kDirect:
      return {r.movement, r.tick};
    // Adds up the movements before this one, each with its 2 bars of silence, then lets
    // `locate_position` find the spot again. A seek can therefore cross a movement boundary: with
    // 20,000 ticks before the movement, offset 500 and position -1,500 give 19,000, which lies
    // ahead of its start. Targets before the piece clamp to 0.
    case JumpRequest::Locate::kSeek: {
      std::int64_t before = 0;
      for (std::uint32_t m = 0; m < std::min<std::uint32_t>(r.movement, kMaxMovements); ++m) {
        const MovementPlan p = plan_movement(r.locate_seed, r.locate_style, m);
        before += planned_movement_length(p) + 2 * bar_ticks(p);
      }
      const double target =
          std::max(static_cast<double>(before) + static_cast<double>(r.offset) + r.position, 0.0);
      return locate_position(r.locate_seed, r.locate_style, target / kTicksPerQuarter);
    }
    case JumpRequest::Locate::kQuarters:
      return locate_position(r.locate_seed, r.locate_style, r.quarters);
  }
  return {0, 0};
}

std::vector<ScoreNote> fresh_notes() {
  std::vector<ScoreNote> list;
  list.reserve(kMaxNotes);
  return list;
}

}  // namespace

JumpLanding compose_jump(Composer& composer, const JumpRequest& request, PlayerSection& current,
                         PlayerSection& next, std::uint64_t& composes) {
  const Located at = locate_jump(request);
  JumpLanding landing;
  landing.tick = at.tick;
  landing.plan = plan_movement(request.seed, request.style, at.movement);
  landing.plan.ensemble = request.ensemble;
  composer.plan = landing.plan;
  composer.load_carry(CarryState{});

  const std::uint64_t count = landing.plan.section_count;
  std::int64_t start = 0;
  clear_section(current, 0);
  // A plan without sections still gets one pass, so `current` is always composed.
  for (std::uint64_t i = 0; i < std::max<std::uint64_t>(count, 1); ++i) {
    compose_section(composer, current, i, start, composes);
    // The end is exclusive: with sections of 3,000 ticks, target 7,000 stops at index 2 (6,000 to
    // 9,000), while target 3,000 belongs to index 1. A target past the end stays in the last
    // section.
    if (start + current.length > at.tick || i + 1 >= count) break;
    start += current.length;
  }
  // Relies on the tick order from `compose`. Notes that began before the target are skipped even
  // if they would still sound; when none is left, the cursor equals the list size.
  const auto first_due = std::find_if(current.notes.begin(), current.notes.end(),
                                      [&](const ScoreNote& n) { return n.tick >= at.tick; });
  current.cursor = static_cast<std::size_t>(first_due - current.notes.begin());
  if (current.index + 1 < count)
    compose_section(composer, next, current.index + 1, current.start + current.length, composes);
  else
    clear_section(next, current.start + current.length);
  return landing;
}

void compose_section_into(Composer& composer, PlayerSection& section, std::uint64_t index, std::int64_t start,
                          std::uint64_t& composes) {
  compose_section(composer, section, index, start, composes);
}

ComposerSlots make_composer_slots() {
  return {std::make_shared<RequestSlot>(), std::make_shared<ResultSlot>(),
          std::make_shared<std::atomic<bool>>(false), std::make_shared<JumpRequestSlot>(),
          std::make_shared<JumpResultSlot>()};
}

namespace {

// Composes a waiting jump and publishes it; answers whether there was one.
bool serve_jump(const ComposerSlots& slots, std::unique_ptr<Composer>& composer) {
  if (!slots.jump_request || !slots.jump_result) return false;
  std::optional<JumpRequest> request;
  {
    // Takes the request and empties the slot under one short lock, which is released before the
    // long composing starts.
    auto held = slots.jump_request->lock();
    if (held) request = std::exchange(**held, std::nullopt);
  }
  if (!request) return false;
  JumpResult result;
  result.current.notes = fresh_notes();
  result.next.notes = fresh_notes();
  // Movement 0 only serves to create the composer; `compose_jump` then sets the plan of the
  // movement it lands in.
  if (!composer) composer = Composer::create(plan_movement(request->seed, request->style, 0));
  std::uint64_t composes = 0;
  const JumpLanding landing = compose_jump(*composer, *request, result.current, result.next, composes);
  result.plan = landing.plan;
  result.tick = landing.tick;
  result.carry = composer->save_carry();
  result.generation = request->generation;
  std::optional<JumpResult> replaced;
  {
    auto held = slots.jump_result->lock();
    if (held) {
      replaced = std::move(**held);  // freed below, outside the lock
      **held = std::move(result);
    }
  }
  return true;
}

}  // namespace

void monotonic_sleep(std::chrono::nanoseconds duration) {
  // Splits into whole seconds and the rest, so 1.5 s becomes 1 and 500,000,000. An interrupted
  // call writes the time remaining into `left`, and the loop sleeps just that; any other return
  // value ends the wait.
  timespec left{static_cast<time_t>(duration.count() / 1'000'000'000),
                static_cast<long>(duration.count() % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

void composer_thread(ComposerSlots slots, const ComposerSleep& sleep) {
  std::unique_ptr<Composer> composer;
  std::optional<std::vector<ScoreNote>> spare = fresh_list();
  while (!slots.stop->load(std::memory_order_acquire)) {
    // Going back to the top rechecks the stop flag and lets a newer jump go ahead of any section
    // request.
    if (serve_jump(slots, composer)) continue;
    // Checked before the request is removed, so a request stays in its slot while the last result
    // waits, and an untaken result is not overwritten.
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
    // The composer may last have served a jump or another section, so the state before this
    // section comes from the request.
    composer->load_carry(request->carry);
    compose(*composer, request->section_index, request->start_tick);

    // There is no spare after a publication whose slot could not be locked: the list went with the
    // dropped result, and `check_result` had none to recover.
    if (!spare) spare = fresh_list();
    ComposeResult result;
    const auto notes = composer->notes.items();
    spare->assign(notes.begin(),
                  notes.begin() + static_cast<std::ptrdiff_t>(std::min(notes.size(), kMaxNotes)));
    result.notes = std::move(spare);
    // The moved-from optional would still count as engaged, and the next section would be written
    // into a list that has lost its reserved room.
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
  // Pairs with the acquire load in the loop. The flag is seen only between passes, so the join can
  // last as long as the composition or sleep under way.
  stop_->store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();  // a failed join throws here, which ends the process
}

std::optional<ComposerThread> start_composer_thread(ComposerSleep sleep) {
  ComposerSlots slots = make_composer_slots();
  try {
    // The thread holds its own copies of the shared pointers, so the slots outlive whichever side
    // finishes first. `mutable` allows the captured slots to be moved on.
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
