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
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dsp/lanes.hpp"
#include "voice/voice_maths.hpp"

namespace moravox::voice_maths {

namespace {

using lanes::Doubles;
typedef std::int64_t Longs __attribute__((vector_size(16)));
typedef float Floats2 __attribute__((vector_size(8)));

// The constants as whole vectors, read straight from memory by each operation.
constexpr Doubles kTwelve = {12.0, 12.0};
constexpr Doubles kRound = {6755399441055744.0, 6755399441055744.0};  // 1.5 x 2^52
constexpr Longs kRoundBits = {0x4338000000000000 - 1023, 0x4338000000000000 - 1023};
constexpr Doubles kLn2 = {0.69314718055994530942, 0.69314718055994530942};
constexpr Doubles kC11 = {1.0 / 39916800.0, 1.0 / 39916800.0};
constexpr Doubles kC10 = {1.0 / 3628800.0, 1.0 / 3628800.0};
constexpr Doubles kC9 = {1.0 / 362880.0, 1.0 / 362880.0};
constexpr Doubles kC8 = {1.0 / 40320.0, 1.0 / 40320.0};
constexpr Doubles kC7 = {1.0 / 5040.0, 1.0 / 5040.0};
constexpr Doubles kC6 = {1.0 / 720.0, 1.0 / 720.0};
constexpr Doubles kC5 = {1.0 / 120.0, 1.0 / 120.0};
constexpr Doubles kC4 = {1.0 / 24.0, 1.0 / 24.0};
constexpr Doubles kC3 = {1.0 / 6.0, 1.0 / 6.0};
constexpr Doubles kC2 = {0.5, 0.5};
constexpr Doubles kOne = {1.0, 1.0};
constexpr Longs kAbs = {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF};
constexpr Doubles kNoOffset = {static_cast<double>(0.0001f), static_cast<double>(0.0001f)};

// The scalar form's 2^(s/12) (approx::exp2's polynomial branch), 1 within 0.0001 of no
// offset, in two lanes of doubles.
[[gnu::always_inline]] inline Doubles semitone_pair(Doubles s) {
  const Doubles t = s / kTwelve;
  const Doubles r = t + kRound;
  const Doubles n = r - kRound;
  const Doubles u = (t - n) * kLn2;
  Doubles p = kC11;
  p = p * u + kC10;
  p = p * u + kC9;
  p = p * u + kC8;
  p = p * u + kC7;
  p = p * u + kC6;
  p = p * u + kC5;
  p = p * u + kC4;
  p = p * u + kC3;
  p = p * u + kC2;
  p = p * u + kOne;
  p = p * u + kOne;
  // (n + 1023) << 52, n being the low bits of r.
  const Longs e = (reinterpret_cast<Longs>(r) - kRoundBits) << 52;
  const Doubles v = p * reinterpret_cast<Doubles>(e);
  // |s| > 0.0001f in float is the same test on the exact double of s.
  const Doubles a = reinterpret_cast<Doubles>(reinterpret_cast<Longs>(s) & kAbs);
  return a > kNoOffset ? v : kOne;
}

}  // namespace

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
  constexpr float kLaneRange = 1200.0f;
  std::size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    const lanes::Lanes x = lanes::load(s + i);
    if (lanes::all_lanes(lanes::abs_lanes(x) <= kLaneRange)) {
      const Doubles lo = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Doubles);
      const Doubles hi = __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Doubles);
      const Floats2 flo = __builtin_convertvector(semitone_pair(lo), Floats2);
      const Floats2 fhi = __builtin_convertvector(semitone_pair(hi), Floats2);
      lanes::store(out + i, __builtin_shufflevector(flo, fhi, 0, 1, 2, 3));
    } else {
      for (std::size_t k = i; k < i + 4; ++k) out[k] = semitone_factor(s[k]);
    }
  }
  for (; i < m; ++i) out[i] = semitone_factor(s[i]);
}

}  // namespace moravox::voice_maths
