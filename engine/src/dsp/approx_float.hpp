// Single-precision evaluations of the powers the voice and its analog ladder take every
// sample: plain polynomials in float, four lanes at a time where the voice runs columns. Each
// keeps its relative error below 1e-6 against the formula in double precision over the whole
// range it serves (approx_float_test.cpp sweeps that range densely, ends included), and,
// being a fixed sequence of IEEE single-precision operations (the build contracts nothing
// into fused multiply-adds, and x86-64 evaluates float in float), gives the same bits on every
// run and every machine. Where there is a lane form, it does the scalar form's operations in
// the same order, so the two give the same bits.
#pragma once

#include <bit>
#include <cstdint>

#include "dsp/lanes.hpp"

namespace moravox::approx_float {

// 2^(s/12), the factor of an offset of s semitones, for |s| <= kSemitoneRange.
//
// s = 12 k + r with k the nearest whole number to s/12 (by adding and taking away 1.5 x 2^23,
// which leaves a whole number in float) and r = s - 12 k, which is exact: 12 k is a whole
// number, so a multiple of s's last place for |s| >= 4, and |r| <= 6 (a hair more where the
// float s/12 rounds across a half) is small enough to hold every such multiple; below 4, k is
// 0 and r is s. So no error enters before the polynomial, however large s is.
//
// 2^(r/12) = e^x with x = r ln2 / 12, |x| <= 0.3466: its series to x^6, written in r (the
// coefficients (ln2/12)^i / i!), truncates at x^7/7! e^|x| < 1.3e-7. Horner's rounding in
// float adds a few 2^-24; the proof test finds the sum below 3e-7. 2^k (|k| <= 100) goes
// straight into the exponent bits and scales exactly (the result stays a normal float).
inline constexpr float kSemitoneRange = 1200.0f;

namespace semitone {
inline constexpr float kRound = 12582912.0f;  // 1.5 x 2^23
inline constexpr float kTwelfth = 1.0f / 12.0f;
inline constexpr double kA = 0.69314718055994530942 / 12.0;  // ln2 / 12
inline constexpr float kC1 = static_cast<float>(kA);
inline constexpr float kC2 = static_cast<float>(kA * kA / 2.0);
inline constexpr float kC3 = static_cast<float>(kA * kA * kA / 6.0);
inline constexpr float kC4 = static_cast<float>(kA * kA * kA * kA / 24.0);
inline constexpr float kC5 = static_cast<float>(kA * kA * kA * kA * kA / 120.0);
inline constexpr float kC6 = static_cast<float>(kA * kA * kA * kA * kA * kA / 720.0);
}  // namespace semitone

// The plain form. |s| <= kSemitoneRange.
inline float semitone_power(float s) {
  using namespace semitone;
  const float k = (s * kTwelfth + kRound) - kRound;
  const float r = s - k * 12.0f;
  float p = kC6;
  p = p * r + kC5;
  p = p * r + kC4;
  p = p * r + kC3;
  p = p * r + kC2;
  p = p * r + kC1;
  p = p * r + 1.0f;
  const auto e = static_cast<std::uint32_t>(static_cast<std::int32_t>(k) + 127);
  return p * std::bit_cast<float>(e << 23);
}

#if defined(__SSE2__)
// The same operations in four lanes. Every lane's |s| <= kSemitoneRange. (k is a whole
// number, so the conversion to an integer gives it exactly whatever the rounding mode.)
inline __m128 semitone_power_lanes(__m128 s) {
  using namespace semitone;
  const __m128 round = _mm_set1_ps(kRound);
  const __m128 k = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(kTwelfth)), round), round);
  const __m128 r = _mm_sub_ps(s, _mm_mul_ps(k, _mm_set1_ps(12.0f)));
  __m128 p = _mm_set1_ps(kC6);
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kC5));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kC4));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kC3));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kC2));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(kC1));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.0f));
  const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(k), _mm_set1_epi32(127)), 23);
  return _mm_mul_ps(p, _mm_castsi128_ps(e));
}
#endif

// 1 - e^(-y), the analog ladder's tune before its scale, for 0 <= y <= kTuneRange (the ladder
// asks for y = pi fn fcr with fn <= 0.49 and fcr <= 1.021, so y <= 1.5708).
//
// 1 - e^(-y) = y h(y) with h(y) = (1 - e^(-y)) / y, smooth and between 0.5 and 1 on the range.
// h is interpolated at the 8 Chebyshev nodes of [0, 1.6] (the coefficients below, rounded to
// float), whose error against h stays below 2e-9; Horner's rounding in float brings the sum to
// the 2.4e-7 the proof test finds. Taking y out as a factor keeps the relative error small all
// the way down to 0 (1 - expf(-y) itself loses most of its digits for small y), and y = 0
// gives 0 exactly.
inline constexpr float kTuneRange = 1.6f;

namespace tune {
inline constexpr float kH0 = 0.9999999980645219f;
inline constexpr float kH1 = -0.4999998449568879f;
inline constexpr float kH2 = 0.1666646180057655f;
inline constexpr float kH3 = -0.04165628873210977f;
inline constexpr float kH4 = 0.008307287620111152f;
inline constexpr float kH5 = -0.0013528776978550896f;
inline constexpr float kH6 = 0.00017005933077649898f;
inline constexpr float kH7 = -1.239204418199018e-05f;
}  // namespace tune

// For a float or four lanes (T{} + kH7 is kH7 in each lane).
template <class T>
inline T one_minus_exp_neg(T y) {
  using namespace tune;
  T p = T{} + kH7;
  p = p * y + kH6;
  p = p * y + kH5;
  p = p * y + kH4;
  p = p * y + kH3;
  p = p * y + kH2;
  p = p * y + kH1;
  p = p * y + kH0;
  return p * y;
}

}  // namespace moravox::approx_float
