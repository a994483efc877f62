/*
 * Supplies the numeric helpers shared by the sound units: an interpolated sine table, tempo
 * divisions, careful narrowing, seeds and the denormal switch. The tables do not change once
 * built, so readers need no lock. The only state shared by callers is two atomic counters, and
 * draw_process_seed mixes one of them with the wall clock so that two draws in the same clock tick
 * still start from different counts.
 */
#include "dsp/dsp_common.hpp"

#include <atomic>
#include <chrono>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define MORAVOX_HAVE_MXCSR 1
#endif

namespace moravox {

const std::array<float, kSineTableSize + 1>& sine_table() {
  // Built by the first call; C++ makes that initialisation thread-safe, and later calls return the
  // same array.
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
  // A tiny negative phase such as -1e-9 gives a fraction that rounds up to 1.0, so that case wraps
  // to 0 as well.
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
  // The remainder keeps the sign of the dividend: -1 gives -1, then 23, which is 32 beats.
  int i = division % kSyncDivisionCount;
  if (i < 0) i += kSyncDivisionCount;
  return kSyncBeats[static_cast<std::size_t>(i)];
}

double sync_rate_hz(int division, double tempo) {
  double seconds = sync_division_beats(division) * 60.0 / tempo;
  // The negated test also catches NaN. Division 13 is one beat, so at 120 bpm it lasts 0.5 s and
  // gives 2 Hz.
  if (!(seconds >= 0.0001)) seconds = 0.0001;
  return 1.0 / seconds;
}

float narrow_to_float(double value) {
  if (value != value) return std::numeric_limits<float>::quiet_NaN();
  // Round to nearest as the hardware would: only values from halfway between the largest
  // float and 2^128 upwards overflow; below that they round to the largest float.
  constexpr double fmax = static_cast<double>(std::numeric_limits<float>::max());
  constexpr double overflow = fmax + 0x1p103;
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  if (value > fmax) return std::numeric_limits<float>::max();
  if (value < -fmax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

namespace {
std::atomic<std::uint32_t> g_voice_draws{0x12345678u};
std::atomic<std::uint32_t> g_seed_counter{0x9E3779B9u};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
}  // namespace

std::uint32_t next_voice_draw() { return g_voice_draws.fetch_add(1u, std::memory_order_relaxed); }

std::uint32_t next_seed_count() {
  return g_seed_counter.fetch_add(0x6D2B79F5u, std::memory_order_relaxed);
}

// xorshift32 maps 0 to 0, so setting the lowest bit is what guarantees a nonzero seed.
std::uint32_t draw_process_seed() { return xorshift32(clock_seed_bits() ^ next_seed_count()) | 1u; }

std::uint32_t clock_seed_bits() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (ns < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(ns / 1'000'000'000);
  const auto nanos = static_cast<std::uint64_t>(ns % 1'000'000'000);
  return static_cast<std::uint32_t>(seconds ^ nanos);
}

#ifdef MORAVOX_HAVE_MXCSR
namespace {
constexpr std::uint32_t kFtz = 0x8000;
constexpr std::uint32_t kDaz = 0x0040;
}  // namespace
// The control register belongs to the thread, so the guard must be destroyed on the thread that
// made it, and nested guards in reverse order.
DenormalGuard::DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtz | kDaz); }
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved_); }
#else
DenormalGuard::DenormalGuard() = default;
DenormalGuard::~DenormalGuard() = default;
#endif

}  // namespace moravox
