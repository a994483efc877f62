// The classical player's built-in orchestral voices: 160 synthesised voices over twelve
// instrument models that play every note no patch or sound set takes, seated on the stage.
//
// `BuiltinOrchestra` owns the pool and the shared pluck table, both made at construction;
// starting, rendering, releasing and stealing voices then allocate nothing. Rendering works
// in chunks of 16 frames: dynamics, envelopes, brightness filters and vibrato are worked
// out once per chunk (gains ramp across it), and only oscillators, noise and filters run
// per sample. Everything here runs on the audio thread except the constructor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "classical/mod.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {

inline constexpr std::size_t kBuiltinVoiceCount = 160;
inline constexpr int kOrchSubBlock = 128;
inline constexpr int kOrchChunk = 16;
inline constexpr std::size_t kMaxResonators = 56;
inline constexpr std::size_t kMaxMembers = 6;
inline constexpr std::size_t kVoiceFilters = 7;
inline constexpr std::uint32_t kOrchRandomSeed = 0x0C4E57A1u;

enum class ModelFamily : std::uint8_t {
  kBowed = 0,
  kFlute = 1,
  kReeds = 2,
  kBrass = 3,
  kPlucked = 4,
  kTimpani = 5,
  kBassDrum = 6,
  kCymbals = 7,
  kChoir = 8,
  kBells = 9,
  kPiano = 10,
  kMarimba = 11,
};

// The model that plays an instrument with an articulation (pizzicato strings pluck).
ModelFamily model_family(std::uint8_t instrument, std::uint8_t articulation);
// The part (0..9) an instrument plays in.
std::uint8_t instrument_part(std::uint8_t instrument);
// The per-instrument output level as a gain (applied on top of the part gain).
double instrument_level(std::uint8_t instrument);

// One instrument's place on the stage. Depth 0.5 or more plays on the back bus; pan is an
// offset from the part's pan; width spreads the built-in voices, trim levels the bank.
struct Seat {
  float depth;
  float pan_baroque;
  float pan_other;
  float width;
  float trim_db;
};
const Seat& seat(std::uint8_t instrument);
// The seat pan the bank uses (the cymbals sit at -0.22 there, -0.18 for the built-in voices).
float bank_seat_pan(std::uint8_t instrument, bool baroque);

// The player's buses for one sub-block: each pointer holds at least `frames` samples and
// is added into.
struct OrchBuses {
  float* front_left;
  float* front_right;
  float* back_left;
  float* back_right;
  float* send_left;
  float* send_right;
};

// The part mixer's applied values the voices read while rendering.
struct OrchMix {
  std::array<float, kPartCount> part_gain{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::array<float, kPartCount> part_pan{};
};

// A second-order section with stereo state (direct form I: its recursion through the last
// output is one multiply and one add long, so chained sections overlap well).
struct OrchBiquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1[2] = {0, 0};
  double x2[2] = {0, 0};
  double y1[2] = {0, 0};
  double y2[2] = {0, 0};

  double tick(double x, int ch) {
    x += 1e-18;
    const double y = ((b0 * x + b1 * x1[ch]) + (b2 * x2[ch] - a2 * y2[ch])) - a1 * y1[ch];
    x2[ch] = x1[ch];
    x1[ch] = x;
    y2[ch] = y1[ch];
    y1[ch] = y;
    return y;
  }
  // A chunk in place: see orch_lanes.cpp.
  void run(double* l, double* r, int frames, bool stereo);
  void flush();
};

// Two-pole resonators y = c1 y1 + c2 y2 + e, held as parallel arrays so one frame of the
// whole bank is a flat loop. Entries from `size` up to the next multiple of eight stay zero.
struct ResonatorBank {
  std::size_t size = 0;
  alignas(32) std::array<double, kMaxResonators> c1{};
  alignas(32) std::array<double, kMaxResonators> c2{};
  alignas(32) std::array<double, kMaxResonators> amp{};
  alignas(32) std::array<double, kMaxResonators> y1{};
  alignas(32) std::array<double, kMaxResonators> y2{};
  std::array<double, kMaxResonators> freq{};
  std::array<double, kMaxResonators> decay{};

  // One frame with excitation e fed to every resonator: the amplitude-weighted sum.
  double tick(double e);
  // `frames` frames with excitation e[i] at frame i (none when e is null): out[i] is the
  // sum at frame i (see orch_lanes.cpp).
  void run(const double* e, double* out, int frames);
};

struct UnisonMember {
  double phase = 0;
  double increment = 0;  // per frame, worked out per chunk
  double ratio = 1;
  double vib_rate = 5, vib_depth = 0, vib_phase = 0, drift_phase = 0;
  std::uint64_t onset = 0;
  double spare_phase = 0;
  bool right = false;
  // plucked string
  double delay = 2;
  std::uint32_t write = 0;
  double last = 0;
};

struct BuiltinVoice {
  std::uint8_t instrument = 0;
  ModelFamily family = ModelFamily::kBowed;
  std::uint8_t articulation = 0;
  bool active = false;
  bool connected = false;
  bool damper_applied = false;

  double f0 = 440;
  int key = 69;

  std::uint64_t age = 0;
  std::uint64_t release_point = 1;
  std::uint64_t release_length = 1;

  float start_velocity = 0, end_velocity = 0;
  double level = 0;       // the gain of the last chunk (amplitude x envelope)
  double chunk_gain = 0;  // the same gain with the instrument level, for ramping

  double pan_centre = 0, spread = 0, pan_limit = 0.8;
  double gain_left_side[2] = {0.7071, 0.7071};   // left, right channel gains
  double gain_right_side[2] = {0.7071, 0.7071};

  std::size_t member_count = 1;
  std::array<UnisonMember, kMaxMembers> members{};

  ResonatorBank bank{};

  std::array<OrchBiquad, kVoiceFilters> filters{};

  double loop_gain = 1, damping = 0.5;
  float* lines = nullptr;  // two lines of the pool's line length

  std::uint32_t noise = 1;
  double phase_a = 0, phase_b = 0;  // bells and marimba: the two oscillator phases
  double stroke_gain = 1;
  std::uint64_t stroke_start = 0;
  double next_stroke = 0;  // rolls: the age of the next stroke
  double env_a = 1, env_b = 1, k_a = 1, k_b = 1;  // per-sample decays of the struck models
  double peak = 0;  // the voice's output peak in the current sub-block
};

class BuiltinOrchestra {
 public:
  explicit BuiltinOrchestra(double sample_rate);

  // Seating for the current style: 0 (Baroque) uses the Baroque pans and a width scale of
  // 0.75, any other style the other pans and 1.0.
  void set_style(std::uint8_t style);

  // Starts a voice for a note, stealing one when all are busy. Keys are MIDI keys; the
  // velocities are the note's start and end levels (0..1, clamped); the sounding length
  // is in samples. Returns the voice index used.
  std::size_t start_builtin_voice(int key, float start_velocity, float end_velocity,
                                  std::uint8_t instrument, std::uint8_t articulation,
                                  std::uint64_t sounding_length, bool connected);

  // Renders every active voice for `frames` (at most 128) frames, adding into the buses,
  // and raises `part_peak` of each voice's part to the voice's peak.
  void render_builtin_voices(const OrchMix& mix, const OrchBuses& buses, int frames,
                             std::array<float, kPartCount>& part_peak);

  // Every active voice enters its release at once.
  void release_all();

  std::size_t active_count() const;
  const BuiltinVoice& voice(std::size_t index) const { return voices_[index]; }
  double sample_rate() const { return rate_; }
  std::size_t line_length() const { return line_length_; }
  // The highest filter frequency designed so far (after the 10 Hz..0.45 x rate hold).
  double highest_filter_hz() const { return highest_filter_hz_; }

 private:
  std::size_t allocate();
  void design(OrchBiquad& f, int shape, double hz, double p, double gain_db = 0);
  void set_resonator(ResonatorBank& b, std::size_t k, double hz, double t60, double amp) const;
  void setup_model(BuiltinVoice& v);
  void setup_filters(BuiltinVoice& v);
  void setup_plucked(BuiltinVoice& v);
  void setup_drum(BuiltinVoice& v);
  void setup_piano(BuiltinVoice& v);
  void update_pans(BuiltinVoice& v, const OrchMix& mix) const;
  void apply_damper(BuiltinVoice& v) const;
  // One chunk of a voice's model before its gain: the left-side and right-side signals
  // (a single-member voice fills only the left side). d is the dynamic, t the seconds
  // since the start and r the release fraction at the chunk's start.
  void render_chunk(BuiltinVoice& v, double* side_l, double* side_r, int frames, double d,
                    double t, double r);
  // The steps of `render_chunk`, one per model; the sustained models share the pitch step.
  double sustained_pitch(BuiltinVoice& v, int frames, double d, double t);
  void render_bowed(BuiltinVoice& v, double* sl, double* sr, int frames, double d, double t,
                    double member_gain);
  void render_brass(BuiltinVoice& v, double* sl, double* sr, int frames, double d, double t,
                    double member_gain);
  void render_choir(BuiltinVoice& v, double* sl, double* sr, int frames, double d, double member_gain);
  void render_reed(BuiltinVoice& v, double* sl, double* sr, int frames, double d, double member_gain);
  void render_flute(BuiltinVoice& v, double* sl, double* sr, int frames, double d, double t,
                    double member_gain);
  void render_plucked(BuiltinVoice& v, double* sl, double* sr, int frames, double r);
  void render_drum(BuiltinVoice& v, double* sl, double* sr, int frames);
  void render_cymbals(BuiltinVoice& v, double* sl, double* sr, int frames);
  void render_bells(BuiltinVoice& v, double* sl, double* sr, int frames, double d);
  void render_piano(BuiltinVoice& v, double* sl, double* sr, int frames, double d);
  void render_marimba(BuiltinVoice& v, double* sl, double* sr, int frames);

  double rate_;
  double width_scale_ = 1.0;
  bool baroque_ = false;
  std::size_t line_length_ = 4096;
  Mulberry32 rng_{kOrchRandomSeed};
  std::vector<BuiltinVoice> voices_;
  std::vector<float> line_table_;
  double highest_filter_hz_ = 0;
};

}  // namespace moravox::classical
