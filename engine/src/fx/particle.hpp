// The particle (granular) layer of an engine: a three-second capture of the engine's own
// output and up to 32 windowed grains read back from it at a chosen pitch and spread, mixed
// with the dry signal at matched loudness.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fx/sample_buffer.hpp"

namespace moravox {

// The patch's `particle` section as the engine receives it (the layer clamps the values).
struct ParticlePatch {
  float mix = 0.0f;
  float size = 0.5f;
  float density = 0.5f;
  float spread = 0.5f;
  float pitch = 0.5f;
  bool on = true;

  // Whether the layer mixes any grains in (what the layer's own clamping keeps above 0).
  bool sounds() const { return on && mix > 0.0f; }
};

class ParticleLayer {
 public:
  static constexpr int kGrainCount = 32;

  struct Grain {
    float read_position = 0.0f;  // samples into the capture buffer
    float step = 1.0f;           // buffer samples per output sample
    float age = 1.0e9f;          // samples played
    float length = 1.0f;         // samples
    float pan = 0.0f;            // -1..1
    float gain = 0.0f;
    bool free() const { return !(length > age); }
  };

  // Allocates the capture buffer (about three seconds at the rate); nothing else allocates.
  // Without `capture` the layer holds no buffer and passes its input unchanged: for an
  // engine whose only patch keeps the layer silent.
  ParticleLayer(const ParticlePatch& settings, float sample_rate, bool capture = true);

  // Takes new settings; the capture buffer, the grains and the level follower carry on.
  void set_settings(const ParticlePatch& settings);

  // Captures the block and, when the mix is above 0, grains it in place.
  void process(std::span<float> left, std::span<float> right);

  // Grains currently playing (for tests and meters).
  int active_grains() const;
  float grain_size() const { return grain_size_; }
  float mix() const { return mix_; }
  float pitch_factor() const { return pitch_factor_; }
  float density() const { return density_; }
  float spread() const { return spread_; }
  float sample_rate() const { return sample_rate_; }
  std::size_t buffer_length() const { return buffer_.size(); }
  std::uint64_t write_position() const { return write_pos_; }
  const SampleBuffer& buffer() const { return buffer_; }
  const std::array<Grain, kGrainCount>& grains() const { return grains_; }

 private:
  void spawn(float interval, float norm);

  SampleBuffer buffer_;
  std::uint64_t write_pos_ = 0;
  std::array<Grain, kGrainCount> grains_{};
  float countdown_ = 0.0f;
  float grain_size_ = 0.0f;
  float density_ = 0.5f;
  float spread_ = 0.5f;
  float pitch_factor_ = 1.0f;
  float mix_ = 0.0f;
  float smoothing_ = 0.0f;
  float wet_power_ = 0.0f;
  float dry_power_ = 0.0f;
  float compensation_ = 1.0f;
  std::uint32_t state_ = 0x9E3779B9u;
  float sample_rate_ = 44100.0f;
};

}  // namespace moravox
