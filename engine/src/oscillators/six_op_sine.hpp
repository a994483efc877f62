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
//  - sin(2 pi x) = sin(pi k + 2 pi u) = (-1)^k sin(2 pi u): the parity flips the sign of u
//    (P below is even, and a product's rounding is symmetric in its sign), beside the
//    polynomial rather than after it;
//  - sin(2 pi u) = u P(u^2), P of degree 4, fitted for the least relative error over
//    -0.25..0.25 (5.3e-9); Horner's rounding in float brings the whole to at most 2.0e-7
//    relative to the formula, which six_op_sine_test.cpp checks over the polynomial's range
//    (every float where the error is largest) and densely over the phases the source reads.
//    Estrin's order would shorten the chain from u by three operations, but with two-operand
//    SSE2 its shared powers cost register copies, about ten instructions more per
//    voice-sample of the lane kernel, for about a tenth of its time once two sets of lanes
//    interleave (six_op_layouts.hpp): the nested order stays.
// The fold first took y = 2x and w = y - k in -0.5..0.5, with the coefficients scaled for w:
// every step of that form is this one's times a power of two, so the bits are the same
// (six_op_sine_test.cpp compares them), and this one saves the doubling on the chain.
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
  float p = kC9;
  p = p * z + kC7;
  p = p * z + kC5;
  p = p * z + kC3;
  p = p * z + kC1;
  const float su =
      std::bit_cast<float>(std::bit_cast<std::uint32_t>(u) ^ (std::bit_cast<std::uint32_t>(s) << 31));
  return p * su;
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
  __m128 p = _mm_set1_ps(kC9);
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC7));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC5));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC3));
  p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(kC1));
  const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(s), 31));
  return _mm_mul_ps(p, _mm_xor_ps(u, flip));
}
#endif

}  // namespace moravox::six_op_sine
