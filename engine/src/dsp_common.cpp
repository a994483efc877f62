/*
 * Provides a sine table with linear interpolation, tempo-synced rates, double to float narrowing
 * and a scoped denormal switch. The table is built on first use and only read afterwards, while
 * the denormal guard changes the floating-point state of the calling thread until it is destroyed.
 */
#include "dsp_common.hpp"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define MORAVOX_HAVE_MXCSR 1
#endif

namespace moravox {

const std::array<float, kSineTableSize + 1>& sine_table() {
  static const std::array<float, kSineTableSize + 1> table = [] {
    std::array<float, kSineTableSize + 1> t{};
    for (int i = 0; i <= kSineTableSize; ++i) {
      t[static_cast<std::size_t>(i)] =
          static_cast<float>(std::sin(kTwoPi * static_cast<double>(i) / kSineTableSize));
    }
    return t;
  }();
  return table;
}

float sine_lookup(float phase_cycles) {
  const auto& t = sine_table();
  float frac = phase_cycles - std::floor(phase_cycles);
  // The upper test matters for tiny negative phases, whose fraction can round up to exactly 1.0.
  if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;  // NaN/inf phases read entry 0
  const float pos = frac * static_cast<float>(kSineTableSize);
  int j = static_cast<int>(pos);
  if (j > kSineTableSize - 1) j = kSineTableSize - 1;
  const float f = pos - static_cast<float>(j);
  const float a = t[static_cast<std::size_t>(j)];
  const float b = t[static_cast<std::size_t>(j + 1)];
  return a + (b - a) * f;
}

namespace {
constexpr std::array<double, kSyncDivisionCount> kSyncBeats = {
    1.0 / 24, 1.0 / 16, 3.0 / 32, 1.0 / 12, 1.0 / 8, 3.0 / 16, 1.0 / 6, 1.0 / 4,
    3.0 / 8,  1.0 / 3,  1.0 / 2,  3.0 / 4,  2.0 / 3, 1.0,      3.0 / 2, 4.0 / 3,
    2.0,      3.0,      8.0 / 3,  4.0,      6.0,     8.0,      16.0,    32.0};
}  // namespace

double sync_division_beats(int division) {
  // Negative divisions wrap from the end: -2 becomes 22, which is 16 beats.
  int i = division % kSyncDivisionCount;
  if (i < 0) i += kSyncDivisionCount;
  return kSyncBeats[static_cast<std::size_t>(i)];
}

double sync_rate_hz(int division, double tempo) {
  double seconds = sync_division_beats(division) * 60.0 / tempo;
  // NaN and negative lengths fail this test too and end at 10000 Hz.
  if (!(seconds >= 0.0001)) seconds = 0.0001;
  return 1.0 / seconds;
}

float narrow_to_float(double value) {
  if (value != value) return std::numeric_limits<float>::quiet_NaN();
  constexpr double fmax = static_cast<double>(std::numeric_limits<float>::max());
  // Tested before the cast, because converting a double beyond the float range is undefined
  // behaviour.
  if (value > fmax) return std::numeric_limits<float>::infinity();
  if (value < -fmax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

#ifdef MORAVOX_HAVE_MXCSR
namespace {
constexpr std::uint32_t kFtz = 0x8000;
constexpr std::uint32_t kDaz = 0x0040;
}  // namespace
// The other bits of the register, such as the rounding mode, stay as they were.
DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtz | kDaz); }
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }
#else
DenormalGuard::DenormalGuard() = default;
DenormalGuard::~DenormalGuard() = default;
#endif

}  // namespace moravox
