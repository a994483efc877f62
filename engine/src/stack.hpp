// The whole instrument as the audio output hears it: the live engines, the two optional
// players with the master effects rack they share, the DC blocker and mix gain on the live
// engines, the final gain and the look-ahead limiter at -1 dBFS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine.hpp"
#include "fx/fx.hpp"
#include "fx/limiter.hpp"
#include "voice/voice.hpp"

namespace moravox {

// What the stack needs of a player (the generative player and the classical player): it
// sets the tempo before each render, and the player adds its slot engines' output into
// the two buffers.
class StackPlayer {
 public:
  virtual ~StackPlayer() = default;
  virtual void set_tempo(double bpm) = 0;
  virtual void render(std::span<float> left, std::span<float> right) = 0;
};

// The host's transport as MIDI Start, Continue and Stop report it to a player.
struct HostTransport {
  std::uint64_t value = 0;  // set to 0 by every update
  bool has_position = false;
  double position = 0.0;
  bool playing = false;
};

inline constexpr std::size_t kGenerativeLayers = 11;
inline constexpr std::size_t kClassicalParts = 10;

// The generative player's settings block, with the defaults the output set-up uses.
struct GenMusicSettings {
  std::uint32_t seed = 12345;
  float auto_minutes = 0.0f;
  float tempo_ratio = 0.5f;
  float volume = 0.6f;
  float mood = 0.1f;
  std::array<float, kGenerativeLayers> levels = {110, 120, 90, 150, 10, 10, 20, 2, 40, 120, 45};
  std::uint32_t reverb_ms = 5000;
  std::array<bool, kGenerativeLayers> mute{};
  std::array<bool, kGenerativeLayers> no_reverb{};
  bool on = false;
  bool sync_tempo = false;
  bool sync_daw = false;
  bool light = false;
  bool sea = true;
};

// The generative player's status for the meters.
struct GenStatus {
  std::uint32_t seed = 0;
  std::int32_t root = 0;
  std::uint32_t mode = 0;
  float tempo = 0.0f;
  bool playing = false;
  std::uint64_t beat = 0;
  std::array<float, 9> layer_db{};
};

// The classical player's settings block, with the defaults the output set-up uses.
struct ClassicalSettings {
  std::array<float, kClassicalParts> levels = {55, 130, 70, 55, 170, 35, 160, 55, 80, 100};
  std::array<float, kClassicalParts> pans = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::uint32_t seed = 2024;
  float auto_minutes = 0.0f;
  float tempo_ratio = 1.0f;
  float volume = 0.7f;
  float reverb = 100.0f;
  std::uint8_t style = 1;
  std::uint8_t ensemble = 0;
  std::array<bool, kClassicalParts> mute{};
  std::array<bool, kClassicalParts> solo{};
  bool on = false;
  bool sync_tempo = false;
  bool sync_daw = false;
  bool reverb_on = true;
};

// The classical player's status for the meters.
struct ClsStatus {
  std::int32_t tonic = 0;
  bool minor = false;
  std::int32_t local_tonic = 0;
  bool local_minor = false;
  std::int64_t tick = 0;
  std::array<float, kClassicalParts> part_levels{};
  std::uint32_t seed = 0;
  std::uint32_t style = 0;
  std::uint32_t ensemble = 0;
  std::uint32_t kind = 0;
  std::uint32_t movement = 0;
  std::uint32_t section = 0;
  std::uint32_t bar = 0;
  std::uint32_t bars = 0;
  float tempo = 0.0f;
  float level = 0.0f;
  std::array<char, 10> chord{};
  bool playing = false;
};

// The generative player as the audio callback drives it. Every call runs on the audio
// thread; a swap hands back the engine it replaces (or the given one for a slot outside
// the player), which the caller sends to be freed elsewhere.
class GenerativeStackPlayer : public StackPlayer {
 public:
  virtual void apply_settings(const GenMusicSettings& settings) = 0;
  virtual void set_playing(bool play) = 0;
  virtual void audition(std::uint64_t layer) = 0;
  virtual void set_host_transport(const HostTransport& transport) = 0;
  virtual std::unique_ptr<Engine> swap_layer_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) = 0;
  virtual GenStatus status() const = 0;
};

// The classical player as the audio callback drives it; as above.
class ClassicalStackPlayer : public StackPlayer {
 public:
  virtual void apply_settings(const ClassicalSettings& settings) = 0;
  virtual void set_playing(bool play) = 0;
  // Adds bars (already held to -64..64) to the pending seek.
  virtual void add_seek(std::int32_t bars) = 0;
  virtual void request_stop() = 0;
  virtual void set_host_transport(const HostTransport& transport) = 0;
  virtual std::unique_ptr<Engine> swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) = 0;
  virtual std::unique_ptr<Engine> swap_sound_set_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) = 0;
  virtual ClsStatus status() const = 0;
};

// The ten oscillator and noise level meters.
struct OscLevels {
  std::array<float, kVoiceMeterCount> levels{};
};

// What a test sees of every block on its way into the limiter: the limiter holds the output
// at its ceiling and turns non-finite samples into silence, so neither shows on the output.
struct StackBlockTrace {
  float peak = 0.0f;          // largest magnitude of either side, before the final gain (NaN passed over)
  bool finite = true;         // every sample of the block was finite
  float limiter_gain = 1.0f;  // the limiter's gain after the block
};

class StackTraceSink {
 public:
  virtual ~StackTraceSink() = default;
  virtual void on_block(const StackBlockTrace& block) = 0;
};

class EngineStack {
 public:
  // Builds the fields for the first engine's rate (44100 without engines); no players.
  explicit EngineStack(std::vector<std::unique_ptr<Engine>> engines);

  // Writes one block (both spans the same length in every call the system makes; the
  // shorter length is written).
  void render(std::span<float> left, std::span<float> right);

  std::vector<std::unique_ptr<Engine>>& engines() { return engines_; }
  const std::vector<std::unique_ptr<Engine>>& engines() const { return engines_; }

  void set_mix_gain(float g) { mix_gain_ = g; }
  // Final gain, held to 0..2 (NaN as 0).
  void set_final_gain(float g) { final_gain_ = clamp_finite(g, 0.0f, 2.0f); }
  float mix_gain() const { return mix_gain_; }
  float final_gain() const { return final_gain_; }

  // The players; installing one hands back the one it replaces (to be freed off the audio
  // thread by the caller).
  std::unique_ptr<GenerativeStackPlayer> install_generative(std::unique_ptr<GenerativeStackPlayer> player);
  std::unique_ptr<ClassicalStackPlayer> install_classical(std::unique_ptr<ClassicalStackPlayer> player);
  GenerativeStackPlayer* generative() const { return generative_.get(); }
  ClassicalStackPlayer* classical() const { return classical_.get(); }

  // Frees what the engines parked while rendering; for offline renders, whose thread is
  // also the owner (the live output hands these to the audio thread instead).
  void drain_released() {
    for (auto& e : engines_) e->drain_released();
  }

  float sample_rate() const { return rate_; }
  float peak_left() const { return peak_left_; }
  float peak_right() const { return peak_right_; }
  const LookaheadLimiter& limiter() const { return limiter_; }
  // A test seam: the sink hears of every rendered block (nullptr, the default, for none).
  void set_trace(StackTraceSink* sink) { trace_ = sink; }
  // For offline level measurement only: the final gain is applied and nothing is limited,
  // so that a sound louder than the limiter's ceiling measures its own level.
  void set_limiter_bypassed(bool bypassed) { limiter_bypassed_ = bypassed; }

 private:
  std::vector<std::unique_ptr<Engine>> engines_;
  float rate_;
  LookaheadLimiter limiter_;
  FxRack master_rack_;
  std::vector<float> scratch_left_;
  std::vector<float> scratch_right_;
  DcBlocker dc_left_;
  DcBlocker dc_right_;
  std::unique_ptr<GenerativeStackPlayer> generative_;
  std::unique_ptr<ClassicalStackPlayer> classical_;
  float mix_gain_ = 1.0f;
  float final_gain_ = 1.0f;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
  bool limiter_bypassed_ = false;
  StackTraceSink* trace_ = nullptr;
};

// Applies one patch to every engine: the engines after the first get copies (which, holding
// their previous patches, go to the engine's deferred-release list), then the first takes
// the box itself, which afterwards holds the first engine's previous patch for the caller.
void apply_patch_all(std::span<const std::unique_ptr<Engine>> engines, EnginePatch& box);
// The same with copies made beforehand (the live path: copying a patch allocates): engine
// i + 1 takes copies[i] by swapping, so afterwards each copy holds that engine's previous
// patch for the caller to free. An engine after the first without a copy keeps its patch.
void apply_patch_all(std::span<const std::unique_ptr<Engine>> engines, EnginePatch& box,
                     std::span<EnginePatch> copies);

// The largest level of each meter over every voice in a slot of every engine.
OscLevels gather_osc_levels(std::span<const std::unique_ptr<Engine>> engines);

}  // namespace moravox
