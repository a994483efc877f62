// Delay-line tools shared by the modulated-delay effects (chorus, flanger, vibrato, rotary)
// and usable by any other effect: a circular line with a linear and a four-point read, and
// the two-line modulated delay `ModDelayPair`. Also the sample-rate range and the small LFO
// helpers that every modulation unit uses.
//
// Memory rule: a line allocates its whole capacity when it is constructed (size it for
// kFxMaxSampleRate); `set_length` only chooses how much of it is used, so re-targeting a unit
// to another rate, clearing it and processing never allocate. The capacity is address space
// only: a sample becomes resident memory when it is first written (see SampleBuffer), and a
// clear touches only what was written.
#pragma once

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "fx/sample_buffer.hpp"
#include "words.hpp"  // equals_ascii_nocase, for the effect-word parsers

namespace moravox {

// The highest output rate the audio layer ever offers; every line is allocated for it. A
// unit prepared for a higher rate still works, but its lines stop at this capacity, so the
// longest delays are cut short.
inline constexpr float kFxMaxSampleRate = 192000.0f;
// Below this the units' internal ranges (filter limits, delay windows) would be empty; a
// lower or non-finite rate is treated as this one. Above kFxMaxRateHeld the rate is held
// too, only to keep the arithmetic finite.
inline constexpr float kFxMinSampleRate = 100.0f;
inline constexpr float kFxMaxRateHeld = 1.0e6f;

inline constexpr float kPiF = static_cast<float>(kPi);
inline constexpr float kTwoPiF = static_cast<float>(kTwoPi);

inline float hold_fx_sample_rate(float sample_rate) {
  return clamp_finite(sample_rate, kFxMinSampleRate, kFxMaxRateHeld);
}

// The rate a unit's lines are allocated for: its own rate, never above kFxMaxSampleRate.
inline float fx_capacity_rate(float sample_rate) {
  return clamp_finite(sample_rate, kFxMinSampleRate, kFxMaxSampleRate);
}

// Floating remainder by 1, plus 1 when negative: a phase in turns brought back into 0..1.
inline float wrap_turns(float x) {
  float r = std::fmod(x, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r;
}

// Advances an LFO phase in turns by `inc` (0 <= inc), subtracting one turn when it passes 1.
// An increment of a whole turn or more (a rate at or above the sample rate) is reduced
// further so the phase stays in 0..1.
inline float advance_turns(float phase, float inc) {
  phase += inc;
  if (phase >= 1.0f) {
    phase -= 1.0f;
    if (phase >= 1.0f) phase -= std::floor(phase);
  }
  return phase;
}

// A sample on its way into a unit's memory. A non-finite one (a NaN from a voice or a
// hostile patch) is taken as silence: once in a line or a filter it would stay there for
// good and the unit would never sound again.
inline float finite_or_zero(float x) { return std::isfinite(x) ? x : 0.0f; }

// Whether both samples of a unit's output are finite; a unit whose output is not has lost
// its state and clears it.
inline bool both_finite(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

// Fractional part x - floor(x).
inline float fract(float x) { return x - std::floor(x); }

// Lower bound first, then upper bound: when the bounds cross (only at absurd rates) the
// upper one wins, which keeps every read inside its line. NaN gives `lo`.
inline float hold(float x, float lo, float hi) {
  if (!(x >= lo)) x = lo;
  if (x > hi) x = hi;
  return x;
}

// Truncation of a non-negative float length to a count (saturating; negative/NaN give 0).
inline std::size_t trunc_length(float samples) {
  return saturating_cast<std::size_t>(samples);
}

struct StereoPair {
  float l = 0.0f;
  float r = 0.0f;
};

// A circular buffer of 32-bit samples with one write index. `write` stores at the write
// index and advances it; reads address the past by a delay in samples measured from the
// write index (a delay of 1 returns the sample written last). A unit that reads before it
// writes gets a delay of d samples from a read at d; one that writes first and then reads
// gets d - 1 samples of lag (the vibrato and the ensemble work that way).
//
// Typical use: construct with the capacity needed at kFxMaxSampleRate (off the audio
// thread), `set_length` for the actual rate in prepare, then per sample `write` and one or
// more reads.
class DelayLine {
 public:
  // Every line is at least this long, enough for the four-point read.
  static constexpr std::size_t kMinLength = 5;

  // Allocates `capacity` samples (at least kMinLength), zero-filled; the length in use
  // starts at the full capacity.
  explicit DelayLine(std::size_t capacity = kMinLength);

  // Chooses the length in use (held to kMinLength..capacity), clears the samples and puts the
  // write index at 0. Never allocates.
  void set_length(std::size_t length);
  // Zeroes the samples in use and puts the write index at 0.
  void clear();

  std::size_t length() const { return len_; }
  std::size_t capacity() const { return buf_.size(); }

  void write(float x) {
    buf_[w_] = x;
    written_ = true;
    if (++w_ == len_) w_ = 0;
  }

  // The sample `delay` whole samples behind the write index (held to 1..length).
  float read_at(std::size_t delay) const {
    if (delay < 1) delay = 1;
    if (delay > len_) delay = len_;
    return buf_[w_ >= delay ? w_ - delay : w_ + len_ - delay];
  }

  // Linear interpolation `delay` samples behind the write index. The delay is held to
  // 0..length-1 here only as a guard; callers hold it to their own window first.
  float read_linear(float delay) const {
    const float d = hold(delay, 0.0f, static_cast<float>(len_ - 1));
    float p = static_cast<float>(w_) - d;
    if (p < 0.0f) p += static_cast<float>(len_);
    const float fl = std::floor(p);
    const float frac = p - fl;
    std::size_t i = static_cast<std::size_t>(fl);
    if (i >= len_) i -= len_;
    std::size_t j = i + 1;
    if (j == len_) j = 0;
    return buf_[i] * (1.0f - frac) + buf_[j] * frac;
  }

  // Four-point (cubic Hermite) interpolation `delay` samples behind the write index; the
  // delay is held to 2..length-3 so all four neighbours are written samples.
  float read_cubic(float delay) const {
    const float d = hold(delay, 2.0f, static_cast<float>(len_ - 3));
    float p = static_cast<float>(w_) - d;
    if (p < 0.0f) p += static_cast<float>(len_);
    const float fl = std::floor(p);
    const float g = p - fl;
    std::size_t i0 = static_cast<std::size_t>(fl);
    if (i0 >= len_) i0 -= len_;
    const std::size_t im1 = i0 == 0 ? len_ - 1 : i0 - 1;
    const std::size_t i1 = i0 + 1 == len_ ? 0 : i0 + 1;
    const std::size_t i2 = i1 + 1 == len_ ? 0 : i1 + 1;
    const float xm1 = buf_[im1];
    const float x0 = buf_[i0];
    const float x1 = buf_[i1];
    const float x2 = buf_[i2];
    return x0 + g * (0.5f * (x1 - xm1) +
                     g * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 +
                          g * (1.5f * (x0 - x1) + 0.5f * (x2 - xm1))));
  }

  // The line's storage, for building it after the line.
  SampleBuffer& storage() { return buf_; }
  const SampleBuffer& storage() const { return buf_; }

 private:
  SampleBuffer buf_;
  std::size_t len_ = 0;
  std::size_t w_ = 0;
  // Leading samples that may hold something other than zero, and whether the line was
  // written since then: clearing touches only those.
  std::size_t extent_ = 0;
  bool written_ = false;
};

// Free form of the four-point read, for code that reads a line it does not own.
inline float read_cubic(const DelayLine& line, float delay) { return line.read_cubic(delay); }

// Two equal delay lines swept by one sine LFO, the right side shifted by a stereo offset:
// the core of the classic chorus and the flanger. `base` is the centre delay and `depth` the
// largest swing, both in milliseconds.
class ModDelayPair {
 public:
  // Allocates both lines for `capacity_rate` (at most kFxMaxSampleRate) and prepares the
  // pair for 44,100 Hz.
  ModDelayPair(float base_ms, float depth_ms, float capacity_rate = kFxMaxSampleRate);

  // trunc((base + depth) * 2 * sr / 1000) + 4, at least DelayLine::kMinLength.
  static std::size_t line_length(float sample_rate, float base_ms, float depth_ms);

  // Sizes the lines for the rate (within their capacity) and clears everything.
  void prepare(float sample_rate);
  // Zeroes the lines and the LFO phase.
  void reset();
  // Zeroes the lines only; the LFO runs on.
  void clear_lines() {
    left_.clear();
    right_.clear();
  }

  // One sample step: advances the LFO by rate_hz, reads both lines at the swept delays
  // (depth 0..1 scales the swing, offset_deg shifts the right LFO), writes the inputs plus
  // feedback (held to +-0.95) times the reads, and returns the two wet samples.
  StereoPair process(float in_l, float in_r, float rate_hz, float depth, float offset_deg,
                       float feedback);

  float phase() const { return phase_; }
  // Starts the LFO at `turns` (wrapped into 0..1).
  void set_phase(float turns) { phase_ = turns - std::floor(turns); if (!(phase_ >= 0.0f && phase_ < 1.0f)) phase_ = 0.0f; }
  std::size_t length() const { return left_.length(); }

  // Walks the unit's line storage (each buffer once), for building it after the unit.
  template <typename F>
  void for_each_line(F&& f) {
    f(left_.storage());
    f(right_.storage());
  }

 private:
  DelayLine left_;
  DelayLine right_;
  float base_;
  float depth_;
  float phase_ = 0.0f;
  float sr_ = 44100.0f;
};

}  // namespace moravox
