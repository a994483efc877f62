// Per-voice modulators: the looping envelope and the LFO. Both are plain records that the
// voice copies from its patch template at note start and then steps once per sample.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/dsp_common.hpp"

namespace moravox {

// Helpers of the modulators that other units may want later; kept out of the public
// namespace until they find a shared home.
namespace modulation_detail {

// The LFO's random source R(y) for y >= 0: a deterministic hash of y mapped to 0..1.
// NaN and negative arguments read as 0.
float lfo_hash(float y);

// Curve shaping of a position p in 0..1 with a curve on the -64..64 scale (0 = linear).
float curve_shape(float p, float curve);

// The stage curve, with the linear case (the common one) answered here without the call:
// the same test curve_shape makes first, so the same value.
inline float stage_curve(float p, float curve) {
  if (!(std::fabs(curve / 64.0f) >= 0.001f)) return p;
  return curve_shape(p, curve);
}

// Position 0..1 within a stage of `length` seconds. Lengths of 0 (and, defensively,
// negative or NaN ones) complete the stage at once.
inline float stage_position(double time, float length) {
  if (!(length > 0.0f)) return 1.0f;
  const double q = time / static_cast<double>(length);
  if (!(q < 1.0)) return 1.0f;
  if (q < 0.0) return 0.0f;
  return static_cast<float>(q);
}

// The duration of one sample (s), recomputed only when the rate changes. A rate that is
// not above 0 gives 0, so time stands still instead of becoming infinite.
struct SamplePeriod {
  float rate = std::numeric_limits<float>::quiet_NaN();
  double seconds = 0.0;
  double at(float sample_rate) {
    if (!(sample_rate == rate)) {
      rate = sample_rate;
      seconds = sample_rate > 0.0f ? 1.0 / static_cast<double>(sample_rate) : 0.0;
    }
    return seconds;
  }
};

}  // namespace modulation_detail

// ---- Envelope ---------------------------------------------------------------------------
// A seven-stage envelope (delay, attack, hold, decay, sustain, release) with curved
// segments, a looped section, quantised output and velocity scaling. Fields follow the
// patch's envelope record; the builder fills the settings, `start` the per-note state.
struct Envelope {
  enum Stage : std::uint8_t {
    kIdle = 0,
    kDelay = 1,
    kAttack = 2,
    kHold = 3,
    kDecay = 4,
    kSustain = 5,
    kRelease = 6,
  };
  // Where the looped section ends (the patch's stage loop word).
  enum StageLoop : std::uint8_t {
    kDelayAttack = 0,  // loop point at the end of the attack
    kDelayHold = 1,    // at the end of the hold
    kDelayDecay = 2,   // at the end of the decay
  };
  static constexpr std::uint8_t kLoopEndless = 255;

  // Settings (times in seconds).
  float delay = 0.0f;
  float attack = 0.0f;
  float hold = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;  // 0..1
  float release = 0.0f;
  float attack_curve = 0.0f;   // -64..64, 0 = linear
  float decay_curve = 0.0f;
  float release_curve = 0.0f;
  float level = 1.0f;          // output scale 0..1
  float velocity_curve = 0.0f;   // -64..64
  float velocity_amount = 0.0f;  // -64..64

  // Running state.
  float value = 0.0f;  // stage value 0..1 before quantising, level and velocity
  float sample_rate = 44100.0f;
  // Seconds in the current stage. Kept in 64 bits: a 32-bit sum of 1/rate steps stops
  // growing after a few hundred seconds, which would freeze long stages.
  double time = 0.0;
  float release_start = 0.0f;
  float velocity = 1.0f;  // 0..1

  std::uint8_t quantize = 0;    // steps; 0 and 1 = no quantising
  std::uint8_t loop_count = 0;  // 0 = no loop, 2..50 plays, 255 = endless
  std::uint8_t loops_left = 0;
  std::uint8_t stage = kIdle;
  std::uint8_t stage_loop = kDelayAttack;
  bool legato = false;
  bool reset = false;
  bool freerun = false;
  bool invert = false;
  bool release_pending = false;

  // Note start: per-note state from the note's velocity and the engine's rate.
  void start(float note_velocity, float rate);

  // Advances one sample and returns the output (after quantising, level and velocity).
  // Idle and a plain sustain (the states most envelopes of a held voice sit in) and a
  // sample inside an attack, decay or release (what the per-sample readers of `value`
  // step through) are answered inline; the sample on which a stage ends, and the delay
  // and hold, take the out-of-line step.
  [[gnu::always_inline]] float step() {
    using modulation_detail::stage_curve;
    using modulation_detail::stage_position;
    if (stage == kSustain && !release_pending) {
      period_cache.at(sample_rate);
      const float sus = clamp_finite(sustain, 0.0f, 1.0f);
      value = sus;
      return shape_output(sus);
    }
    if (stage == kIdle) {
      period_cache.at(sample_rate);
      value = 0.0f;
      return shape_output(0.0f);
    }
    // Inside a moving stage the step is the out-of-line one's up to its end test. The
    // sample period is cached, so the out-of-line step taking it again finds it as is.
    if (stage == kDecay) {
      const double next = time + period_cache.at(sample_rate);
      const float p = stage_position(next, decay);
      if (p < 1.0f) {
        const float sus = clamp_finite(sustain, 0.0f, 1.0f);
        time = next;
        value = 1.0f - (1.0f - sus) * stage_curve(p, decay_curve);
        return shape_output(value);
      }
    } else if (stage == kAttack) {
      const double next = time + period_cache.at(sample_rate);
      const float p = stage_position(next, attack);
      if (p < 1.0f) {
        time = next;
        value = stage_curve(p, attack_curve);
        return shape_output(value);
      }
    } else if (stage == kRelease) {
      const double next = time + period_cache.at(sample_rate);
      const float p = stage_position(next, release);
      if (p < 1.0f) {
        time = next;
        value = (1.0f - stage_curve(p, release_curve)) * release_start;
        return shape_output(value);
      }
    }
    return step_stage();
  }
  // n steps at once: out[i] is what the i-th step() would return, and the record ends as
  // n calls would leave it.
  void render(float* out, std::size_t n);
  // n steps at once for a reader of the stage value: values[i] is `value` after the i-th
  // step(), and the record ends as n calls would leave it.
  void render_values(float* values, std::size_t n);

  // Note off for this envelope: releases now, or (freerun before the end of the decay)
  // marks the release to start at the end of the decay. Idle and releasing envelopes are
  // left alone.
  void release_note();

  bool is_idle() const { return stage == kIdle; }

  // Cache of the velocity factor (key: velocity, curve, amount), so that the velocity
  // curve's power is not paid per sample. A NaN key means nothing is cached.
  float vel_cache_velocity = std::numeric_limits<float>::quiet_NaN();
  float vel_cache_curve = 0.0f;
  float vel_cache_amount = 0.0f;
  float vel_cache_gain = 1.0f;
  modulation_detail::SamplePeriod period_cache;

 private:
  // Quantising, level and velocity factor applied to a stage output, in that order.
  float shape_output(float out) {
    if (quantize > 1) out = quantize_output(out);
    // No velocity shaping: a gain of 1, without the cache look-up.
    const float vel_gain = std::fabs(velocity_amount) >= 0.001f ? velocity_gain() : 1.0f;
    return out * clamp_finite(level, 0.0f, 1.0f) * vel_gain;
  }
  float quantize_output(float out) const;
  float velocity_gain() {
    if (velocity == vel_cache_velocity && velocity_curve == vel_cache_curve &&
        velocity_amount == vel_cache_amount) {
      return vel_cache_gain;
    }
    return compute_velocity_gain();
  }
  float compute_velocity_gain();
  float step_stage();
  template <int kStage, bool kValues>
  std::size_t render_ramp(float* out, std::size_t n);
  template <int kStage, bool kValues>
  std::size_t render_wait(float* out, std::size_t n);
  template <bool kValues>
  void render_run(float* out, std::size_t n);
  bool loop_restart(std::uint8_t point);
  void begin_release(float from);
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
  // n calls of advance() at once.
  void advance(std::size_t n);

  // n samples at once for an LFO that routes control, with the route sums of each sample
  // ready as columns: out[i] is what the i-th scaled(step()) would return, each followed by
  // apply_control(rate_sum[i], level_sum[i], depth_sum[i], depth_routed), and the record
  // ends as those n pairs of calls leave it.
  void render_controlled(float* out, std::size_t n, const float* rate_sum, const float* level_sum,
                         const float* depth_sum, bool depth_routed);

  // Rate and depth for the next sample from the route sums to this LFO.
  void apply_control(float rate_sum, float level_sum, float depth_sum, bool depth_routed) {
    const float r = clamp_finite(rate_base + rate_sum, 0.0f, kMaxRateHz);
    if (std::fabs(r - rate) > 0.000001f) rate = r;
    level_factor = clamp_finite(1.0f + level_sum, 0.0f, 1.0f);
    depth_factor = depth_routed ? clamp_finite(depth_sum, 0.0f, 1.0f) : 1.0f;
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
    if (!(rate == inc_rate_key && sample_rate == inc_sample_rate_key)) {
      inc_rate_key = rate;
      inc_sample_rate_key = sample_rate;
      increment = rate / sample_rate;
      if (!(increment >= 0.0f)) increment = 0.0f;  // a NaN or negative rate holds the phase
    }
    return increment;
  }
  void render_sine_run(float* out, std::size_t n);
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
