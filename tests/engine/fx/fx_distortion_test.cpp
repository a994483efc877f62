/*
 * Sends short hand-made signals through the distortion and lo-fi units and compares the results
 * with formulas or samples worked out in the tests. Distortion cases share a helper that builds a
 * new unit for each input value. The lo-fi tests set parameters first and then process; several
 * read the held value of a channel instead of the output, which separates sample taking and level
 * rounding from the smoothing and mix that follow.
 */
#include "fx/distortion.hpp"
#include "fx/lofi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace moravox {
namespace {

// A new unit per call keeps one case from influencing the next. Both channels get the same sample,
// so any difference between them fails here before the left one is returned.
float distort(const DistortionSettings& s, float x) {
  Distortion d;
  d.set_params(s);
  std::vector<float> l = {x}, r = {x};
  d.process(l, r);
  EXPECT_EQ(l[0], r[0]);
  return l[0];
}

TEST(Distortion, CurvesDriveBiasAndOutput) {
  const float e0 = 1.12f;  // normaliser at drive 0
  // Settings are positional: drive, bias, curve, output gain in dB, mix in percent. Drive, bias
  // and curve reach full scale at 128, so curve 64 weighs tanh and hard clip equally. The clip
  // divides by 0.7 and stops at 1: 0.35 gives 0.5, while 1.0 gives 1, or 0.89285713 after division
  // by 1.12.
  struct Case {
    const char* what;
    DistortionSettings s;
    float x;
    double want;
  } cases[] = {
      {"pure tanh", {0, 0, 0, 0, 100}, 0.5f, std::tanh(0.5) / e0},
      {"pure tanh, negative", {0, 0, 0, 0, 100}, -2.0f, std::tanh(-2.0) / e0},
      {"hard clip at full curve", {0, 0, 128, 0, 100}, 1.0f, 0.89285713},
      {"hard clip below the knee", {0, 0, 128, 0, 100}, 0.35f, 0.5 / e0},
      {"half curve", {0, 0, 64, 0, 100}, 0.35f, (0.5 * std::tanh(0.35) + 0.5 * 0.5) / e0},
      {"full drive", {128, 0, 0, 0, 100}, 0.1f, std::tanh(2.5) / (1.0 + 0.12 * 25.0)},
      // Asymmetry shifts the curve: silence in gives a constant.
      {"bias on silence", {0, 128, 0, 0, 100}, 0.0f, std::tanh(0.25) / e0},
      {"bias, curve, mix and gain on silence",
       {0, 128, 64, 6, 50},
       0.0f,
       (0.5 * std::tanh(0.25) / e0 + 0.5 * (0.25 / 0.7) / e0) * 0.5 * std::pow(10.0, 0.3)},
      // The output gain applies to the dry part too.
      {"output level at mix 0", {128, 128, 128, -6, 0}, 0.5f, 0.5 * std::pow(10.0, -0.3)},
      {"half mix", {0, 0, 0, 0, 50}, 0.5f, 0.25 + 0.5 * std::tanh(0.5) / e0},
      // Settings beyond the ranges are held.
      {"mix above 100 and curve above 128", {0, 0, 500, 0, 300}, 1.0f, 0.89285713},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(distort(c.s, c.x), c.want, 2e-6) << c.what;
  }
}

// Lo-fi at 48 kHz with every sample taken and the smoothing fully open unless a case says more.
LoFiSettings lofi(float bits, float rate = 48000.0f, float tone = 20000.0f, float mix = 100.0f) {
  return {bits, rate, tone, mix};
}

TEST(LoFi, OneBitHoldsMinusOneZeroOrOne) {
  LoFi u(48000.0f);
  u.set_params(lofi(1.0f));
  struct Case {
    float in, held;
  } cases[] = {{0.4f, 0.0f}, {0.5f, 1.0f}, {-0.5f, -1.0f}, {-0.49f, 0.0f}, {3.0f, 1.0f},
               {-7.0f, -1.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    std::vector<float> l = {c.in}, r = {-c.in};
    u.process(l, r);
    EXPECT_EQ(u.held_left(), c.held) << c.in;
    EXPECT_EQ(u.held_right(), -c.held) << c.in;
  }
}

TEST(LoFi, FractionalBitsGiveFractionalLevels) {
  LoFi u(48000.0f);
  u.set_params(lofi(2.5f));  // Q = 2^1.5
  // About 2.828 steps per unit: 0.3 scales to 0.849, rounds to 1 and is held as 0.354.
  const float q = std::exp2(1.5f);
  std::vector<float> l = {0.3f}, r = {0.3f};
  u.process(l, r);
  EXPECT_FLOAT_EQ(u.held_left(), std::round(0.3f * q) / q);
}

TEST(LoFi, QuarterRateHoldsEveryFourthSample) {
  LoFi u(44100.0f);
  u.set_params(lofi(16.0f, 11025.0f, 20000.0f, 0.0f));
  // The counter starts full, so sample 0 is taken, then every fourth sample after the wrap.
  std::vector<float> held;
  for (int i = 0; i < 16; ++i) {
    std::vector<float> l = {static_cast<float>(i + 1) / 64.0f}, r = l;
    u.process(l, r);
    held.push_back(u.held_left() * 64.0f);
  }
  // 44100 / 11025 is 4, with samples taken at i = 0, 3, 7, 11 and 15, so the first value lasts
  // only three samples. Multiples of 1/64 lie exactly on the 16-bit grid, which permits exact
  // comparison.
  const std::vector<float> want = {1, 1, 1, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 16};
  EXPECT_EQ(held, want);
}

TEST(LoFi, SmoothingIsTwoOnePoleStages) {
  LoFi u(48000.0f);
  u.set_params(lofi(16.0f, 48000.0f, 1000.0f));
  const double k = 1.0 - std::exp(-2.0 * 3.14159265358979 * 1000.0 / 48000.0);
  std::vector<float> l = {0.5f, 0.5f, 0.5f}, r = {0.0f, 0.0f, 0.0f};
  u.process(l, r);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < 3; ++i) {
    s1 += k * (0.5 - s1);
    // The second stage uses the first stage's new value from the same sample. With k about 0.1227,
    // the first output is 0.5 * k * k, about 0.0075.
    s2 += k * (s1 - s2);
    EXPECT_NEAR(l[static_cast<std::size_t>(i)], s2, 1e-6);
    EXPECT_EQ(r[static_cast<std::size_t>(i)], 0.0f);
  }
  // A tone above 0.45 of the rate is designed at 0.45 of the rate.
  LoFi a(48000.0f), b(48000.0f);
  a.set_params(lofi(16.0f, 48000.0f, 30000.0f));
  b.set_params(lofi(16.0f, 48000.0f, 21600.0f));
  std::vector<float> al = {0.5f, -0.25f}, ar = al, bl = al, br = al;
  a.process(al, ar);
  b.process(bl, br);
  EXPECT_EQ(al, bl);
}

TEST(LoFi, MixZeroPassesTheInputWhileTheStateRuns) {
  LoFi dry(48000.0f), wet(48000.0f);
  const std::vector<float> in = {0.1f, -0.7f, 0.33f, 0.9f, -0.2f, 0.05f};
  auto l = in, r = in;
  dry.set_params(lofi(4.0f, 9000.0f, 2000.0f, 0.0f));
  dry.process(l, r);
  EXPECT_EQ(l, in);
  EXPECT_EQ(r, in);
  auto wl = in, wr = in;
  wet.set_params(lofi(4.0f, 9000.0f, 2000.0f, 100.0f));
  wet.process(wl, wr);
  // Both continue from the same state.
  dry.set_params(lofi(4.0f, 9000.0f, 2000.0f, 100.0f));
  auto l2 = in, r2 = in, wl2 = in, wr2 = in;
  dry.process(l2, r2);
  wet.process(wl2, wr2);
  EXPECT_EQ(l2, wl2);
  // Guards against both units merely passing the input through, which would satisfy the equality
  // above.
  EXPECT_NE(l2, in);
}

}  // namespace
}  // namespace moravox
