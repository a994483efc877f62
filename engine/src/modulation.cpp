/*
 * Computes modulation signals one sample at a time: an envelope that runs as a state machine over
 * its stages, and an LFO that reads a waveform at a running phase. For both, start() resets the
 * running state and must come before step(), which returns the current output and moves time on by
 * one sample. Envelope::release_note() works between steps from the level the last step left in
 * value, while Lfo::apply_control() changes the rate that later steps use. Stage curves and random
 * values come from two stateless helpers, so equal inputs give equal results.
 */
#include "modulation.hpp"

#include <cmath>

#include "dsp_common.hpp"
#include "osc.hpp"

namespace moravox {

namespace modulation_detail {

// Maps y to a repeatable pseudo-random value in 0..1, both ends included. Negative and NaN inputs
// are treated as 0.
float lfo_hash(float y) {
  if (!(y >= 0.0f)) y = 0.0f;
  constexpr float kTwoPow32 = 4294967296.0f;
  const float product = y * 7919.0f;
  std::uint32_t k = 0;
  if (product < kTwoPow32) {
    // The product is truncated after the multiplication, so fractions of y also change the key:
    // 0.5 gives 3959, while 0 gives 0.
    k = saturating_cast<std::uint32_t>(product);
  } else {
    // From here the product no longer fits 32 bits, so only the whole part of y counts and the
    // multiplication wraps modulo 2^32.
    const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(y));
    k = static_cast<std::uint32_t>(whole & 0xFFFFFFFFu) * 7919u;
  }
  const std::uint32_t h = (k * 0x9E3779B9u) ^ (k >> 16);
  // The left side is masked to 24 bits and h >> 13 has at most 19, so r never exceeds the divisor
  // 16777215.
  const std::uint32_t r = ((h * 0xEBCA6Bu) & 0xFFFFFFu) ^ (h >> 13);
  return static_cast<float>(r) / 16777215.0f;
}

// Bends a 0..1 position while keeping its end points. A positive curve rises early and a negative
// one late: at p = 0.5, curve 32 gives 1 - 0.5^5 = 0.96875 and curve -32 gives 0.5^5 = 0.03125.
// Beyond 64 either way the bend stays at its limit.
float curve_shape(float p, float curve) {
  float c = curve / 64.0f;
  if (!(std::fabs(c) >= 0.001f)) return p;  // linear, NaN curves included
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  if (c > 0.0f) return 1.0f - std::pow(1.0f - p, 8.0f * c + 1.0f);
  return std::pow(p, 1.0f - 8.0f * c);
}

}  // namespace modulation_detail

namespace {

// The stage curve, with the linear case (the common one) answered here without the call:
// the same test curve_shape makes first, so the same value.
inline float stage_curve(float p, float curve) {
  if (!(std::fabs(curve / 64.0f) >= 0.001f)) return p;
  return modulation_detail::curve_shape(p, curve);
}
using modulation_detail::curve_shape;

// Position 0..1 within a stage of `length` seconds. Lengths of 0 (and, defensively,
// negative or NaN ones) complete the stage at once.
float stage_position(double time, float length) {
  // The negated comparisons here and below also catch NaN, so a stage with a bad time or length
  // ends instead of hanging.
  if (!(length > 0.0f)) return 1.0f;
  const double q = time / static_cast<double>(length);
  if (!(q < 1.0)) return 1.0f;
  if (q < 0.0) return 0.0f;
  return static_cast<float>(q);
}

}  // namespace

// ---- Envelope ---------------------------------------------------------------------------

void Envelope::start(float note_velocity, float rate) {
  loops_left = loop_count;
  velocity = clamp_finite(note_velocity, 0.0f, 1.0f);
  sample_rate = rate;
  time = 0.0;
  value = 0.0f;
  release_pending = false;
  stage = delay > 0.0f ? kDelay : kAttack;
}

// Blends between no velocity effect and the curved velocity. With a linear curve, velocity 0.5 and
// amount 32 give 1 + (0.5 - 1) * 0.5 = 0.75; a negative amount lifts soft notes above 1 instead.
// The result is kept until one of its three inputs changes, which spares the pow call on each
// sample.
float Envelope::velocity_gain() {
  if (!(std::fabs(velocity_amount) >= 0.001f)) return 1.0f;
  if (velocity == vel_cache_velocity && velocity_curve == vel_cache_curve &&
      velocity_amount == vel_cache_amount) {
    return vel_cache_gain;
  }
  float u = clamp_finite(velocity, 0.0f, 1.0f);
  u = curve_shape(u, velocity_curve);
  const float amount = clamp_finite(velocity_amount / 64.0f, -1.0f, 1.0f);
  const float gain = 1.0f + (u - 1.0f) * amount;
  vel_cache_velocity = velocity;
  vel_cache_curve = velocity_curve;
  vel_cache_amount = velocity_amount;
  vel_cache_gain = gain > 0.0f ? gain : 0.0f;
  return vel_cache_gain;
}

// Sends the envelope back to its beginning if the stage just finished is the loop point. The count
// covers all passes, the first included: 3 restarts at 3 and 2 left, then stops at 1. Callers set
// time to 0 beforehand, as this does not.
bool Envelope::loop_restart(std::uint8_t point) {
  if (loop_count == 0 || stage_loop != point) return false;
  if (loop_count != kLoopEndless) {
    if (loops_left < 2) {
      loops_left = 0;
      return false;
    }
    --loops_left;
  }
  value = 0.0f;
  stage = delay > 0.0f ? kDelay : kAttack;
  return true;
}

void Envelope::begin_release(float from) {
  release_pending = false;
  time = 0.0;
  // With nothing to fade from, as when a note ends during the delay, the envelope goes idle at
  // once.
  if (from <= 0.0f) {
    value = 0.0f;
    stage = kIdle;
  } else {
    release_start = from;
    stage = kRelease;
  }
}

float Envelope::step() {
  const double d = period_cache.at(sample_rate);
  // Sustain is read again on each step, so a change is heard during decay and sustain without a
  // restart.
  const float sus = clamp_finite(sustain, 0.0f, 1.0f);
  float out = 0.0f;
  switch (stage) {
    case kDelay:
      time += d;
      value = 0.0f;
      if (!(time < static_cast<double>(delay))) {
        time = 0.0;
        stage = kAttack;
      }
      break;
    case kAttack: {
      time += d;
      const float p = stage_position(time, attack);
      value = stage_curve(p, attack_curve);
      out = value;
      if (p >= 1.0f) {
        // Time past the end of a stage is dropped, so the next stage starts from 0 on the
        // following sample.
        time = 0.0;
        value = 1.0f;
        if (loop_restart(kDelayAttack)) {
          out = 0.0f;
        } else {
          stage = hold > 0.0f ? kHold : kDecay;
          out = 1.0f;
        }
      }
      break;
    }
    case kHold:
      time += d;
      value = 1.0f;
      out = 1.0f;
      if (!(time < static_cast<double>(hold))) {
        time = 0.0;
        if (loop_restart(kDelayHold)) {
          out = 0.0f;
        } else {
          stage = kDecay;
        }
      }
      break;
    case kDecay: {
      time += d;
      const float p = stage_position(time, decay);
      value = 1.0f - (1.0f - sus) * stage_curve(p, decay_curve);
      out = value;
      if (p >= 1.0f) {
        time = 0.0;
        value = sus;
        out = sus;
        // The loop is tested before the pending release, so a free-running envelope goes on with
        // its passes before it releases.
        if (loop_restart(kDelayDecay)) {
          out = 0.0f;
        } else if (release_pending) {
          begin_release(sus);
          out = value;  // sustain, or 0 when the envelope went idle
        } else {
          stage = kSustain;
        }
      }
      break;
    }
    case kSustain:
      value = sus;
      out = sus;
      if (release_pending) begin_release(sus);
      break;
    case kRelease: {
      time += d;
      const float p = stage_position(time, release);
      // Scaling by release_start makes the fade begin at the level held at note-off, so a release
      // during attack or decay does not jump.
      value = (1.0f - stage_curve(p, release_curve)) * release_start;
      out = value;
      if (p >= 1.0f) {
        value = 0.0f;
        stage = kIdle;
        release_pending = false;
        out = 0.0f;
      }
      break;
    }
    case kIdle:
    default:
      stage = kIdle;
      value = 0.0f;
      break;
  }
  // Rounds only the output, to steps of 1/quantize: with 4, 0.6 becomes 0.5. The stored value
  // stays unrounded, so a release starts from the true level.
  if (quantize > 1) {
    const float q = static_cast<float>(quantize);
    out = round_half_away(out * q) / q;
  }
  // No velocity shaping: a gain of 1, without the call.
  const float vel_gain = std::fabs(velocity_amount) >= 0.001f ? velocity_gain() : 1.0f;
  return out * clamp_finite(level, 0.0f, 1.0f) * vel_gain;
}

void Envelope::release_note() {
  // A second note-off during release is ignored; otherwise it would start the fade again.
  if (stage == kIdle || stage == kRelease || stage > kRelease) return;
  // A free-running envelope before sustain only notes the request, and step() acts on it when
  // decay ends.
  if (stage == kSustain || !freerun) {
    begin_release(value);
  } else {
    release_pending = true;
  }
}

// ---- LFO --------------------------------------------------------------------------------

void Lfo::start(float start_phase, float engine_rate) {
  // Wraps any start phase into one period, so -0.25 becomes 0.75. The next line catches NaN,
  // infinity and a tiny negative that rounds up to 1.
  float p = start_phase - std::floor(start_phase);
  if (!(p >= 0.0f && p < 1.0f)) p = 0.0f;
  phase = p;
  sample_rate = engine_rate;
  rate = clamp_finite(rate, 0.0f, kMaxRateHz);
  // apply_control() adds its offsets to this copy, so modulation never builds up on an already
  // modulated rate.
  rate_base = rate;
  delay = delay > 0.0f ? delay : 0.0f;
  fade_in = fade_in > 0.0f ? fade_in : 0.0f;
  smooth = clamp_finite(smooth, 0.0f, 0.999f);
  steps = steps < 2 ? 2 : (steps > kMaxSteps ? kMaxSteps : steps);
  cycles = 0;
  elapsed = 0.0;
  previous = 0.0f;
  done = false;
  level_factor = 1.0f;
  depth_factor = 1.0f;
}

void Lfo::advance_phase() {
  // The division is repeated only when either rate changes. A NaN rate never equals its key, so it
  // is worked out anew each time and gives 0.
  if (!(rate == inc_rate_key && sample_rate == inc_sample_rate_key)) {
    inc_rate_key = rate;
    inc_sample_rate_key = sample_rate;
    increment = rate / sample_rate;
    if (!(increment >= 0.0f)) increment = 0.0f;  // a NaN or negative rate holds the phase
  }
  phase += increment;
  if (phase >= 1.0f) {
    phase -= 1.0f;
    ++cycles;
    if (one_shot) done = true;
    // Only a rate above the sample rate can leave more than one cycle; keep 0..1.
    if (!(phase < 1.0f)) phase = phase >= 1.0f ? phase - std::floor(phase) : 0.0f;
  }
}

float Lfo::wave_value(float x) const {
  using modulation_detail::lfo_hash;
  switch (wave) {
    case kSine:
    default:
      return sine_read(sine_table().data(), x);
    case kTriangle:
      return 1.0f - 4.0f * std::fabs(x - 0.5f);
    case kSawUp:
      return 2.0f * x - 1.0f;
    case kSawDown:
      return 1.0f - 2.0f * x;
    case kSquare:
      return x < 0.5f ? 1.0f : -1.0f;
    case kPulse27:
      return x < 0.27f ? 1.0f : -1.0f;
    case kPulse13:
      return x < 0.13f ? 1.0f : -1.0f;
    case kSampleHold: {
      const float t = static_cast<float>(cycles) + (x - std::floor(x));
      // Whole cycles are the key, so the value holds until the phase wraps.
      return 2.0f * lfo_hash(std::floor(t)) - 1.0f;
    }
    case kNoise: {
      const float t = static_cast<float>(cycles) + (x - std::floor(x));
      return 2.0f * lfo_hash(4096.0f * (t - std::floor(t))) - 1.0f;
    }
    case kSmoothRandom: {
      const float t = static_cast<float>(cycles) + (x - std::floor(x));
      const float whole = std::floor(t);
      const float a = lfo_hash(whole);
      // The next cycle's value is this cycle's target and becomes its starting value after the
      // wrap, which keeps the line unbroken.
      const float b = lfo_hash(whole + 1.0f);
      return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
    }
    case kSteps: {
      const int s = steps < 3 ? 2 : (steps > kMaxSteps ? kMaxSteps : steps);
      int i = saturating_cast<int>(std::floor(static_cast<float>(s) * x));
      // Keeps the index inside the table even at x = 1; with 8 steps, x = 0.3 reads step 2.
      i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
      return step_values[static_cast<std::size_t>(i)];
    }
  }
}

// Moves time and phase on as step() does but computes no output and leaves the smoothing state
// alone.
void Lfo::advance() {
  elapsed += period_cache.at(sample_rate);
  if (!done) advance_phase();
}

float Lfo::step() {
  elapsed += period_cache.at(sample_rate);
  if (done) return 0.0f;
  float fade = 1.0f;
  // The delay mutes the output only; the phase keeps running, so the wave is heard from wherever
  // it has got to.
  if (elapsed < static_cast<double>(delay)) {
    fade = 0.0f;
  } else if (fade_in > 0.000001f) {
    const double f = (elapsed - static_cast<double>(delay)) / static_cast<double>(fade_in);
    fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
  }
  float v = wave_value(phase);
  if (quantize != 0) {
    const float q = static_cast<float>(quantize);
    v = round_half_away(v * q) / q;
  }
  if (semi_lock) v = round_half_away(v * 24.0f) / 24.0f;
  // The wave was read before this move, so the first step sounds the start phase and a one-shot
  // still delivers the sample on which it finishes.
  advance_phase();
  const float s = clamp_finite(smooth, 0.0f, 0.999f);
  if (s > 0.000001f) {
    // Smoothing follows the rounding, so stepped values glide into each other; the fade comes
    // later and stays out of the stored state.
    v = v * (1.0f - s) + s * previous;
    previous = v;
  }
  return v * fade;
}

void Lfo::apply_control(float rate_sum, float level_sum, float depth_sum, bool depth_routed) {
  const float r = clamp_finite(rate_base + rate_sum, 0.0f, kMaxRateHz);
  if (std::fabs(r - rate) > 0.000001f) rate = r;
  // Level can only be lowered from 1: a sum of -0.25 gives 0.75, and a positive sum changes
  // nothing. A routed depth is the sum itself, so a sum of 0 gives 0.
  level_factor = clamp_finite(1.0f + level_sum, 0.0f, 1.0f);
  depth_factor = depth_routed ? clamp_finite(depth_sum, 0.0f, 1.0f) : 1.0f;
}

}  // namespace moravox

namespace moravox {

void Envelope::render(float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = step();
}

}  // namespace moravox
