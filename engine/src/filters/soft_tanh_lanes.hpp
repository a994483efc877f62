// soft_tanh (dsp_common.hpp) in vector lanes, for the filters' lane forms: each lane gives
// the scalar function's bits.
#pragma once

#include <cstddef>

#include "dsp/lanes.hpp"

namespace moravox {

// Up to this magnitude neither of soft_tanh's clamps moves a value: the argument lies within
// -9..9 and the rational, computed in float as soft_tanh computes it, stays within -1..1 (it
// first exceeds 1 at 4.9715; it is odd, so the negative side mirrors the positive one). The
// ladder and the filters' drives keep nearly every argument below it. Checked for every
// float up to it by ladder_saturation_test.
inline constexpr float kSoftTanhUnclamped = 4.9f;
// The test on the square the rational makes first: a float whose square (rounded) is at
// most this lies below kSoftTanhUnclamped (the rounded square of 4.9 is above it, and
// rounding keeps the order); NaN fails it.
inline constexpr float kSoftTanhUnclampedSquare = 24.0f;

// soft_tanh's rational, without its clamps, from the argument and its square.
inline lanes::Lanes soft_tanh_rational(lanes::Lanes v, lanes::Lanes v2) {
  const lanes::Lanes num = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
  const lanes::Lanes den = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
  return num / den;
}
inline lanes::Lanes soft_tanh_rational(lanes::Lanes v) { return soft_tanh_rational(v, v * v); }

// soft_tanh over K sets of lanes at once. When every argument of all sets lies within
// kSoftTanhUnclamped (one test of all sets on the squares, nearly always true), that is the
// rational alone.
// Otherwise the scalar clamps x < -9 ? -9 : (x > 9 ? 9 : x) and the same at +-1 are
// max(lo, min(hi, x)) with the NaN rule kept, each one test of all sets, a branch the
// processor predicts, off the chain of dependent operations as the scalar code's branches
// are (a clamp leaves an argument inside its range unchanged, so taking it for every set
// gives each set its bits).
template <std::size_t K>
inline void soft_tanh_sets(lanes::Lanes (&v)[K]) {
  using lanes::Ints;
  using lanes::Lanes;
  const Lanes lo = lanes::splat(-9.0f);
  const Lanes hi = lanes::splat(9.0f);
  const Lanes one = lanes::splat(1.0f);
  const Lanes zero = {};
  const Lanes plain = lanes::splat(kSoftTanhUnclampedSquare);
  Lanes v2[K];
  for (std::size_t g = 0; g < K; ++g) v2[g] = v[g] * v[g];
  Ints small = v2[0] <= plain;  // NaN fails
  for (std::size_t g = 1; g < K; ++g) small &= v2[g] <= plain;
  if (lanes::all_lanes(small)) [[likely]] {
    for (std::size_t g = 0; g < K; ++g) v[g] = soft_tanh_rational(v[g], v2[g]);
    return;
  }
  // lo <= v <= hi is |v| <= hi (NaN fails both).
  Ints inside = lanes::abs_lanes(v[0]) <= hi;
  for (std::size_t g = 1; g < K; ++g) inside &= lanes::abs_lanes(v[g]) <= hi;
  if (!lanes::all_lanes(inside)) [[unlikely]] {  // NaN too
    for (std::size_t g = 0; g < K; ++g) {
      const Lanes c = lanes::max_lanes(lo, lanes::min_lanes(hi, v[g]));
      v[g] = v[g] == v[g] ? c : zero;
    }
  }
  Lanes r[K];
  for (std::size_t g = 0; g < K; ++g) r[g] = soft_tanh_rational(v[g]);
  Ints bounded = lanes::abs_lanes(r[0]) <= one;
  for (std::size_t g = 1; g < K; ++g) bounded &= lanes::abs_lanes(r[g]) <= one;
  if (lanes::all_lanes(bounded)) [[likely]] {
    for (std::size_t g = 0; g < K; ++g) v[g] = r[g];
    return;
  }
  for (std::size_t g = 0; g < K; ++g) v[g] = lanes::max_lanes(-one, lanes::min_lanes(one, r[g]));
}

inline lanes::Lanes soft_tanh_lanes(lanes::Lanes x) {
  lanes::Lanes v[1] = {x};
  soft_tanh_sets(v);
  return v[0];
}

}  // namespace moravox
