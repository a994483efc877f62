#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"
#include "fx/lx224.hpp"
#include "fx/vintage.hpp"

namespace moravox {
namespace {

constexpr float kRef = VintagePlateTank::kReferenceRate;

VintagePlateConfig config_at(float size) {
  VintagePlateConfig c;
  c.size = size;
  return c;
}

TEST(VintagePlate, DelaysAtTheReferenceRateAreExactlyAsTabled) {
  VintagePlateTank tank(kRef);
  tank.configure(config_at(1.0f));
  const float input[] = {142, 107, 379, 277};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tank.input_delay(i), input[i]) << i;
  const float lines[2][4] = {{672, 4453, 1800, 3720}, {908, 4217, 2656, 3163}};
  for (int h = 0; h < 2; ++h) {
    for (int l = 0; l < 4; ++l) EXPECT_EQ(tank.tank_delay(h, l), lines[h][l]) << h << "/" << l;
  }
  for (const auto& t : VintagePlateTank::kLeftTaps) EXPECT_EQ(tank.tap_offset(t), t.position);
  for (const auto& t : VintagePlateTank::kRightTaps) EXPECT_EQ(tank.tap_offset(t), t.position);
  // Capacities leave room for the largest size plus the modulation margin.
  EXPECT_EQ(tank.line_capacity(0, 1), static_cast<int>((4453 + 116) * 1.85f) + 8);
}

TEST(VintagePlate, DelaysScaleWithRateAndSize) {
  VintagePlateTank tank(2.0f * kRef);
  tank.configure(config_at(1.85f));
  EXPECT_NEAR(tank.tank_delay(0, 1), 4453.0f * 2.0f * 1.85f, 0.01f);
  EXPECT_NEAR(tank.input_delay(2), 379.0f * 2.0f * (0.4f * 1.85f + 0.6f), 0.01f);
  for (int h = 0; h < 2; ++h) {
    for (int l = 0; l < 4; ++l) EXPECT_LT(tank.tank_delay(h, l) + 58.0f * 2.0f, tank.line_capacity(h, l) - 2);
  }
}

// An impulse reaches the first left tap (half B, line 1 at 266) and the first right tap
// (half A, line 1 at 353) straight from the input allpasses; the tank returns the tap pair
// one sample later, so the first sound leaves at 267 and 354.
TEST(VintagePlate, ReturnsTheTapPairOfThePrecedingSample) {
  VintagePlateTank tank(kRef);
  tank.configure(config_at(1.0f));
  int first_l = -1;
  int first_r = -1;
  for (int i = 0; i < 1000; ++i) {
    const VintagePlateTank::Output p = tank.process(i == 0 ? 1.0f : 0.0f);
    if (first_l < 0 && p.l != 0.0f) first_l = i;
    if (first_r < 0 && p.r != 0.0f) first_r = i;
  }
  EXPECT_EQ(first_l, 267);
  EXPECT_EQ(first_r, 354);
}

TEST(VintagePlate, ModulatorsWanderInsideTheirLimit) {
  VintagePlateTank tank(48000.0f);
  VintagePlateConfig c;
  c.mod_depth = 0.0875f;  // what a modulation depth of 0 gives
  c.mod_rate = 8.0f;
  tank.configure(c);
  const float k = 48000.0f / kRef;
  EXPECT_NEAR(tank.modulation_limit(), 5.44f * k, 1e-4f);
  float lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < 48000; ++i) {
    tank.process(0.0f);
    for (int h = 0; h < 2; ++h) {
      lo = std::min(lo, tank.modulator_value(h));
      hi = std::max(hi, tank.modulator_value(h));
      ASSERT_LE(std::fabs(tank.modulator_value(h)), tank.modulation_limit() + 1e-4f);
    }
  }
  EXPECT_LT(lo, -0.2f * tank.modulation_limit());
  EXPECT_GT(hi, 0.2f * tank.modulation_limit());
}

TEST(VintagePlate, LevelTrackerLowersTheAllpassCoefficientAsTheInputDies) {
  for (float diffusion : {0.5f, 0.0f}) {
    VintagePlateTank tank(kRef);
    VintagePlateConfig c;
    c.diffusion = diffusion;
    tank.configure(c);
    tank.clear();
    const float base = tank.c1_base();
    EXPECT_FLOAT_EQ(base, 0.5f + 0.22f * diffusion);
    // A constant loud input keeps the steps at 0 and c1 at its base.
    for (int i = 0; i < 256 * 40; ++i) tank.process(0.5f);
    EXPECT_EQ(tank.tracker_steps(), 0);
    EXPECT_FLOAT_EQ(tank.c1(), base);
    // Silence: the drop of more than 22 dB sets the tracker falling, and the steps rise by
    // one every five windows up to 12.
    for (int i = 0; i < 256 * 5; ++i) tank.process(0.0f);
    EXPECT_EQ(tank.tracker_steps(), 1);
    for (int i = 0; i < 256 * 80; ++i) tank.process(0.0f);
    EXPECT_EQ(tank.tracker_steps(), 12);
    EXPECT_NEAR(tank.c1(), std::max(0.125f, base - 12.0f * 0.03125f), 1e-4f);
    EXPECT_LT(tank.held_level_db(), 20.0f * std::log10(0.5f));
  }
}

double energy(const std::vector<float>& x) {
  double e = 0.0;
  for (float v : x) e += static_cast<double>(v) * v;
  return e;
}

ReverbSettings lush(float size) {
  ReverbSettings s;
  s.reverbOn = true;
  s.reverbType = static_cast<std::uint8_t>(ReverbType::Lx224);
  s.reverbTime = 4.0f;
  s.reverbSize = size;
  s.reverbDensity = 128.0f;
  s.reverbMix = 100.0f;
  return s;
}

void run_into(Reverb& rv, const ReverbSettings& s, std::vector<float>& out, bool impulse) {
  const int n = static_cast<int>(out.size());
  for (int i = 0; i < n; ++i) {
    if (i % 256 == 0) rv.prepare(s);
    float l = (impulse && i == 0) ? 1.0f : 0.0f;
    float r = l;
    rv.process(l, r);
    out[static_cast<std::size_t>(i)] = l - ((impulse && i == 0) ? 1.0f : 0.0f);
  }
}

std::vector<float> run(Reverb& rv, const ReverbSettings& s, int n, bool impulse) {
  std::vector<float> out(static_cast<std::size_t>(n));
  run_into(rv, s, out, impulse);
  return out;
}

TEST(VintagePlate, SizeChangesKeepTheTailAndTypeSwitchStartsFromSilence) {
  Reverb rv(48000.0f);
  const std::vector<float> before = run(rv, lush(40.0f), 24000, true);
  ASSERT_GT(energy(before), 1e-3);
  const std::vector<float> tail(before.end() - 2400, before.end());

  // Moving the size reconfigures the tank without clearing: the tail goes on at once.
  std::vector<float> after(2400);
  const ReverbSettings bigger = lush(110.0f);
  {
    test::AllocationScope scope;
    run_into(rv, bigger, after, false);
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_FLOAT_EQ(rv.tank().config().size, 0.45f + 1.4f * 110.0f / 128.0f);
  EXPECT_GT(energy(after), 0.1 * energy(tail));

  // Hall and back to lx224: the old plate tail is gone.
  ReverbSettings hall = lush(110.0f);
  hall.reverbType = static_cast<std::uint8_t>(ReverbType::Hall);
  run(rv, hall, 256, false);
  const std::vector<float> back = run(rv, lush(110.0f), 4800, false);
  EXPECT_EQ(energy(back), 0.0);
}

TEST(VintagePlate, LowDampingShortensTheLowBand) {
  auto low_share = [](float lo_damp) {
    Reverb rv(48000.0f);
    ReverbSettings s = lush(64.0f);
    s.reverbLoDamp = lo_damp;
    const std::vector<float> ir = run(rv, s, 96000, true);
    // One-pole low-pass at 150 Hz of the last half second: the band under fL.
    double low = 0.0, all = 0.0, y = 0.0;
    const double k = 1.0 - std::exp(-kTwoPi * 150.0 / 48000.0);
    for (std::size_t i = 0; i < ir.size(); ++i) {
      y += (ir[i] - y) * k;
      if (i >= 72000) {
        low += y * y;
        all += static_cast<double>(ir[i]) * ir[i];
      }
    }
    return low / all;
  };
  EXPECT_LT(low_share(128.0f), 0.5 * low_share(0.0f));
}

}  // namespace
}  // namespace moravox
