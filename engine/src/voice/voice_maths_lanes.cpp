// The column form of the voice's semitone factor. Contract: semitone_factor_column(s, out, m)
// leaves out[i] == voice_maths::semitone_factor(s[i]) bit for bit for every i < m (out may be
// s itself).
//
// A column that holds one value (a pitch or a ratio that does not move over the chunk) takes
// its power once. Otherwise groups of four samples whose offsets all lie within
// approx_float::kSemitoneRange run through approx_float::semitone_power_lanes, the scalar
// form's single-precision operations in four lanes, with 1 chosen for an offset within 0.0001
// as the scalar form does. Any other group (a NaN, a huge offset) and the last samples short
// of four take the scalar form. A column whose groups are all within the range and none
// within 0.0001 (a vibrato, a glide) first checks so over the whole column, then takes the
// powers alone.
#include <cstddef>

#include "dsp/approx_float.hpp"
#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"

namespace moravox::voice_maths {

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
  const std::size_t groups_end = m & ~std::size_t{3};
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 no_offset = _mm_set1_ps(0.0001f);
  // First which groups the lanes can take: all when every offset is within the range (NaN is
  // not), and whether any is within 0.0001 (those read 1).
  __m128 outside = _mm_setzero_ps();
  __m128 still = _mm_setzero_ps();
  {
    const __m128 range = _mm_set1_ps(approx_float::kSemitoneRange);
    for (std::size_t j = 0; j < groups_end; j += 4) {
      const __m128 a = _mm_and_ps(_mm_loadu_ps(s + j), abs_mask);
      outside = _mm_or_ps(outside, _mm_cmpnle_ps(a, range));
      still = _mm_or_ps(still, _mm_cmple_ps(a, no_offset));
    }
  }
  if (_mm_movemask_ps(_mm_or_ps(outside, still)) == 0) {
    // The powers alone: with no test in the loop its constants stay in registers.
    for (; i < groups_end; i += 4) _mm_storeu_ps(out + i, approx_float::semitone_power_lanes(_mm_loadu_ps(s + i)));
  } else {
    const __m128 range = _mm_set1_ps(approx_float::kSemitoneRange);
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i < groups_end; i += 4) {
      const __m128 x = _mm_loadu_ps(s + i);
      const __m128 a = _mm_and_ps(x, abs_mask);
      if (_mm_movemask_ps(_mm_cmple_ps(a, range)) == 0xF) {
        const __m128 v = approx_float::semitone_power_lanes(x);
        const __m128 moved = _mm_cmpgt_ps(a, no_offset);
        _mm_storeu_ps(out + i, _mm_or_ps(_mm_and_ps(moved, v), _mm_andnot_ps(moved, one)));
      } else {
        for (std::size_t j = i; j < i + 4; ++j) out[j] = semitone_factor(s[j]);
      }
    }
  }
#endif
  for (; i < m; ++i) out[i] = semitone_factor(s[i]);
}

}  // namespace moravox::voice_maths
