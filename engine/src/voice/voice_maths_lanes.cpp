// The column form of the voice's semitone factor. Contract: semitone_factor_column(s, out, m)
// leaves out[i] == voice_maths::semitone_factor(s[i]) bit for bit for every i < m (out may be
// s itself).
//
// A column that holds one value (a pitch or a ratio that does not move over the chunk) takes
// its power once. Otherwise groups of four samples whose offsets all lie within +-1200
// semitones (2^(s/12) inside the polynomial branch of approx::exp2 and well inside the normal
// floats) run as two pairs of double lanes, each lane doing the scalar form's operations in
// its order: s / 12, the rounding to the nearest whole n by adding and taking away
// 1.5 x 2^52, the series in u = (t - n) ln 2, 2^n set into the exponent bits, the rounding to
// float, and 1 for an offset within 0.0001. 2^n's bits come from the sum t + 1.5 x 2^52
// itself, whose low bits hold n: the same integer the scalar form converts. Any other group
// (a NaN, a huge offset) and the last samples short of four take the scalar form.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"

namespace moravox::voice_maths {

#if defined(__SSE2__)

namespace {

// The constants, one pair of lanes each, read from memory by the operations (the optimiser,
// left to itself, builds every one from a scalar in each pass of the loop).
enum : std::size_t { kTwelve, kRound, kRoundBits, kLn2, kC11, kC10, kC9, kC8, kC7, kC6, kC5, kC4, kC3, kC2, kOne,
                     kAbs, kNoOffset, kConstCount };
constexpr double kRoundValue = 6755399441055744.0;  // 1.5 x 2^52
alignas(16) const double kConsts[kConstCount][2] = {
    {12.0, 12.0},
    {kRoundValue, kRoundValue},
    {std::bit_cast<double>(std::int64_t{0x4338000000000000 - 1023}),
     std::bit_cast<double>(std::int64_t{0x4338000000000000 - 1023})},
    {0.69314718055994530942, 0.69314718055994530942},
    {1.0 / 39916800.0, 1.0 / 39916800.0},
    {1.0 / 3628800.0, 1.0 / 3628800.0},
    {1.0 / 362880.0, 1.0 / 362880.0},
    {1.0 / 40320.0, 1.0 / 40320.0},
    {1.0 / 5040.0, 1.0 / 5040.0},
    {1.0 / 720.0, 1.0 / 720.0},
    {1.0 / 120.0, 1.0 / 120.0},
    {1.0 / 24.0, 1.0 / 24.0},
    {1.0 / 6.0, 1.0 / 6.0},
    {0.5, 0.5},
    {1.0, 1.0},
    {std::bit_cast<double>(std::int64_t{0x7FFFFFFFFFFFFFFF}), std::bit_cast<double>(std::int64_t{0x7FFFFFFFFFFFFFFF})},
    {static_cast<double>(0.0001f), static_cast<double>(0.0001f)},
};

// The scalar form's 2^(s/12) (approx::exp2's polynomial branch), 1 within 0.0001 of no
// offset, in two lanes of doubles.
[[gnu::always_inline]] inline __m128d semitone_pair(__m128d s, const double (*k)[2]) {
  const auto c = [k](std::size_t i) { return _mm_load_pd(k[i]); };
  const __m128d t = _mm_div_pd(s, c(kTwelve));
  const __m128d r = _mm_add_pd(t, c(kRound));
  const __m128d n = _mm_sub_pd(r, c(kRound));
  const __m128d u = _mm_mul_pd(_mm_sub_pd(t, n), c(kLn2));
  __m128d p = c(kC11);
  for (std::size_t j = kC10; j <= kOne; ++j) p = _mm_add_pd(_mm_mul_pd(p, u), c(j));
  p = _mm_add_pd(_mm_mul_pd(p, u), c(kOne));
  // (n + 1023) << 52, n being the low bits of r.
  const __m128i e = _mm_slli_epi64(_mm_sub_epi64(_mm_castpd_si128(r), _mm_castpd_si128(c(kRoundBits))), 52);
  const __m128d v = _mm_mul_pd(p, _mm_castsi128_pd(e));
  // |s| > 0.0001f in float is the same test on the exact double of s.
  const __m128d moved = _mm_cmpgt_pd(_mm_and_pd(s, c(kAbs)), c(kNoOffset));
  return _mm_or_pd(_mm_and_pd(moved, v), _mm_andnot_pd(moved, c(kOne)));
}

}  // namespace

#endif

void semitone_factor_column(const float* s, float* out, std::size_t m) {
  if (m == 0) return;
  const float s0 = s[0];
  std::size_t same = 1;
  while (same < m && s[same] == s0) ++same;
  if (same == m) {
    // Equal floats give the same factor (+0 and -0 both give 1).
    const float f = semitone_factor(s0);
    for (std::size_t i = 0; i < m; ++i) out[i] = f;
    return;
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  // The table's address hidden from the optimiser, so that it reads the constants as they
  // stand in memory.
  const double (*k)[2] = kConsts;
  asm("" : "+r"(k));
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 range = _mm_set1_ps(1200.0f);
  for (; i + 4 <= m; i += 4) {
    const __m128 x = _mm_loadu_ps(s + i);
    if (_mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(x, abs_mask), range)) == 0xF) {
      const __m128 lo = _mm_cvtpd_ps(semitone_pair(_mm_cvtps_pd(x), k));
      const __m128 hi = _mm_cvtpd_ps(semitone_pair(_mm_cvtps_pd(_mm_movehl_ps(x, x)), k));
      _mm_storeu_ps(out + i, _mm_movelh_ps(lo, hi));
    } else {
      for (std::size_t j = i; j < i + 4; ++j) out[j] = semitone_factor(s[j]);
    }
  }
#endif
  for (; i < m; ++i) out[i] = semitone_factor(s[i]);
}

}  // namespace moravox::voice_maths
