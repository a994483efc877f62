/*
 * Carries finished objects from the audio callback to the thread that frees them: an item goes
 * onto a bounded ring, or into the pending list when the ring refuses it, and the receiver's drain
 * disposes of it by kind. Ownership travels with the raw pointer, so an item must be disposed of
 * once only. Release slots belong to the channel's pool and are emptied and marked idle instead of
 * deleted.
 */
#include "audio/return_path.hpp"

#include "audio/engine_command.hpp"

namespace moravox {

void dispose_return_item(const ReturnItem& item) {
  switch (item.kind) {
    case ReturnKind::Instrument:
      delete static_cast<InstrumentBox*>(item.object);
      break;
    case ReturnKind::Engine:
      delete static_cast<Engine*>(item.object);
      break;
    case ReturnKind::Released:
      if (auto* slot = static_cast<ReleaseSlot*>(item.object)) {
        slot->batch.drain();
        // Must follow the drain: this release store pairs with the acquire exchange in
        // acquire_release_slot, so the next holder sees an emptied batch.
        slot->busy.store(false, std::memory_order_release);
      }
      break;
    case ReturnKind::Cabinet:
      delete static_cast<CabinetBox*>(item.object);
      break;
    case ReturnKind::GenSettings:
      delete static_cast<GenMusicSettings*>(item.object);
      break;
    case ReturnKind::ClassicalSettings:
      delete static_cast<ClassicalSettings*>(item.object);
      break;
    case ReturnKind::Stop:
      break;
  }
}

ReturnChannel::ReturnChannel() {
  // Sequence i marks cell i free for position i; with zeros throughout, position 1 would already
  // look full.
  for (std::size_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

ReturnChannel::~ReturnChannel() {
  ReturnItem item;
  while (try_receive(item)) dispose_return_item(item);
}

// A bounded multi-producer queue: each cell's sequence number tells whether it is free for
// the position a producer claimed or filled for the consumer's position.
bool ReturnChannel::try_send(const ReturnItem& item) {
  if (!receiver_alive_.load(std::memory_order_acquire)) return false;
  std::size_t pos = enqueue_.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells_[pos % kCapacity];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    // Zero means free, negative means an item from the previous lap is still there, positive means
    // another producer took the position. Position 8 maps to cell 0: sequence 1 gives -7 (full),
    // and 8, stored by the receive, gives 0.
    const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
    if (diff == 0) {
      if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        cell.item = item;
        // Written after the item, so a consumer that sees pos + 1 also sees the item.
        cell.sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = enqueue_.load(std::memory_order_relaxed);
    }
  }
}

bool ReturnChannel::try_receive(ReturnItem& item) {
  std::size_t pos = dequeue_.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = cells_[pos % kCapacity];
    const std::size_t seq = cell.sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
    if (diff == 0) {
      if (dequeue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        item = cell.item;
        // Frees the cell for the next lap: taking position 3 stores 11.
        cell.sequence.store(pos + kCapacity, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // empty
    } else {
      pos = dequeue_.load(std::memory_order_relaxed);
    }
  }
}

ReleaseSlot* ReturnChannel::acquire_release_slot() {
  for (ReleaseSlot& slot : release_slots_) {
    bool idle = false;
    // The strong form cannot fail spuriously, so an idle slot is not passed over.
    if (slot.busy.compare_exchange_strong(idle, true, std::memory_order_acquire)) return &slot;
  }
  return nullptr;
}

std::size_t ReturnReceiver::drain() {
  std::size_t n = 0;
  ReturnItem item;
  while (channel_->try_receive(item)) {
    dispose_return_item(item);
    ++n;
  }
  return n;
}

std::pair<std::shared_ptr<ReturnChannel>, ReturnReceiver> make_return_channel() {
  auto channel = std::make_shared<ReturnChannel>();
  return {channel, ReturnReceiver(channel)};
}

PendingReturns::~PendingReturns() {
  for (std::size_t i = 0; i < count_; ++i) dispose_return_item(items_[i]);
}

bool PendingReturns::push_back(const ReturnItem& item) {
  if (count_ == kRoom) return false;
  items_[count_++] = item;
  return true;
}

ReturnItem PendingReturns::pop_front() {
  const ReturnItem first = items_[0];
  // Shifts the rest down to keep the order. The list must not be empty, since count_ is unsigned.
  for (std::size_t i = 1; i < count_; ++i) items_[i - 1] = items_[i];
  --count_;
  return first;
}

void return_to_owner(ReturnChannel& channel, PendingReturns& pending, ReturnKind kind, void* object) {
  const ReturnItem item{kind, object};
  if (channel.try_send(item)) return;
  if (pending.push_back(item)) return;
  dispose_return_item(item);
}

void retry_pending_returns(ReturnChannel& channel, PendingReturns& pending) {
  // Counted once up front: refused items are appended again, so looping until empty would never
  // end while the channel stays full.
  const std::size_t n = pending.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ReturnItem item = pending.pop_front();
    if (!channel.try_send(item)) pending.push_back(item);
  }
}

}  // namespace moravox
