// SoundFont zone playback: a zone bank plays one note of a SoundFont preset through up to
// eight zone voices (one per matching zone), each with the SoundFont 2 generator and
// modulator model, a volume and a modulation envelope, two triangle LFOs, a resonant
// low-pass and equal-power pan. Envelopes, LFOs, pitch and filter run every 32nd sample.
//
// The SoundFont sub-engine is a small pool of zone banks that plays a preset directly.
//
// Real-time: a bank holds its eight zone voices in place, so starting, releasing and
// rendering never allocate; the sub-engine sizes its pool at construction. All indices that
// come from the preset are clamped to its sample data when a zone voice starts.
#pragma once

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "soundfont/soundfont_preset.hpp"

namespace moravox {

inline constexpr std::size_t kMaxZoneVoices = 8;
inline constexpr std::uint32_t kZoneControlPeriod = 32;
// Below this output rate a bank runs as if at this rate.
inline constexpr float kZoneMinOutputRate = 1000.0f;

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

enum class ZoneEnvStage : std::uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Done };

struct ZoneVoice {
  const std::int16_t* data = nullptr;  // the zone's sample data (the preset's, kept alive by it)
  // Sample window after offsets and clamping; end is one past the last sample read.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t loop_start = 0;
  std::uint64_t loop_end = 0;
  float mod_lfo_delay = 0.0f;  // s
  float mod_lfo_rate = 0.0f;   // Hz
  float vib_lfo_delay = 0.0f;
  float vib_lfo_rate = 0.0f;
  float vol_sustain_db = 0.0f;  // attenuation at sustain
  float vol_delay = 0.0f, vol_attack = 0.0f, vol_hold = 0.0f, vol_decay = 0.0f, vol_release = 0.0f;
  float mod_delay = 0.0f, mod_attack = 0.0f, mod_hold = 0.0f, mod_decay = 0.0f, mod_release = 0.0f;
  float mod_sustain = 0.0f;  // decrease of the modulation envelope at sustain, 0..1
  float root_key = 60.0f;
  float scale_tuning = 100.0f;  // cents per key
  float coarse_tune = 0.0f;     // cents
  float fine_tune = 0.0f;       // cents, with the sample's pitch correction
  float filter_cutoff = 13500.0f;  // cents
  float filter_q = 0.0f;           // dB
  float mod_lfo_to_pitch = 0.0f, mod_lfo_to_filter = 0.0f, mod_lfo_to_volume = 0.0f;  // cents, cB
  float vib_lfo_to_pitch = 0.0f, mod_env_to_pitch = 0.0f, mod_env_to_filter = 0.0f;
  float attenuation = 0.0f;  // cB, 0..1440
  float pan_left = 1.0f, pan_right = 1.0f;
  float rate_ratio = 1.0f;  // sample rate / output rate
  std::uint8_t loop_mode = 0;
  bool looping = false;
  std::int32_t exclusive_class = 0;

  double position = 0.0;  // samples
  float step = 0.0f;      // samples per output sample

  ZoneEnvStage vol_stage = ZoneEnvStage::Delay;
  float vol_time = 0.0f;
  float vol_level = -100.0f;  // dB
  float vol_release_from = 0.0f;
  ZoneEnvStage mod_stage = ZoneEnvStage::Delay;
  float mod_time = 0.0f;
  float mod_level = 0.0f;
  float mod_release_from = 0.0f;
  float mod_lfo_elapsed = 0.0f, mod_lfo_phase = 0.0f;
  float vib_lfo_elapsed = 0.0f, vib_lfo_phase = 0.0f;

  // Low-pass biquad (direct form I).
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  bool filter_active = false;
  float filter_cents = 0.0f;  // cutoff the coefficients were made for

  float gain_prev = 0.0f;
  float gain = 0.0f;
  bool playing = false;
};

// The storage of one bank's zone voices, every voice in its fresh state (written through
// when made, so that no render faults its pages in). Allocates: off the audio thread.
using ZoneRoom = std::unique_ptr<std::array<ZoneVoice, kMaxZoneVoices>>;
ZoneRoom make_zone_room();

// Zone voice storage for the sample-zone positions of every voice of an engine, made off
// the audio thread by the builder of a patch that plays a sample zone (an engine built
// without one holds none). A copy makes rooms of its own, as many as the original held.
struct ZoneRoomStock {
  ZoneRoomStock() = default;
  explicit ZoneRoomStock(std::size_t count);
  ZoneRoomStock(const ZoneRoomStock& other) : ZoneRoomStock(other.rooms.size()) {}
  ZoneRoomStock& operator=(const ZoneRoomStock& other) {
    if (this != &other) *this = ZoneRoomStock(other.rooms.size());
    return *this;
  }
  ZoneRoomStock(ZoneRoomStock&&) noexcept = default;
  ZoneRoomStock& operator=(ZoneRoomStock&&) noexcept = default;

  std::vector<ZoneRoom> rooms;
};

class ZoneBank {
 public:
  ZoneBank() = default;

  // A fresh bank for `preset` at max(sample_rate, 1000): note 60, velocity 0.8, no zone
  // voice, control counter 0, no swell, not released.
  void reset(SoundFontPresetHandle preset, float sample_rate);

  // Selects the zones for the note (fractional MIDI note) and velocity (0..1) and starts
  // their zone voices, replacing whatever the bank played. Clears the released flag and
  // the swell.
  void start(float note, float velocity);
  // Releases every playing zone voice; a bank is released only once per start.
  void release();
  // One output sample; `frequency` (Hz) carries the voice's glide, bend and vibrato.
  StereoSample render(float frequency);
  // The same for a run: out[i] is what the i-th of `out.size()` calls of render(frequency)
  // would return, bit for bit, and the bank ends in the same state. Zone by zone over the
  // run (the zones are independent; each sample still sums them in zone order), with the
  // neighbour look-up of the sample read taken directly where no wrap or clamp can apply.
  void render_run(float frequency, std::span<StereoSample> out);
  // n samples whose frequencies move: left[i], right[i] are what the i-th of n calls of
  // render(frequency[i] * scale) would return, bit for bit. The frequency only matters at a
  // control step, so the samples go through render_run in runs cut at the control steps.
  // `frequency` must not overlap the outputs.
  void render_columns(const float* frequency, float scale, float* left, float* right, std::size_t n);

  // A swell ramp: the output is scaled from 1 towards `target` over `length` samples.
  void set_swell(float target, std::uint32_t length);

  bool playing() const;  // some zone voice still plays
  bool released() const { return released_; }
  float note() const { return note_; }
  float velocity() const { return velocity_; }
  float sample_rate() const { return rate_; }
  const SoundFontPresetHandle& preset() const { return preset_; }
  std::size_t active_count() const { return active_; }
  const ZoneVoice& voice(std::size_t i) const;
  // Gives up the zone voices' storage (off the audio thread): for oscillator positions that
  // never play a sample zone. A bank without it starts no zone voice.
  void drop_room() { voices_.reset(); }
  bool has_room() const { return voices_ != nullptr; }
  // Gives a bank without storage the room (which is left empty); a bank that has one keeps
  // its own. Allocation-free. The bank starts zone voices from its next start on.
  void take_room(ZoneRoom& room) noexcept {
    if (!voices_) voices_.swap(room);
  }

 private:
  void start_zone(ZoneVoice& z, const SoundFontZone& zone, int key, int vel);
  void control(ZoneVoice& z, float note);

  SoundFontPresetHandle preset_;
  std::size_t active_ = 0;
  // On the heap, so that a bank can go without (drop_room); written through when made.
  ZoneRoom voices_ = make_zone_room();
  float note_ = 60.0f;
  float velocity_ = 0.8f;
  bool released_ = false;
  float rate_ = 48000.0f;
  std::uint32_t counter_ = 0;
  float swell_target_ = 1.0f;
  std::uint32_t swell_length_ = 0;
  std::uint32_t swell_elapsed_ = 0;
};

// ---- SoundFont sub-engine -------------------------------------------------------------------

struct SoundFontSubVoice {
  ZoneBank bank;
  bool active = false;
  std::uint8_t key = 0;
  std::uint64_t stamp = 0;
};

struct SoundFontMix {
  float left = 1.0f;
  float right = 1.0f;
  float master = 1.0f;
  float transpose = 0.0f;  // semitones
};

class SoundFontSubEngine {
 public:
  // max(polyphony clamped to 1..32, 4) voices, each with an empty bank bound to `preset`.
  // Allocates: build it off the audio thread.
  SoundFontSubEngine(SoundFontPresetHandle preset, std::uint32_t polyphony, float sample_rate,
                     SoundFontMix mix);

  void set_mix(SoundFontMix mix) { mix_ = mix; }
  const SoundFontMix& mix() const { return mix_; }
  // Binds every voice to `preset` (emptied, inactive) unless the first voice already plays it.
  void rebind(const SoundFontPresetHandle& preset);
  // All notes off: every voice not yet released is released, every voice becomes inactive.
  void release_all();
  // Adds the sounding voices into the buffers (the shorter length counts), scaled by the
  // mix gains.
  void render(std::span<float> left, std::span<float> right);

  // The first active voice playing `key`, for a swell ramp; nullptr when none.
  SoundFontSubVoice* active_voice_for_key(std::uint8_t key);
  std::span<const SoundFontSubVoice> voices() const { return voices_; }
  float sample_rate() const { return rate_; }

 private:
  friend void soundfont_note_on(SoundFontSubEngine&, int, float);
  friend void soundfont_note_off(SoundFontSubEngine&, int);

  std::vector<SoundFontSubVoice> voices_;
  std::uint64_t note_counter_ = 0;
  SoundFontMix mix_;
  float rate_ = 48000.0f;
};

// Note-on: releases the active voices of the same key, takes the first free voice (else the
// oldest inactive one, else the oldest of all) and starts its bank. Keys are clamped to 0..127.
void soundfont_note_on(SoundFontSubEngine& engine, int key, float velocity);
// Note-off: releases the active voices of `key` and marks them inactive.
void soundfont_note_off(SoundFontSubEngine& engine, int key);

}  // namespace moravox
