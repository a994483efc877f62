/*
 * Keeps buffers, engines and counters as parallel vectors of one length, so a slot index good for
 * one is good for the others. Queued events name a slot number and not an engine, which is why a
 * swap purges both queues first: a leftover note would otherwise play on the newcomer.
 */
#include "patchslot.hpp"

#include <utility>

#include "dsp/dsp_common.hpp"

namespace moravox {

PatchSlots::PatchSlots(std::size_t count, std::uint64_t initial_idle)
    : left_(count, std::vector<float>(static_cast<std::size_t>(kMaxBlockFrames), 0.0f)),
      right_(count, std::vector<float>(static_cast<std::size_t>(kMaxBlockFrames), 0.0f)),
      engines_(count),
      counters_(count, initial_idle) {}

std::span<float> PatchSlots::left(std::size_t slot) {
  return slot < left_.size() ? std::span<float>(left_[slot]) : std::span<float>();
}

std::span<float> PatchSlots::right(std::size_t slot) {
  return slot < right_.size() ? std::span<float>(right_[slot]) : std::span<float>();
}

std::unique_ptr<Engine> swap_slot_patch(PatchSlots& bank, std::size_t slot, std::unique_ptr<Engine> engine) {
  // Bounded by this bank's own size (10, 11 or 92 slots), not by the sound set's.
  if (slot >= bank.size()) return engine;
  bank.note_events_.remove_slot(slot);
  bank.note_offs_.remove_slot(slot);
  bank.counters_[slot] = 0;
  std::swap(bank.engines_[slot], engine);
  return engine;
}

}  // namespace moravox
