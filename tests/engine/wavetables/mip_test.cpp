/*
 * Checks the band-limited saw and triangle tables from the request for a sample rate down to the
 * single sample read. A rate is turned into an integer key, the key finds or builds a shared set
 * of levels, a phase increment picks a level, and the linear or pulse read takes a value from it.
 * The cache and its build counter outlive each test, so tests that count builds compare the
 * counter before and after instead of expecting a fixed number. Exact float comparisons stand
 * where two paths must do the same arithmetic, and tolerances where a value is checked against
 * theory.
 */
#include "wavetables/mip.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<std::uint32_t> harmonic_counts(const MipTable& t) {
  std::vector<std::uint32_t> h;
  for (const auto& l : t.levels) h.push_back(l.harmonics);
  return h;
}

TEST(MipTables, LevelsAndHarmonicsPerRate) {
  // Band tops climb by half octaves from about 28.28 Hz and stop below half the rate. The harmonic
  // rows fit 0.45 * rate / top rounded down, held between 1 and 496: at 44,100 Hz level 2 tops out
  // at 56.57 Hz, and 19845 / 56.57 = 350.8 gives 350.
  struct Case {
    float rate;
    std::vector<std::uint32_t> harmonics;  // empty: only the count is checked
    std::size_t levels;
    float last_band_hz;
  } cases[] = {
      {44100.0f, {496, 496, 350, 248, 175, 124, 87, 62, 43, 31, 21, 15, 10, 7, 5, 3, 2, 1, 1, 1}, 20,
       20480.0f},
      {48000.0f, {496, 496, 381, 270, 190, 135, 95, 67, 47, 33, 23, 16, 11, 8, 5, 4, 2, 2, 1, 1}, 20,
       20480.0f},
      {96000.0f, {}, 22, 40960.0f},
      {8000.0f, {}, 15, 3620.3867f},
  };
  for (const auto& c : cases) {
    const SharedMipTablesHandle t = get_shared_mip_tables(c.rate);
    ASSERT_TRUE(t);
    for (const MipTable* shape : {&t->saw, &t->triangle}) {
      ASSERT_EQ(shape->levels.size(), c.levels) << c.rate;
      if (!c.harmonics.empty()) {
        EXPECT_EQ(harmonic_counts(*shape), c.harmonics) << c.rate;
      }
      // A top is stored as a fraction of the sample rate, the same unit as a phase increment, so
      // multiplying by the rate gives Hz.
      EXPECT_NEAR(shape->levels.front().top * c.rate, kMipFirstBandHz, 1e-3f);
      EXPECT_NEAR(shape->levels.back().top * c.rate, c.last_band_hz, 0.05f) << c.rate;
      for (std::size_t i = 0; i < shape->levels.size(); ++i) {
        EXPECT_EQ(shape->levels[i].table.size(), kMipTableLength);
        if (i > 0) {
          // Level choice takes the first band that reaches the increment, which needs strictly
          // rising tops.
          EXPECT_GT(shape->levels[i].top, shape->levels[i - 1].top);
        }
      }
    }
  }
}

TEST(MipTables, BadRatesBuildAsEightKilohertzUnderKeyOne) {
  const SharedMipTablesHandle eight = get_shared_mip_tables(8000.0f);
  for (const float rate : {0.0f, -44100.0f, kNaN, 0.4f}) {
    // 0.4 rounds to 0, and it shares key 1 with the negative, zero and NaN rates.
    EXPECT_EQ(mip_rate_key(rate), 1u) << rate;
    const SharedMipTablesHandle t = get_shared_mip_tables(rate);
    ASSERT_EQ(t->saw.levels.size(), 15u);
    EXPECT_EQ(t->saw.levels[0].harmonics, 127u);
    // Key 1 and key 8000 are separate cache entries, so contents are compared here, not addresses.
    EXPECT_EQ(t->saw.levels[0].table, eight->saw.levels[0].table);
    // The tops are those of the 8,000 Hz build.
    EXPECT_EQ(t->saw.levels.back().top, eight->saw.levels.back().top);
  }
  // A slow rate gets its own key but the 8,000 Hz tables' contents.
  EXPECT_EQ(mip_rate_key(4000.0f), 4000u);
  EXPECT_EQ(get_shared_mip_tables(4000.0f)->triangle.levels.size(), 15u);
}

// 44100.5 is exact in a float and tells the rounding rules apart: half-to-even would give 44100.
// 4294967040 is the largest float below 2^32, so it still converts exactly, while larger rates
// stop at the highest 32-bit key.
TEST(MipTables, RateKeysRoundHalvesAwayAndSaturate) {
  struct Case {
    float rate;
    std::uint32_t key;
  } cases[] = {
      {44100.4f, 44100},           {44099.6f, 44100},     {44100.5f, 44101},
      {1.5f, 2},                   {4294967040.0f, 4294967040u},
      {1e10f, 4294967295u},        {std::numeric_limits<float>::infinity(), 4294967295u},
      {-std::numeric_limits<float>::infinity(), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(mip_rate_key(c.rate), c.key) << c.rate;

  // All three handles stay alive through the comparisons, so differing addresses really mean
  // differing tables and not reused memory.
  const SharedMipTablesHandle a = get_shared_mip_tables(44100.4f);
  const SharedMipTablesHandle b = get_shared_mip_tables(44099.6f);
  const SharedMipTablesHandle c = get_shared_mip_tables(44100.5f);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
}

TEST(MipTables, RepeatedRequestsBuildNothing) {
  const SharedMipTablesHandle first = get_shared_mip_tables(22050.0f);
  // Read after the first request, so it does not matter whether another test has already built
  // this rate.
  const std::size_t builds = mip_cache_build_count();
  const SharedMipTablesHandle again = get_shared_mip_tables(22050.0f);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(mip_cache_build_count(), builds);
}

TEST(MipTables, EightThreadsAskingForOneRateBuildItOnce) {
  constexpr float kRate = 37123.0f;  // asked for nowhere else
  const std::size_t before = mip_cache_build_count();
  std::vector<SharedMipTablesHandle> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Each thread writes only its own preallocated element, so the vector needs no lock. The index
    // is captured by value because the loop goes on changing it.
    threads.emplace_back([&got, i] { got[i] = get_shared_mip_tables(kRate); });
  }
  // The results may be read only after every writer has been joined.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mip_cache_build_count(), before + 1);
  for (const auto& h : got) {
    ASSERT_TRUE(h);
    EXPECT_EQ(h.get(), got[0].get());
  }
  // Reading the shared tables from several threads at once needs no lock.
  std::vector<float> sums(8, 0.0f);
  threads.clear();
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, &sums, i] {
      // A step of 1/64 is exact in binary, so each thread adds the same 64 values in the same
      // order and the sums can be compared exactly.
      for (float p = 0.0f; p < 1.0f; p += 1.0f / 64) sums[i] += read_pulse(got[i]->saw, 3, p, 0.3f);
    });
  }
  for (auto& t : threads) t.join();
  for (float s : sums) EXPECT_EQ(s, sums[0]);
}

TEST(MipTables, ShapesHaveTheirPhase) {
  const SharedMipTablesHandle t = get_shared_mip_tables(44100.0f);
  const auto& saw = t->saw.levels[0].table;
  const auto& tri = t->triangle.levels[0].table;
  EXPECT_NEAR(saw[0], 0.0f, 1e-5f);
  EXPECT_NEAR(saw[10], -1.0f, 0.05f);     // just after phase 0
  EXPECT_NEAR(saw[1024], 0.0f, 1e-5f);    // the ramp crosses 0 mid-period
  EXPECT_NEAR(saw[2037], 1.0f, 0.05f);    // just before phase 1
  // The ramp is 2 * phase - 1, so a quarter period gives 2 * 0.25 - 1 = -0.5.
  EXPECT_NEAR(saw[512], -0.5f, 0.01f);
  EXPECT_NEAR(tri[0], -1.0f, 0.01f);
  EXPECT_NEAR(tri[1024], 1.0f, 0.01f);
  EXPECT_NEAR(tri[512], 0.0f, 1e-4f);
  // The top level of the saw holds the fundamental alone.
  const auto& top = t->saw.levels.back();
  // The sine below is the first Fourier term of that ramp, so it fits only a level with one
  // harmonic.
  ASSERT_EQ(top.harmonics, 1u);
  for (std::size_t n = 0; n < kMipTableLength; n += 97) {
    EXPECT_NEAR(top.table[n], -2.0 / kPi * std::sin(kTwoPi * n / 2048.0), 1e-5);
  }
}

TEST(SynthesizeHarmonics, SizesAndSingleHarmonics) {
  const std::vector<float> one = {1.0f};
  const std::vector<float> none;
  // Cosine amplitudes are the second argument, and element 0 is harmonic 1. A limit beyond the end
  // of the list is allowed.
  const auto cosine = synthesize_harmonics(none, one, 496, 2048);
  ASSERT_EQ(cosine.size(), 2048u);
  for (std::size_t n = 0; n < cosine.size(); ++n) {
    ASSERT_NEAR(cosine[n], std::cos(kTwoPi * n / 2048.0), 2e-6) << n;
  }
  // Lengths go up to the next power of two and never below 4.
  EXPECT_EQ(synthesize_harmonics(none, one, 496, 3).size(), 4u);
  EXPECT_EQ(synthesize_harmonics(none, one, 496, 0).size(), 4u);
  EXPECT_EQ(synthesize_harmonics(none, one, 496, 5).size(), 8u);
  EXPECT_EQ(synthesize_harmonics(none, one, 496, 1000).size(), 1024u);
  // The limit cuts harmonics off: harmonic 2 alone, limit 1, gives silence.
  const std::vector<float> second = {0.0f, 1.0f};
  for (float v : synthesize_harmonics(second, none, 1, 64)) EXPECT_EQ(v, 0.0f);
  // A NaN amplitude is not skipped as if it were zero.
  const std::vector<float> nan = {kNaN};
  EXPECT_TRUE(std::isnan(synthesize_harmonics(nan, none, 4, 16)[3]));
}

TEST(MipReading, LevelChoiceByIncrement) {
  const SharedMipTablesHandle t = get_shared_mip_tables(44100.0f);
  const MipTable& saw = t->saw;
  struct Case {
    float increment;
    std::size_t level;
  } cases[] = {
      {0.0f, 0},
      {28.0f / 44100.0f, 0},
      {30.0f / 44100.0f, 1},
      {440.0f / 44100.0f, 8},  // 452.55 Hz band
      {20000.0f / 44100.0f, 19},
      {20481.0f / 44100.0f, 19},
      {2.0f, 19},
      {kNaN, 19},
  };
  // An increment above the last top, or NaN, falls to the last level, which has the fewest
  // harmonics. 30 Hz is past the 28.28 Hz top and so takes level 1.
  for (const auto& c : cases) EXPECT_EQ(mip_level_for_increment(saw, c.increment), c.level) << c.increment;
  // The 0 returned for an empty table is not a usable index, so a reader has to check for missing
  // levels itself.
  EXPECT_EQ(mip_level_for_increment(MipTable{}, 0.1f), 0u);
}

TEST(MipReading, LinearReadWrapsAndInterpolates) {
  const std::vector<float> t = {0.0f, 1.0f, 2.0f, 3.0f};
  struct Case {
    float phase;
    float value;
  } cases[] = {
      {0.0f, 0.0f}, {0.125f, 0.5f}, {0.5f, 2.0f}, {0.875f, 1.5f},  // last sample -> first
      {1.25f, 1.0f}, {-0.75f, 1.0f}, {7.5f, 2.0f},
  };
  // Phase 0.875 lands at position 3.5, half-way from the last sample, 3, to the first, 0, hence
  // 1.5. Phase -0.75 wraps to 0.25.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(read_table_linear(t, c.phase), c.value) << c.phase;
  EXPECT_EQ(read_table_linear({}, 0.3f), 0.0f);
  // A phase a hair below 0 stays inside the table.
  EXPECT_NEAR(read_table_linear(t, -1e-9f), 0.0f, 1e-6f);
}

TEST(MipReading, PulseWidthsAndSquare) {
  const SharedMipTablesHandle t = get_shared_mip_tables(44100.0f);
  const MipTable& saw = t->saw;
  const auto& lv = saw.levels[5].table;
  for (float p = 0.0f; p < 1.0f; p += 0.0625f) {
    // Widths are limited to 0.02 to 0.98, and NaN takes the lower limit.
    EXPECT_EQ(read_pulse(saw, 5, p, 0.0f), read_pulse(saw, 5, p, 0.02f));
    EXPECT_EQ(read_pulse(saw, 5, p, 1.0f), read_pulse(saw, 5, p, 0.98f));
    EXPECT_EQ(read_pulse(saw, 5, p, kNaN), read_pulse(saw, 5, p, 0.02f));
    // Subtracting the saw half a period ahead cancels the slope: before phase 0.5 it leaves (2p -
    // 1) - 2p = -1, and after it +1.
    EXPECT_FLOAT_EQ(read_pulse(saw, 5, p, 0.5f),
                    read_table_linear(lv, p) - read_table_linear(lv, p + 0.5f));
    // A level past the end reads the last one.
    EXPECT_EQ(read_pulse(saw, 500, p, 0.3f), read_pulse(saw, 19, p, 0.3f));
  }
  // No DC; the high part (the last w of the period) sits at +1 for w <= 0.5 and the low
  // part at -w / (1 - w).
  for (float w : {0.1f, 0.3f, 0.5f}) {
    double sum = 0.0;
    for (int i = 0; i < 4096; ++i) sum += read_pulse(saw, 0, i / 4096.0f, w);
    EXPECT_NEAR(sum / 4096.0, 0.0, 1e-3) << w;
    // Both reads sit mid-plateau, away from the ripple at the edges. For w = 0.3 the low part is
    // -0.4286, and 0.3 * 1 - 0.7 * 0.4286 comes to 0.
    EXPECT_NEAR(read_pulse(saw, 0, 1.0f - w / 2, w), 1.0f, 0.01f) << w;
    EXPECT_NEAR(read_pulse(saw, 0, (1.0f - w) / 2, w), -w / (1.0f - w), 0.01f) << w;
  }
  EXPECT_EQ(read_pulse(MipTable{}, 0, 0.3f, 0.5f), 0.0f);
}

// The extended period beside every built level: a read at the phase's own index, without a
// wrap, gives the linear read's bits over the whole period (the last interval included) and
// half a period past it, as the read of the phase less 1 (a phase just below 1 plus 0.5
// rounds to 1.5).
TEST(MipReading, ExtendedPeriodReadsAsTheLinearRead) {
  // Comparing bits also tells -0 from +0, which float equality would not.
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (const float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f}) {
    const SharedMipTablesHandle t = get_shared_mip_tables(rate);
    for (const MipTable* shape : {&t->saw, &t->triangle}) {
      for (std::size_t l = 0; l < shape->levels.size(); ++l) {
        const MipLevel& lv = shape->levels[l];
        const std::size_t n = lv.table.size();
        // With 2048 samples this is 3074: phase 1.5 gives index 3072, and interpolation also reads
        // 3073, the last element.
        ASSERT_EQ(lv.extended.size(), n + n / 2 + 2) << rate << " level " << l;
        const float scale = static_cast<float>(n);
        const auto unwrapped = [&](float p) {
          const float x = p * scale;
          const auto i = static_cast<std::size_t>(x);
          // The operations must keep the order used by the linear read, or rounding could change
          // the last bit.
          return lv.extended[i] + (lv.extended[i + 1] - lv.extended[i]) * (x - static_cast<float>(i));
        };
        // The phases are a sixth of a sample apart, so they fall on samples and between them. The
        // final one is replaced by the largest float below 1.
        for (int k = 0; k <= 3 * 4096; ++k) {
          float p = static_cast<float>(k) / (3.0f * 4096.0f);
          if (k == 3 * 4096) p = std::nextafter(1.0f, 0.0f);
          ASSERT_EQ(bits(unwrapped(p)), bits(read_table_linear(lv.table, p))) << rate << " level " << l << " phase " << p;
          const float q = p + 0.5f;
          ASSERT_EQ(bits(unwrapped(q)), bits(read_table_linear(lv.table, q >= 1.0f ? q - 1.0f : q)))
              << rate << " level " << l << " phase " << p << " + 0.5";
        }
      }
    }
  }
  EXPECT_EQ(mip_extended_period({}).size(), 0u);
  const std::vector<float> four = {0.0f, 0.5f, -0.25f, 1.0f};
  // For four samples the length is 4 + 2 + 2 = 8, so the copy runs once more through the whole
  // period.
  EXPECT_EQ(mip_extended_period(four), (std::vector<float>{0.0f, 0.5f, -0.25f, 1.0f, 0.0f, 0.5f, -0.25f, 1.0f}));
}

TEST(MipReading, ReadingAndSharingAllocateNothing) {
  // Fetched before counting starts, since a first request may have to build the tables.
  const SharedMipTablesHandle t = get_shared_mip_tables(48000.0f);
  float acc = 0.0f;
  std::size_t allocations = 0;
  {
    moravox::test::AllocationScope scope;
    SharedMipTablesHandle copy = t;  // what a block render does with the handle
    for (int i = 0; i < 4096; ++i) {
      // Increments up to 0.0299, about 1435 Hz at this rate, move the reads through levels 0 to
      // 12.
      const float inc = 0.0001f * static_cast<float>(i % 300);
      const std::size_t level = mip_level_for_increment(copy->saw, inc);
      acc += read_table_linear(copy->saw.levels[level].table, i / 4096.0f);
      acc += read_table_linear(copy->triangle.levels[level].table, i / 4096.0f);
      acc += read_pulse(copy->saw, level, i / 4096.0f, 0.25f);
    }
    // Releasing the copy inside the scope counts that step too, while the outer handle keeps the
    // tables alive.
    copy.reset();
    allocations = scope.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
}  // namespace moravox
