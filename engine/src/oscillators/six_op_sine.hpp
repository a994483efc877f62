// The six-operator source's sine, sin(2 pi x) of a phase x in cycles, as a polynomial in
// single precision: one form per sample and one for four lanes, doing the same IEEE
// operations in the same order, so the two give the same bits (the build contracts nothing
// into fused multiply-adds, and x86-64 evaluates float in float).
//
// The argument is folded exactly, then one odd polynomial does the rest:
//  - u = x - r with r the nearest whole number to x (adding and taking away 1.5 x 2^23
//    leaves a whole number in float for |x| < 2^22): u in -0.5..0.5, exact (r is a
//    multiple of x's last place, and |u| <= 0.5 holds every such multiple);
//  - sin(2 pi u) = sign(u) sin(2 pi a), a = |u|, and sin(2 pi a) = sin(2 pi (0.5 - a)):
//    the polynomial sees min(a, 0.5 - a) in 0..0.25, where 0.5 - a is exact whenever it is
//    the smaller (a >= 0.25);
//  - sin(2 pi t) = t P(t^2), P of degree 4, fitted for the least relative error over
//    0..0.25 (5.3e-9); Horner's rounding in float brings the whole to at most 2.0e-7
//    relative to the formula, which six_op_sine_test.cpp checks over the polynomial's range
//    (every float where the error is largest) and densely over the phases the source reads.
// A NaN or infinite x (which no bounded operator output makes) reads as sin(pi), a zero.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moravox::six_op_sine {

inline constexpr float kRound = 12582912.0f;  // 1.5 x 2^23
inline constexpr float kC1 = 6.28318527379078601517f;
inline constexpr float kC3 = -41.3416774783916109968f;
inline constexpr float kC5 = 81.6022312427341714597f;
inline constexpr float kC7 = -76.5749921821734250565f;
inline constexpr float kC9 = 39.7109181451991714758f;
inline constexpr std::uint32_t kSignBit = 0x80000000u;

// sin(2 pi x). kBounded: x is known to lie in 0..1 (no NaN), which the clamp below only
// passes: the same bits without it.
template <bool kBounded = false>
[[gnu::always_inline]] inline float sine_turn(float x) {
  const float r = (x + kRound) - kRound;
  const float u = x - r;
  const std::uint32_t sign = std::bit_cast<std::uint32_t>(u) & kSignBit;
  float a = std::fabs(u);
  if constexpr (!kBounded) a = a < 0.5f ? a : 0.5f;  // a NaN a takes 0.5
  const float b = 0.5f - a;
  const float t = a < b ? a : b;
  const float z = t * t;
  float p = kC9;
  p = p * z + kC7;
  p = p * z + kC5;
  p = p * z + kC3;
  p = p * z + kC1;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(p * t) ^ sign);
}

#if defined(__SSE2__)
// sine_turn in four lanes: each lane's bits are the scalar form's (minps keeps the scalar
// `a < b ? a : b`, NaN rule included).
template <bool kBounded = false>
[[gnu::always_inline]] inline __m128 sine_turn_lanes(__m128 x) {
  const __m128 round = _mm_set1_ps(kRound);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sign_mask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<std::int32_t>(kSignBit)));
  const __m128 r = _mm_sub_ps(_mm_add_ps(x, round), round);
  const __m128 u = _mm_sub_ps(x, r);
  const __m128 sign = _mm_and_ps(u, sign_mask);
  __m128 a = _mm_andnot_ps(sign_mask, u);
  if constexpr (!kBounded) a = _mm_min_ps(a, half);
  const __m128 t = _mm_min_ps(a, _mm_sub_ps(half, a));
  const __m128 z = _mm_mul_ps(t, t);
  __m128 p = _mm_set1_ps(kC9);
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC7));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC5));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC3));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC1));
  return _mm_xor_ps(_mm_mul_ps(p, t), sign);
}
#endif

}  // namespace moravox::six_op_sine
