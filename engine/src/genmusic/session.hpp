// One running performance of one seed of the ambient generator: the piece, the beat
// clock, the layer patterns and phrase counters, fixed pools of voices for the nine
// sounding layers, three echoes, the bell compressor, nine layer meters and the level
// smoothers. The player keeps two so a new seed can start in one while the other fades.
//
// Everything is sized by `make`; afterwards nothing here allocates, locks or fails (the
// export's capture list aside), so sessions live on the audio thread. A session is large
// (the echoes alone hold several megabytes): it exists only on the heap.
//
// Layers are numbered 0 pad, 1 voice, 2 bass, 3 drone, 4 seq, 5 glass, 6 metal, 7 bell,
// 8 wind; the player's per-layer lists add 9 (fx) and 10 (reverb send).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "genmusic/dsp/bandlimited_osc.hpp"
#include "genmusic/dsp/biquad.hpp"
#include "genmusic/dsp/bus_compressor.hpp"
#include "genmusic/dsp/envelope.hpp"
#include "genmusic/dsp/gen_voice.hpp"
#include "genmusic/dsp/stereo_delay.hpp"
#include "genmusic/dsp/wave_tables.hpp"
#include "genmusic/seed.hpp"

namespace moravox::genmusic {

inline constexpr std::size_t kPlayerLayerCount = 11;
inline constexpr std::size_t kEngineNoteCapacity = 128;
inline constexpr std::size_t kMeterLength = 1024;
inline constexpr std::size_t kSubBlock = 128;
inline constexpr std::size_t kMixLanes = 25;

// Pool sizes of the nine voice types.
inline constexpr std::size_t kPadVoices = 10;
inline constexpr std::size_t kFormantVoices = 8;
inline constexpr std::size_t kBellVoices = 48;
inline constexpr std::size_t kPluckVoices = 64;
inline constexpr std::size_t kGlassVoices = 96;
inline constexpr std::size_t kMetalVoices = 48;
inline constexpr std::size_t kBassVoices = 24;
inline constexpr std::size_t kGustVoices = 4;
inline constexpr std::size_t kGlideVoices = 8;

// The idle oscillator of every voice: sine, widest pulse set, phase 0, no cached frequency.
inline BandLimitedOsc idle_osc() {
  BandLimitedOsc o;
  o.pulse_index = GenVoice::kPulseIndex;
  return o;
}

struct PanGains {
  float left = 0.0f;
  float right = 0.0f;
};

struct FormantVoice {
  BreakpointEnvelope amp_env;
  BreakpointEnvelope vibrato_env;
  BreakpointEnvelope pan_env;
  std::array<Biquad, 3> formants{Biquad(BiquadKind::BandPass), Biquad(BiquadKind::BandPass),
                                 Biquad(BiquadKind::BandPass)};
  BandLimitedOsc osc1 = idle_osc();
  BandLimitedOsc osc2 = idle_osc();
  double start = 0.0;
  double end = 0.0;
  double vibrato_rate = 0.0;  // Hz
  double frequency1 = 0.0;
  double frequency2 = 0.0;
  double detune1 = 0.0;  // cents
  double detune2 = 0.0;
  std::array<float, 3> formant_gains{};
  bool active = false;
  bool started = false;
};

struct BellVoice {
  BreakpointEnvelope depth_env;
  BreakpointEnvelope amp_env;
  BandLimitedOsc carrier = idle_osc();
  double start = 0.0;
  double end = 0.0;
  double carrier_frequency = 0.0;
  double modulator_frequency = 0.0;
  double modulator_phase = 0.0;
  PanGains pan;
  bool active = false;
  bool started = false;
};

struct PluckVoice {
  BreakpointEnvelope amp_env;
  BandLimitedOsc osc = idle_osc();
  double start = 0.0;
  double end = 0.0;
  double frequency = 0.0;
  PanGains pan;
  bool active = false;
  bool started = false;
};

struct GlassVoice {
  BreakpointEnvelope amp_env;
  BandLimitedOsc osc = idle_osc();
  double start = 0.0;
  double end = 0.0;
  double frequency = 0.0;
  double partial_phase = 0.0;
  PanGains pan;
  bool active = false;
  bool started = false;
};

struct MetalPartial {
  double phase = 0.0;
  double frequency = 0.0;
  float level = 0.0f;
};

struct MetalVoice {
  BreakpointEnvelope amp_env;
  BreakpointEnvelope strike_env;
  Biquad highpass{BiquadKind::HighPass};
  double start = 0.0;
  double end = 0.0;
  std::array<MetalPartial, 4> partials{};
  std::uint32_t partial_count = 0;
  std::uint64_t noise_index = 0;      // samples
  std::uint64_t noise_remaining = 0;  // samples
  PanGains pan;
  bool active = false;
  bool started = false;
};

struct BassVoice {
  BreakpointEnvelope pitch_env1;
  BreakpointEnvelope pitch_env2;
  BreakpointEnvelope amp_env;
  BandLimitedOsc osc1 = idle_osc();
  BandLimitedOsc osc2 = idle_osc();
  double start = 0.0;
  double stop = 0.0;
  float level1 = 0.0f;
  float level2 = 0.0f;
  bool active = false;
  bool started = false;
};

struct GustVoice {
  BreakpointEnvelope amp_env;
  BreakpointEnvelope pan_env;
  Biquad bandpass{BiquadKind::BandPass};
  double start = 0.0;
  double end = 0.0;
  std::uint64_t noise_index = 0;
  bool active = false;
  bool started = false;
};

struct GlideVoice {
  BreakpointEnvelope pitch_env;
  BreakpointEnvelope amp_env;
  double start = 0.0;
  double end = 0.0;
  double phase = 0.0;
  bool active = false;
  bool started = false;
};

// One note for a patch engine (or the export): times in seconds on the player's clock.
struct GenEvent {
  double start = 0.0;
  double duration = 0.0;
  double frequency = 0.0;  // Hz
  float velocity = 0.0f;
  std::uint8_t layer = 0;
  bool operator==(const GenEvent&) const = default;
};

// What the player hands to every session operation; read only.
struct StepContext {
  std::span<const float> noise;  // the shared noise table
  double sample_rate = 48000.0;
  double now = 0.0;  // the player clock, s
  double mood = 0.0;  // 0..1
  std::array<double, kPlayerLayerCount> layer_gain{};
  const BandLimitedTables* tables = nullptr;
  std::array<bool, kPlayerLayerCount> send_on{};
  bool light = false;
};

struct LayerMeter {
  std::array<float, kMeterLength> samples{};  // circular
  std::uint64_t write_index = 0;
  double auto_gain = 1.0;
  double average = 0.0;
  bool enabled = false;
};

// One-pole level: current = (current - target) * coefficient + target per step.
struct Smoother {
  double current = 0.0;
  double target = 0.0;
  double coefficient = 0.0;
};

// A slow movement: depth * sin(2 pi rate (t - origin)) from its origin on, 0 before.
struct Move {
  double rate = 0.0;  // Hz
  double depth = 0.0;
  double origin = 0.0;  // s
};

struct FadeOut {
  bool active = false;
  double value = 0.0;
  double target = 0.0;
  double coefficient = 0.0;
};

struct DroneUnit {
  BandLimitedOsc osc = idle_osc();
  double frequency = 0.0;  // Hz
  float level = 0.0f;
};

struct GenSession {
  BreakpointEnvelope fade;  // fade-in
  FadeOut fade_out;
  StereoDelay echo_a;  // seq
  StereoDelay echo_b;  // glass
  StereoDelay echo_c;  // metal
  BusCompressor compressor;  // bell
  std::array<LayerMeter, kLayerCount> meters{};

  std::vector<GenVoice> pad_pool;
  std::vector<FormantVoice> formant_pool;
  std::vector<BellVoice> bell_pool;
  std::vector<PluckVoice> pluck_pool;
  std::vector<GlassVoice> glass_pool;
  std::vector<MetalVoice> metal_pool;
  std::vector<BassVoice> bass_pool;
  std::vector<GustVoice> gust_pool;
  std::vector<GlideVoice> glide_pool;

  // Present only in sessions the export runs; times relative to start_time.
  std::optional<std::vector<GenEvent>> capture;
  std::array<std::uint8_t, 16> seq_pattern{};  // two hits a beat over eight beats
  // Low-pass, high-pass, band-pass, bass low-pass, drone low-pass.
  std::array<Biquad, 5> filters{Biquad(BiquadKind::LowPass), Biquad(BiquadKind::HighPass),
                                Biquad(BiquadKind::BandPass), Biquad(BiquadKind::LowPass),
                                Biquad(BiquadKind::LowPass)};
  std::array<DroneUnit, 6> drone_oscs{};
  GenPiece piece;
  std::vector<float> mix_bus;  // 25 lanes of 128 samples
  std::array<GenEvent, kEngineNoteCapacity> engine_notes{};
  std::uint32_t engine_note_count = 0;

  double start_time = 0.0;
  std::uint64_t beat_index = 0;  // the next beat to step
  double next_beat_time = 0.0;
  double beat_seconds = 1.0;
  double last_gain = 0.0;
  double end_time = std::numeric_limits<double>::infinity();

  Smoother wind_high;
  std::array<Move, 5> wind_moves{};
  std::array<Move, 2> drone_moves{};
  double bass_level = 0.0;
  double drone_level = 0.0;
  double drone_freq = 0.0;
  std::array<Smoother, kLayerCount> present_levels{};
  std::array<Smoother, 4> main_levels{};  // pad, voice, bass, drone
  std::array<Smoother, kLayerCount> send_levels{};

  std::int64_t glass_run = 0;
  std::int64_t glass_rest = 4;
  std::int64_t metal_run = 0;
  std::int64_t metal_rest = 12;
  std::uint64_t bell_pos = 0;
  std::array<float, kSubBlock> fx_ramp{};
  std::array<std::uint8_t, 12> bass_pattern{};  // the beats of a chord the bass plays
  std::uint32_t engine_mask = 0;
  std::uint32_t seed = 0;
  std::uint32_t rng = 0;  // Mulberry32 state of the step and the note starters
  // [0] the reverb counters, [1] the echo counters: notes per layer, saturating at 256.
  std::array<std::array<std::uint32_t, kLayerCount>, 2> note_counts{};
  float band_weight = 0.35f;
  float drone_out = 0.0f;

  bool active = false;
  bool current = false;
  bool fade_sends = false;
  bool ending = false;
  bool drone_on = false;
  std::array<bool, kLayerCount> present{};
  std::array<bool, kLayerCount> light_pick{};

  // A session for one sample rate, idle, holding the piece of seed 0.
  static std::unique_ptr<GenSession> make(double sample_rate);

  GenSession(const GenSession&) = delete;
  GenSession& operator=(const GenSession&) = delete;

  // Makes the session play `seed` from `start_time`, its first beat stepped at
  // `first_beat_time`; every voice of this session stops at once. Allocates nothing.
  void start(const StepContext& ctx, std::uint32_t seed, double start_time,
             double first_beat_time, double fade_seconds, double beat_seconds);

  // Starts or stops the drone for the light flag and the drone layer's gain.
  void update_drone(bool light, double drone_gain);

  // Sets the level and send targets of every layer, reached with one smoothing time.
  void apply_layer_levels(const StepContext& ctx, double seconds);

  // Renders one 128-sample sub-block from `now` and adds it to the player's dry and send
  // pairs (each at least 128 samples). `fx_ramp` holds the player's 128 fx-level steps.
  // Does nothing while inactive; allocates nothing.
  void render_block(std::span<float> dry_left, std::span<float> dry_right,
                    std::span<float> send_left, std::span<float> send_right, double sample_rate,
                    double now, std::span<const float> noise, const BandLimitedTables& tables,
                    std::span<const float, kSubBlock> fx_ramp);

  // Plays the beat at `next_beat_time` and advances the clock by one beat. Bounded work;
  // allocates nothing unless the export's capture list grows.
  void step(const StepContext& ctx);

  // The layer note starters: each records its note, marks its layer present and counts it
  // (the bass neither), takes all its draws, and then fills the first free voice of its
  // pool unless the note would already have ended by `now`.
  void play_bass(double now, double frequency, double start, double duration);
  void play_bell(double now, double layer_gain, double frequency, double start, double decay,
                 double amplitude, double pan);
  void play_pluck(const StepContext& ctx, double frequency, double start, double pan);
  void play_metal(const StepContext& ctx, double frequency, double start, double pan);
  void play_glass(double now, double layer_gain, double frequency, double start, double pan);

  // One note for the export's capture (time relative to the start) and, when the layer's
  // engine bit is set and there is room, for its patch engine.
  void record(double time, double duration, double frequency, float velocity, std::uint8_t layer);
  // The layer has sounded: its meter and present level come up the first time.
  void mark_present(std::size_t layer, double layer_gain);
  // One more note into the layer's reverb counter and, with `echo`, its echo counter.
  void count_note(std::size_t layer, bool echo);
  // The next draw of `rng`, in [0, 1).
  double draw();
  // floor(draw() * n).
  std::uint32_t draw_pick(std::uint32_t n);

 private:
  explicit GenSession(double sample_rate);
};

}  // namespace moravox::genmusic
