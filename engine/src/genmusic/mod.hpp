// The generative player: turns the settings' seed into endless ambient music while the
// output runs. Up to two sessions play (a new seed starts in the free one while the old
// one fades), eleven layers each with built-in voices or a patch engine in the layer's
// slot, a long convolution reverb, sea waves under the music, the host's tempo and
// transport, automatic seed changes, two bus compressors and a soft clipper.
//
// Built off the audio thread (`make`, which finishes the reverb's impulse); afterwards
// every call runs on the audio thread and allocates, locks and waits for nothing. The
// player computes fixed 128-sample sub-blocks, so its output trails by up to 128 frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "genmusic/conv.hpp"
#include "genmusic/session.hpp"
#include "patchslot.hpp"
#include "stack.hpp"

namespace moravox::genmusic {

// Every field within its range; NaN and infinities fall back to their defaults.
moravox::GenMusicSettings clamp_genmusic_settings(const moravox::GenMusicSettings& settings);

// The per-layer mix the settings and the loaded slots give.
struct LayerMix {
  std::array<double, kPlayerLayerCount> gain{};
  double mood = 0.0;
  std::array<bool, kPlayerLayerCount> send_on{};
  bool light = false;
};

// The 0 dB points of the nine layer meters, also the automatic gain's targets.
inline constexpr std::array<double, kLayerCount> kMeterReference{0.0142, 0.0056, 0.229, 0.094, 0.00019,
                                                                 0.00054, 0.00078, 0.0036, 0.0033};

class GenMusic final : public moravox::GenerativeStackPlayer {
 public:
  static constexpr double kReverbMs = 5000.0;
  static constexpr std::size_t kEventRoom = 512;

  // The player for a sample rate already raised to at least 8,000 Hz. Without a fixed
  // random state it takes one draw of the process-wide seed source; a fixed one makes
  // renders (the automatic seed changes included) repeat bit for bit.
  static std::unique_ptr<GenMusic> make(double sample_rate,
                                        std::optional<std::uint32_t> random_state = std::nullopt);

  GenMusic(const GenMusic&) = delete;
  GenMusic& operator=(const GenMusic&) = delete;

  // ---- The stack's and the audio callback's side ----
  // Stores the host tempo held to 20..999 BPM; a NaN is not stored.
  void set_tempo(double bpm) override;
  // Adds the shorter buffer's length of output into both buffers.
  void render(std::span<float> left, std::span<float> right) override;
  void apply_settings(const moravox::GenMusicSettings& settings) override;
  void set_playing(bool play) override { playing_ = play; }
  void audition(std::uint64_t layer) override;
  void set_host_transport(const moravox::HostTransport& transport) override;
  std::unique_ptr<Engine> swap_layer_patch(std::uint64_t layer, std::unique_ptr<Engine> engine) override;
  moravox::GenStatus status() const override;

  // Starts a session for a seed: placed at a beat position (host transport), or plain.
  void restart_session(std::uint32_t seed, bool placed, double position);
  LayerMix build_layer_mix() const;

  // ---- Observers, for tests and benchmarks ----
  const moravox::GenMusicSettings& settings() const { return settings_; }
  const GenSession& session(std::size_t i) const { return *sessions_[i]; }
  GenSession& session(std::size_t i) { return *sessions_[i]; }
  std::optional<std::size_t> current() const { return current_; }
  double clock() const { return clock_; }
  double host_tempo() const { return host_tempo_; }
  bool session_running() const { return session_running_; }
  bool paused() const { return paused_; }
  bool sea_active() const { return sea_.active; }
  bool sea_stopping() const { return sea_.stopping; }
  double reverb_send_level() const { return reverb_send_.current; }
  double volume_level() const { return volume_.current; }
  const ConvReverb& reverb() const { return reverb_; }
  const PatchSlots& slots() const { return slots_; }
  std::span<const GenEvent> queued_events() const { return {events_.data(), event_count_}; }
  std::uint64_t sub_blocks() const { return sub_blocks_; }
  std::uint32_t random_state() const { return random_state_; }
  // Set by a change of the layer settings or a layer patch until the next sub-block.
  bool layer_mix_pending() const { return settings_changed_; }
  // The soft clipper: tanh(1.1 x) scaled so full scale gives 0.97, input held to -1..1.
  static float soft_clip(double x);

 private:
  explicit GenMusic(double sample_rate, std::uint32_t random_state);

  struct Smoother {
    double current = 0.0;
    double target = 0.0;
    double coefficient = 0.0;
    double step() {
      current = (current - target) * coefficient + target;
      return current;
    }
  };

  struct Wave {
    std::uint64_t read_index = 0;
    double rate = 0.0;  // Hz
    double lfo_start = 0.0;
    double lfo = 0.0;
    Biquad filter{BiquadKind::LowPass};
    float left_gain = 0.0f;
    float right_gain = 0.0f;
  };

  struct SeaWaves {
    BreakpointEnvelope envelope;
    bool stopping = false;
    Smoother stop_ramp;
    double stop_time = 0.0;
    bool active = false;
    std::array<Wave, 2> waves{};
  };

  StepContext context(const LayerMix& m) const;
  double music_tempo(const GenPiece& piece) const;
  std::optional<double> song_beats(double piece_tempo) const;
  void silence_engines();

  void sub_block();
  void transport_and_sessions(double now);
  void apply_changed_settings();
  void update_sea(double now);
  void scheduling_tick(double now);
  void follow_meters(GenSession& s, const StepContext& ctx);
  void auto_advance();
  void render_sub_block(double now);
  void run_slot_engines(double now);
  void render_sea(double now);
  void finish_output();

  std::array<std::unique_ptr<GenSession>, 2> sessions_;
  std::optional<std::size_t> current_;
  ConvReverb reverb_;
  SeaWaves sea_;
  bool song_valid_ = false;
  double song_position_ = 0.0;
  bool host_running_ = false;
  PatchSlots slots_;
  std::vector<float> noise_;
  BusCompressor compressor_a_;
  BusCompressor compressor_b_;
  moravox::GenMusicSettings settings_;
  GenPiece settings_piece_;  // the piece of the settings' seed
  Biquad output_highpass_{BiquadKind::HighPass};
  const BandLimitedTables* tables_;
  std::array<GenEvent, kEventRoom> events_{};
  std::size_t event_count_ = 0;
  double sample_rate_;
  double clock_ = 0.0;
  Smoother sea_level_{0.4, 0.4, 0.0};
  Smoother fx_level_{1.2, 1.2, 0.0};
  Smoother reverb_send_{0.81, 0.81, 0.0};
  Smoother volume_{0.33, 0.33, 0.0};
  std::array<float, kSubBlock> out_left_{};
  std::array<float, kSubBlock> out_right_{};
  std::size_t block_pos_ = kSubBlock;
  std::array<float, kSubBlock> dry_left_{}, dry_right_{}, send_left_{}, send_right_{};
  std::array<float, kSubBlock> reverb_left_{}, reverb_right_{}, fx_ramp_{};
  double host_tempo_ = 120.0;
  double auto_timer_ = 0.0;
  double last_sound_ = -std::numeric_limits<double>::infinity();
  std::uint64_t sub_blocks_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t next_tick_ = 0;
  std::uint32_t random_state_;
  bool playing_ = false;
  bool host_was_running_ = false;
  bool session_running_ = false;
  bool paused_ = false;
  bool settings_changed_ = false;
};

}  // namespace moravox::genmusic
