// The envelope's plain per-sample form: the reference its block forms in envelope_lanes.cpp
// follow.
#include "modulation/envelope.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moravox {

namespace modulation_detail {

float curve_shape(float p, float curve) {
  const StageShape shape(curve);
  switch (shape.kind) {
    case StageShape::kLinear:
    default:
      return shaped<StageShape::kLinear>(p, shape.exponent);
    case StageShape::kRising:
      return shaped<StageShape::kRising>(p, shape.exponent);
    case StageShape::kFalling:
      return shaped<StageShape::kFalling>(p, shape.exponent);
  }
}

}  // namespace modulation_detail

namespace {

using modulation_detail::curve_shape;
using modulation_detail::ramp_value;
using modulation_detail::stage_curve;
using modulation_detail::stage_position;

}  // namespace

void Envelope::start(float note_velocity, float rate) {
  loops_left = loop_count;
  velocity = clamp_finite(note_velocity, 0.0f, 1.0f);
  sample_rate = rate;
  time = 0.0;
  value = 0.0f;
  release_pending = false;
  stage = delay > 0.0f ? kDelay : kAttack;
}

float Envelope::compute_velocity_gain() {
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

float Envelope::quantize_output(float out) const {
  const float q = static_cast<float>(quantize);
  return round_half_away(out * q) / q;
}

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
  if (from <= 0.0f) {
    value = 0.0f;
    stage = kIdle;
  } else {
    release_start = from;
    stage = kRelease;
  }
}

// The full step: one case per stage, each its time step, its value and its end (the loop
// restart, the next stage or the release). Long because the seven stages sit side by side, so
// that the stage changes read in one place.
float Envelope::step_stage() {
  const double d = period_cache.at(sample_rate);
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
      value = ramp_value<kAttack>(stage_curve(p, attack_curve), 0.0f, release_start);
      out = value;
      if (p >= 1.0f) {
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
      const float sus = clamp_finite(sustain, 0.0f, 1.0f);
      time += d;
      const float p = stage_position(time, decay);
      value = ramp_value<kDecay>(stage_curve(p, decay_curve), 1.0f - sus, release_start);
      out = value;
      if (p >= 1.0f) {
        time = 0.0;
        value = sus;
        out = sus;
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
    case kSustain: {
      const float sus = clamp_finite(sustain, 0.0f, 1.0f);
      value = sus;
      out = sus;
      if (release_pending) begin_release(sus);
      break;
    }
    case kRelease: {
      time += d;
      const float p = stage_position(time, release);
      value = ramp_value<kRelease>(stage_curve(p, release_curve), 0.0f, release_start);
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
  return shape_output(out);
}

// Every field: a field added to the record must be added here too (the size and offset checks
// below stand guard). The fields lie in four runs of bytes with padding only between them:
// `delay` to `release_pending`, the velocity cache, the period cache's rate and its seconds.
// Their bytes are the fields' bits, compared at once (the padding is left out).
static_assert(sizeof(Envelope) == 120, "Envelope::same_record compares every field: add the new one");
static_assert(std::is_standard_layout_v<Envelope>);
inline constexpr std::size_t kEnvelopeHead = offsetof(Envelope, release_pending) + sizeof(bool);
static_assert(kEnvelopeHead == 16 * sizeof(float) + sizeof(double) + 5 * sizeof(std::uint8_t) + 5 * sizeof(bool),
              "the head fields must lie without padding");
inline constexpr std::size_t kVelocityCache = offsetof(Envelope, vel_cache_velocity);
static_assert(offsetof(Envelope, vel_cache_gain) == kVelocityCache + 3 * sizeof(float),
              "the velocity cache's four floats must lie without padding");
inline constexpr std::size_t kPeriodRate = offsetof(Envelope, period_cache) + offsetof(modulation_detail::SamplePeriod, rate);
inline constexpr std::size_t kPeriodSeconds =
    offsetof(Envelope, period_cache) + offsetof(modulation_detail::SamplePeriod, seconds);
static_assert(sizeof(modulation_detail::SamplePeriod) == 16 && kPeriodSeconds + sizeof(double) == sizeof(Envelope),
              "the period cache holds its rate and seconds only");

namespace {

template <std::size_t kAt, std::size_t kSize>
bool same_bytes(const unsigned char* a, const unsigned char* b) {
  static_assert(kSize <= 8);
  std::uint64_t x = 0, y = 0;
  std::memcpy(&x, a + kAt, kSize);
  std::memcpy(&y, b + kAt, kSize);
  return x == y;
}

}  // namespace

bool Envelope::same_record(const Envelope& o) const {
  const auto* a = reinterpret_cast<const unsigned char*>(this);
  const auto* b = reinterpret_cast<const unsigned char*>(&o);
#if defined(__SSE2__)
  // The head as five 16-byte pieces and one more ending at its last byte (overlapping the
  // fifth), then the velocity cache as one piece.
  static_assert(kEnvelopeHead > 80 && kEnvelopeHead <= 96 && kVelocityCache >= kEnvelopeHead);
  const auto piece = [&](std::size_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    return _mm_cmpeq_epi8(x, y);
  };
  __m128i eq = _mm_and_si128(piece(0), piece(16));
  eq = _mm_and_si128(eq, _mm_and_si128(piece(32), piece(48)));
  eq = _mm_and_si128(eq, _mm_and_si128(piece(64), piece(kEnvelopeHead - 16)));
  eq = _mm_and_si128(eq, piece(kVelocityCache));
  if (_mm_movemask_epi8(eq) != 0xFFFF) return false;
#else
  if (std::memcmp(a, b, kEnvelopeHead) != 0 || std::memcmp(a + kVelocityCache, b + kVelocityCache, 16) != 0) {
    return false;
  }
#endif
  return same_bytes<kPeriodRate, sizeof(float)>(a, b) && same_bytes<kPeriodSeconds, sizeof(double)>(a, b);
}

void Envelope::release_note() {
  if (stage == kIdle || stage == kRelease || stage > kRelease) return;
  if (stage == kSustain || !freerun) {
    begin_release(value);
  } else {
    release_pending = true;
  }
}

}  // namespace moravox
