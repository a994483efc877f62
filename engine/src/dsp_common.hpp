// Small numeric helpers that every engine unit shares: the sine table, the rational tanh,
// the tempo division table, saturating casts and the denormal guard.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace moravox {

// The largest block the audio layer ever asks the engine for; scratch buffers are sized
// for it at construction so rendering never allocates.
inline constexpr int kMaxBlockFrames = 8192;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// ---- Sine table -----------------------------------------------------------------------
// 4097 entries, entry i = sin(2*pi*i/4096); the extra entry lets the interpolation read
// j + 1 without wrapping.
inline constexpr int kSineTableSize = 4096;
const std::array<float, kSineTableSize + 1>& sine_table();

// Sine of a phase given in cycles (any real value; only its fractional part counts).
float sine_lookup(float phase_cycles);

// ---- Soft saturation ------------------------------------------------------------------
// Pade-style tanh approximation, exact enough for audio and cheap on every processor.
inline float soft_tanh(float x) {
  float v = x < -9.0f ? -9.0f : (x > 9.0f ? 9.0f : x);
  if (v != v) v = 0.0f;  // NaN in, silence out
  const float v2 = v * v;
  const float num = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2)));
  const float den = 135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2));
  float r = num / den;
  return r < -1.0f ? -1.0f : (r > 1.0f ? 1.0f : r);
}

// ---- Tempo divisions ------------------------------------------------------------------
// 24 note lengths in beats, indexed by a division number modulo 24.
inline constexpr int kSyncDivisionCount = 24;
double sync_division_beats(int division);
// Rate in Hz of a tempo-synced cycle of the given division at `tempo` beats per minute.
double sync_rate_hz(int division, double tempo);

// ---- Saturating conversions -----------------------------------------------------------
// Float to integer without undefined behaviour: NaN gives 0, values beyond the target's
// range (infinities included) give its bounds, everything else truncates toward zero.
template <typename Int, typename Float>
constexpr Int saturating_cast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (value != value) return Int{0};
  constexpr long double lo = static_cast<long double>(std::numeric_limits<Int>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<Int>::max());
  const long double v = static_cast<long double>(value);
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Double to float with an explicit answer for values a float cannot hold: they become the
// float's infinities (keeping the sign); NaN stays NaN.
float narrow_to_float(double value);

// Keeps a finite float inside [lo, hi]; NaN becomes `lo`.
inline float clamp_finite(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also catches NaN
  if (v > hi) return hi;
  return v;
}

// ---- Denormal guard -------------------------------------------------------------------
// Turns on flush-to-zero and denormals-are-zero for the life of the object and restores
// the previous modes afterwards. On processors without those modes it does nothing.
class DenormalGuard {
 public:
  DenormalGuard();
  ~DenormalGuard();
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  std::uint32_t saved_ = 0;
};

}  // namespace moravox
