// Each kind's step of the digital filter, shared by the plain form (digital_filter.cpp) and
// the block forms (digital_filter_lanes.cpp), which inline it with the kind fixed. The state-variable
// kinds are written once over float and lanes::Lanes: the lane runs step several voices at
// a time with the very same operations.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/approx.hpp"
#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/digital_filter.hpp"
#include "filters/filter_common.hpp"
#include "filters/soft_tanh_lanes.hpp"
#include "fx/svf.hpp"

namespace moravox {

namespace digital_kinds {

inline constexpr float kMinMakeup = 0.35f;

// The cutoff cache's two coefficients: g = tan(pi fc / rate) for the state-variable kinds
// (by the table of cells, approx.hpp), t = 1 - exp(-2 pi fc / rate) for the ladders and the
// one-pole.
inline float cutoff_tangent(float cutoff, float rate) {
  return approx::tan_cells(filter_common::kPiF * cutoff / rate);
}
// cutoff_tangent of four cutoffs at one rate, lane by lane the same bits.
inline lanes::Lanes cutoff_tangent_lanes(lanes::Lanes cutoff, float rate) {
  static constexpr lanes::Lanes kPi4 = approx::four(filter_common::kPiF);
  return approx::tan_cells_lanes(kPi4 * cutoff / lanes::splat(rate));
}
// The same for cutoffs held to 10 .. 0.49 rate (set_params' hold) at a finite rate (in every
// lane of rate4): pi fc / rate then lies inside the tangent's cells, so their test is left out.
// pi4 holds pi in every lane, k the tangent's constants (both made before the caller's loop).
inline lanes::Lanes cutoff_tangent_held_lanes(lanes::Lanes cutoff, lanes::Lanes rate4, lanes::Lanes pi4,
                                              const approx::TanLaneConstants& k) {
  return approx::tan_cells_lanes_inside(pi4 * cutoff / rate4, k);
}
inline float cutoff_exponential(float cutoff, float rate) {
  return 1.0f - std::exp(-filter_common::kTwoPiF * cutoff / rate);
}

constexpr bool svf_kind(std::uint8_t k) { return k <= DigitalFilter::kBpStn12 || k == DigitalFilter::kLpStn12; }
constexpr bool sem_kind(std::uint8_t k) { return k == DigitalFilter::kSemLpBpHp || k == DigitalFilter::kSemLpNoHp; }

inline float max0_of(float v) { return v > 0.0f ? v : 0.0f; }
inline lanes::Lanes max0_of(lanes::Lanes v) {
  const lanes::Lanes zero = {};
  return v > zero ? v : zero;
}
inline float soft_tanh_of(float v) { return soft_tanh(v); }
inline lanes::Lanes soft_tanh_of(lanes::Lanes v) { return soft_tanh_lanes(v); }

// A state-variable kind's coefficients for tuning g, resonance r and morph m (both held to
// 0..1): the core's, the morph's three weights (the SEM kinds) and the output gain.
template <typename T>
struct SvfKindCoefs {
  SvfCoefficients<T> core;
  T w_low, w_mid, w_high, gain;
};

template <std::uint8_t K, typename T>
inline SvfKindCoefs<T> svf_kind_coefs(T g, T r, T morph) {
  SvfKindCoefs<T> c{};
  const T k = 2.0f - 1.95f * r;
  if constexpr (K == DigitalFilter::kHpMs20 || K == DigitalFilter::kBp3Ler) {
    c.core = svf_coefficients<T>(g, 0.8f * k);
  } else {
    c.core = svf_coefficients<T>(g, k);
  }
  if constexpr (sem_kind(K)) {
    c.w_low = max0_of(1.0f - 2.0f * morph);
    c.w_high = max0_of(2.0f * morph - 1.0f);
    c.w_mid = max0_of(1.0f - c.w_low - c.w_high);
  }
  if constexpr (K == DigitalFilter::kSemLpBpHp || K == DigitalFilter::kBpStn12) {
    c.gain = 1.4f * k;
  } else if constexpr (K == DigitalFilter::kHpMs20) {
    c.gain = 1.0f + 3.0f * r;
  } else if constexpr (K == DigitalFilter::kHp3Ler) {
    c.gain = 1.0f + 1.5f * r;
  } else if constexpr (K == DigitalFilter::kBp3Ler) {
    c.gain = 2.0f * k;
  }
  return c;
}

// One step of a state-variable kind: the core, then the kind's output.
template <std::uint8_t K, typename T>
inline T svf_kind_step(const SvfKindCoefs<T>& c, T x, T& ic1, T& ic2) {
  const SvfTaps<T> o = svf_core(c.core, x, ic1, ic2);
  if constexpr (K == DigitalFilter::kLpStn12) {
    return o.low;
  } else if constexpr (K == DigitalFilter::kBpStn12) {
    return c.gain * o.band;
  } else if constexpr (K == DigitalFilter::kBp3Ler) {
    return soft_tanh_of(c.gain * o.band);
  } else if constexpr (K == DigitalFilter::kHpStn12) {
    return o.high;
  } else if constexpr (K == DigitalFilter::kHpMs20 || K == DigitalFilter::kHp3Ler) {
    return soft_tanh_of(c.gain * o.high);
  } else if constexpr (K == DigitalFilter::kSemLpBpHp) {
    const T middle = c.gain * o.band;
    return c.w_low * o.low + c.w_mid * middle + c.w_high * o.high;
  } else {
    static_assert(K == DigitalFilter::kSemLpNoHp, "not a state-variable kind");
    const T middle = o.low + o.high;
    return c.w_low * o.low + c.w_mid * middle + c.w_high * o.high;
  }
}

template <std::uint8_t K>
inline float svf_kind(float g, float r, float morph, float x, float& ic1, float& ic2) {
  return svf_kind_step<K, float>(svf_kind_coefs<K, float>(g, r, morph), x, ic1, ic2);
}

// A ladder of N one-pole stages with coefficient t and feedback k, the feedback solved
// without delay; the stage input passes soft_tanh. Returns the last stage's new value.
template <int N>
inline float ladder_tick(float (&s)[N], float t, float k, float x_in) {
  float tp[N];  // tp[j] = t^j
  tp[0] = 1.0f;
  for (int j = 1; j < N; ++j) tp[j] = tp[j - 1] * t;
  const float t_n = tp[N - 1] * t;
  const float one_minus_t = 1.0f - t;
  float sum = 0.0f;
  for (int i = 0; i < N; ++i) sum += one_minus_t * tp[N - 1 - i] * s[i];
  const float u = soft_tanh((x_in - k * sum) / (1.0f + k * t_n));
  s[0] = s[0] + t * (u - s[0]);
  for (int i = 1; i < N; ++i) s[i] = s[i] + t * (s[i - 1] - s[i]);
  return s[N - 1];
}

inline float boosted(float x, float k) { return x * (1.0f + 0.5f * k) / (1.0f + 0.25f * k); }

inline float makeup_divisor(float k, bool boost) {
  const float c =
      boost ? (1.0f + 0.5f * k) / ((1.0f + k) * (1.0f + 0.25f * k)) : 1.0f / (1.0f + k);
  return c > kMinMakeup ? c : kMinMakeup;
}

}  // namespace digital_kinds

// The kind's step; an out-of-range code runs as kLpStn12. Long for a reason: one case per
// kind keeps every kind's maths in one place, and the block forms inline it per kind.
inline float DigitalFilter::run_kind_as(std::uint8_t as, float x) {
  using namespace digital_kinds;
  const float r = resonance;
  // The four-pole ladder on s1..s4 with feedback k.
  const auto ladder4 = [&](float k, float in) {
    float st[4] = {s1, s2, s3, s4};
    const float out = ladder_tick<4>(st, t, k, in);
    s1 = st[0];
    s2 = st[1];
    s3 = st[2];
    s4 = st[3];
    return out;
  };
  switch (as) {
    case kSemLpBpHp: return svf_kind<kSemLpBpHp>(g, r, morph, x, ic1, ic2);
    case kSemLpNoHp: return svf_kind<kSemLpNoHp>(g, r, morph, x, ic1, ic2);
    case kHpMs20: return svf_kind<kHpMs20>(g, r, morph, x, ic1, ic2);
    case kHp3Ler: return svf_kind<kHp3Ler>(g, r, morph, x, ic1, ic2);
    case kHpStn12: return svf_kind<kHpStn12>(g, r, morph, x, ic1, ic2);
    case kBp3Ler: return svf_kind<kBp3Ler>(g, r, morph, x, ic1, ic2);
    case kBpStn12: return svf_kind<kBpStn12>(g, r, morph, x, ic1, ic2);
    case kLpStn12:
    default: return svf_kind<kLpStn12>(g, r, morph, x, ic1, ic2);

    case kLpLdr12:
    case kLpFat12:
    case kLpMs20: {
      const float kk = (as == kLpMs20 ? 3.8f : 3.4f) * r;
      const bool boost = as == kLpFat12;
      float st[2] = {s1, s2};
      const float out = ladder_tick<2>(st, t, kk, boost ? boosted(x, kk) : x);
      s1 = st[0];
      s2 = st[1];
      const float shaped = as == kLpMs20 ? soft_tanh((1.0f + 2.0f * r) * out) : out;
      return shaped / makeup_divisor(kk, boost);
    }
    case kLpLdr24:
    case kLpFat24:
    case kLp3Ler: {
      const float kk = (as == kLp3Ler ? 4.2f : 4.1f) * r;
      const bool boost = as != kLpLdr24;
      const float out = ladder4(kk, boost ? boosted(x, kk) : x);
      const float shaped = as == kLp3Ler ? soft_tanh(1.2f * out) : out;
      return shaped / makeup_divisor(kk, boost);
    }
    case kLpGate: {
      const float kk = 3.0f * r;
      const float out = ladder4(kk, boosted(x, kk));
      const float mag = std::fabs(out);
      return out * (1.0f - 0.8f * r * (1.0f - (mag < 1.0f ? mag : 1.0f)));
    }
    case kLp8Pole: {
      const float k1 = 3.6f * r;
      const float k2 = 2.0f * r;
      const float first = ladder4(k1, boosted(x, k1));
      float sp[4] = {p1, p2, p3, p4};
      const float second = ladder_tick<4>(sp, t, k2, first * (1.0f + r) / (1.0f + 0.5f * r));
      p1 = sp[0];
      p2 = sp[1];
      p3 = sp[2];
      p4 = sp[3];
      return second / makeup_divisor(k1, true);
    }
    case kLp1Pole:
      one_pole = one_pole + t * (x - one_pole);
      return one_pole;
    case kVowel: {
      float y[3];
      for (int j = 0; j < 3; ++j) {
        Formant& f = formants[static_cast<std::size_t>(j)];
        y[j] = f.b0 * x + f.z1;
        f.z1 = f.b1 * x - f.a1 * y[j] + f.z2;
        f.z2 = f.b2 * x - f.a2 * y[j];
      }
      const float sum = y[0] + 0.55f * y[1] + 0.3f * y[2];
      // The shaper would hide a poisoned memory behind a 0 output: test before it.
      if (!std::isfinite(sum)) return sum;
      return soft_tanh(24.0f * sum);
    }
  }
}

}  // namespace moravox
