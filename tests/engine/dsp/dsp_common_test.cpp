/*
 * Pins down the numeric helpers behind the engine: casts, rounding, the sine table, tempo
 * divisions, random generators and the denormal guard. Most cases compare a helper with exact
 * expected values, chosen where a plain cast or a simpler formula would go wrong; the sine and
 * tanh cases compare it with the standard library within a tolerance. The tests are independent,
 * except that the voice draw and seed counters are shared by the whole process, so those checks
 * compare successive values instead of assuming a start.
 */
#include "dsp/dsp_common.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace moravox {
namespace {

TEST(SaturatingCast, HandlesEveryEdge) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Each input with its expected result in a signed and a narrow unsigned type: the fraction is
  // cut toward zero, values past either end clamp to that end, and NaN becomes 0. So -1.9 gives -1
  // as int32 but 0 as uint8.
  struct Case {
    double in;
    std::int32_t i32;
    std::uint8_t u8;
  } cases[] = {
      {0.0, 0, 0},          {1.9, 1, 1},         {-1.9, -1, 0},
      {255.5, 255, 255},    {256.0, 256, 255},   {nan, 0, 0},
      {inf, INT32_MAX, 255}, {-inf, INT32_MIN, 0}, {1e300, INT32_MAX, 255},
      {-3e9, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.i32) << c.in;
    EXPECT_EQ(saturating_cast<std::uint8_t>(c.in), c.u8) << c.in;
  }
  EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), INT64_MAX);
  // As a float this literal rounds up to 2^32, one past the largest uint32, so it has to clamp.
  // The next line takes the nearest float below, 256 less, which fits and must convert exactly.
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.0f), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
  EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.5), UINT32_MAX);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.3e18), INT64_MIN);
  EXPECT_EQ(saturating_cast<std::int64_t>(-9.2e18), static_cast<std::int64_t>(-9.2e18));
  EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);
  EXPECT_EQ(saturating_cast<std::int8_t>(127.9f), 127);
  EXPECT_EQ(saturating_cast<std::int8_t>(-128.9f), -128);
  EXPECT_EQ(saturating_cast<std::int8_t>(-127.9f), -127);
  static_assert(saturating_cast<int>(-2.5) == -2);
}

TEST(NarrowToFloat, OutOfRangeBecomesInfinity) {
  EXPECT_EQ(narrow_to_float(1e39), std::numeric_limits<float>::infinity());
  EXPECT_EQ(narrow_to_float(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(narrow_to_float(std::nan(""))));
  EXPECT_EQ(narrow_to_float(0.5), 0.5f);
  // The shortest text of the largest float reads back as that float, not as infinity.
  EXPECT_EQ(narrow_to_float(3.4028235e38), std::numeric_limits<float>::max());
  EXPECT_EQ(narrow_to_float(-3.4028235e38), -std::numeric_limits<float>::max());
  // Floats overflow from the midpoint between the largest float and 2^128, about 3.40282357e38.
  // This value lies above it, while 3.4028235e38 lies below and rounds back to the maximum.
  EXPECT_EQ(narrow_to_float(3.4028236e38), std::numeric_limits<float>::infinity());
}

TEST(SineTable, MatchesSineAndInterpolates) {
  const auto& t = sine_table();
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1024], 1.0f);
  // Entry 4096 closes the full turn, 1024 being a quarter of it; the tolerance allows for sine of
  // a rounded two pi not being exactly zero.
  EXPECT_NEAR(t[4096], 0.0f, 1e-6f);
  double worst = 0.0;
  for (int i = 0; i < 10000; ++i) {
    const double x = i / 10000.0;
    worst = std::fmax(worst, std::fabs(sine_lookup(static_cast<float>(x)) - std::sin(kTwoPi * x)));
  }
  // Taking the nearest entry alone could miss by about pi/4096, or 7.7e-4, so this bound holds
  // only if neighbouring entries are blended.
  EXPECT_LT(worst, 1e-5);
  EXPECT_NEAR(sine_lookup(-0.75f), 1.0f, 1e-6f);  // only the fractional part counts
  EXPECT_EQ(sine_lookup(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SoftTanh, TracksTanhAndStaysBounded) {
  for (float x = -8.0f; x <= 8.0f; x += 0.125f) {
    EXPECT_NEAR(soft_tanh(x), std::tanh(x), 2e-3f) << x;
  }
  EXPECT_EQ(soft_tanh(1e30f), 1.0f);
  EXPECT_EQ(soft_tanh(-1e30f), -1.0f);
  EXPECT_EQ(soft_tanh(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(SyncDivisions, WrapAndRate) {
  EXPECT_DOUBLE_EQ(sync_division_beats(13), 1.0);
  EXPECT_DOUBLE_EQ(sync_division_beats(24 + 13), 1.0);
  EXPECT_DOUBLE_EQ(sync_division_beats(-1), 32.0);
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 120.0), 2.0);  // a beat at 120 bpm lasts half a second
  // A beat at this tempo would last 60 / 1e9 = 6e-8 s, far below the 0.1 ms floor.
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 1e9), 1.0 / 0.0001);  // very short notes hold at 0.1 ms
  EXPECT_DOUBLE_EQ(sync_rate_hz(13, 0.0), 0.0);
}

TEST(Rounding, HalvesAwayAndHalvesEven) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The last row is 2^52 + 1, where doubles are 1 apart: adding 0.5 and flooring would give 2^52 +
  // 2, so whole numbers this large must pass through unchanged.
  struct Case {
    double in, away, even;
  } cases[] = {
      {0.5, 1, 0},   {1.5, 2, 2},   {2.5, 3, 2},    {3.5, 4, 4},     {-0.5, -1, -0.0},
      {-2.5, -3, -2}, {-3.5, -4, -4}, {2.4999, 2, 2}, {2.5001, 3, 3},  {-7.0, -7, -7},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_half_away(c.in), c.away) << c.in;
    EXPECT_EQ(round_half_even(c.in), c.even) << c.in;
    EXPECT_EQ(round_half_away(static_cast<float>(c.in)), static_cast<float>(c.away)) << c.in;
    EXPECT_EQ(round_half_even(static_cast<float>(c.in)), static_cast<float>(c.even)) << c.in;
  }
  EXPECT_TRUE(std::isnan(round_half_even(nan)));
  EXPECT_EQ(round_half_even(-std::numeric_limits<float>::infinity()),
            -std::numeric_limits<float>::infinity());

  EXPECT_EQ(round_to_int<int>(2.5f), 3);
  EXPECT_EQ(round_to_int<int>(-2.5), -3);
  EXPECT_EQ(round_to_int<int>(nan), 0);
  EXPECT_EQ(round_to_int<int>(1e20), INT32_MAX);
  // Rounds to -1 first, then clamps to 0.
  EXPECT_EQ(round_to_int<std::uint8_t>(-0.6f), 0);
  EXPECT_EQ(round_to_int<std::uint32_t>(4294967295.4), UINT32_MAX);
  EXPECT_EQ(floor_to_int<int>(-0.5f), -1);
  EXPECT_EQ(floor_to_int<int>(1.999), 1);
  EXPECT_EQ(floor_to_int<int>(-1e30), INT32_MIN);
}

TEST(Generators, KnownSequences) {
  // Zero is a fixed point of the xorshift step, so a generator seeded with 0 would stay at 0.
  EXPECT_EQ(xorshift32(0u), 0u);
  Xorshift32 x{1};
  EXPECT_EQ(x.next(), 270369u);
  EXPECT_EQ(x.next(), 67634689u);
  EXPECT_EQ(x.next(), 2647435461u);

  EXPECT_EQ(lcg32(0u), 1013904223u);
  EXPECT_EQ(lcg32(1013904223u), 1196435762u);

  EXPECT_EQ(murmur3_fmix32(0u), 0u);
  EXPECT_EQ(murmur3_fmix32(1u), 0x514E28B7u);
  EXPECT_EQ(murmur3_fmix32(0x12345678u), 0xE37CD1BCu);

  SplitMix64 sm{0};
  // A second generator with the same seed, because next() advances the state; its 32-bit draw must
  // be the top half of the 64-bit one.
  SplitMix64 sm2{0};
  EXPECT_EQ(sm.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(sm2.next_upper32(), 0xE220A839u);

  EXPECT_EQ(unit_from_u32(0u), 0.0);
  EXPECT_EQ(unit_from_u32(0x80000000u), 0.5);
  EXPECT_LT(unit_from_u32(0xFFFFFFFFu), 1.0);
  EXPECT_EQ(unit24_from_u32(0xFFu), 0.0f);  // the low byte is dropped
  EXPECT_EQ(unit24_from_u32(0x80000000u), 0.5f);
  // A float holds 24 significant bits, so the full 32-bit value would round up to 2^32 and give
  // 1.0. Dropping the low byte keeps the result below 1.
  EXPECT_LT(unit24_from_u32(0xFFFFFFFFu), 1.0f);
}

TEST(Generators, ProcessWideCountersStepAtomically) {
  const std::uint32_t a = next_voice_draw();
  EXPECT_EQ(next_voice_draw(), a + 1);
  const std::uint32_t s = next_seed_count();
  EXPECT_EQ(next_seed_count(), s + 0x6D2B79F5u);

  // Draws taken by several threads at once are all distinct.
  std::vector<std::vector<std::uint32_t>> draws(8);
  std::vector<std::thread> threads;
  for (auto& d : draws) {
    threads.emplace_back([&d] {
      for (int i = 0; i < 1000; ++i) d.push_back(next_voice_draw());
    });
  }
  // Each thread fills only its own vector, so no lock is needed, but all must finish before the
  // vectors are read.
  for (auto& t : threads) t.join();
  std::set<std::uint32_t> all;
  for (const auto& d : draws) all.insert(d.begin(), d.end());
  EXPECT_EQ(all.size(), 8000u);

  // The clock bits move with the clock (nanoseconds differ between two readings).
  const std::uint32_t c1 = clock_seed_bits();
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  EXPECT_NE(clock_seed_bits(), c1);
}

TEST(DenormalGuard, FlushesInsideAndRestoresAfter) {
  // Volatile keeps the compiler from working out the products in advance, which would bypass the
  // processor's mode at run time. Half the smallest normal float is a denormal.
  volatile float tiny = std::numeric_limits<float>::min();
  volatile float half = 0.5f;
  const float before = tiny * half;
  EXPECT_NE(before, 0.0f);  // a denormal by default
  {
    DenormalGuard guard;
    const float inside = tiny * half;
    EXPECT_EQ(inside, 0.0f);
  }
  const float after = tiny * half;
  EXPECT_NE(after, 0.0f);
}

}  // namespace
}  // namespace moravox
