// One playable instrument: the sound of one patch at one sample rate, with its own voices,
// arpeggiator, step sequencer, particle layer, SoundFont sub-engine and effects rack.
//
// An engine belongs to one thread at a time (the audio callback or an offline render).
// Construction allocates everything the engine will ever need; after that, rendering, note
// handling and patch application allocate nothing and free nothing:
//  - every voice lives in place for the engine's life (32 slot voices and 16 tail voices,
//    built at construction with their source storage); a voice leaving its slot for the
//    tail list swaps places with a spent tail voice, and a finished voice is only marked;
//  - shared handles a voice lets go of (wavetables, SoundFont presets) and patch copies the
//    engine drops are parked in a deferred-release list, which the owner drains off the
//    audio thread: `drain_released` for an offline render, and for the live output the
//    audio layer's `hand_over` into a batch that travels back on its return path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "soundfont/zonebank.hpp"

#include "sequencing/arp.hpp"
#include "engine_patch.hpp"
#include "fx/fx.hpp"
#include "fx/particle.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"

namespace moravox {

inline constexpr std::size_t kMaxTailVoices = 16;
// The oscillator position that plays the plucked string (oscillator 7).
inline constexpr std::size_t kPluckOscSlot = 6;
// Oscillators 1 to 3 may play a SoundFont preset; the others carry no zone voices.
inline constexpr std::size_t kZoneOscSlots = 3;
// The oscillator position that plays the six-operator source (oscillator 8); the others
// carry no six-operator state.
inline constexpr std::size_t kSixOpOscSlot = 7;
inline constexpr std::size_t kMonoStackRoom = 128;
// The external tempo's age of an engine that never received one.
inline constexpr std::uint64_t kNoExternalTempoAge = (std::uint64_t{1} << 63) - 1;

// Whether a patch sounds the pluck oscillator, whose voices then need their string lines.
bool patch_plays_pluck(const EnginePatch& patch);
// The string lines for every voice record of an engine at the patch's rate when the patch
// plays the pluck oscillator, else none. Allocates: for the builders of patch commands, off
// the audio thread.
PluckLineStock pluck_line_stock(const EnginePatch& patch);
// Whether a patch has a SoundFont preset on oscillator 1, 2 or 3 (sounding or not: a voice
// starts the zones of every such position), whose voices then need zone voice storage.
bool patch_plays_zones(const EnginePatch& patch);
// The zone voice storage for every voice record of an engine when the patch plays a sample
// zone, else none. Allocates: for the builders of patch commands, off the audio thread.
ZoneRoomStock zone_room_stock(const EnginePatch& patch);

// The note key of a voice: the MIDI key, or for notes keyed by channel
// (channel & 15) * 256 + key.
constexpr std::uint16_t note_key_of(int key, int channel, bool keyed) {
  const auto k = static_cast<std::uint16_t>(key & 0xFF);
  return keyed ? static_cast<std::uint16_t>(((channel & 0x0F) << 8) | k) : k;
}

// The key map: note key -> voice slot. Every slot carries at most one note key and every
// note key names at most one slot, so a direct table over the 4096 possible keys with the
// reverse entry per slot serves as the map: lookups, inserts and removals are constant
// time and never allocate.
class NoteKeyMap {
 public:
  static constexpr std::size_t kKeys = 4096;
  static constexpr std::int16_t kNone = -1;

  NoteKeyMap() { clear(); }
  void clear();
  std::optional<std::size_t> find(std::uint16_t note_key) const;
  // Binds the key to the slot, dropping what either was bound to.
  void insert(std::uint16_t note_key, std::size_t slot);
  void erase_key(std::uint16_t note_key);
  void erase_slot(std::size_t slot);
  // The note key bound to a slot, if any.
  std::optional<std::uint16_t> key_of(std::size_t slot) const;
  std::size_t size() const { return size_; }

 private:
  std::array<std::int16_t, kKeys> slot_of_{};
  std::array<std::int32_t, kMaxVoices> key_of_{};
  std::size_t size_ = 0;
};

class DeferredRelease;

// A batch of objects an engine let go of, handed to the owner in one piece: the audio layer
// swaps an engine's kept objects into an empty batch (no allocation, the rooms trade places)
// and sends the batch back on its return path, where the owner drains it off the audio
// thread. Its rooms are those of the release list.
class ReleaseBatch {
 public:
  ReleaseBatch();
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;
  // Frees everything in the batch; the owner's call, off the audio thread.
  void drain();
  std::size_t size() const { return handles_.size() + patches_.size(); }
  bool empty() const { return size() == 0; }

 private:
  friend class DeferredRelease;
  std::vector<std::shared_ptr<const void>> handles_;
  std::vector<EnginePatch> patches_;
};

// Objects the engine lets go of on the audio thread, kept alive until the owner frees them
// off that thread: an offline render drains the list between blocks (`drain`), the live
// output hands it to its owner every block (`hand_over`). The room is reserved at
// construction. An object already kept is not kept twice, so the list holds distinct
// objects only: one patch change lets go of at most the handles its voices and template
// held. The audio layer applies a patch only while `has_room_for_patch()`; past that the
// patch waits for the next block rather than let the list fill. When the list is full all
// the same, the object is let go of at once (counted in `overflow`).
class DeferredRelease {
 public:
  static constexpr std::size_t kHandleRoom = 2048;
  static constexpr std::size_t kPatchRoom = 4;
  // Distinct handles one patch change can let go of: the template's (tables, eight
  // wavetables and eight presets, the SoundFont layer's preset) and up to 17 per voice in
  // the 32 slots and the 17 tail places, with room to spare.
  static constexpr std::size_t kRoomForOnePatch = 1024;

  DeferredRelease();
  template <typename T>
  void keep(const std::shared_ptr<T>& handle) {
    if (!handle) return;
    const void* const p = handle.get();
    for (const auto& h : handles_) {
      if (h.get() == p) return;  // already alive in the list
    }
    if (handles_.size() < handles_.capacity()) {
      handles_.push_back(std::shared_ptr<const void>(handle));
    } else {
      ++overflow_;
    }
  }
  // Keeps `old` only when it is about to be replaced by another object.
  template <typename T, typename U>
  void keep_replaced(const std::shared_ptr<T>& old, const std::shared_ptr<U>& replacement) {
    if (old && old.get() != replacement.get()) keep(old);
  }
  void keep_patch(EnginePatch&& patch);
  // Frees everything kept; call off the audio thread (or between blocks of an offline render).
  void drain();
  // Moves everything kept into `batch`, which must be empty, by trading rooms with it:
  // neither allocates nor frees, so the audio thread may call it. Answers whether anything
  // moved; a batch that is not empty is left alone (false).
  bool hand_over(ReleaseBatch& batch);
  std::size_t size() const { return handles_.size() + patches_.size(); }
  std::size_t handle_room() const { return handles_.capacity() - handles_.size(); }
  bool has_room_for_patch() const { return handle_room() >= kRoomForOnePatch; }
  std::size_t overflow() const { return overflow_; }

 private:
  std::vector<std::shared_ptr<const void>> handles_;
  std::vector<EnginePatch> patches_;
  std::size_t overflow_ = 0;
};

// What the plain-SoundFont test answers for a patch that oscillator 1's preset can play alone.
struct PlainSoundFont {
  SoundFontPresetHandle preset;
  SoundFontMix mix;
};
std::optional<PlainSoundFont> plain_soundfont_test(const EnginePatch& patch);

// The route copy: the first 32 routes, the two legacy filter codes turned into `cutoff` and
// `dReso`, the rest of the table filled with silent velocity -> level routes.
ModRouteTable copy_routes(std::span<const ModRoute> routes);

// The external tempo rule: the external tempo when it is above 0, finite, the follow flag is
// set and it is younger than two seconds at `rate`; else the patch tempo; held to 20..999.
float choose_tempo(float patch_tempo, float external, std::uint64_t age, float rate, bool follow);

// The pitch (semitones) of a key under the patch's tuning and pitch offsets.
float key_pitch(const EnginePatch& patch, int key);

// Oscillator frequency in Hz for a pitch by the oscillator's pitch mode (keytrack -2..2).
float osc_frequency(std::uint8_t pitch_mode, float value, float keytrack, float pitch);

// The voice modulation value of a key, in [-1, 1).
float voicemod_for_key(int key);

class Engine {
 public:
  explicit Engine(EnginePatch patch);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // An engine made with new has its whole storage written through before it is built: some
  // of its records are first written while it plays, and a page the audio thread touches
  // first would be faulted in inside a render.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  // Takes the patch in `box` and hands back the previous one in it, keeping every sounding
  // note (see the .cpp for what carries over).
  void apply_patch(EnginePatch& box);

  // Adds the voices into the buffers and runs the particle layer and the rack over the
  // shorter length.
  void render(std::span<float> left, std::span<float> right);

  // ---- Notes ----
  void note_on(int key, float velocity);
  void note_on_channel(int key, int channel, bool keyed, float velocity);
  void note_off(int key);
  void note_on_swell(int key, std::uint32_t ramp_length, float start_velocity, float target_velocity);
  void all_notes_off();
  void start_voice(int key, int channel, bool keyed, float velocity);
  // The note-off of a note keyed by channel (the engine's part of note_off_channel).
  void note_off_keyed(int key, int channel, bool keyed);
  // In mono mode: glides back to the last held key when the sounding one is released.
  bool mono_note_off(int key, int channel, bool keyed);
  // Per-note MPE bend and timbre of every voice (slots and tails) on a channel.
  void apply_mpe(int channel, bool has_bend, bool has_timbre, float bend, float timbre);

  // ---- Controllers and transports (the command handler's side) ----
  void set_controller(int number, int value);
  void set_pitch_bend(float bend);
  void set_channel_pressure(float value);
  void set_poly_pressure(int key, float value);
  void set_external_tempo(float bpm);
  void sequencer_transport(bool start);

  // ---- Observers ----
  const EnginePatch& patch() const { return patch_; }
  FxRack& rack() { return rack_; }
  const ParticleLayer& particle() const { return particle_; }
  NoteScheduler& scheduler() { return scheduler_; }
  const NoteScheduler& scheduler() const { return scheduler_; }
  std::size_t polyphony() const { return polyphony_; }
  bool slot_in_use(std::size_t slot) const { return slot < polyphony_ && used_[slot]; }
  const Voice& slot_voice(std::size_t slot) const { return slots_[slot]; }
  Voice& slot_voice(std::size_t slot) { return slots_[slot]; }
  std::size_t active_voice_count() const;
  std::size_t tail_count() const { return tail_count_; }
  const Voice& tail_voice(std::size_t i) const { return tail_pool_[tail_order_[i]]; }
  const NoteKeyMap& key_map() const { return key_map_; }
  std::uint64_t round_robin() const { return round_robin_; }
  bool has_sub_engine() const { return sub_.has_value(); }
  bool sub_engine_in_use() const { return sub_in_use_; }
  const SoundFontSubEngine* sub_engine() const { return sub_ ? &*sub_ : nullptr; }
  const SharedMipTablesHandle& mip_tables() const { return tables_; }
  float external_tempo() const { return ext_tempo_; }
  std::uint64_t external_tempo_age() const { return ext_age_; }
  // The tempo the players follow: the fresh external tempo, else the patch tempo (20..999).
  float player_tempo() const;
  // The patch's effect block with this block's tempo, echo time and drum tempo filled in.
  FxParams effect_block() const;
  // The tempo-synced LFO rates of the template (Hz), for tests.
  float template_lfo_rate(std::size_t i) const { return lfo_template_[i].rate; }
  // The modulation start phases the randomise flag drew for the rack (chorus, flanger,
  // phaser, tremolo, vibrato, wah in turns; the two rotor angles in radians); all 0 without
  // the flag.
  const std::array<float, 8>& rack_start_phases() const { return rack_phases_; }
  const std::array<float, kControllerCount>& controllers() const { return patch_.controllers; }
  std::size_t mono_stack_size() const { return mono_count_; }
  bool last_note_set() const { return last_note_set_; }
  float last_note_pitch() const { return last_note_pitch_; }

  // Raises each of the ten meters to the largest of the slot voices.
  void raise_levels(std::array<float, kVoiceMeterCount>& levels) const;

  DeferredRelease& released() { return release_; }
  void drain_released() { release_.drain(); }

  // Offline renders that must come out the same in every run (the generated voices'
  // levelling): the voice-start draws come from a counter of this engine's own, starting at
  // `start`, instead of the process-wide one.
  void use_own_voice_draws(std::uint32_t start) {
    own_draws_ = true;
    own_draw_counter_ = start;
  }

 private:
  struct SchedulerHost;
  friend struct SchedulerHost;

  void build_template();
  void update_lfo_rates();
  void copy_settings_for_block();
  void render_segment(std::size_t pos, std::size_t len, std::span<float> left, std::span<float> right);
  void cleanup_tails();
  void cleanup_slots();
  bool voice_finished(const Voice& v) const;
  bool voice_faded(const Voice& v) const { return v.fade_step > 0.0f && v.fade_gain <= 0.0f; }
  bool sf_only_silent(const Voice& v) const;
  void release_voice(Voice& v);
  void retire_slot(std::size_t slot);
  void push_tail_from_slot(std::size_t slot);
  void drop_oldest_tail();
  void retune_voice(Voice& v, int key, float pitch);
  void build_voice(std::size_t slot, int key, int channel, float velocity);
  void start_voice_lfos(Voice& v, int key);
  void start_voice_filters(Voice& v, float rate);
  void start_voice_oscillators(Voice& v, int key, float velocity, float pitch);
  void start_voice_state(Voice& v, int key, int channel, float velocity, float pitch);
  void keep_source_handles(const OscSourceState& src, const OscSourceTemplate& next, const OscPatch& wave);
  void update_voice_for_patch(Voice& v);
  // Gives every voice record its string lines: from `stock` when it holds enough of the
  // engine's size (the audio thread's way), else built here (a caller off the audio thread).
  void bring_pluck_lines(PluckLineStock& stock);
  // The same for the zone voice storage of oscillators 1 to 3.
  void bring_zone_rooms(ZoneRoomStock& stock);
  // Every voice record, the slots' and then the tail pool's.
  template <typename F>
  void for_each_voice_record(F&& f) {
    for (Voice& v : slots_) f(v);
    for (Voice& v : tail_pool_) f(v);
  }
  std::size_t voice_record_count() const { return slots_.size() + tail_pool_.size(); }
  bool update_voice_settings(Voice& v);
  void update_voice_filters(Voice& v, bool kind_changed);
  void update_voice_oscillators(Voice& v);
  void copy_controllers_to_voices();
  void release_key(int key);
  // Takes a released key out of the arpeggiator's held list and the sequencer's key gate.
  void release_held_key(int key);
  void mono_remove(int key, int channel, bool match_channel);
  float lfo_tempo(const LfoPatch& l) const;

  EnginePatch patch_;
  FxRack rack_;
  ParticleLayer particle_;
  NoteScheduler scheduler_;

  std::array<std::pair<std::uint8_t, std::uint8_t>, kMonoStackRoom> mono_stack_{};
  std::size_t mono_count_ = 0;

  std::vector<Voice> slots_;  // 32, built at construction
  std::array<bool, kMaxVoices> used_{};
  std::size_t polyphony_ = 1;
  std::vector<Voice> tail_pool_;  // 16, built at construction
  // Whether the voice records hold string lines for the pluck oscillator: from the start
  // when the engine's first patch plays it, else from the first patch that does.
  bool pluck_lines_ = false;
  // Likewise whether they hold zone voices for oscillators 1 to 3.
  bool zone_rooms_ = false;
  std::array<std::size_t, kMaxTailVoices + 1> tail_order_{};  // pool indexes, oldest first
  std::size_t tail_count_ = 0;
  // The record the voices render in when the process's shared group scratch is taken by
  // another thread (built at construction; the shared one is made by the first engine).
  VoiceSoloScratchPtr solo_scratch_ = make_voice_solo_scratch();

  // The voice template.
  ModRouteTable routes_template_;
  std::array<OscSourceTemplate, kOscCount> source_template_{};
  std::array<VoiceNoise, kNoiseCount> noise_template_{};
  VoiceDigitalFilter dfilter_template_{};
  VoiceAnalogFilter afilter_template_{};
  VoiceAmp amp_template_{};
  std::array<Lfo, kLfoCount> lfo_template_{};
  SharedMipTablesHandle tables_;
  float tables_rate_ = 0.0f;  // the rate the tables were made for

  bool last_note_set_ = false;
  float last_note_pitch_ = 0.0f;
  float seq_mod_ = 0.0f;

  NoteKeyMap key_map_;
  std::optional<SoundFontSubEngine> sub_;
  bool sub_in_use_ = false;
  std::uint64_t round_robin_ = 0;
  float ext_tempo_ = 0.0f;
  std::uint64_t ext_age_ = kNoExternalTempoAge;

  std::array<float, 8> rack_phases_{};
  bool own_draws_ = false;
  std::uint32_t own_draw_counter_ = 0;
  std::uint32_t voice_draw() { return own_draws_ ? own_draw_counter_++ : next_voice_draw(); }
  DeferredRelease release_;
};

// MIDI note-off keyed by channel, applied to every engine of a stack.
void note_off_channel(std::span<const std::unique_ptr<Engine>> engines, int key, int channel, bool keyed);
// MPE expression on every engine of a stack.
void apply_mpe_expression(std::span<const std::unique_ptr<Engine>> engines, int channel, bool has_bend,
                          bool has_timbre, float bend, float timbre);

}  // namespace moravox
