// The envelope's block forms. Contract, in terms of the plain step (envelope.cpp):
//  - render(out, n): out[i] is what the i-th of n calls of step() would return, and the record
//    (stage, time, value, loop count, caches) ends as those n calls leave it;
//  - render_values(values, n): values[i] is `value` after the i-th of those calls, the record
//    ending the same way.
// Both run each stage as a tight loop with the state in locals: a moving stage (attack, decay,
// release) up to, not including, the sample on which it ends, the delay and the hold as a
// constant; that last sample, and every stage change, takes the plain step itself. Bits are
// kept because each loop sample does the plain step's operations in its order.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modulation/envelope.hpp"

namespace moravox {

namespace {

using modulation_detail::ramp_value;
using modulation_detail::shaped;
using modulation_detail::StageShape;

#if defined(__SSE2__)
// The linear, unquantised run below eight and then four samples at a time, for as long as
// all of them stay inside the stage: the time still advances sample by sample (the same
// sums, so the same times), the divisions, conversions and stage values are done side by
// side, which gives each sample the scalar operations' IEEE results. A group in which any
// position reaches 1 (or is NaN) is left, untouched, to the smaller groups and the scalar
// loop, which ends the stage there.
// With a time of at least 0 and a step above 0 every position is at least +0, so the
// scalar loop's clamp below 0 never acts and is left out; other runs take the scalar loop
// from the start. Returns the samples done; t and v are those of the last one.
template <int kStage, bool kValues>
std::size_t ramp_run_linear_lanes(double& t, float& v, double d, double length, float a, float b, float level,
                                  float gain, float* out, std::size_t n) {
  if (!(t >= 0.0 && d > 0.0) || n < 4) return 0;
  const __m128d len2 = _mm_set1_pd(length);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 av = _mm_set1_ps(a);
  const __m128 bv = _mm_set1_ps(b);
  const __m128 lv = _mm_set1_ps(level);
  const __m128 gv = _mm_set1_ps(gain);
  __m128 last = _mm_set1_ps(v);
  const auto value_of = [&](__m128 p) {
    if constexpr (kStage == Envelope::kAttack) {
      return p;
    } else if constexpr (kStage == Envelope::kDecay) {
      return _mm_sub_ps(one, _mm_mul_ps(av, p));
    } else {
      return _mm_mul_ps(_mm_sub_ps(one, p), bv);
    }
  };
  const auto put = [&](std::size_t at, __m128 x) {
    if constexpr (kValues) {
      _mm_storeu_ps(out + at, x);
    } else {
      _mm_storeu_ps(out + at, _mm_mul_ps(_mm_mul_ps(x, lv), gv));
    }
  };
  std::size_t i = 0;
  // Eight samples a step while all eight stay inside the stage, then four.
  for (; i + 8 <= n; i += 8) {
    const double t1 = t + d;
    const double t2 = t1 + d;
    const double t3 = t2 + d;
    const double t4 = t3 + d;
    const double t5 = t4 + d;
    const double t6 = t5 + d;
    const double t7 = t6 + d;
    const double t8 = t7 + d;
    const __m128 p = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t2, t1), len2)),
                                   _mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t4, t3), len2)));
    const __m128 q = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t6, t5), len2)),
                                   _mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t8, t7), len2)));
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(p, one), _mm_cmplt_ps(q, one))) != 0xF) break;
    t = t8;
    put(i, value_of(p));
    last = value_of(q);
    put(i + 4, last);
  }
  for (; i + 4 <= n; i += 4) {
    const double t1 = t + d;
    const double t2 = t1 + d;
    const double t3 = t2 + d;
    const double t4 = t3 + d;
    const __m128 p = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t2, t1), len2)),
                                   _mm_cvtpd_ps(_mm_div_pd(_mm_set_pd(t4, t3), len2)));
    if (_mm_movemask_ps(_mm_cmplt_ps(p, one)) != 0xF) break;
    t = t4;
    last = value_of(p);
    put(i, last);
  }
  if (i != 0) v = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
  return i;
}
#endif

// out[i..n) = o: a held stage's or an idle envelope's run, sixteen values a step.
void fill_rest(float* out, std::size_t i, std::size_t n, float o) {
#if defined(__SSE2__)
  const __m128 v = _mm_set1_ps(o);
  for (; i + 16 <= n; i += 16) {
    _mm_storeu_ps(out + i, v);
    _mm_storeu_ps(out + i + 4, v);
    _mm_storeu_ps(out + i + 8, v);
    _mm_storeu_ps(out + i + 12, v);
  }
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, v);
#endif
  for (; i < n; ++i) out[i] = o;
}

// One run of a moving stage (attack, decay or release) up to, not including, the sample on
// which the stage ends; that sample and everything after it are left to the full step.
// The state is held in locals and written back once. Returns the samples written: the
// outputs, or with kValues the stage values.
template <int kStage, int kKind, bool kQuantize, bool kValues>
std::size_t ramp_run(double& time, float& value, double d, double length, float exponent, float a,
                     float b, float q, float level, float gain, float* out, std::size_t n) {
  double t = time;
  float v = value;
  std::size_t i = 0;
#if defined(__SSE2__)
  if constexpr (kKind == StageShape::kLinear && !kQuantize) {
    i = ramp_run_linear_lanes<kStage, kValues>(t, v, d, length, a, b, level, gain, out, n);
  }
#endif
  for (; i < n; ++i) {
    const double next = t + d;
    const double pos = next / length;
    if (!(pos < 1.0)) break;
    const float p = pos < 0.0 ? 0.0f : static_cast<float>(pos);
    if (p >= 1.0f) break;  // a position just below 1 that rounds to 1 ends the stage too
    t = next;
    v = ramp_value<kStage>(shaped<kKind>(p, exponent), a, b);  // a = 1 - sustain, b = release start
    if constexpr (kValues) {
      out[i] = v;
    } else {
      float o = v;
      if constexpr (kQuantize) o = round_half_away(o * q) / q;
      out[i] = o * level * gain;
    }
  }
  time = t;
  value = v;
  return i;
}

template <int kStage, int kKind, bool kValues>
std::size_t ramp_run(bool quantized, double& time, float& value, double d, double length, float exponent,
                     float a, float b, float q, float level, float gain, float* out, std::size_t n) {
  if constexpr (kValues) {
    return ramp_run<kStage, kKind, false, true>(time, value, d, length, exponent, a, b, q, level, gain, out, n);
  } else {
    return quantized
               ? ramp_run<kStage, kKind, true, false>(time, value, d, length, exponent, a, b, q, level, gain, out, n)
               : ramp_run<kStage, kKind, false, false>(time, value, d, length, exponent, a, b, q, level, gain, out, n);
  }
}

}  // namespace

template <int kStage, bool kValues>
std::size_t Envelope::render_ramp(float* out, std::size_t n) {
  const float length = kStage == kAttack ? attack : (kStage == kDecay ? decay : release);
  if (!(length > 0.0f)) return 0;  // ends on its first sample
  const StageShape shape(kStage == kAttack ? attack_curve : (kStage == kDecay ? decay_curve : release_curve));
  const double d = period_cache.at(sample_rate);
  // Looked up for the values as well: the step fills the velocity cache either way.
  const float gain = std::fabs(velocity_amount) >= 0.001f ? velocity_gain() : 1.0f;
  const float lvl = clamp_finite(level, 0.0f, 1.0f);
  const bool quantized = quantize > 1;
  const float q = static_cast<float>(quantize);
  const float a = 1.0f - clamp_finite(sustain, 0.0f, 1.0f);
  const float b = release_start;
  const double len = static_cast<double>(length);
  switch (shape.kind) {
    case StageShape::kLinear:
      return ramp_run<kStage, StageShape::kLinear, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                            q, lvl, gain, out, n);
    case StageShape::kRising:
      return ramp_run<kStage, StageShape::kRising, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                            q, lvl, gain, out, n);
    case StageShape::kFalling:
    default:
      return ramp_run<kStage, StageShape::kFalling, kValues>(quantized, time, value, d, len, shape.exponent, a, b,
                                                             q, lvl, gain, out, n);
  }
}

// Delay and hold: a constant output while the time runs, up to, not including, the sample
// on which the stage ends.
template <int kStage, bool kValues>
std::size_t Envelope::render_wait(float* out, std::size_t n) {
  const double length = static_cast<double>(kStage == kDelay ? delay : hold);
  const double d = period_cache.at(sample_rate);
  const float level_out = kStage == kDelay ? 0.0f : 1.0f;
  // Shaped for the values as well: the step fills the velocity cache either way.
  const float shaped_out = shape_output(level_out);
  const float o = kValues ? level_out : shaped_out;
  double t = time;
  std::size_t i = 0;
  for (; i < n; ++i) {
    const double next = t + d;
    if (!(next < length)) break;
    t = next;
    out[i] = o;
  }
  time = t;
  if (i != 0) value = level_out;
  return i;
}

template <bool kValues>
void Envelope::render_run(float* out, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    std::size_t done = 0;
    switch (stage) {
      case kIdle:
      case kSustain: {
        // One step settles the state (a pending release leaves the sustain at once); a
        // state that stays idle or in sustain repeats that step's output and value.
        float o = step();
        if constexpr (kValues) o = value;
        out[i++] = o;
        if (stage == kIdle || stage == kSustain) {
          fill_rest(out, i, n, o);
          return;
        }
        continue;
      }
      case kDelay:
        done = render_wait<kDelay, kValues>(out + i, n - i);
        break;
      case kHold:
        done = render_wait<kHold, kValues>(out + i, n - i);
        break;
      case kAttack:
        done = render_ramp<kAttack, kValues>(out + i, n - i);
        break;
      case kDecay:
        done = render_ramp<kDecay, kValues>(out + i, n - i);
        break;
      case kRelease:
        done = render_ramp<kRelease, kValues>(out + i, n - i);
        break;
      default:
        break;
    }
    i += done;
    // The sample on which the stage ends (or an unknown stage) takes the full step.
    if (i < n) {
      float o = step_stage();
      if constexpr (kValues) o = value;
      out[i++] = o;
    }
  }
}

void Envelope::render(float* out, std::size_t n) { render_run<false>(out, n); }

void Envelope::render_values(float* values, std::size_t n) { render_run<true>(values, n); }

}  // namespace moravox
