// The engine-command channel and the link every producer sends through.
//
// The channel is unbounded, many producers (serialised on a small lock of their own, which
// only producers take) and one consumer, the audio callback, which never waits and never
// allocates or frees: commands live in fixed segments; the consumer hands a segment it has
// read to a recycle list, and a producer that needs room takes segments from that list
// before it allocates a new one. Commands still in the channel when it goes are freed with
// it, on whichever thread lets go of it last (never the callback's: the callback's render
// state is dropped by the audio thread).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/engine_command.hpp"

namespace moravox {

class CommandChannel {
 public:
  static constexpr std::size_t kSegmentCommands = 256;

  CommandChannel();
  ~CommandChannel();
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // Producer side (any thread).
  void push(EngineCommand&& command);
  bool receiver_alive() const { return receiver_alive_.load(std::memory_order_acquire); }
  // Commands pushed that the consumer has not taken yet (a producer's look at the backlog,
  // so that a large hand-over can go in steps the callback takes as they come).
  std::uint64_t waiting() const {
    return pushed_.load(std::memory_order_acquire) - taken_.load(std::memory_order_acquire);
  }

  // Consumer side (one thread): the oldest command, or nullptr when none waits. The
  // caller moves it out and then calls pop().
  EngineCommand* front() {
    if (read_ < kSegmentCommands) {
      const std::size_t written = head_->written.load(std::memory_order_acquire);
      if (read_ < written) {
        // A block's worth of commands is read in one go: ask for the next ones early.
        if (read_ + kPrefetchAhead < written) __builtin_prefetch(&head_->items[read_ + kPrefetchAhead]);
        return &head_->items[read_];
      }
      return nullptr;
    }
    return next_segment();
  }
  void pop() {
    ++read_;
    taken_.store(taken_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void close_receiver() { receiver_alive_.store(false, std::memory_order_release); }

 private:
  struct Segment {
    std::array<EngineCommand, kSegmentCommands> items;
    std::atomic<std::size_t> written{0};
    std::atomic<Segment*> next{nullptr};
    Segment* recycled_next = nullptr;
  };
  static constexpr std::size_t kPrefetchAhead = 8;
  Segment* take_segment();  // producer, under the lock
  EngineCommand* next_segment();  // consumer: moves past a finished head segment

  // Producer side.
  std::mutex producer_mutex_;
  Segment* tail_;
  Segment* spare_ = nullptr;  // segments taken back from the recycle list
  // Consumer side.
  Segment* head_;
  std::size_t read_ = 0;
  // Segments the consumer has finished with: pushed by the consumer, taken whole by a
  // producer (never popped one by one, so the list has no ABA hazard).
  std::atomic<Segment*> recycled_{nullptr};
  std::atomic<bool> receiver_alive_{true};
  std::atomic<std::uint64_t> pushed_{0};  // written by producers under their lock
  std::atomic<std::uint64_t> taken_{0};   // written by the consumer alone
};

// The callback's end of the channel. Dropping it marks the channel closed: later sends
// drop their commands on the sender's thread.
class CommandReceiver {
 public:
  explicit CommandReceiver(std::shared_ptr<CommandChannel> channel) : channel_(std::move(channel)) {}
  CommandReceiver(CommandReceiver&&) = default;
  CommandReceiver& operator=(CommandReceiver&&) = default;
  ~CommandReceiver() {
    if (channel_) channel_->close_receiver();
  }
  EngineCommand* front() { return channel_->front(); }
  void pop() { channel_->pop(); }

 private:
  std::shared_ptr<CommandChannel> channel_;
};

class CommandSender {
 public:
  explicit CommandSender(std::shared_ptr<CommandChannel> channel) : channel_(std::move(channel)) {}
  // Queues the command, or drops it here when the receiver has gone.
  void send(EngineCommand&& command) const;
  // The commands still waiting for the callback; 0 once its receiver has gone.
  std::uint64_t waiting() const { return channel_->receiver_alive() ? channel_->waiting() : 0; }

 private:
  std::shared_ptr<CommandChannel> channel_;
};

std::pair<CommandSender, CommandReceiver> make_command_channel();

// The shared, possibly empty sending end: empty until an output runs, then that output's
// sender; a restart swaps in the new output's sender.
class EngineLink {
 public:
  void set(std::optional<CommandSender> sender);
  bool has_sender();
  // The current sender's backlog (CommandSender::waiting); 0 when there is no sender.
  std::uint64_t commands_waiting();

 private:
  friend bool send_engine_command(EngineLink& link, EngineCommand command);
  std::mutex mutex_;
  std::optional<CommandSender> sender_;
};

// Sends one command; whatever happens the caller no longer owns it. False when the link
// holds no sender (the command is dropped on this thread); true otherwise, also when the
// output behind the sender has already closed (the command is then lost).
bool send_engine_command(EngineLink& link, EngineCommand command);

}  // namespace moravox
