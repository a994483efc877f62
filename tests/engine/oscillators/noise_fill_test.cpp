// The noise generator's run form against one draw at a time, for every colour: the same
// samples in order, no draw where the level skips a sample (so the state after the run is the
// same too), a NaN level drawing as the single form does.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "oscillators/noise.hpp"

namespace moravox {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Levels that skip now and then (at and below the threshold), with a NaN that draws; and a
// long run that draws throughout, with one skip inside four drawing samples.
std::vector<float> skipping_levels() {
  std::vector<float> level(200);
  for (std::size_t i = 0; i < level.size(); ++i) {
    level[i] = i % 7 == 0 ? 0.0005f : (i % 11 == 0 ? 0.0f : 0.3f + 0.001f * static_cast<float>(i));
  }
  level[13] = std::numeric_limits<float>::quiet_NaN();
  level[14] = -1.0f;
  return level;
}
std::vector<float> drawing_levels() {
  std::vector<float> level(203, 0.8f);
  level[0] = std::numeric_limits<float>::quiet_NaN();
  level[97] = 0.0f;
  return level;
}

TEST(NoiseFill, MatchesSingleDrawsForEveryColour) {
  for (const std::vector<float>& level : {skipping_levels(), drawing_levels()}) {
    for (std::uint8_t code = 0; code <= 9; ++code) {
      const auto color = static_cast<NoiseColor>(code);  // 8 and 9 play white
      NoiseGenerator run, one;
      run.state = one.state = 0x2545F491u + code;
      std::vector<float> out(level.size(), -7.0f);
      run.fill(color, level.data(), out.data(), level.size());
      for (std::size_t i = 0; i < level.size(); ++i) {
        const float want = level[i] <= 0.0005f ? 0.0f : one.next(color);
        ASSERT_EQ(bits(out[i]), bits(want)) << "colour " << int(code) << " sample " << i;
      }
      EXPECT_EQ(run.state, one.state);
      EXPECT_EQ(bits(run.b0), bits(one.b0));
      EXPECT_EQ(bits(run.integrator), bits(one.integrator));
      EXPECT_EQ(bits(run.w1), bits(one.w1));
      EXPECT_EQ(bits(run.impulse), bits(one.impulse));
    }
  }
}

}  // namespace
}  // namespace moravox
