/*
 * Starts timed notes on a bank of engines and renders the bank one sub-block at a time. A new note
 * queues the sample at which it ends, and `run_slot_bank` releases whatever is due before it
 * renders. Both share the slot's idle counter, which a note sets to 0 to wake a sleeping engine.
 */
#include "genmusic/gen_slots.hpp"

#include <algorithm>
#include <limits>

#include "genmusic/session.hpp"

namespace moravox::genmusic {

namespace {

bool sounding(const Engine& e) {
  return e.active_voice_count() > 0 || (e.has_sub_engine() && e.sub_engine_in_use());
}

}  // namespace

void slot_note_on(PatchSlots& bank, std::size_t slot, std::uint8_t key, std::uint64_t start,
                  std::uint64_t length, float velocity) {
  Engine* engine = bank.engine(slot);
  if (engine == nullptr || key > 127) return;
  auto& offs = bank.note_offs();
  const auto queued = offs.items();
  // A key struck again drops its older note-off, which would otherwise cut the new note short: one
  // due at 5000 would end a note restarted at 4000.
  for (std::size_t i = 0; i < queued.size(); ++i) {
    if (queued[i].slot == slot && queued[i].key == key) {
      offs.remove_at(i);
      break;
    }
  }
  const float v = std::clamp(velocity, 0.05f, 1.0f);
  engine->note_on(key, v);
  bank.counter_ref(slot) = 0;
  const std::uint64_t end = length == 0 ? start + 1 : start + length;
  if (!offs.push({slot, key, end})) engine->note_off(key);
}

void run_slot_bank(PatchSlots& bank, std::uint64_t now) {
  // The generative player queues no deferred note-ons: its notes start when they fall due.
  auto& offs = bank.note_offs();
  std::size_t i = 0;
  while (i < offs.size()) {
    const PendingNoteOff o = offs.items()[i];
    if (o.due > now) {
      ++i;
      continue;
    }
    // The index stays put, since removal moves another entry into this place.
    offs.remove_at(i);
    if (Engine* engine = bank.engine(o.slot)) engine->note_off(o.key);
  }
  for (std::size_t k = 0; k < bank.size(); ++k) {
    const std::span<float> l = bank.left(k).first(kSubBlock);
    const std::span<float> r = bank.right(k).first(kSubBlock);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    Engine* engine = bank.engine(k);
    if (engine == nullptr) continue;
    std::uint64_t& idle = bank.counter_ref(k);
    // The limit is 2250 silent sub-blocks of 128 samples.
    if (idle < kSlotIdleSamples) engine->render(l, r);
    if (sounding(*engine)) {
      idle = 0;
    } else if (idle <= std::numeric_limits<std::uint64_t>::max() - kSubBlock) {
      idle += kSubBlock;
    }
  }
}

}  // namespace moravox::genmusic
