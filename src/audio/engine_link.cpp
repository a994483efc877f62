#include "audio/engine_link.hpp"

namespace moravox {


CommandChannel::CommandChannel() : tail_(new Segment), head_(tail_) {
  spare_ = new Segment;  // one segment of headroom before the first allocation
}

CommandChannel::~CommandChannel() {
  for (Segment* s = head_; s != nullptr;) {
    Segment* next = s->next.load(std::memory_order_acquire);
    delete s;
    s = next;
  }
  for (Segment* s = recycled_.exchange(nullptr); s != nullptr;) {
    Segment* next = s->recycled_next;
    delete s;
    s = next;
  }
  for (Segment* s = spare_; s != nullptr;) {
    Segment* next = s->recycled_next;
    delete s;
    s = next;
  }
}

CommandChannel::Segment* CommandChannel::take_segment() {
  if (spare_ == nullptr) spare_ = recycled_.exchange(nullptr, std::memory_order_acquire);
  Segment* s = spare_;
  if (s != nullptr) {
    spare_ = s->recycled_next;
    s->recycled_next = nullptr;
    s->written.store(0, std::memory_order_relaxed);
    s->next.store(nullptr, std::memory_order_relaxed);
    return s;
  }
  return new Segment;
}

void CommandChannel::push(EngineCommand&& command) {
  const std::lock_guard lock(producer_mutex_);
  std::size_t w = tail_->written.load(std::memory_order_relaxed);
  if (w == kSegmentCommands) {
    Segment* s = take_segment();
    tail_->next.store(s, std::memory_order_release);
    tail_ = s;
    w = 0;
  }
  tail_->items[w] = std::move(command);
  // Counted before the command is published, so the consumer never takes more than this shows.
  pushed_.store(pushed_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  tail_->written.store(w + 1, std::memory_order_release);
}

EngineCommand* CommandChannel::next_segment() {
  Segment* next = head_->next.load(std::memory_order_acquire);
  if (next == nullptr) return nullptr;
  // The producer has moved on to `next`, so nothing refers to the old head any more.
  Segment* done = head_;
  head_ = next;
  read_ = 0;
  Segment* top = recycled_.load(std::memory_order_relaxed);
  do {
    done->recycled_next = top;
  } while (!recycled_.compare_exchange_weak(top, done, std::memory_order_release, std::memory_order_relaxed));
  return front();
}

void CommandSender::send(EngineCommand&& command) const {
  if (!channel_->receiver_alive()) return;  // `command` is dropped by the caller's frame
  channel_->push(std::move(command));
}

std::pair<CommandSender, CommandReceiver> make_command_channel() {
  auto channel = std::make_shared<CommandChannel>();
  return {CommandSender(channel), CommandReceiver(channel)};
}

void EngineLink::set(std::optional<CommandSender> sender) {
  std::optional<CommandSender> old;
  {
    const std::lock_guard lock(mutex_);
    old = std::exchange(sender_, std::move(sender));
  }
  // `old` (and perhaps its channel with queued commands) goes here, outside the lock.
}

bool EngineLink::has_sender() {
  const std::lock_guard lock(mutex_);
  return sender_.has_value();
}

std::uint64_t EngineLink::commands_waiting() {
  const std::lock_guard lock(mutex_);
  return sender_ ? sender_->waiting() : 0;
}

bool send_engine_command(EngineLink& link, EngineCommand command) {
  const std::lock_guard lock(link.mutex_);
  if (!link.sender_) return false;  // `command` is freed on return, on this thread
  link.sender_->send(std::move(command));
  return true;
}

}  // namespace moravox
