// One sounding note of an engine: eight oscillators, two noises, the FM section, mixer,
// ring modulator, drive, the two filters per channel, the amplifier, five envelopes, five
// LFOs and the modulation matrix. Every sample gets its stages in their fixed order; the
// render runs each stage over a chunk of samples before the next one (the stages only hand
// values forward), so independent work can run in vector lanes and side by side.
//
// The record is plain data, movable but not copyable (the pluck source owns its lines).
// Voice start fills it from the engine's template, patch application and the controller
// commands update it between blocks, and `render` adds one block (one segment of the
// engine's block) into the two output buffers. The render works in a scratch record the
// caller hands it (the engines' shared one, or an engine's own), allocates nothing, takes no lock and
// makes no virtual call; everything that cannot change inside a block is worked out once
// before the first sample (voice_plan.hpp), then the stages run chunk by chunk
// (voice_stages.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>

#include "filters/filters.hpp"
#include "oscillators/fm.hpp"
#include "wavetables/mip.hpp"
#include "modulation/modmatrix.hpp"
#include "modulation/modulation.hpp"
#include "oscillators/osc.hpp"
#include "wavetables/wavetable.hpp"
#include "words.hpp"

namespace moravox {

inline constexpr std::size_t kVoiceOscCount = 8;
inline constexpr std::size_t kVoiceNoiseCount = 2;
inline constexpr std::size_t kVoiceEnvCount = 5;
inline constexpr std::size_t kVoiceLfoCount = 5;
inline constexpr std::size_t kVoiceMeterCount = kVoiceOscCount + kVoiceNoiseCount;
// The render runs its stages over chunks of at most this many samples.
inline constexpr std::size_t kVoiceChunk = 64;
// The most voices one group render runs side by side.
inline constexpr std::size_t kVoiceGroupMax = 8;

// The working record of voice renders: one block record (plan, running values, chunk
// columns; about 67 KB) per voice of a group, made off the audio thread (the engines share a
// few, below), so the render's frames stay small.
struct VoiceGroupScratch;
struct VoiceGroupScratchDelete {
  void operator()(VoiceGroupScratch* s) const noexcept;
};
using VoiceGroupScratchPtr = std::unique_ptr<VoiceGroupScratch, VoiceGroupScratchDelete>;
VoiceGroupScratchPtr make_voice_group_scratch();

// One block record: the working record of a render that runs its voices one by one.
struct VoiceSoloScratch;
struct VoiceSoloScratchDelete {
  void operator()(VoiceSoloScratch* s) const noexcept;
};
using VoiceSoloScratchPtr = std::unique_ptr<VoiceSoloScratch, VoiceSoloScratchDelete>;
VoiceSoloScratchPtr make_voice_solo_scratch();

// The process's shared group scratch. The engines of a program render one after another on
// the audio thread, so a few group records serve them all and no engine carries its own: a
// render takes one for its group and gives it back. A render that finds them all taken
// (other threads rendering at that moment: offline renders, tests) runs its voices one by
// one in its engine's solo record, with the same result bit for bit. All records are made
// and written through when built, off the audio thread (prepare_shared_voice_scratch on the
// first engine's construction), so no render takes a page fault in them.
void prepare_shared_voice_scratch();
// A free shared record, or nullptr when other renders hold them all. Lock-free. A thread
// gives back the one it took before it takes another.
VoiceGroupScratch* take_shared_voice_scratch() noexcept;
void give_back_shared_voice_scratch() noexcept;

// ---- Controller block ----------------------------------------------------------------------
// 133 values per engine, copied into every voice: entries 0..127 the MIDI controllers
// (byte / 127), then the mod wheel, the pitch bend in semitones (bend x bendRange), the
// expression, the sustain pedal and the channel pressure.
inline constexpr std::size_t kControllerCount = 133;
inline constexpr std::size_t kCtlModWheel = 128;
inline constexpr std::size_t kCtlPitchBend = 129;
inline constexpr std::size_t kCtlExpression = 130;
inline constexpr std::size_t kCtlSustain = 131;
inline constexpr std::size_t kCtlChannelPressure = 132;
using ControllerBlock = std::array<float, kControllerCount>;

// Every controller 0 and the expression 1: the block of a freshly built patch.
constexpr ControllerBlock default_controller_block() {
  ControllerBlock b{};
  b[kCtlExpression] = 1.0f;
  return b;
}

// ---- FM modes --------------------------------------------------------------------------------
// What a modulator does to the oscillators it feeds.
enum class FmMode : std::uint8_t {
  Phase = 0,
  Frequency = 1,
  Ring = 2,
  PulseWidth = 3,
  Sync = 4,
  PdSquare = 5,
  PdSaw = 6,
  PdPulse = 7,
};
// The oscillator's `mode` word, ASCII lower-cased: "phase", "ring", "pw", "sync", "pdsq",
// "pdsaw", "pdpulse"; every other word is frequency modulation.
FmMode parse_fm_mode(std::string_view word);

// ---- Oscillator slot ---------------------------------------------------------------------------
enum class OscWave : std::uint8_t { Sine = 0, Triangle = 1, Saw = 2, Pulse = 3 };

struct VoiceOsc {
  // The source and its running state (plain wave, super, pluck, six-operator, zone bank),
  // set up by start_osc_source at note start. A slot that may carry the pluck source needs
  // its line storage: construct it as OscSourceState(rate) with the engine's own rate, off the audio
  // thread.
  OscSourceState source;
  // The six-operator source's operator envelopes (restart_six_op_envelopes at note start,
  // update_six_op_envelopes on a patch change).
  SourceRoom<SixOpEnvelopes> op_envs;
  // The pluck source's `ksSub`: mix the sub model in when it has one.
  bool pluck_sub = false;

  // Plain wave: the built-in wave or the oscillator's own wavetable at a frame position.
  bool wavetable = false;
  WavetableMipsHandle wavetable_mips;
  float frame_position = 127.5f;
  OscWave wave = OscWave::Saw;

  Envelope env;  // the oscillator's own envelope

  // Table level in use and the normalised frequency it was chosen for (0 = none yet).
  std::uint64_t table_level = 0;
  float table_freq = 0.0f;

  float level = 1.0f;  // mix level 0..2
  float pan = 0.0f;    // -1..1 (2 x patch pan - 1)
  float width = 0.5f;  // pulse width 0.02..0.98
  float phase = 0.0f;  // 0..1
  float increment = 0.0f;    // base phase increment (cycles per sample) for the note
  float start_phase = 0.0f;  // the `phase` key, wrapped into 0..1
  float feedback = 0.0f;     // 0..1
  float prev_out = 0.0f;     // the last plain wave sample (self feedback)

  // FM section state: the sign of the previous FM value (0 at start), the phase offset
  // last applied by phase modulation, and the phase-modulation sum of the last sample.
  float fm_sign = 0.0f;
  float pm_applied = 0.0f;
  float pm_sum = 0.0f;

  float initial_level = 0.0f;  // 0..128
  float env_level = 0.0f;      // -128..128
  float velocity = 0.0f;       // sensitivity, 64 = full
  float polyat = 0.0f;         // sensitivity, 64 = full

  // Pitch settings, kept so the engine can recompute the increment (legato, patch change).
  PitchMode pitch_mode = PitchMode::Semitone;
  float pitch_value = 0.0f;  // semitone offset, ratio or fixed frequency by pitch mode
  float keytrack = 1.0f;     // -2..2

  bool on = false;
  bool invert = false;
  EnvSource env_source = EnvSource::Env1;
  FmMode fm_mode = FmMode::Frequency;
};

// ---- Noise slot ------------------------------------------------------------------------------
struct VoiceNoise {
  float level = 0.0f;  // 0..1
  float pan = 0.5f;    // 0..1, 0.5 centre
  float initial_level = 0.0f;  // 0..128
  float env_level = 0.0f;      // -128..128
  float velocity = 0.0f;       // 64 = full
  float polyat = 0.0f;
  NoiseColor kind = NoiseColor::White;
  EnvSource env_source = EnvSource::Env1;
  bool on = false;
  bool invert = false;
  Envelope env;
  NoiseGenerator gen;  // voice start seeds gen.state from the key
};

// ---- Filter and amplifier settings -------------------------------------------------------
// The voice's copies of the `dfilter` keys. `cutoff` and `reso` are the smoothed current
// values (their targets live in the smoothing block).
struct VoiceDigitalFilter {
  std::uint8_t kind = DigitalFilter::kLpStn12;
  bool post_drive = false;
  float morph_drive = 0.0f;  // 0..128
  float cutoff = 128.0f;     // 0..128
  float reso = 0.0f;         // 0..128
  float env_amt = 0.0f;      // -64..64
  float lfo_amt = 0.0f;      // -64..64
  float keytrack = 0.0f;     // percent, -200..200
  float level = 64.0f;       // 0..128, 64 = unity
  bool bypass = true;
};

// The voice's copies of the `afilter` keys (`cutoff`, `reso` smoothed).
struct VoiceAnalogFilter {
  float pre_drive = 0.0f;  // 0..128
  float cutoff = 128.0f;   // 0..128
  float reso = 0.0f;       // 0..128
  float env_amt = 0.0f;
  float lfo_amt = 0.0f;
  float keytrack = 0.0f;   // percent
  std::uint8_t model = AnalogFilter::kLadder;  // FilterModel code
  bool bypass = true;
};

// The voice's copies of the `vca` keys (`vca_level` smoothed).
struct VoiceAmp {
  float oscs_level = 128.0f;
  float vca_level = 128.0f;  // 0..128
  float initial_level = 0.0f;
  float lfo3_amount = 0.0f;
  float velocity_env = 0.0f;
  float polyat = 0.0f;
};

// The seven values that glide to live patch changes, with their targets.
struct VoiceSmoothing {
  enum Index : std::size_t {
    kDCutoff = 0,
    kDReso = 1,
    kACutoff = 2,
    kAReso = 3,
    kVcaLevel = 4,
    kFmDepth = 5,
    kPatchLevel = 6,
  };
  static constexpr std::size_t kCount = 7;
  std::array<float, kCount> target{};
  float coeff = 0.0f;  // 1 - exp(-1 / (0.005 rate)), set at voice start
  bool active = false;
};

// ---- Voice ------------------------------------------------------------------------------------
struct Voice {
  // Modulation routes (the route copy of the patch's list).
  ModRouteTable routes;

  std::array<VoiceOsc, kVoiceOscCount> oscs{};
  std::array<VoiceNoise, kVoiceNoiseCount> noises{};

  VoiceDigitalFilter dfilter;
  std::array<DigitalFilter, 2> dfilters{};  // left, right
  VoiceAnalogFilter afilter;
  std::array<AnalogFilter, 2> afilters{};   // left, right

  std::array<Envelope, kVoiceEnvCount> envs{};  // invert: Envelope::invert
  std::array<Lfo, kVoiceLfoCount> lfos{};       // rate base and depth factors inside
  std::array<LfoDest, kVoiceLfoCount> lfo_dest{};
  std::array<float, kVoiceLfoCount> lfo_amount{};

  VoiceAmp amp;

  float pan = 0.5f;          // 0..1, the patch's top-level pan
  float ring_amount = 0.0f;  // 0..1 (0 when the ring is off)
  float ring_note = 69.0f;   // the voice's base pitch, semitones
  float ring_phase = 0.0f;
  float drive = 0.0f;        // 0..1 (0 when the drive is off)
  float drive_pin = 0.0f;    // power followers of the drive's loudness compensation
  float drive_pout = 0.0f;
  float fm_depth = 0.0f;     // smoothed modIndex (0 when FM is off)
  float wave_pos_base = 127.5f;

  std::uint8_t key = 60;
  std::uint8_t channel = 0;
  float velocity = 0.8f;       // 0..1
  float raw_velocity = 0.8f;
  float poly_pressure = 0.0f;  // 0..1
  float sample_rate = 48000.0f;
  float base_pitch = 60.0f;    // semitones, 60 = middle C

  ControllerBlock controllers = default_controller_block();
  float voicemod = 0.0f;             // -1..1, from the key
  float mpe_bend = 0.0f;             // semitones
  float mpe_timbre = 0.0f;           // -1..1
  float mpe_timbre_unipolar = 0.5f;  // 0..1
  float seqmod = 0.0f;

  float glide_offset = 0.0f;  // semitones
  float glide_factor = 0.0f;  // per sample

  FmLayout layout = build_fm_layout(0);

  VoiceSmoothing smoothing;
  // The patch level as the voice last saw it: the smoothed current value; its target is
  // smoothing.target[kPatchLevel] (NaN until the first block).
  float patch_level = 0.0f;

  float fade_gain = 1.0f;
  float fade_step = 0.0f;  // > 0: a linear fade that ends the voice

  bool mono = true;  // both channels into the filters equal, bit for bit, since the start
  bool released = false;

  // Lets the render take its fast forms where the block allows them (the default): the
  // per-sample oscillator loop in lanes where the FM layout allows it, and the LFO control
  // sums as columns where no control route reads a controlled LFO. False runs the general
  // loops. Both give the same values and records, bit for bit.
  bool front_lanes = true;

  std::array<float, kVoiceMeterCount> meters{};  // oscillators 1..8, noises 1..2
  std::uint64_t samples = 0;                     // samples rendered since the start

  SharedMipTablesHandle tables;

  // Adds n samples into left[0..n) and right[0..n) (never clears them); the two buffers must
  // not overlap each other, the voice or the scratch. `patch_level` is the patch's `level` /
  // 64, floored at 0. Allocation-free, lock-free; a voice whose sample rate is not above 0
  // renders nothing (its meters still fall).
  void render(float* left, float* right, std::size_t n, float patch_level, VoiceGroupScratch& scratch);
  void render(float* left, float* right, std::size_t n, float patch_level, VoiceSoloScratch& scratch);
  // `count` distinct voices' blocks into the same buffers: the same values and records, bit
  // for bit, as voices[0]->render, voices[1]->render, ... in turn. They run kVoiceGroupMax at
  // a time, chunk by chunk, with their six-operator sources, digital pairs and analog ladders
  // side by side.
  static void render_group(Voice* const* voices, std::size_t count, float* left, float* right, std::size_t n,
                           float patch_level, VoiceGroupScratch& scratch);
  // The same with the calling thread's own scratch (made on its first render: tests and
  // tools; the audio thread renders through the engine's).
  void render(float* left, float* right, std::size_t n, float patch_level);
  static void render_group(Voice* const* voices, std::size_t count, float* left, float* right, std::size_t n,
                           float patch_level);
  // Two voices' blocks into the same buffers: the same values, bit for bit, as a.render then
  // b.render (a group of two).
  static void render_two(Voice& a, Voice& b, float* left, float* right, std::size_t n, float patch_level);

  // The voice release (note off): envelopes 1..5, then per oscillator its own envelope and
  // its source (a six-operator source drops its key-held flag and releases its operator
  // envelopes; a zone bank is released unless it already is), then the noise envelopes; the
  // released flag is set.
  void release_note();

  // Puts every smoothed value at its target at once and turns smoothing off (voice start).
  void settle_smoothing();
  // Sets the smoothing targets from the current settings (the targets a patch change
  // writes) and turns smoothing on.
  void set_smoothing_targets(float d_cutoff, float d_reso, float a_cutoff, float a_reso,
                             float vca_level, float fm_depth_target);
};

}  // namespace moravox
