// The whole instrument as the audio output hears it: the live engines, the two optional
// players with the master effects rack they share, the DC blocker and mix gain on the live
// engines, the final gain and the look-ahead limiter at -1 dBFS.
#pragma once

#include <array>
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

// The ten oscillator and noise level meters.
struct OscLevels {
  std::array<float, kVoiceMeterCount> levels{};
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
  std::unique_ptr<StackPlayer> install_generative(std::unique_ptr<StackPlayer> player);
  std::unique_ptr<StackPlayer> install_classical(std::unique_ptr<StackPlayer> player);
  StackPlayer* generative() const { return generative_.get(); }
  StackPlayer* classical() const { return classical_.get(); }

  // Frees what the engines parked while rendering; for offline renders, whose thread is
  // also the owner (the live output hands these to the audio thread instead).
  void drain_released() {
    for (auto& e : engines_) e->drain_released();
  }

  float sample_rate() const { return rate_; }
  float peak_left() const { return peak_left_; }
  float peak_right() const { return peak_right_; }
  const LookaheadLimiter& limiter() const { return limiter_; }

 private:
  std::vector<std::unique_ptr<Engine>> engines_;
  float rate_;
  LookaheadLimiter limiter_;
  FxRack master_rack_;
  std::vector<float> scratch_left_;
  std::vector<float> scratch_right_;
  DcBlocker dc_left_;
  DcBlocker dc_right_;
  std::unique_ptr<StackPlayer> generative_;
  std::unique_ptr<StackPlayer> classical_;
  float mix_gain_ = 1.0f;
  float final_gain_ = 1.0f;
  float peak_left_ = 0.0f;
  float peak_right_ = 0.0f;
};

// Applies one patch to every engine: the engines after the first get copies (which, holding
// their previous patches, go to the engine's deferred-release list), then the first takes
// the box itself, which afterwards holds the first engine's previous patch for the caller.
void apply_patch_all(std::span<const std::unique_ptr<Engine>> engines, EnginePatch& box);

// The largest level of each meter over every voice in a slot of every engine.
OscLevels gather_osc_levels(std::span<const std::unique_ptr<Engine>> engines);

}  // namespace moravox
