// Where a due note of the classical player sounds, and the two slot banks behind it.
//
// A note goes to the engine loaded into its part's slot (ten parts), else to an engine of
// the sound-set bank for its instrument and articulation (92 slots, instrument x 4 +
// variant), else to a built-in orchestral voice. Both banks keep their timed note-offs and
// deferred note-ons (trill and tremolo repetitions) in fixed queues, render only engines
// that still sound (an engine idle for 288,000 samples rests until its next note), and mix
// into the player's buses with the part gains, pans and the orchestra's seating.
//
// Everything here runs on the audio thread and allocates nothing. The calls made on slot
// engines go through `SlotEngineCalls`, so tests can record them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "classical/compose.hpp"
#include "classical/mod.hpp"
#include "classical/orch.hpp"
#include "dsp/seeded.hpp"
#include "patchslot.hpp"

namespace moravox::classical {

inline constexpr std::uint64_t kSlotIdleLimit = 288'000;  // samples without a sounding voice
inline constexpr int kSlotBlock = kOrchSubBlock;

struct SlotEngineCalls {
  void (*note_on)(Engine&, int key, float velocity);
  void (*note_on_swell)(Engine&, int key, std::uint32_t ramp, float start_velocity, float end_velocity);
  void (*note_off)(Engine&, int key);
  void (*all_notes_off)(Engine&);
  void (*render)(Engine&, std::span<float> left, std::span<float> right);
  bool (*sounding)(const Engine&);
};
// The engine's own operations.
const SlotEngineCalls& engine_slot_calls();

// The sound-set variant of an articulation: 1 -> 3, 2 -> 0, 3 -> 1, 4 -> 2, else 0.
std::size_t articulation_variant(std::uint8_t articulation);

// Starts a note on a part engine (one velocity) or a bank engine (start and end velocity):
// nothing for a slot past the bank, a key of 128 or more or an empty slot. The slot's first
// queued note-off of that key goes; the note-off at start + length (start + 1 for length 0)
// is queued, or, with the queue full, the note is released at once.
void part_note_on(PatchSlots& parts, std::size_t slot, int key, std::uint64_t start, std::uint64_t length,
                  float velocity, const SlotEngineCalls& calls = engine_slot_calls());
void bank_note_on(PatchSlots& bank, std::size_t slot, int key, std::uint64_t start, std::uint64_t length,
                  float start_velocity, float end_velocity,
                  const SlotEngineCalls& calls = engine_slot_calls());

// The nominal and sounding lengths of a note in samples.
struct NoteLengths {
  std::uint64_t nominal = 1;
  std::uint64_t sounding = 0;
};
NoteLengths note_lengths(const ScoreNote& note, double ticks_per_sample, double sample_rate);

// What note dispatch reads and updates besides the banks.
struct NoteRouting {
  PatchSlots& parts;
  PatchSlots& bank;
  BuiltinOrchestra& orchestra;
  std::array<std::uint64_t, kInstrumentCount>& last_end;  // the melody's last end per instrument
  Mulberry32& humanise;
  double sample_rate;
};

// Sounds one due note: `now` is the sample clock at the start of the sub-block and
// `ticks_per_sample` the tempo's ticks per sample.
void dispatch_note(NoteRouting& routing, const ScoreNote& note, std::uint64_t now, double ticks_per_sample,
                   const SlotEngineCalls& calls = engine_slot_calls());

// The due events and note-offs of a bank, then 128 frames of every slot engine that has
// not rested for 288,000 samples (the others' buffers stay cleared).
void run_slots(PatchSlots& slots, std::uint64_t now, const SlotEngineCalls& calls = engine_slot_calls());
bool any_engine(const PatchSlots& slots);

// Mixing of the two banks into the buses (front, back, send): part gains and pans, and for
// the bank the seating of each instrument. Raises `part_peak` and sets `heard` when a slot
// sample exceeds 0.00001.
struct SlotMixInput {
  const std::array<float, kPartCount>& gain_targets;
  const std::array<float, kPartCount>& applied_pans;
  bool baroque = false;
};
void mix_part_slots(PatchSlots& parts, const SlotMixInput& mix, const OrchBuses& buses,
                    std::array<float, kPartCount>& part_peak, bool& heard);
void mix_sound_set(PatchSlots& bank, const SlotMixInput& mix, const OrchBuses& buses,
                   std::array<float, kPartCount>& part_peak, bool& heard);

// Every applied gain and pan moves 0.2 of the way to its target.
void smooth_part_mix(std::array<float, kPartCount>& applied_gains,
                     const std::array<float, kPartCount>& gain_targets,
                     std::array<float, kPartCount>& applied_pans,
                     const std::array<float, kPartCount>& pan_targets);

// Part engine swap (engine command 30): as `swap_slot_patch` on the ten part slots.
std::unique_ptr<Engine> swap_slot_patch_10(PatchSlots& parts, std::size_t slot,
                                           std::unique_ptr<Engine> engine);

// Every built-in voice into release, every slot engine all notes off, all queues emptied.
void silence_all(PatchSlots& parts, PatchSlots& bank, BuiltinOrchestra& orchestra,
                 const SlotEngineCalls& calls = engine_slot_calls());

}  // namespace moravox::classical
