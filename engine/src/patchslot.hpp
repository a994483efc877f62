// A bank of engines addressed by slot number, for the players: the ambient generator's 11
// layers, the classical composer's 10 parts and its 92-slot sound set. Besides the engines
// it keeps the players' pending note events, each naming its slot, so that replacing a
// slot's engine drops exactly the events meant for the old one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine.hpp"

namespace moravox {

inline constexpr std::size_t kGenerativeSlots = 11;
inline constexpr std::size_t kClassicalSlots = 10;
inline constexpr std::size_t kSoundSetSlots = 92;

// A note-off a player has scheduled for a slot's engine.
struct PendingNoteOff {
  std::size_t slot = 0;
  std::uint8_t key = 0;
  std::uint64_t due = 0;  // the player's clock
};

// A note-on (plain or swelling) a player has scheduled for a slot's engine.
struct PendingNoteEvent {
  std::size_t slot = 0;
  std::uint8_t key = 0;
  float velocity = 0.0f;
  float target_velocity = 0.0f;
  std::uint32_t ramp = 0;  // samples; 0 for a plain note-on
  std::uint64_t due = 0;     // the start sample
  std::uint64_t length = 0;  // how long the note sounds, in samples
};

// A queue of fixed room that never allocates; removal moves the last entry into the gap.
template <typename T, std::size_t Room>
class FixedQueue {
 public:
  static constexpr std::size_t kRoom = Room;
  bool push(const T& item) {
    if (size_ >= Room) return false;
    items_[size_++] = item;
    return true;
  }
  // Removes every entry naming `slot`; the order of the others is not kept.
  void remove_slot(std::size_t slot) {
    std::size_t i = 0;
    while (i < size_) {
      if (items_[i].slot == slot) {
        items_[i] = items_[size_ - 1];
        --size_;
      } else {
        ++i;
      }
    }
  }
  // Removes entry i; the last entry takes its place.
  void remove_at(std::size_t i) {
    if (i >= size_) return;
    items_[i] = items_[size_ - 1];
    --size_;
  }
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  std::span<const T> items() const { return {items_.data(), size_}; }
  std::span<T> items() { return {items_.data(), size_}; }

 private:
  std::array<T, Room> items_{};
  std::size_t size_ = 0;
};

class PatchSlots {
 public:
  static constexpr std::size_t kNoteOffRoom = 1024;
  static constexpr std::size_t kNoteEventRoom = 512;

  // `count` empty slots, each with its pair of render buffers (kMaxBlockFrames samples) and
  // its idle counter at `initial_idle` (the generative bank starts at the largest signed
  // 64-bit value, so an engine rests until its first note; a swap resets the counter).
  explicit PatchSlots(std::size_t count, std::uint64_t initial_idle = 0);

  std::size_t size() const { return engines_.size(); }
  Engine* engine(std::size_t slot) const { return slot < engines_.size() ? engines_[slot].get() : nullptr; }
  // The slot's render buffers (empty spans for an index outside the bank).
  std::span<float> left(std::size_t slot);
  std::span<float> right(std::size_t slot);
  std::uint64_t counter(std::size_t slot) const { return slot < counters_.size() ? counters_[slot] : 0; }
  std::uint64_t& counter_ref(std::size_t slot) { return counters_[slot < counters_.size() ? slot : 0]; }

  FixedQueue<PendingNoteOff, kNoteOffRoom>& note_offs() { return note_offs_; }
  FixedQueue<PendingNoteEvent, kNoteEventRoom>& note_events() { return note_events_; }

 private:
  friend std::unique_ptr<Engine> swap_slot_patch(PatchSlots&, std::size_t, std::unique_ptr<Engine>);

  std::vector<std::vector<float>> left_;
  std::vector<std::vector<float>> right_;
  std::vector<std::unique_ptr<Engine>> engines_;
  FixedQueue<PendingNoteOff, kNoteOffRoom> note_offs_;
  FixedQueue<PendingNoteEvent, kNoteEventRoom> note_events_;
  std::vector<std::uint64_t> counters_;
};

// Installs `engine` (possibly none) in the slot and returns the engine it replaces, after
// dropping every queued event of that slot and resetting its counter. For an index outside
// the bank nothing changes and `engine` itself comes back. Neither builds nor frees an
// engine: the caller sends the returned one to be freed off the audio thread.
std::unique_ptr<Engine> swap_slot_patch(PatchSlots& bank, std::size_t slot, std::unique_ptr<Engine> engine);

}  // namespace moravox
