// Bucket-brigade delay: a chain of N sample buckets advanced by its own clock (delay =
// N / clock), between an anti-alias and a reconstruction low-pass, with a saturating
// feedback path, an optional compander with treble emphasis and an optional clock wobble.
// Each channel has its own chain. The dry signal passes unchanged; the wet one is added.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fx/sample_buffer.hpp"

#include "fx/amp.hpp"

namespace moravox {

// The bucket-brigade fields of the effect parameter block, on the same scales and under
// the same names; the rack copies them over each block.
struct BbdSettings {
  float bbdTime = 160.0f;     // milliseconds, 5..500
  float bbdStages = 4096.0f;  // any value; snapped to 512, 1024, 2048, 4096 or 8192
  float bbdFilter = 3000.0f;  // Hz, 600..10000
  float bbdFeedback = 50.0f;  // 0..128
  float bbdMix = 30.0f;       // percent
  float bbdModDepth = 16.0f;  // 0..128
  float bbdModRate = 0.55f;   // Hz, 0.05..10
  bool bbdOn = false;
  bool bbdCompand = true;
};

namespace bbd_detail {

// Transposed direct form II biquad.
struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float z1 = 0.0f, z2 = 0.0f;

  float process(float x) noexcept {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

}  // namespace bbd_detail

class Bbd {
 public:
  static constexpr std::size_t kChainCapacity = 8192;

  // Builds the unit for `sample_rate`, held to 1000..192000 Hz, and runs the set-up once
  // with the start values of BbdSettings. Allocates; nothing after construction does.
  explicit Bbd(float sample_rate);

  // Per-block set-up; the settings are taken only while `bbdOn` is set (switched off, the
  // previous values stay).
  void set_params(const BbdSettings& s) noexcept;

  // One stereo sample in place: out = in + wet.
  void process(float& l, float& r) noexcept;

  float sample_rate() const noexcept { return sr_; }
  std::size_t stages() const noexcept { return stages_; }
  float clock_hz() const noexcept { return clock_; }
  float cutoff_hz() const noexcept { return cutoff_; }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    for (auto& c : ch_) f(c.chain);
  }

 private:
  struct Channel {
    SampleBuffer chain;
    bool written = false;  // since the chain was last cleared
    std::size_t write = 0;
    std::size_t active = 2048;
    float comp_env = 0.0f;
    float exp_env = 0.0f;
    ButterworthLp4 input_lp;
    ButterworthLp4 output_lp;
    bbd_detail::Biquad pre_emphasis;
    bbd_detail::Biquad de_emphasis;
    float acc = 0.0f;
    float held = 0.0f;
    float feedback = 0.0f;
  };

  void apply(const BbdSettings& s) noexcept;
  float compress(Channel& c, float x) const noexcept;
  float run_chain(Channel& c, float u, float clock) noexcept;

  std::array<Channel, 2> ch_{};
  std::size_t stages_ = 2048;
  float comp_attack_, comp_release_, exp_attack_, exp_release_;
  float sr_;
  float lfo_phase_ = 0.0f;
  float lfo_increment_ = 0.0f;
  float lfo_depth_ = 0.0f;
  float clock_ = 0.0f;
  float input_gain_ = 1.0f;
  float filter_setting_ = 3000.0f;
  float cutoff_ = 0.0f;
  float feedback_ = 0.0f;
  float wet_ = 0.0f;
  bool compand_ = false;
};

// The per-block set-up under its own name, for the rack.
inline void bbd_set_params(Bbd& bbd, const BbdSettings& s) noexcept { bbd.set_params(s); }

}  // namespace moravox
