// The command channel and link, the return channel with its pending list, and the scope
// ring's time order.
#include "audio/engine_link.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "alloc_counter.hpp"
#include "audio/return_path.hpp"
#include "audio/status_blocks.hpp"
#include "audio_harness.hpp"

namespace moravox {
namespace {

TEST(EngineLink, SendAnswersFalseWithAnEmptyLinkAndTrueOnceItHoldsASender) {
  EngineLink link;
  // False means that the link held no sender and the command went nowhere.
  EXPECT_FALSE(send_engine_command(link, cmd::NoteOn{1.0f, 60}));
  // A boxed payload is dropped on the sender's thread without trouble.
  EXPECT_FALSE(send_engine_command(link, make_apply_patch(test::default_engine_patch())));

  auto [sender, receiver] = make_command_channel();
  link.set(std::move(sender));
  EXPECT_TRUE(send_engine_command(link, cmd::NoteOff{61}));
  // front() leaves the command in the queue until pop(), so the pointer is used up before the pop.
  EngineCommand* front = receiver.front();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->kind(), CommandKind::NoteOff);
  EXPECT_EQ(std::get<cmd::NoteOff>(front->payload()).key, 61);
  receiver.pop();
  EXPECT_EQ(receiver.front(), nullptr);

  // Setting nullopt takes the sender out again, and the link answers as it did when it was new.
  link.set(std::nullopt);
  EXPECT_FALSE(send_engine_command(link, cmd::AllNotesOff{}));
}

TEST(EngineLink, ACommandForAClosedOutputAnswersTrueAndIsLost) {
  EngineLink link;
  {
    auto [sender, receiver] = make_command_channel();
    link.set(std::move(sender));
  }  // the receiver (the output) is gone, the link still holds its sender
  // True says that the link held a sender, not that anyone received the command. The boxed patch
  // covers a payload that owns memory, the second command a plain one.
  EXPECT_TRUE(send_engine_command(link, make_apply_patch(test::default_engine_patch())));
  EXPECT_TRUE(send_engine_command(link, cmd::ClsStop{}));
}

TEST(EngineLink, KindsAreNumberedInTableOrder) {
  // Built with emplace_back because an initializer list would copy the commands. The numbers are
  // written out on purpose: a kind inserted or moved ahead of one of these shifts its number and
  // fails here. A default-made command has kind 0.
  const std::vector<std::pair<EngineCommand, int>> cases = [] {
    std::vector<std::pair<EngineCommand, int>> v;
    v.emplace_back(cmd::NoteOn{}, 2);
    v.emplace_back(cmd::MidiNoteOff{}, 7);
    v.emplace_back(cmd::MidiNoteOn{}, 8);
    v.emplace_back(cmd::UserCabIr{}, 10);
    v.emplace_back(cmd::ApplyPatch{}, 14);
    v.emplace_back(cmd::ExternalTempo{}, 20);
    v.emplace_back(cmd::ClsSettings{}, 25);
    v.emplace_back(cmd::SoundSetSlotPatch{}, 31);
    v.emplace_back(EngineCommand{}, 0);
    return v;
  }();
  for (const auto& [command, kind] : cases) EXPECT_EQ(static_cast<int>(command.kind()), kind);
}

// Commands cross segment boundaries and threads in order; reading them allocates nothing.
TEST(EngineLink, ManyProducersOneConsumerKeepEachProducersOrder) {
  auto channel = std::make_shared<CommandChannel>();
  CommandSender sender(channel);
  constexpr int kPerProducer = 3000;
  constexpr int kProducers = 3;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&sender, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // The value carries both producer and position: 200017 is item 17 of producer 2. This
        // holds as long as a producer sends no more than 100000 items.
        sender.send(cmd::ClsSeek{p * 100000 + i});
      }
    });
  }
  // The next position expected from each producer. Commands of different producers may interleave
  // freely; within one producer none may be missing, doubled or swapped.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  std::size_t allocations = 0;
  while (received < kProducers * kPerProducer) {
    // A new scope for each round of reading, so the sum covers the reads and not the set-up of the
    // threads. The outer loop spins while the queue is empty.
    const test::AllocationScope scope;
    while (EngineCommand* c = channel->front()) {
      // The number is copied out before the pop, after which the command may no longer be touched.
      const int v = std::get<cmd::ClsSeek>(c->payload()).bars;
      channel->pop();
      const int p = v / 100000;
      ASSERT_EQ(v % 100000, next[static_cast<std::size_t>(p)]);
      ++next[static_cast<std::size_t>(p)];
      ++received;
    }
    allocations += scope.count();
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(channel->front(), nullptr);
}

TEST(ReturnPath, ChannelThenPendingListThenFreedInPlace) {
  auto [channel, owner] = make_return_channel();
  PendingReturns pending;
  std::vector<CabinetBox*> boxes;
  // Seventeen is one more than the two stages hold together: eight fit in the channel, eight wait
  // in the pending list, and one is left over.
  for (int i = 0; i < 17; ++i) {
    boxes.push_back(new CabinetBox);
    return_to_owner(*channel, pending, ReturnKind::Cabinet, boxes.back());
  }
  EXPECT_EQ(pending.size(), 8u);
  // The seventeenth went nowhere and was freed at once (the sanitizer build checks that it
  // is not freed twice); the owner gets the first eight.
  std::vector<void*> got;
  ReturnItem item;
  while (owner.try_receive(item)) {
    got.push_back(item.object);
    dispose_return_item(item);
  }
  // The boxes have been disposed of by now, so this compares addresses and follows none of them.
  EXPECT_EQ(got, std::vector<void*>(boxes.begin(), boxes.begin() + 8));
  // The owner has emptied the channel, so all eight waiting items fit in one go.
  retry_pending_returns(*channel, pending);
  EXPECT_EQ(pending.size(), 0u);
  EXPECT_EQ(owner.drain(), 8u);
}

TEST(ReturnPath, PendingItemsThatCannotGoKeepTheirTurn) {
  auto [channel, owner] = make_return_channel();
  PendingReturns pending;
  // The filler items carry no object, so nothing has to be freed for them. With the channel full,
  // the three boxes below go straight to the pending list.
  for (std::size_t i = 0; i < ReturnChannel::kCapacity; ++i) ASSERT_TRUE(channel->try_send({ReturnKind::Stop, nullptr}));
  std::vector<ReturnItem> three;
  for (int i = 0; i < 3; ++i) {
    three.push_back({ReturnKind::Cabinet, new CabinetBox});
    return_to_owner(*channel, pending, three.back().kind, three.back().object);
  }
  // Nothing can be sent here. A retry that took items out and put them back at the end could
  // change their order, which the comparison below would show.
  retry_pending_returns(*channel, pending);
  ASSERT_EQ(pending.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(pending.items()[i].object, three[i].object);
  // Room for one: the first goes, the other two keep their order.
  ReturnItem item;
  ASSERT_TRUE(owner.try_receive(item));
  retry_pending_returns(*channel, pending);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending.items()[0].object, three[1].object);
  EXPECT_EQ(pending.items()[1].object, three[2].object);
}  // what is left pending or queued is freed with the list and the channel

TEST(ReturnPath, AClosedReceiverTakesNothing) {
  auto [channel, owner] = make_return_channel();
  { ReturnReceiver gone = std::move(owner); }
  // The receiver was moved into the inner block and ended with it. A refused item is not taken
  // over, so it stays with the sender.
  EXPECT_FALSE(channel->try_send({ReturnKind::Stop, nullptr}));
}

TEST(ReturnPath, ReleaseSlotsComeBackIdleOnceTheOwnerDrainedThem) {
  auto [channel, owner] = make_return_channel();
  std::vector<ReleaseSlot*> out;
  while (ReleaseSlot* s = channel->acquire_release_slot()) out.push_back(s);
  // The pool is fixed: acquiring ends with null once all slots are out, and no further one is
  // made.
  EXPECT_EQ(out.size(), ReturnChannel::kReleaseSlots);
  // One slot goes back, and not the first, so the slot acquired after the drain can be no other
  // than this one.
  ASSERT_TRUE(channel->try_send({ReturnKind::Released, out[1]}));
  owner.drain();
  EXPECT_EQ(channel->acquire_release_slot(), out[1]);
}

TEST(ScopeRing, CopyIsInTimeOrderFromTheCounter) {
  const std::vector<float> ring = {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f};  // frame f = (f, f + 0.5)
  struct Case {
    std::uint64_t position;
    std::vector<float> first_samples;  // of each frame
  };
  // The ring holds four frames, so the oldest is at position % 4. For 5 that is frame 1, giving 1,
  // 2, 3, 0; for 0, 4 and 8 it is frame 0 and the order stays as stored.
  const Case cases[] = {{5, {1, 2, 3, 0}}, {0, {0, 1, 2, 3}}, {4, {0, 1, 2, 3}}, {8, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const std::vector<float> out = copy_scope_samples(ring, c.position);
    ASSERT_EQ(out.size(), 8u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(out[2 * k], c.first_samples[k]);
      EXPECT_EQ(out[2 * k + 1], c.first_samples[k] + 0.5f);
    }
  }
  // One float is less than a stereo frame, so there is nothing to copy, and the position must not
  // be reduced by a frame count of zero.
  EXPECT_TRUE(copy_scope_samples(std::vector<float>{1.0f}, 3).empty());
}

}  // namespace
}  // namespace moravox
