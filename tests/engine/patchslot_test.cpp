// Patch slots: swaps bounded by the bank's own size, queue purges per slot, empty swaps.
#include <gtest/gtest.h>

#include <memory>

#include "alloc_counter.hpp"
#include "engine_test_patch.hpp"
#include "patchslot.hpp"

namespace moravox {
namespace {

// Builds a fresh patch on each call and moves it into the engine, so the engines of one test share
// no patch.
std::unique_ptr<Engine> make_engine(int voices) {
  EnginePatch p = test::sine_engine_patch(48000.0f);
  p.voices = voices;
  return std::make_unique<Engine>(std::move(p));
}

TEST(PatchSlots, SwapsAreBoundedByTheBanksOwnSize) {
  for (std::size_t size : {kClassicalSlots, kGenerativeSlots, kSoundSetSlots}) {
    PatchSlots bank(size);
    EXPECT_EQ(bank.size(), size);
    // The last slot works.
    auto first = make_engine(2);
    // The raw pointer is taken before the move, which leaves the unique_ptr null; it serves only
    // to compare identity later.
    Engine* installed = first.get();
    EXPECT_EQ(swap_slot_patch(bank, size - 1, std::move(first)), nullptr);
    EXPECT_EQ(bank.engine(size - 1), installed);
    // One past it hands the new engine straight back and keeps the old one.
    auto extra = make_engine(3);
    Engine* extra_ptr = extra.get();
    auto back = swap_slot_patch(bank, size, std::move(extra));
    EXPECT_EQ(back.get(), extra_ptr) << size;
    EXPECT_EQ(bank.engine(size - 1), installed);
    EXPECT_EQ(bank.engine(size), nullptr);
    EXPECT_TRUE(bank.left(size).empty());
    EXPECT_EQ(bank.left(size - 1).size(), static_cast<std::size_t>(kMaxBlockFrames));
  }
}

TEST(PatchSlots, SwapDropsOnlyTheQueuedEventsOfThatSlot) {
  PatchSlots bank(kGenerativeSlots);
  // Forty events over eight slots give slot 5 five in each queue (i = 5, 13, 21, 29, 37), so the
  // swap must leave 35 in each.
  for (std::size_t i = 0; i < 40; ++i) {
    const std::size_t slot = i % 8;
    ASSERT_TRUE(bank.note_events().push(PendingNoteEvent{slot, static_cast<std::uint8_t>(60 + i), 0.5f, 0.5f, 0, i}));
    ASSERT_TRUE(bank.note_offs().push(PendingNoteOff{slot, static_cast<std::uint8_t>(60 + i), i}));
  }
  // The swap must zero the counter of its own slot; slot 4 shows that a neighbour keeps its value.
  bank.counter_ref(5) = 77;
  bank.counter_ref(4) = 11;
  auto old = swap_slot_patch(bank, 5, make_engine(1));
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(bank.counter(5), 0u);
  EXPECT_EQ(bank.counter(4), 11u);
  EXPECT_EQ(bank.note_events().size(), 35u);
  EXPECT_EQ(bank.note_offs().size(), 35u);
  // The purge may reorder the queue, so the distinct keys are summed instead of compared in
  // sequence: 3180 for all forty less 405 for slot 5 leaves 2775.
  int key_sum = 0;
  for (const PendingNoteEvent& e : bank.note_events().items()) {
    EXPECT_NE(e.slot, 5u);
    key_sum += e.key;
  }
  for (const PendingNoteOff& e : bank.note_offs().items()) EXPECT_NE(e.slot, 5u);
  int expected = 0;
  for (std::size_t i = 0; i < 40; ++i) expected += (i % 8 == 5) ? 0 : static_cast<int>(60 + i);
  EXPECT_EQ(key_sum, expected);  // every other event is still there, in some order
}

TEST(PatchSlots, SwappingInNoEngineEmptiesTheSlot) {
  PatchSlots bank(kClassicalSlots);
  auto e = make_engine(1);
  Engine* ptr = e.get();
  swap_slot_patch(bank, 3, std::move(e));
  // A null engine is a valid argument: the old engine's ownership passes to the caller and the
  // slot ends up empty.
  auto back = swap_slot_patch(bank, 3, nullptr);
  EXPECT_EQ(back.get(), ptr);
  EXPECT_EQ(bank.engine(3), nullptr);
}

TEST(PatchSlots, QueuesHaveFixedRoomAndSwapsNeverAllocate) {
  PatchSlots bank(kSoundSetSlots);
  // Counts only the pushes that succeed, so when the loop stops it equals the room of the queue.
  std::size_t pushed = 0;
  while (bank.note_events().push(PendingNoteEvent{pushed % 92, 60, 0.5f, 0.5f, 0, 0})) ++pushed;
  EXPECT_EQ(pushed, PatchSlots::kNoteEventRoom);
  pushed = 0;
  while (bank.note_offs().push(PendingNoteOff{pushed % 92, 60, 0})) ++pushed;
  EXPECT_EQ(pushed, PatchSlots::kNoteOffRoom);
  // Built before the scope opens, because make_unique itself allocates.
  auto engine = make_engine(1);
  std::unique_ptr<Engine> back;
  {
    test::AllocationScope scope;
    // Both queues are still full here, so the purge is measured at its largest. The first swap
    // returns null from the empty slot; the second puts that null in and gets the engine back.
    back = swap_slot_patch(bank, 91, std::move(engine));
    back = swap_slot_patch(bank, 91, std::move(back));
    EXPECT_EQ(scope.count(), 0u);
  }
}

}  // namespace
}  // namespace moravox
