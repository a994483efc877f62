// The LFO of a voice: a plain record that the voice copies from its patch template at note
// start and then steps once per sample (lfo.cpp), or runs a block at a time (lfo_lanes.cpp)
// with the same bits.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "modulation/lfo_recurrence.hpp"
#include "modulation/sample_period.hpp"

namespace moravox {

namespace modulation_detail {

using lanes::broadcast;

// The LFO's random source R(y) for y >= 0: a deterministic hash of y mapped to 0..1.
// NaN and negative arguments read as 0.
float lfo_hash(float y);

// v held to lo..hi with clamp_finite's rule (below lo or NaN gives lo, above hi gives hi),
// for one float or for each lane of a vector: the control clamps of the per-sample and the
// block forms are this one function.
template <typename T>
[[gnu::always_inline]] inline T clamp_control(T v, float lo, float hi) {
  if constexpr (std::is_same_v<T, float>) {
    return clamp_finite(v, lo, hi);  // the same two tests as branches, cheaper for one sample
  } else {
    const T upper = v > hi ? broadcast<T>(hi) : v;
    return v >= lo ? upper : broadcast<T>(lo);
  }
}

// What the route sums of one sample set: the rate (before the change test), the level factor
// and the depth factor, for one sample (float) or four (lanes).
template <typename T>
struct LfoControl {
  T rate;
  T level_factor;
  T depth_factor;
};

template <typename T>
[[gnu::always_inline]] inline LfoControl<T> lfo_control(float rate_base, T rate_sum, T level_sum, T depth_sum,
                                                        bool depth_routed, float max_rate) {
  return {clamp_control(broadcast<T>(rate_base) + rate_sum, 0.0f, max_rate),
          clamp_control(broadcast<T>(1.0f) + level_sum, 0.0f, 1.0f),
          depth_routed ? clamp_control(depth_sum, 0.0f, 1.0f) : broadcast<T>(1.0f)};
}

// The phase increment rate / sample rate, recomputed only when the pair differs from the key it
// was last worked out for (a NaN or negative increment holds the phase at 0 per sample).
[[gnu::always_inline]] inline float keyed_increment(float rate, float sample_rate, float& key_rate,
                                                    float& key_sample_rate, float& increment) {
  if (!(rate == key_rate && sample_rate == key_sample_rate)) {
    key_rate = rate;
    key_sample_rate = sample_rate;
    increment = rate / sample_rate;
    if (!(increment >= 0.0f)) increment = 0.0f;
  }
  return increment;
}

// A phase x just stepped: at 1 or past it, back into 0..1 with the cycle counted (only a rate
// above the sample rate can leave more than one cycle). True when it wrapped.
[[gnu::always_inline]] inline bool wrap_cycle(float& x, std::uint64_t& cycles) {
  if (!(x >= 1.0f)) return false;
  x -= 1.0f;
  ++cycles;
  if (!(x < 1.0f)) x = x >= 1.0f ? x - std::floor(x) : 0.0f;
  return true;
}

// The smallest rate change the control takes over.
inline constexpr float kLfoRateChange = 0.000001f;

}  // namespace modulation_detail

// The time of an LFO after n samples from a time t at a period d, remembered for the next
// LFO asked for the same (a voice's LFOs start together, so they mostly stand at one time).
struct LfoTimeMemo {
  double from = std::numeric_limits<double>::quiet_NaN();
  double period = 0.0;
  std::size_t count = 0;
  double to = 0.0;
};

// ---- LFO --------------------------------------------------------------------------------
// One low-frequency oscillator of a voice: eleven waves, delay and fade-in, quantising,
// smoothing and one-shot mode. Tempo sync and the start phase are decided at note start by
// the voice; the rate and depth control of the modulation routes is applied between
// samples through `apply_control`.
struct Lfo {
  enum Wave : std::uint8_t {
    kSine = 0,
    kTriangle = 1,
    kSawUp = 2,
    kSawDown = 3,
    kSquare = 4,
    kPulse27 = 5,
    kPulse13 = 6,
    kSampleHold = 7,
    kNoise = 8,
    kSmoothRandom = 9,
    kSteps = 10,
  };
  static constexpr int kWaveCount = 11;
  static constexpr int kMaxSteps = 64;
  static constexpr float kMaxRateHz = 200.0f;

  std::array<float, kMaxSteps> step_values{};
  std::uint64_t cycles = 0;  // completed cycles since the start
  float rate = 1.0f;         // Hz
  float sample_rate = 44100.0f;
  float phase = 0.0f;        // 0..1
  float delay = 0.0f;        // s
  float fade_in = 0.0f;      // s
  float smooth = 0.0f;       // 0..0.999
  // Seconds since the start, in 64 bits so that fade-ins of several minutes complete.
  double elapsed = 0.0;
  float previous = 0.0f;     // last smoothed value
  std::uint8_t steps = 16;
  std::uint8_t quantize = 0;
  std::uint8_t wave = kSine;
  bool one_shot = false;
  bool semi_lock = false;
  bool done = false;

  // The voice's rate and depth control of this LFO: the rate before modulation, the
  // level and depth factors the routes set each sample, and the LFO's own level (0..1).
  float rate_base = 1.0f;
  float level_factor = 1.0f;
  float depth_factor = 1.0f;
  float level = 1.0f;

  // Caches: the sample period, and the phase increment rate / sample rate with the rate
  // pair it was computed for.
  modulation_detail::SamplePeriod period_cache;
  float inc_rate_key = std::numeric_limits<float>::quiet_NaN();
  float inc_sample_rate_key = std::numeric_limits<float>::quiet_NaN();
  float increment = 0.0f;
  // The phase's binade run as the last block run left it (lfo_recurrence.hpp): valid only for
  // the phase and increment it ended on.
  modulation_detail::PhaseRunCache phase_run;

  // Note start: takes the start phase (wrapped into 0..1) and the engine's rate, holds the
  // settings to their ranges and clears the running state.
  void start(float start_phase, float engine_rate);

  // Advances one sample and returns the value (after fade, before the depth factors).
  float step();
  // For an LFO nothing reads this block: only time and phase move on.
  void advance() {
    elapsed += period_cache.at(sample_rate);
    if (!done) advance_phase();
  }

  // The value after the voice's depth factors.
  float scaled(float v) const { return v * level_factor * depth_factor * level; }

  // n samples at once for an LFO no route controls over the run: out[i] is what the i-th
  // scaled(step()) would return, and the record ends as those n calls leave it.
  void render(float* out, std::size_t n);
  // The same, taking the time from `memo` when it was worked out for this time, period and n
  // (and leaving this one's there).
  void render(float* out, std::size_t n, LfoTimeMemo& memo);
  // n calls of advance() at once.
  void advance(std::size_t n);
  // The same, taking the time from `memo` when it was worked out for this time, period and n
  // (and leaving this one's there).
  void advance(std::size_t n, LfoTimeMemo& memo);

  // Whether apply_control with these sums would leave the rate as it is, or the rate and
  // both factors (bit for bit).
  bool control_keeps_rate(float rate_sum) const {
    const auto next = modulation_detail::lfo_control(rate_base, rate_sum, 0.0f, 0.0f, false, kMaxRateHz);
    return !(std::fabs(next.rate - rate) > modulation_detail::kLfoRateChange);
  }
  bool control_keeps_record(float rate_sum, float level_sum, float depth_sum, bool depth_routed) const {
    const auto next = modulation_detail::lfo_control(rate_base, rate_sum, level_sum, depth_sum, depth_routed, kMaxRateHz);
    return !(std::fabs(next.rate - rate) > modulation_detail::kLfoRateChange) &&
           same_float_bits(next.level_factor, level_factor) && same_float_bits(next.depth_factor, depth_factor);
  }

  // n samples at once for an LFO that routes control, with the route sums of each sample
  // ready as columns: out[i] is what the i-th scaled(step()) would return, each followed by
  // apply_control(rate_sum[i], level_sum[i], depth_sum[i], depth_routed), and the record
  // ends as those n pairs of calls leave it.
  void render_controlled(float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                         const float* depth_sum, bool depth_routed);

  // Rate and depth for the next sample from the route sums to this LFO.
  void apply_control(float rate_sum, float level_sum, float depth_sum, bool depth_routed) {
    const auto next = modulation_detail::lfo_control(rate_base, rate_sum, level_sum, depth_sum, depth_routed, kMaxRateHz);
    if (std::fabs(next.rate - rate) > modulation_detail::kLfoRateChange) rate = next.rate;
    level_factor = next.level_factor;
    depth_factor = next.depth_factor;
  }

  static bool same_float_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }

  // The wave's value at phase x (0..1) with t = cycles + frac(x); exposed for tests.
  float wave_value(float x) const;

 private:
  void advance_phase() {
    phase += current_increment();
    if (phase >= 1.0f) wrap_phase();
  }
  void wrap_phase();
  // The increment for the current rate pair, as the next advance_phase would use it.
  float current_increment() {
    return modulation_detail::keyed_increment(rate, sample_rate, inc_rate_key, inc_sample_rate_key, increment);
  }
  void render(float* out, std::size_t n, LfoTimeMemo* memo);
  void render_sine_run(float* out, std::size_t n, LfoTimeMemo* memo);
  // One wave's run; kControlled: with the route sums, as render_controlled.
  template <int kWave, bool kPlain, bool kControlled>
  void render_wave_run(float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                       const float* depth_sum, bool depth_routed);
  using WaveRun = void (Lfo::*)(float*, std::size_t, const float*, const float*, const float*, bool);
  // The run of wave code w (below kWaveCount), plain (no quantize, semitone lock or
  // smoothing) or shaped.
  template <bool kControlled>
  static WaveRun wave_run(bool plain, std::size_t w);
};

}  // namespace moravox
