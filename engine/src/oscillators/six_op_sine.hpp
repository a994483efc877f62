// The six-operator source's sine, sin(2 pi x) of a phase x in cycles, as a polynomial in
// single precision: one form per sample and one for four lanes, doing the same IEEE
// operations in the same order, so the two give the same bits (the build contracts nothing
// into fused multiply-adds, and x86-64 evaluates float in float).
//
// The argument is folded exactly, then one odd polynomial does the rest:
//  - y = 2x (exact), k the nearest whole number to y (adding and taking away 1.5 x 2^23
//    leaves a whole number in float for |y| < 2^22, and the sum's last bit is k's parity)
//    and w = y - k in -0.5..0.5, exact (k is a multiple of y's last place, and |w| <= 0.5
//    holds every such multiple);
//  - sin(2 pi x) = sin(pi (k + w)) = (-1)^k sin(pi w): the parity flips the sign bit;
//  - sin(pi w) = w Q(w^2), Q of degree 4, fitted for the least relative error over
//    -0.5..0.5 (5.3e-9); Horner's rounding in float brings the whole to at most 2.0e-7
//    relative to the formula, which six_op_sine_test.cpp checks over the polynomial's range
//    (every float where the error is largest) and densely over the phases the source reads.
// A NaN or infinite x (which no bounded operator output makes) reads as a bounded value.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace moravox::six_op_sine {

inline constexpr float kRound = 12582912.0f;  // 1.5 x 2^23
// sin(pi w) = w (kC1 + kC3 w^2 + ... + kC9 w^8): the fit of sin(2 pi t) / t in t^2 over
// 0..1/16 (coefficients c1, c3, .., c9), each scaled by 2^-n for w = 2t, which a float holds
// exactly.
inline constexpr float kC1 = 6.28318527379078601517f / 2.0f;
inline constexpr float kC3 = -41.3416774783916109968f / 8.0f;
inline constexpr float kC5 = 81.6022312427341714597f / 32.0f;
inline constexpr float kC7 = -76.5749921821734250565f / 128.0f;
inline constexpr float kC9 = 39.7109181451991714758f / 512.0f;

// sin(2 pi x). kBounded: x is known to lie in 0..1 (no NaN), which the clamp below only
// passes: the same bits without it.
template <bool kBounded = false>
[[gnu::always_inline]] inline float sine_turn(float x) {
  const float y = x + x;
  const float s = y + kRound;
  float w = y - (s - kRound);
  if constexpr (!kBounded) w = w < 0.5f ? w : 0.5f;  // a NaN w takes 0.5
  const float z = w * w;
  float p = kC9;
  p = p * z + kC7;
  p = p * z + kC5;
  p = p * z + kC3;
  p = p * z + kC1;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(p * w) ^ (std::bit_cast<std::uint32_t>(s) << 31));
}

#if defined(__SSE2__)
// sine_turn in four lanes: each lane's bits are the scalar form's (minps keeps the scalar
// `w < 0.5 ? w : 0.5`, NaN rule included).
template <bool kBounded = false>
[[gnu::always_inline]] inline __m128 sine_turn_lanes(__m128 x) {
  const __m128 round = _mm_set1_ps(kRound);
  const __m128 y = _mm_add_ps(x, x);
  const __m128 s = _mm_add_ps(y, round);
  __m128 w = _mm_sub_ps(y, _mm_sub_ps(s, round));
  if constexpr (!kBounded) w = _mm_min_ps(w, _mm_set1_ps(0.5f));
  const __m128 z = _mm_mul_ps(w, w);
  __m128 p = _mm_set1_ps(kC9);
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC7));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC5));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC3));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC1));
  const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(s), 31));
  return _mm_xor_ps(_mm_mul_ps(p, w), flip);
}
#endif

}  // namespace moravox::six_op_sine
