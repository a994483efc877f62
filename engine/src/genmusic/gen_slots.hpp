// The generative player's work on its 11-slot bank of layer engines: timed note-ons with
// their note-offs, and per sub-block the due events, the due note-offs and the rendering
// with idle skipping. All on the audio thread; the queues are the bank's fixed arrays.
#pragma once

#include <cstdint>

#include "patchslot.hpp"

namespace moravox::genmusic {

// Engines idle this many samples without a sounding voice stop rendering until a note.
inline constexpr std::uint64_t kSlotIdleSamples = 288000;

// One note on a slot's engine from `start` (samples) for `length` samples. Nothing for a
// slot beyond the bank, a key above 127 or an empty slot. A full note-off queue releases
// the note at once rather than leave it hanging.
void slot_note_on(PatchSlots& bank, std::size_t slot, std::uint8_t key, std::uint64_t start,
                  std::uint64_t length, float velocity);

// Due note-offs at sample `now`, then every slot's 128 frames rendered into its
// buffers (cleared first; an idle engine is skipped).
void run_slot_bank(PatchSlots& bank, std::uint64_t now);

}  // namespace moravox::genmusic
