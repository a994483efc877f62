// The composer thread against one composer composing a movement in order, its polling
// through a counting sleep, broken slots, a full section and the handle's stop.
#include "classical/composer_thread.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace moravox::classical {
namespace {

using namespace std::chrono_literals;

// Waits for a published result, copies it out and marks it taken.
ComposeResult take_result(ResultSlot& slot) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      auto held = slot.lock();
      if (held && (**held).notes && !(**held).taken) {
        ComposeResult copy;
        copy.notes = (**held).notes;
        copy.segments = (**held).segments;
        copy.segment_count = (**held).segment_count;
        copy.start = (**held).start;
        copy.length = (**held).length;
        copy.index = (**held).index;
        copy.carry = (**held).carry;
        copy.generation = (**held).generation;
        copy.request_index = (**held).request_index;
        copy.request_start = (**held).request_start;
        (**held).taken = true;
        return copy;
      }
    }
    std::this_thread::sleep_for(200us);
  }
  ADD_FAILURE() << "no result";
  return {};
}

void put_request(RequestSlot& slot, ComposeRequest request) { **slot.lock() = std::move(request); }

TEST(ComposerThread, SectionKEqualsOneComposerComposingSectionsInOrder) {
  ComposerSlots slots = make_composer_slots();
  std::thread worker([slots] { composer_thread(slots); });
  for (const auto& [seed, style, ensemble] : {std::tuple{2024u, 1u, 0u}, {77u, 0u, 2u}, {9001u, 3u, 1u}}) {
    const MovementPlan plan = ensemble_plan(seed, style, ensemble, 1);
    auto reference = Composer::create(plan);
    std::int64_t start = 0;
    for (std::uint64_t k = 0; k < plan.section_count; ++k) {
      SCOPED_TRACE(testing::Message() << seed << " section " << k);
      const CarryState before = reference->save_carry();
      put_request(*slots.request, {plan, before, 40 + k, k, start});
      compose(*reference, k, start);
      const ComposeResult got = take_result(*slots.result);
      ASSERT_TRUE(got.notes.has_value());
      EXPECT_TRUE(std::equal(got.notes->begin(), got.notes->end(), reference->notes.items().begin(),
                             reference->notes.items().end()));
      const KeySegments want = reference->key_segments(start);
      ASSERT_EQ(got.segment_count, want.count);
      for (std::size_t i = 0; i < want.count; ++i) EXPECT_EQ(got.segments[i], want.items[i]);
      EXPECT_EQ(got.length, reference->section_length);
      EXPECT_EQ(got.start, start);
      EXPECT_EQ(got.index, k);
      EXPECT_EQ(got.generation, 40 + k);
      EXPECT_EQ(got.request_index, k);
      EXPECT_EQ(got.request_start, start);
      ASSERT_TRUE(got.carry.has_value());
      EXPECT_EQ(*got.carry, reference->save_carry());
      start += reference->section_length;
    }
  }
  slots.stop->store(true);
  worker.join();
}

TEST(ComposerThread, FreshCarryForSectionZeroEqualsAFreshComposer) {
  const MovementPlan plan = ensemble_plan(31337, 2, 0, 0);
  auto fresh = Composer::create(plan);
  compose(*fresh, 0, 0);

  ComposerSlots slots = make_composer_slots();
  std::thread worker([slots] { composer_thread(slots); });
  // The thread's composer has composed another movement first: the carry alone must reset it.
  put_request(*slots.request, {ensemble_plan(5, 0, 1, 2), CarryState{}, 1, 3, 999});
  take_result(*slots.result);
  put_request(*slots.request, {plan, CarryState{}, 2, 0, 0});
  const ComposeResult got = take_result(*slots.result);
  slots.stop->store(true);
  worker.join();
  ASSERT_TRUE(got.notes.has_value());
  EXPECT_TRUE(std::equal(got.notes->begin(), got.notes->end(), fresh->notes.items().begin(),
                         fresh->notes.items().end()));
}

// A sleep that records its durations and sets the stop flag after `limit` calls.
struct CountingSleep {
  std::shared_ptr<std::atomic<bool>> stop;
  std::size_t limit;
  std::vector<std::chrono::nanoseconds>* seen;
  void operator()(std::chrono::nanoseconds d) const {
    seen->push_back(d);
    if (seen->size() >= limit) stop->store(true);
  }
};

TEST(ComposerThread, PollsEvery2msIdleAnd1msWhileAResultWaits) {
  {  // nothing to do: 2 ms steps, and the stop ends it right after the sleep that set it
    ComposerSlots slots = make_composer_slots();
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 5, &seen});
    EXPECT_EQ(seen, std::vector<std::chrono::nanoseconds>(5, kIdleSleep));
  }
  {  // an untaken result: 1 ms steps and the waiting request stays put
    ComposerSlots slots = make_composer_slots();
    (**slots.result->lock()).notes.emplace();
    put_request(*slots.request, {ensemble_plan(1, 1, 0, 0), CarryState{}, 0, 0, 0});
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 4, &seen});
    EXPECT_EQ(seen, std::vector<std::chrono::nanoseconds>(4, kResultWaitSleep));
    EXPECT_TRUE((**slots.request->lock()).has_value());
  }
  {  // once the result is taken the request is composed at once, then idle again
    ComposerSlots slots = make_composer_slots();
    (**slots.result->lock()).notes.emplace();
    (**slots.result->lock()).taken = true;
    put_request(*slots.request, {ensemble_plan(1, 1, 0, 0), CarryState{}, 6, 0, 0});
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 1, &seen});
    EXPECT_EQ(seen, std::vector<std::chrono::nanoseconds>(1, kResultWaitSleep));
    auto held = slots.result->lock();
    ASSERT_TRUE(held && (**held).notes);
    EXPECT_EQ((**held).generation, 6u);
    EXPECT_FALSE((**held).taken);
  }
  {  // a stop set before the first pass: no pass at all
    ComposerSlots slots = make_composer_slots();
    slots.stop->store(true);
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 1, &seen});
    EXPECT_TRUE(seen.empty());
  }
}

TEST(ComposerThread, BrokenSlots) {
  {  // a broken request slot: never composes again, polls every 2 ms
    ComposerSlots slots = make_composer_slots();
    {
      auto held = slots.request->lock();
      **held = ComposeRequest{ensemble_plan(1, 1, 0, 0), CarryState{}, 0, 0, 0};
      held->poison();
    }
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 3, &seen});
    EXPECT_EQ(seen, std::vector<std::chrono::nanoseconds>(3, kIdleSleep));
    EXPECT_FALSE((**slots.result->lock()).notes.has_value());
  }
  {  // a broken result slot: requests are still taken and composed, results dropped
    ComposerSlots slots = make_composer_slots();
    slots.result->lock()->poison();
    put_request(*slots.request, {ensemble_plan(1, 1, 0, 0), CarryState{}, 0, 0, 0});
    std::vector<std::chrono::nanoseconds> seen;
    composer_thread(slots, CountingSleep{slots.stop, 1, &seen});
    EXPECT_EQ(seen, std::vector<std::chrono::nanoseconds>(1, kIdleSleep));
    EXPECT_FALSE((**slots.request->lock()).has_value());
  }
}

TEST(ComposerThread, AFullSectionPublishesEveryNote) {
  MovementPlan plan = ensemble_plan(2024, 3, 0, 0);
  plan.sections[0].bars = 4000;  // the last chord is held to the planned end: the list fills
  plan.sections[0].held_ending = false;
  auto reference = Composer::create(plan);
  compose(*reference, 0, 0);
  ASSERT_EQ(reference->notes.size(), kMaxNotes);

  ComposerSlots slots = make_composer_slots();
  put_request(*slots.request, {plan, CarryState{}, 0, 0, 0});
  std::vector<std::chrono::nanoseconds> seen;
  composer_thread(slots, CountingSleep{slots.stop, 1, &seen});
  auto held = slots.result->lock();
  ASSERT_TRUE(held && (**held).notes);
  EXPECT_EQ((**held).notes->size(), kMaxNotes);
  EXPECT_EQ((**held).segment_count, std::min<std::uint64_t>(reference->span_count, kMaxSpans));
  EXPECT_TRUE(std::equal((**held).notes->begin(), (**held).notes->end(), reference->notes.items().begin()));
}

bool thread_named(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  closedir(dir);
  return found;
}

TEST(ComposerThread, HandleStartsTheNamedThreadAndStopsItWithinASleepAndAPass) {
  auto started = start_composer_thread();
  ASSERT_TRUE(started.has_value());
  put_request(*started->slots.request, {ensemble_plan(3, 1, 0, 0), CarryState{}, 0, 2, 0});
  take_result(*started->slots.result);
  EXPECT_TRUE(thread_named(kComposerThreadName));
  const auto t0 = std::chrono::steady_clock::now();
  started->handle.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 200ms);
  EXPECT_TRUE(started->slots.stop->load());
  EXPECT_FALSE(thread_named(kComposerThreadName));
}

}  // namespace
}  // namespace moravox::classical
