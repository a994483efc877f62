// The LFO's sine against sin(2 pi x) in double precision over the phases an LFO reads (0..1),
// densely, around its zeros and its quarter turns and at the ends (lfo_lanes_test holds the
// block runs to the per-sample form, bit for bit).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "modulation/lfo.hpp"

namespace moravox {
namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// sin(2 pi x) for x in 0..1 with the argument folded exactly in double (zeros exact).
double reference(float xf) {
  const double u = static_cast<double>(xf) - std::nearbyint(static_cast<double>(xf));
  const double a = std::fabs(u);
  const double s = std::sin(kTwoPi * std::min(a, 0.5 - a));
  return u < 0.0 ? -s : s;
}

Lfo sine_lfo(float rate = 3.0f) {
  Lfo l{};
  l.wave = Lfo::kSine;
  l.rate = rate;
  l.start(0.0f, 48000.0f);
  return l;
}

double relative_error(const Lfo& l, float x) {
  const double want = reference(x);
  const double got = l.wave_value(x);
  if (want == 0.0) return got == 0.0 ? 0.0 : 1.0;
  return std::fabs(got - want) / std::fabs(want);
}

float step_floats(float x, std::int32_t n) { return std::bit_cast<float>(std::bit_cast<std::int32_t>(x) + n); }

TEST(LfoSine, StaysWithinItsBoundOverThePhase) {
  const Lfo l = sine_lfo();
  double worst = 0.0;
  for (double x = 0.0; x < 1.0; x += 2.3e-7) worst = std::max(worst, relative_error(l, static_cast<float>(x)));
  // Every float within 20000 places of the quarter turns and the zeros at 0.5 and below 1,
  // and the smallest phases from the least normal float up.
  for (const float c : {0.25f, 0.5f, 0.75f}) {
    for (std::int32_t d = -20000; d <= 20000; ++d) worst = std::max(worst, relative_error(l, step_floats(c, d)));
  }
  for (std::int32_t d = 1; d <= 20000; ++d) worst = std::max(worst, relative_error(l, step_floats(1.0f, -d)));
  for (std::int32_t d = 0; d <= 20000; ++d) {
    worst = std::max(worst, relative_error(l, step_floats(std::numeric_limits<float>::min(), d * 997)));
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_LT(worst, 2.1e-7);  // the polynomial's own bound
  EXPECT_EQ(l.wave_value(0.0f), 0.0f);
  EXPECT_EQ(l.wave_value(0.5f), 0.0f);
  EXPECT_NEAR(l.wave_value(0.25f), 1.0f, 2e-7);
  EXPECT_NEAR(l.wave_value(0.75f), -1.0f, 2e-7);
}

TEST(LfoSine, ReadsThePhasesFractionAndNoNumberAsZero) {
  const Lfo l = sine_lfo();
  const struct {
    float x;
    float as;
  } cases[] = {{1.0f, 0.0f}, {1.25f, 0.25f}, {-0.25f, 0.75f}, {7.125f, 0.125f}, {-3.5f, 0.5f}};
  for (const auto& c : cases) EXPECT_EQ(l.wave_value(c.x), l.wave_value(c.as)) << c.x;
  EXPECT_EQ(l.wave_value(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(l.wave_value(std::numeric_limits<float>::infinity()), 0.0f);
}

}  // namespace
}  // namespace moravox
