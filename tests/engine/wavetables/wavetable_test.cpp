/*
 * Checks how build_wavetable_mips turns a wavetable into levels with fewer and fewer harmonics,
 * and how read_wavetable samples them. Most inputs are sines or cosines with known harmonics, so a
 * test can compute the expected samples itself. A level stores its frames back to back: sample n
 * of frame g sits at g * table_length + n, and the index arithmetic in the checks relies on that.
 * Each test builds its own table, so no state passes from one to another.
 */
#include "wavetables/wavetable.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <cmath>
#include <limits>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

// A wavetable whose frame g is f(g, n) for n = 0..length-1.
template <typename F>
Wavetable make_wavetable(std::uint32_t length, std::uint32_t frames, F f) {
  // Samples are pushed frame by frame, so the outer loop must run over frames to match the
  // back-to-back layout. With frames == 0 one frame is still written while frame_count stays 0.
  Wavetable wt;
  wt.frame_length = length;
  wt.frame_count = frames;
  for (std::uint32_t g = 0; g < std::max(frames, 1u); ++g) {
    for (std::uint32_t n = 0; n < length; ++n) wt.samples.push_back(f(g, n));
  }
  return wt;
}

TEST(WavetableMips, FullSizeTableLevels) {
  const Wavetable wt = make_wavetable(2048, 256, [](std::uint32_t g, std::uint32_t n) {
    // The amplitude grows with the frame, from 0.5 at g = 0 to about 0.998 at g = 255, which lets
    // a single sample show which frame it came from.
    return static_cast<float>(std::sin(kTwoPi * n / 2048.0) * (1.0 + g / 256.0) / 2.0);
  });
  const WavetableMips mips = build_wavetable_mips(wt);
  ASSERT_EQ(mips.levels.size(), kWavetableLevelCount);
  EXPECT_EQ(mips.frame_count, 256u);
  // One expected row per level. Harmonics halve with the fraction dropped (31, 15, 7, 3, 1) and
  // then stay at 1, while the length halves from 2048 to 16 and stays there, so the last two rows
  // differ in band alone.
  struct Row {
    float band;
    std::uint32_t harmonics;
    std::uint32_t length;
  } rows[] = {{40, 496, 2048}, {80, 248, 1024}, {160, 124, 512}, {320, 62, 256},
              {640, 31, 128},  {1280, 15, 64},  {2560, 7, 32},   {5120, 3, 16},
              {10240, 1, 16},  {20480, 1, 16}};
  for (std::size_t i = 0; i < kWavetableLevelCount; ++i) {
    const WavetableLevel& lv = mips.levels[i];
    EXPECT_EQ(lv.harmonics, rows[i].harmonics) << i;
    EXPECT_EQ(lv.table_length, rows[i].length) << i;
    EXPECT_EQ(lv.data.size(), std::size_t{256} * rows[i].length) << i;
    // The limit is stored as a fraction of 44100: band 40 gives about 0.000907.
    EXPECT_FLOAT_EQ(lv.top, rows[i].band / 44100.0f) << i;
  }
  // Frames stay in order: the last frame of the top level is the loudest sine.
  const auto& top = mips.levels[9];
  // Sample 4 of 16 is a quarter period, where the sine peaks, so the value read is the frame's
  // amplitude: 255 * 16 + 4 lands in frame 255 and gives about 0.998, index 4 lands in frame 0 and
  // gives 0.5.
  EXPECT_NEAR(top.data[255 * 16 + 4], (1.0 + 255 / 256.0) / 2.0, 1e-4);
  EXPECT_NEAR(top.data[4], 0.5, 1e-4);
}

TEST(WavetableMips, HarmonicsBeyondALevelAreDroppedAndTheMeanToo) {
  // Harmonic 3 cosine plus an offset: levels 1..8 (H >= 3) give the cosine alone, levels 9
  // and 10 (H = 1) silence.
  const Wavetable wt = make_wavetable(2048, 2, [](std::uint32_t, std::uint32_t n) {
    return static_cast<float>(0.25 + std::cos(kTwoPi * 3.0 * n / 2048.0));
  });
  const WavetableMips mips = build_wavetable_mips(wt);
  for (std::size_t i = 0; i < kWavetableLevelCount; ++i) {
    const WavetableLevel& lv = mips.levels[i];
    const double expect_amp = i < 8 ? 1.0 : 0.0;
    double worst = 0.0;
    for (std::size_t n = 0; n < lv.table_length; ++n) {
      // The wanted cosine is sampled at the level's own length, so three cycles always fill the
      // table, whether it has 2048 samples or 16.
      const double want = expect_amp * std::cos(kTwoPi * 3.0 * n / lv.table_length);
      worst = std::fmax(worst, std::fabs(lv.data[lv.table_length + n] - want));  // frame 1
    }
    EXPECT_LT(worst, 1e-5) << "level " << i + 1;
  }
}

TEST(WavetableMips, ShortAndOddFrameLengths) {
  struct Case {
    std::uint32_t frame_length;
    std::uint32_t level1_length;  // analysis size, or 16 at least
  } cases[] = {{600, 1024}, {2048, 2048}, {9, 16}, {8, 16}, {4, 16}, {0, 16}};
  for (const auto& c : cases) {
    const Wavetable wt = make_wavetable(c.frame_length, 3, [](std::uint32_t g, std::uint32_t n) {
      // The pattern -0.5, 0.5, 0.5 repeats every three samples, which does not divide any of the
      // power-of-two sizes, and g * 0.1 gives each frame its own offset.
      return static_cast<float>(g) * 0.1f + ((n % 3) ? 0.5f : -0.5f);
    });
    const WavetableMips mips = build_wavetable_mips(wt);
    // Must stop the test on failure, because levels[0] is indexed next.
    ASSERT_EQ(mips.levels.size(), kWavetableLevelCount) << c.frame_length;
    EXPECT_EQ(mips.levels[0].table_length, c.level1_length) << c.frame_length;
    for (const auto& lv : mips.levels) {
      EXPECT_GE(lv.table_length, kWavetableMinTableLength);
      EXPECT_EQ(lv.data.size(), std::size_t{3} * lv.table_length);
      for (float v : lv.data) ASSERT_TRUE(std::isfinite(v));
    }
  }
  // A frame of 600 is analysed as a 1024-sample period whose last 424 samples are zero:
  // harmonic 1 of 1024 comes out of a 600-sample cosine of period 1024 with a smaller
  // amplitude than a full period would give.
  const Wavetable part = make_wavetable(600, 1, [](std::uint32_t, std::uint32_t n) {
    return static_cast<float>(std::cos(kTwoPi * n / 1024.0));
  });
  const FrameHarmonics h = analyse_wavetable_frame(part, 0);
  // 1024 samples give 512 harmonics, and entry k holds harmonic k + 1.
  ASSERT_EQ(h.cosines.size(), 512u);
  double direct = 0.0;
  for (int n = 0; n < 600; ++n) direct += std::cos(kTwoPi * n / 1024.0) * std::cos(kTwoPi * n / 1024.0);
  // The direct sum over the 600 samples present, scaled by 2 / 1024, is about 0.66; a full period
  // would give 1.
  EXPECT_NEAR(h.cosines[0], direct * 2.0 / 1024.0, 1e-5);
  EXPECT_EQ(h.cosines[511], 0.0f);  // harmonic N/2 stays 0
}

TEST(WavetableMips, MissingSamplesReadAsSilenceAndZeroFramesAsOne) {
  Wavetable wt;
  wt.frame_length = 64;
  wt.frame_count = 4;
  wt.samples.assign(64, 1.0f);  // only frame 0 given
  // Four frames of 64 need 256 samples, so 192 are absent, yet the frame count stays 4.
  const WavetableMips mips = build_wavetable_mips(wt);
  EXPECT_EQ(mips.frame_count, 4u);
  for (float v : mips.levels[0].data) ASSERT_EQ(v, 0.0f);  // a constant and silence: no harmonics

  Wavetable none;
  none.frame_length = 2048;
  none.frame_count = 0;
  none.samples.assign(2048, 0.0f);
  const WavetableMips one = build_wavetable_mips(none);
  EXPECT_EQ(one.frame_count, 1u);
  EXPECT_EQ(one.levels[0].data.size(), 2048u);
}

TEST(ReadWavetable, FramePositionAndPhase) {
  // Frame g is the constant-free cosine of harmonic 1 scaled by g + 1.
  const Wavetable wt = make_wavetable(256, 4, [](std::uint32_t g, std::uint32_t n) {
    // At phase 0 frame g reads g + 1, so a position p inside 0..3 must read p + 1. Position 2.25
    // gives 0.75 * 3 + 0.25 * 4 = 3.25.
    return static_cast<float>((g + 1.0) * std::cos(kTwoPi * n / 256.0));
  });
  const WavetableMips mips = build_wavetable_mips(wt);
  const float at0 = read_wavetable(mips, 0, 0.0f, 0.0f);
  EXPECT_NEAR(at0, 1.0f, 1e-4f);
  // Positions below 0 or past the last frame hold the end frame, and NaN reads as frame 0. Phases
  // 0.5, 1.5 and -0.5 are the same point of the cycle, the trough of frame 1.
  struct Case {
    float position;
    float phase;
    float value;
  } cases[] = {
      {-3.0f, 0.0f, 1.0f},  {0.0f, 0.0f, 1.0f},   {3.0f, 0.0f, 4.0f},   {99.0f, 0.0f, 4.0f},
      {2.25f, 0.0f, 3.25f},  // frames 2 and 3 (3 and 4) mixed 3:1
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
      {1.0f, 0.5f, -2.0f},  {1.0f, 1.5f, -2.0f},  {1.0f, -0.5f, -2.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(read_wavetable(mips, 0, c.position, c.phase), c.value, 1e-3f)
        << c.position << " " << c.phase;
  }
  for (std::size_t level : {0u, 4u, 9u}) {
    // Exact equality is fair here: 1.25 and 0.25 are exact floats, so wrapping loses no bits.
    EXPECT_EQ(read_wavetable(mips, level, 1.0f, 1.25f), read_wavetable(mips, level, 1.0f, 0.25f));
  }
  // A level index past the end reads the last level, and mips without levels read as 0.
  EXPECT_EQ(read_wavetable(mips, 42, 1.0f, 0.1f), read_wavetable(mips, 9, 1.0f, 0.1f));
  EXPECT_EQ(read_wavetable(WavetableMips{}, 0, 0.0f, 0.3f), 0.0f);
}

TEST(ReadWavetable, AllocatesNothing) {
  const Wavetable wt = make_wavetable(2048, 8, [](std::uint32_t g, std::uint32_t n) {
    return static_cast<float>(std::sin(kTwoPi * (g + 1) * n / 2048.0));
  });
  const WavetableMips mips = build_wavetable_mips(wt);
  float acc = 0.0f;
  std::size_t allocations = 0;
  {
    // The table is built before the scope opens, so its allocations are not counted.
    moravox::test::AllocationScope scope;
    for (int i = 0; i < 8192; ++i) {
      // Positions run to 8.191, past the last frame at 7, and phases to almost 16, so clamping and
      // wrapping run inside the counted loop too.
      acc += read_wavetable(mips, static_cast<std::size_t>(i % 10), i * 0.001f, i / 512.0f);
    }
    allocations = scope.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
}  // namespace moravox
