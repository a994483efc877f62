// Small numeric helpers that every engine unit shares: the sine table, the rational tanh,
// the tempo division table, saturating casts, the rounding rules, the seeded generators and
// hashes, the process-wide draw counters and the denormal guard.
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
// The comparisons run in the argument's own type against exact powers of two, so the cast
// stays cheap enough for per-sample use.
template <typename Int, typename Float>
constexpr Int saturating_cast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (value != value) return Int{0};
  // 2^digits is one past the largest value; the smallest is -2^digits (signed) or 0.
  constexpr Float past_hi =
      static_cast<Float>(static_cast<Int>(Int{1} << (std::numeric_limits<Int>::digits - 1))) *
      Float(2);
  constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= past_hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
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

// ---- Rounding --------------------------------------------------------------------------
// The engine rounds in two ways, both independent of the processor's rounding mode:
// "nearest, halves away from zero" (2.5 -> 3, -2.5 -> -3) and "nearest, halves to the even
// neighbour" (2.5 -> 2, 3.5 -> 4). NaN and infinities pass through unchanged.
inline float round_half_away(float x) { return std::round(x); }
inline double round_half_away(double x) { return std::round(x); }

template <typename Float>
Float round_half_even(Float x) {
  static_assert(std::is_floating_point_v<Float>);
  const Float away = std::round(x);
  // Only an exact half needs a second look; x/2 is exact, so rounding it again picks the
  // even neighbour.
  if (std::fabs(x - std::trunc(x)) == Float(0.5)) return Float(2) * std::round(x / Float(2));
  return away;
}

// Nearest integer, halves away from zero, saturated into Int (NaN gives 0).
template <typename Int, typename Float>
Int round_to_int(Float x) {
  return saturating_cast<Int>(std::round(x));
}

// Largest integer not above x, saturated into Int (NaN gives 0).
template <typename Int, typename Float>
Int floor_to_int(Float x) {
  return saturating_cast<Int>(std::floor(x));
}

// ---- Seeded generators and hashes -------------------------------------------------------
// Every random source of the engine is one of these with a seed owned by its unit, so a
// render from the same settings repeats exactly. All arithmetic wraps modulo 2^32 / 2^64.

// One xorshift-32 step: x ^= x << 13; x ^= x >> 17; x ^= x << 5. A zero state stays zero.
constexpr std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// xorshift-32 generator: next() steps the state and returns the new state.
struct Xorshift32 {
  std::uint32_t state = 0;
  constexpr std::uint32_t next() {
    state = xorshift32(state);
    return state;
  }
};

// One step of the 32-bit linear congruential generator x * 1664525 + 1013904223.
constexpr std::uint32_t lcg32(std::uint32_t x) { return x * 1664525u + 1013904223u; }

// The MurmurHash3 32-bit finalizer: x ^= x >> 16; x *= 0x85EBCA6B; x ^= x >> 13;
// x *= 0xC2B2AE35; x ^= x >> 16.
constexpr std::uint32_t murmur3_fmix32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

// SplitMix64: state += 0x9E3779B97F4A7C15, then two multiply-xorshift rounds.
struct SplitMix64 {
  std::uint64_t state = 0;
  constexpr std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The upper 32 bits of the next output.
  constexpr std::uint32_t next_upper32() { return static_cast<std::uint32_t>(next() >> 32); }
};

// x * 2^-32: a 32-bit draw as a fraction in [0, 1), exact in double. Narrow it where a
// float is wanted (the nearest float may be 1.0 for draws close to 2^32).
constexpr double unit_from_u32(std::uint32_t x) { return static_cast<double>(x) * 0x1p-32; }

// (x >> 8) * 2^-24: the top 24 bits of a draw as a float fraction in [0, 1), exact.
constexpr float unit24_from_u32(std::uint32_t x) {
  return static_cast<float>(x >> 8) * 0x1p-24f;
}

// ---- Process-wide draw counters -----------------------------------------------------------
// The only random state shared between engines. Both are lock-free atomics, safe to use
// from the audio thread.

// The voice-start draw counter: starts at 0x12345678; each call atomically adds 1 and
// returns the value the counter had before.
std::uint32_t next_voice_draw();

// The process-wide seed counter used for clock-based seeds: starts at 0x9E3779B9; each call
// atomically adds 0x6D2B79F5 and returns the value the counter had before.
std::uint32_t next_seed_count();

// The clock part of a clock-based seed: the low 32 bits of (whole seconds since 1970 XOR
// nanoseconds) of the wall clock, or 0 when the clock reads before 1970.
std::uint32_t clock_seed_bits();

// One draw of the process-wide seed source, shared by the engines and the generative
// player: the clock bits XOR the counter, one xorshift32 round, the lowest bit set.
std::uint32_t draw_process_seed();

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
