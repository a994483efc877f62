// The analog-model filter's ladder, written once: four nonlinear one-pole stages with
// feedback from the last, two passes per sample. `step` and `step_into` are templates over
// the value they carry: float (the plain per-sample form) and lanes::Lanes (a stereo pair or
// up to four records side by side); a lane does the float form's operations in the same
// order and so gives its bits. `saturate` and `saturate_both` are the ladder's saturation
// for each value type.
#pragma once

#include <cmath>
#include <cstddef>

#include "dsp/approx_float.hpp"
#include "dsp/dsp_common.hpp"
#include "dsp/lanes.hpp"
#include "filters/filter_common.hpp"
#include "filters/soft_tanh_lanes.hpp"

namespace moravox::ladder {

inline constexpr float kThermal = 0.000025f;
// The DC blocker's pole after every analog model.
inline constexpr float kDcPole = 0.995f;

// The analog filter's input drive factor for an amount b in (0.0001, ...]: every model's
// drive saturates c x and divides by the saturation of c (held at 9).
inline float drive_factor(float b) { return 1.0f + 2.5f * (b < 1.0f ? b : 1.0f); }

// The ladder's tune (a) and resonance correction (b) from the cutoff over the rate, fn in
// 0..0.49: the two correction polynomials, and 1 - e^(-2 pi (fn / 2) fcr) in float by its
// polynomial (y <= 1.5708, inside its range). One form for a float and for four lanes.
template <typename T>
inline void coefficients_at(T fn, T& a, T& b) {
  const T fcr = 1.8730f * fn * fn * fn + 0.4955f * fn * fn - 0.6490f * fn + 0.9988f;
  const T acr = -3.9364f * fn * fn + 1.8409f * fn + 0.9968f;
  a = approx_float::one_minus_exp_neg(filter_common::kTwoPiF * (fn / 2.0f) * fcr) / kThermal;
  b = acr;
}

// The ladder's tune (a) and resonance correction (b) for a cutoff at a rate.
inline void coefficients(float cutoff_hz, float rate, float& a, float& b) {
  const float hi = 0.49f * rate;
  const float fc_in = cutoff_hz > 10.0f ? (cutoff_hz < hi ? cutoff_hz : hi) : 10.0f;
  const float fn = clamp_finite(fc_in / rate, 0.0f, 0.49f);
  coefficients_at(fn, a, b);
}

// coefficients for four cutoffs at once: lane q is coefficients(cutoff_hz[q], rate), the same
// operations in the same order (the clamps as selects that keep NaN's path: a NaN cutoff is
// held at 10 Hz, as the scalar tests send it).
inline void coefficients(lanes::Lanes cutoff_hz, float rate, lanes::Lanes& a, lanes::Lanes& b) {
  using lanes::Lanes;
  const Lanes ten = lanes::splat(10.0f);
  const Lanes hi = lanes::splat(0.49f * rate);
  const Lanes fc_in = cutoff_hz > ten ? (cutoff_hz < hi ? cutoff_hz : hi) : ten;
  const Lanes q = fc_in / rate;
  const Lanes top = lanes::splat(0.49f);
  const Lanes zero = {};
  Lanes fn = q >= zero ? q : zero;  // clamp_finite: below 0 or NaN gives 0
  fn = fn > top ? top : fn;
  coefficients_at(fn, a, b);
}

// The stages (st), their saturated outputs (tn) and the last stage's two-sample memory.
template <typename T>
struct State {
  T tn0, tn1, tn2, st0, st1, st2, st3, d4, d5;
};

// The ladder's saturation: soft_tanh, taken as its argument itself where the argument's
// square (rounded) is within kLinearSquare. There the formula's rational is v (1 - v^2/3 +
// ...), within v^2 / 3 <= 5e-7 of v relative, below the 1e-6 a stated formula may be
// evaluated to (ladder_saturation_test checks it against the rational in double precision
// over the whole range). The stages saturate their values times 0.000025, so every stage
// below about 49 in the signal's units is linear, and a sample's ten saturations cost no
// division. Elsewhere, and for NaN (whose square fails the test), soft_tanh itself.
inline constexpr float kLinearSquare = 1.5e-6f;

inline float saturate(float x) { return x * x <= kLinearSquare ? x : soft_tanh(x); }
inline void saturate_both(float& a, float& b) {
  a = saturate(a);
  b = saturate(b);
}

// saturate on every lane of K sets: when all squares are within kLinearSquare (one test of
// all sets) the values stay; otherwise soft_tanh_sets, with the linear lanes kept.
template <std::size_t K>
inline void saturate_sets(lanes::Lanes (&v)[K]) {
  const lanes::Lanes limit = lanes::splat(kLinearSquare);
  lanes::Ints linear[K];
  lanes::Ints all = lanes::Ints{} == 0;
  for (std::size_t g = 0; g < K; ++g) {
    linear[g] = v[g] * v[g] <= limit;  // NaN fails
    all &= linear[g];
  }
  if (lanes::all_lanes(all)) [[likely]] return;
  lanes::Lanes keep[K];
  for (std::size_t g = 0; g < K; ++g) keep[g] = v[g];
  soft_tanh_sets(v);
  for (std::size_t g = 0; g < K; ++g) v[g] = linear[g] ? keep[g] : v[g];
}
inline lanes::Lanes saturate(lanes::Lanes x) {
  lanes::Lanes v[1] = {x};
  saturate_sets(v);
  return v[0];
}
inline void saturate_both(lanes::Lanes& a, lanes::Lanes& b) {
  lanes::Lanes both[2] = {a, b};
  saturate_sets(both);
  a = both[0];
  b = both[1];
}

// The saturation for each value type, as step_into takes it.
struct Saturate {
  template <typename T>
  T one(T x) const {
    return saturate(x);
  }
  template <typename T>
  void both(T& a, T& b) const {
    saturate_both(a, b);
  }
};

// A guess that every argument of a step is linear, keeping the largest square met. When
// that is within kLinearSquare the guess held and each saturation gave saturate's bits;
// otherwise the step is taken again with Saturate. A NaN argument may slip past the
// largest square, but it reaches the step's output (every argument feeds the last stage,
// and the linear form passes a NaN on), which the runs already check and hand to the
// plain form.
struct LinearGuess {
  lanes::Lanes largest = {};
  lanes::Lanes one(lanes::Lanes x) {
    largest = lanes::max_lanes(largest, x * x);
    return x;
  }
  void both(lanes::Lanes& a, lanes::Lanes& b) {
    a = one(a);
    b = one(b);
  }
  bool held() const { return lanes::all_lanes(largest <= lanes::splat(kLinearSquare)); }
};

// K sets of four lanes carried as one value: every operation is the K sets' own operations
// one after the other, so a step over Sets<K> is K independent ladder chains side by side,
// instruction by instruction. One set's step is a single long chain of dependent operations;
// run one set after another, the processor's window holds about two of them at once, while
// interleaved it overlaps all K. Each lane does the float form's operations in its order, so
// the bits are the same as a set stepped alone.
template <std::size_t K>
struct Sets {
  lanes::Lanes v[K];
};
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator+(const Sets<K>& a, const Sets<K>& b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a.v[k] + b.v[k];
  return r;
}
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator-(const Sets<K>& a, const Sets<K>& b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a.v[k] - b.v[k];
  return r;
}
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator*(const Sets<K>& a, const Sets<K>& b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a.v[k] * b.v[k];
  return r;
}
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator*(const Sets<K>& a, float b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a.v[k] * b;
  return r;
}
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator*(float a, const Sets<K>& b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a * b.v[k];
  return r;
}
template <std::size_t K>
[[gnu::always_inline]] inline Sets<K> operator+(float a, const Sets<K>& b) {
  Sets<K> r;
  for (std::size_t k = 0; k < K; ++k) r.v[k] = a + b.v[k];
  return r;
}

// saturate for K sets (saturate_sets, lane by lane the same bits).
template <std::size_t K>
inline Sets<K> saturate(Sets<K> x) {
  saturate_sets(x.v);
  return x;
}
template <std::size_t K>
inline void saturate_both(Sets<K>& a, Sets<K>& b) {
  lanes::Lanes both[2 * K];
  for (std::size_t k = 0; k < K; ++k) both[k] = a.v[k], both[K + k] = b.v[k];
  saturate_sets(both);
  for (std::size_t k = 0; k < K; ++k) a.v[k] = both[k], b.v[k] = both[K + k];
}

// LinearGuess for K sets: the largest square of all K sets in one value (one register
// rather than K, which the interleaved step needs for its states), and one test of it. A
// NaN square may hide another set's square in its lane, but that NaN reaches its own set's
// output, and a run hands a sample with any output not finite to the plain form whole.
template <std::size_t K>
struct LinearGuessSets {
  lanes::Lanes largest = {};
  Sets<K> one(const Sets<K>& x) {
    for (std::size_t k = 0; k < K; ++k) largest = lanes::max_lanes(largest, x.v[k] * x.v[k]);
    return x;
  }
  void both(Sets<K>& a, Sets<K>& b) {
    one(a);
    one(b);
  }
  bool held() const { return lanes::all_lanes(largest <= lanes::splat(kLinearSquare)); }
};

// One sample with tune and rq = 4 resonance b (the corrected feedback), from the state
// `from` into `to` (which may be `from`: every field is read before any is written);
// returns the ladder's output before the DC blocker. Two states let a run keep the one
// before a sample without copying it. `sat` is the saturation: Saturate, or a LinearGuess
// whose step counts only when the guess held.
template <typename T, typename Sat = Saturate>
[[gnu::always_inline]] inline T step_into(const State<T>& from, State<T>& to, T x, T tune, T rq, Sat&& sat = Sat{}) {
  T tn0 = from.tn0, tn1 = from.tn1, tn2 = from.tn2;
  T st0 = from.st0, st1 = from.st1, st2 = from.st2, st3 = from.st3;
  T d4 = from.d4, d5 = from.d5;
  for (int pass = 0; pass < 2; ++pass) {
    // The input's saturation and the last stage's own, both of values known at the start.
    T tin = (x - rq * d5) * kThermal;
    T back = st3 * kThermal;
    sat.both(tin, back);
    st0 = st0 + tune * (tin - tn0);
    tn0 = sat.one(st0 * kThermal);
    st1 = st1 + tune * (tn0 - tn1);
    tn1 = sat.one(st1 * kThermal);
    st2 = st2 + tune * (tn1 - tn2);
    tn2 = sat.one(st2 * kThermal);
    st3 = st3 + tune * (tn2 - back);
    d5 = (st3 + d4) * 0.5f;
    d4 = st3;
  }
  to.tn0 = tn0, to.tn1 = tn1, to.tn2 = tn2;
  to.st0 = st0, to.st1 = st1, to.st2 = st2, to.st3 = st3;
  to.d4 = d4, to.d5 = d5;
  return (1.0f + 0.9f * rq) * d5;
}

// The same in place.
template <typename T>
inline T step(State<T>& s, T x, T tune, T rq) {
  return step_into(s, s, x, tune, rq);
}

}  // namespace moravox::ladder
