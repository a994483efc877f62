// The way back from the audio callback: objects the callback has replaced or finished with
// travel to the audio thread, which frees them. The channel is bounded (8 items) and never
// waits; what it cannot take at once waits in the callback's pending list of 8, retried at
// the start of every block.
//
// The callback only takes a command that returns an object while the pending list has room
// (the command waits for the next block otherwise), so in its own use nothing is ever freed
// on the audio thread; `return_to_owner` frees an object in place only when a caller hands
// one over with both lists full.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "moravox_engine.hpp"

namespace moravox {

enum class ReturnKind : std::uint64_t {
  Instrument = 0,  // an InstrumentBox the callback applied
  Engine = 1,      // an Engine a slot swap replaced or refused
  Stop = 2,        // sent by the runtime when it goes; no object
  Released = 3,    // a ReleaseSlot holding what an engine let go of
  Cabinet = 4,     // a CabinetBox the callback installed
  GenSettings = 5,        // a GenMusicSettings box the callback applied
  ClassicalSettings = 6,  // a ClassicalSettings box the callback applied
};

struct ReturnItem {
  ReturnKind kind = ReturnKind::Stop;
  void* object = nullptr;
};

// One batch of the channel's release pool. The callback fills an idle one (`busy` false)
// and sends it; the owner drains it and marks it idle again.
struct ReleaseSlot {
  ReleaseBatch batch;
  std::atomic<bool> busy{false};
};

// Frees an item's object (or, for a release slot, drains it and gives it back to the pool).
// The owner's call, off the audio thread; the stop item does nothing.
void dispose_return_item(const ReturnItem& item);

// A bounded lock-free queue of return items, with the pool of release batches that travel
// through it. Shared by its sender (the callback's render state, and the runtime for the
// stop item) and its receiver; what is still in it when it goes is freed then.
class ReturnChannel {
 public:
  static constexpr std::size_t kCapacity = 8;
  static constexpr std::size_t kReleaseSlots = 4;

  ReturnChannel();
  ~ReturnChannel();
  ReturnChannel(const ReturnChannel&) = delete;
  ReturnChannel& operator=(const ReturnChannel&) = delete;

  // Never waits: false when the channel is full or its receiver has gone.
  bool try_send(const ReturnItem& item);
  bool try_receive(ReturnItem& item);
  void close_receiver() { receiver_alive_.store(false, std::memory_order_release); }

  // An idle release slot marked busy, or nullptr when every slot is out.
  ReleaseSlot* acquire_release_slot();

 private:
  struct Cell {
    std::atomic<std::size_t> sequence{0};
    ReturnItem item;
  };
  std::array<Cell, kCapacity> cells_;
  alignas(64) std::atomic<std::size_t> enqueue_{0};
  alignas(64) std::atomic<std::size_t> dequeue_{0};
  std::atomic<bool> receiver_alive_{true};
  std::array<ReleaseSlot, kReleaseSlots> release_slots_;
};

// The owner's end: takes items off and frees them. Dropping it closes the channel.
class ReturnReceiver {
 public:
  explicit ReturnReceiver(std::shared_ptr<ReturnChannel> channel) : channel_(std::move(channel)) {}
  ReturnReceiver(ReturnReceiver&&) = default;
  ReturnReceiver& operator=(ReturnReceiver&&) = default;
  ~ReturnReceiver() {
    if (channel_) channel_->close_receiver();
  }
  bool try_receive(ReturnItem& item) { return channel_->try_receive(item); }
  // Whether every sending end has gone (only this end still holds the channel).
  bool senders_gone() const { return channel_.use_count() == 1; }
  // Frees everything waiting; answers how many items were taken (the stop item included).
  std::size_t drain();

 private:
  std::shared_ptr<ReturnChannel> channel_;
};

std::pair<std::shared_ptr<ReturnChannel>, ReturnReceiver> make_return_channel();

// The callback's list of returns the channel had no room for: exactly 8 places, never grown.
class PendingReturns {
 public:
  static constexpr std::size_t kRoom = 8;
  PendingReturns() = default;
  PendingReturns(const PendingReturns&) = delete;
  PendingReturns& operator=(const PendingReturns&) = delete;
  // Frees what is still pending (the render state goes, off the audio thread).
  ~PendingReturns();

  bool full() const { return count_ == kRoom; }
  std::size_t size() const { return count_; }
  std::span<const ReturnItem> items() const { return {items_.data(), count_}; }
  bool push_back(const ReturnItem& item);
  ReturnItem pop_front();

 private:
  std::array<ReturnItem, kRoom> items_{};
  std::size_t count_ = 0;
};

// Hands an object back from the callback without waiting: onto the channel, else into the
// pending list, else (both full) it is freed here.
void return_to_owner(ReturnChannel& channel, PendingReturns& pending, ReturnKind kind, void* object);
// Tries every pending item once, in order; one that still cannot go moves to the end.
void retry_pending_returns(ReturnChannel& channel, PendingReturns& pending);

}  // namespace moravox
