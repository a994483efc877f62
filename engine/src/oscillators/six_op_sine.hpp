// The six-operator source's sine, sin(2 pi x) of a phase x in cycles, as a polynomial in
// single precision: one form per sample and one for four lanes, doing the same IEEE
// operations in the same order, so the two give the same bits (the build contracts nothing
// into fused multiply-adds, and x86-64 evaluates float in float).
//
// The argument is folded exactly, then one odd polynomial does the rest:
//  - k/2 the nearest multiple of a half to x (adding and taking away 1.5 x 2^22 leaves a
//    multiple of 0.5 in float for |x| < 2^21, and the sum's last bit is k's parity) and
//    u = x - k/2 in -0.25..0.25, exact (k/2 is a multiple of x's last place, and |u| <= 0.25
//    holds every such multiple);
//  - sin(2 pi x) = sin(pi k + 2 pi u) = (-1)^k sin(2 pi u): the parity flips the sign bit;
//  - sin(2 pi u) = u P(u^2), P of degree 4, fitted for the least relative error over
//    -0.25..0.25 (5.3e-9), evaluated in two halves that do not wait for each other (Estrin's
//    order: ((c1 + c3 z) + z^2 ((c5 + c7 z) + c9 z^2)) u, z = u^2), which leaves a chain of
//    seven operations from u to the sine where a nested evaluation has ten. Its rounding in
//    float brings the whole to at most 2.16e-7 relative to the formula, which
//    six_op_sine_test.cpp checks over the polynomial's range (every float where the error
//    is largest) and densely over the phases the source reads.
// A NaN or infinite x (which no bounded operator output makes) reads as a bounded value.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moravox::six_op_sine {

inline constexpr float kRound = 6291456.0f;  // 1.5 x 2^22
// sin(2 pi u) = u (kC1 + kC3 u^2 + ... + kC9 u^8): the fit of sin(2 pi u) / u in u^2 over
// 0..1/16.
inline constexpr float kC1 = 6.28318527379078601517f;
inline constexpr float kC3 = -41.3416774783916109968f;
inline constexpr float kC5 = 81.6022312427341714597f;
inline constexpr float kC7 = -76.5749921821734250565f;
inline constexpr float kC9 = 39.7109181451991714758f;

// sin(2 pi x). kBounded: x is known to lie in 0..1 (no NaN), which the clamp below only
// passes: the same bits without it.
template <bool kBounded = false>
[[gnu::always_inline]] inline float sine_turn(float x) {
  const float s = x + kRound;
  float u = x - (s - kRound);
  if constexpr (!kBounded) u = u < 0.25f ? u : 0.25f;  // a NaN u takes 0.25
  const float z = u * u;
  const float z2 = z * z;
  const float lo = kC1 + kC3 * z;
  const float hi = (kC5 + kC7 * z) + kC9 * z2;
  // The parity's sign taken on u, beside the polynomial rather than after it: P is even, and
  // a product's rounding is symmetric in its sign.
  const float su = std::bit_cast<float>(std::bit_cast<std::uint32_t>(u) ^ (std::bit_cast<std::uint32_t>(s) << 31));
  return (lo + z2 * hi) * su;
}

#if defined(__SSE2__)
// sine_turn in four lanes: each lane's bits are the scalar form's (minps keeps the scalar
// `u < 0.25 ? u : 0.25`, NaN rule included).
template <bool kBounded = false>
[[gnu::always_inline]] inline __m128 sine_turn_lanes(__m128 x) {
  const __m128 round = _mm_set1_ps(kRound);
  const __m128 s = _mm_add_ps(x, round);
  __m128 u = _mm_sub_ps(x, _mm_sub_ps(s, round));
  if constexpr (!kBounded) u = _mm_min_ps(u, _mm_set1_ps(0.25f));
  const __m128 z = _mm_mul_ps(u, u);
  const __m128 z2 = _mm_mul_ps(z, z);
  const __m128 lo = _mm_add_ps(_mm_set1_ps(kC1), _mm_mul_ps(_mm_set1_ps(kC3), z));
  const __m128 hi = _mm_add_ps(_mm_add_ps(_mm_set1_ps(kC5), _mm_mul_ps(_mm_set1_ps(kC7), z)),
                               _mm_mul_ps(_mm_set1_ps(kC9), z2));
  const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(s), 31));
  return _mm_mul_ps(_mm_add_ps(lo, _mm_mul_ps(z2, hi)), _mm_xor_ps(u, flip));
}
#endif

}  // namespace moravox::six_op_sine
