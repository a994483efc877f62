// The vintage digital plate ("lx224"): a figure-eight allpass/delay network with two slowly
// wandering modulators, an input level tracker that loosens the modulated allpasses as a
// tail dies away, fourteen fixed output taps and an eighth-order Butterworth low-pass.
// Also holds the small delay line and filter helpers private to the reverbs.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "fx/sample_buffer.hpp"

namespace moravox {

namespace reverb_detail {

// Circular line of floats with a write index `w`: the slot the current sample takes.
// Reads are relative to that slot (n = 1 is the sample written one sample ago); `advance`
// moves to the next slot once every access of the sample is done. The buffer is sized once
// (`allocate`) and the used length can then be changed freely without allocating.
class Line {
 public:
  void allocate(int capacity);
  // Sets the used length (held to 4..capacity) and clears the used part.
  void set_length(int length);
  void clear();

  int length() const { return length_; }
  int capacity() const { return static_cast<int>(buf_.size()); }

  void write(float x) {
    buf_[static_cast<std::size_t>(w_)] = x;
    written_ = true;
  }
  void advance() {
    if (++w_ >= length_) w_ = 0;
  }
  // Linear interpolation at a delay of d samples, d held to 1 .. length - 2.
  float read(float d) const {
    const float hi = static_cast<float>(length_ - 2);
    if (!(d >= 1.0f)) d = 1.0f;
    if (d > hi) d = hi;
    const int i = static_cast<int>(d);
    const float frac = d - static_cast<float>(i);
    const float p = buf_[index(i)];
    const float n = buf_[index(i + 1)];
    return p + frac * (n - p);
  }
  // The sample n slots back (n held to 1 .. length - 1), no interpolation.
  float at(int n) const {
    if (n < 1) n = 1;
    if (n > length_ - 1) n = length_ - 1;
    return buf_[index(n)];
  }

  SampleBuffer& storage() { return buf_; }
  const SampleBuffer& storage() const { return buf_; }
  // Swaps the whole buffer (storage and size) with `other` and starts the line afresh on
  // it: write index 0, the used length its whole capacity. Allocates and frees nothing.
  void exchange_storage(SampleBuffer& other) noexcept;

 private:
  std::size_t index(int back) const {
    int j = w_ - back;
    if (j < 0) j += length_;
    return static_cast<std::size_t>(j);
  }

  SampleBuffer buf_;
  int length_ = 0;
  int w_ = 0;
  // Leading samples that may hold something other than zero, and whether the line was
  // written since then: clearing touches only those, so a line never used stays unmapped.
  int extent_ = 0;
  bool written_ = false;
};

// Coefficient of the one-pole y += (x - y)·k at fc, fc held to 20 Hz .. 0.45·fs.
float one_pole_coef(float fc, float fs);

}  // namespace reverb_detail

// The seven values the tank is configured from (derived by the reverb each block).
struct VintagePlateConfig {
  float time = 2.0f;        // decay time T, seconds (0.05..90)
  float size = 1.0f;        // size factor s (0.45..1.85)
  float diffusion = 0.5f;   // d' (0..1)
  float high_damp = 0.5f;   // v (0..1)
  float low_damp = 0.25f;   // u (0..1)
  float mod_depth = 0.25f;  // delta (0.0875..1)
  float mod_rate = 0.6f;    // r, Hz (0.05..8)

  bool operator==(const VintagePlateConfig&) const = default;
};

class VintagePlateTank {
 public:
  // The sampling rate at which the tank's times are given.
  static constexpr float kReferenceRate = 29761.0f;
  static constexpr float kMaxSize = 1.85f;

  // One stereo output sample of the tank.
  struct Output {
    float l = 0.0f;
    float r = 0.0f;
  };

  struct OutputTap {
    std::uint8_t half;  // 0 = A, 1 = B
    std::uint8_t line;  // 1, 2 or 3 of that half
    int position;       // samples at the reference rate
    float sign;
  };
  static const std::array<OutputTap, 7> kLeftTaps;
  static const std::array<OutputTap, 7> kRightTaps;

  // Sizes every line for the largest size at `fs` and configures the defaults.
  explicit VintagePlateTank(float fs);

  // Recomputes delays, coefficients and gains; never clears a line or a state.
  void configure(const VintagePlateConfig& config);
  const VintagePlateConfig& config() const { return config_; }

  // Clears every line and state (a fresh start when the reverb switches to this tank).
  void clear();

  Output process(float x);

  // Inspection for tests and tools.
  float input_delay(int i) const { return input_delay_[static_cast<std::size_t>(i)]; }
  float tank_delay(int half, int line) const {
    return halves_[static_cast<std::size_t>(half)].delay[static_cast<std::size_t>(line)];
  }
  int tap_offset(const OutputTap& tap) const;
  int line_capacity(int half, int line) const {
    return halves_[static_cast<std::size_t>(half)].line[static_cast<std::size_t>(line)].capacity();
  }
  float c1() const { return c1_; }
  float c1_base() const { return c1_base_; }
  int tracker_steps() const { return steps_; }
  float held_level_db() const { return held_db_; }
  float modulation_limit() const { return mod_limit_; }
  float modulator_value(int half) const { return mods_[static_cast<std::size_t>(half)].smoothed; }

  // Walks the unit's lines (each once), for building their storage after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    for (auto& l : input_) f(l);
    for (auto& h : halves_)
      for (auto& l : h.line) f(l);
  }
  static constexpr std::size_t kLineCount = 12;
  // Line i in for_each_line order.
  reverb_detail::Line& line_at(std::size_t i) {
    return i < input_.size() ? input_[i] : halves_[(i - input_.size()) / 4].line[(i - input_.size()) % 4];
  }
  // Capacity of each line in for_each_line order at a rate.
  static std::array<std::size_t, kLineCount> line_capacities(float fs);

 private:
  struct Half {
    std::array<reverb_detail::Line, 4> line;
    std::array<float, 4> delay{};  // without modulation
    float s1 = 0.0f, s2 = 0.0f;    // damping states
    float z = 0.0f;                // DC blocker state
    float out = 0.0f;              // cross-feed value
    float gain = 0.0f;             // g_h
    float low_ratio = 1.0f;        // c_h
  };
  struct Modulator {
    int counter = 0;
    int period = 1;
    float coef = 1.0f;
    float target = 0.0f;
    float smoothed = 0.0f;
  };
  struct Biquad {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  };

  static float allpass(reverb_detail::Line& line, float d, float a, float x);
  float tap_sum(const std::array<OutputTap, 7>& taps, const std::array<int, 7>& offsets) const;
  void step_modulator(Modulator& m);
  void track_level(float x);
  float run_half(Half& h, float in, float mod);

  float fs_;
  float k_;  // fs / reference rate
  VintagePlateConfig config_;

  std::array<reverb_detail::Line, 4> input_{};
  std::array<float, 4> input_delay_{};
  std::array<Half, 2> halves_{};
  std::array<Modulator, 2> mods_{};
  std::uint32_t rng_ = 1592605500u;

  float g1_ = 0, g2_ = 0, c1_base_ = 0, c1_ = 0;
  float kh_ = 0, kl_ = 0, k4_ = 0;
  float mod_limit_ = 0, mod_step_ = 0;
  float release_db_ = 0;

  // level tracker
  float peak_ = 0.0f;
  float held_db_ = -120.0f;
  bool falling_ = false;
  int steps_ = 0;
  int window_ = 0;
  int fifth_ = 0;

  std::array<int, 7> left_offset_{}, right_offset_{};
  Output previous_{}, current_{};
  std::array<Biquad, 4> lp_{};
  std::array<std::array<float, 2>, 4> lp_state_l_{}, lp_state_r_{};
};

}  // namespace moravox
