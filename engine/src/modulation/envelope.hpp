// The looping envelope of a voice: a plain record that the voice copies from its patch
// template at note start and then steps once per sample (envelope.cpp), or runs a block at a
// time (envelope_lanes.cpp) with the same bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/dsp_common.hpp"
#include "modulation/sample_period.hpp"

namespace moravox {

namespace modulation_detail {

// The shape of a curved stage on the -64..64 curve scale (0 = linear): its kind and exponent,
// worked out once. A curve of magnitude below 0.001 of the scale (NaN included) is linear;
// others are held to -1..1 of the scale and raise 1 - p (rising) or p (falling) to a power.
struct StageShape {
  enum Kind { kLinear, kRising, kFalling } kind = kLinear;
  float exponent = 1.0f;

  explicit StageShape(float curve) {
    float c = curve / 64.0f;
    if (!(std::fabs(c) >= 0.001f)) return;
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    if (c > 0.0f) {
      kind = kRising;
      exponent = 8.0f * c + 1.0f;
    } else {
      kind = kFalling;
      exponent = 1.0f - 8.0f * c;
    }
  }
};

// A position p in 0..1 through a stage of that shape.
template <int kKind>
inline float shaped(float p, float exponent) {
  if constexpr (kKind == StageShape::kLinear) {
    return p;
  } else if constexpr (kKind == StageShape::kRising) {
    return 1.0f - std::pow(1.0f - p, exponent);
  } else {
    return std::pow(p, exponent);
  }
}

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

// The stage value of a moving stage from its curve c: the attack rises to 1, the decay falls
// by `depth` (1 - sustain) from 1, the release falls from `from` (the value it started at).
template <int kStage>
inline float ramp_value(float c, float depth, float from) {
  if constexpr (kStage == 2) {  // attack
    return c;
  } else if constexpr (kStage == 4) {  // decay
    return 1.0f - depth * c;
  } else {  // release
    return (1.0f - c) * from;
  }
}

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
    using modulation_detail::ramp_value;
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
        value = ramp_value<kDecay>(stage_curve(p, decay_curve), 1.0f - sus, release_start);
        return shape_output(value);
      }
    } else if (stage == kAttack) {
      const double next = time + period_cache.at(sample_rate);
      const float p = stage_position(next, attack);
      if (p < 1.0f) {
        time = next;
        value = ramp_value<kAttack>(stage_curve(p, attack_curve), 0.0f, release_start);
        return shape_output(value);
      }
    } else if (stage == kRelease) {
      const double next = time + period_cache.at(sample_rate);
      const float p = stage_position(next, release);
      if (p < 1.0f) {
        time = next;
        value = ramp_value<kRelease>(stage_curve(p, release_curve), 0.0f, release_start);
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

  // Whether every field of the two records, settings, running state and caches, has the same
  // bits: the steps are a function of the record alone, so two such envelopes give the same
  // outputs and stay the same record step by step, and one may be rendered for both.
  bool same_record(const Envelope& other) const;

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

static_assert(Envelope::kAttack == 2 && Envelope::kDecay == 4 && Envelope::kRelease == 6,
              "ramp_value reads the stage codes");

}  // namespace moravox
