// The column and lane forms of the voice's scalar steps against the scalar steps, bit for
// bit: the semitone column over columns that reach every branch (a held value, moving offsets
// across the lane range and its edges, offsets within 0.0001 of none with either sign of
// zero, NaN and huge offsets inside a group of four, lengths short of and past whole groups),
// and the lane clamps over the values where their choices differ.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "voice/voice_maths.hpp"

namespace moravox {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

void expect_column_matches(const std::vector<float>& s, const std::string& what) {
  std::vector<float> out(s.size(), -7.0f);
  voice_maths::semitone_factor_column(s.data(), out.data(), s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    ASSERT_EQ(bits(out[i]), bits(voice_maths::semitone_factor(s[i]))) << what << " at " << i << ": " << s[i];
  }
  // In place, as the voice runs it.
  std::vector<float> in_place = s;
  voice_maths::semitone_factor_column(in_place.data(), in_place.data(), in_place.size());
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(bits(in_place[i]), bits(out[i])) << what << " in place " << i;
}

TEST(VoiceMathsLanes, SemitoneColumnMatchesTheScalarFactor) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<float> s;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one", {7.0f}},
      {"held", std::vector<float>(64, -3.25f)},
      {"held zero", std::vector<float>(37, 0.0f)},
      {"zeros of both signs", {0.0f, -0.0f, 0.0f, -0.0f, 0.00005f, -0.0001f, 0.0001f, 0.00011f}},
      {"lane edges", {1200.0f, -1200.0f, 1199.9f, -1199.9f, 1200.1f, 1.0f, 2.0f, 3.0f}},
      {"nan in a group", {1.0f, nan, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}},
      {"huge in a group", {1.0f, 2.0f, 2000.0f, -2000.0f, 1e30f, -inf, inf, 0.5f, 0.25f, 0.125f}},
      {"held then moving", {5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.5f, 5.0f}},
  };
  // Moving offsets: a vibrato, a sweep over the lane range, and random values at a few
  // lengths (whole groups and not).
  std::vector<float> vibrato(64), sweep(4099);
  for (std::size_t i = 0; i < vibrato.size(); ++i) vibrato[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
  for (std::size_t i = 0; i < sweep.size(); ++i) sweep[i] = -1200.0f + 2400.0f * static_cast<float>(i) / 4098.0f;
  cases.push_back({"vibrato", vibrato});
  // Columns with every offset inside the range and none within 0.0001 take the powers alone.
  std::vector<float> bent(66), falling(64);
  for (std::size_t i = 0; i < bent.size(); ++i) bent[i] = 2.0f + 0.1f * std::sin(0.05f * static_cast<float>(i));
  for (std::size_t i = 0; i < falling.size(); ++i) falling[i] = -0.00011f - 3.0f * static_cast<float>(i);
  cases.push_back({"vibrato away from no offset", bent});
  cases.push_back({"falling from just past 0.0001", falling});
  cases.push_back({"sweep", sweep});
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> wide(-1300.0f, 1300.0f), narrow(-24.0f, 24.0f);
  for (std::size_t len : {3u, 4u, 5u, 63u, 64u}) {
    std::vector<float> a(len), b(len);
    for (std::size_t i = 0; i < len; ++i) a[i] = wide(rng), b[i] = narrow(rng);
    cases.push_back({"random wide", a});
    cases.push_back({"random narrow", b});
  }
  for (const Case& c : cases) {
    expect_column_matches(c.s, std::string(c.what) + " (" + std::to_string(c.s.size()) + ")");
    if (HasFatalFailure()) return;
  }
}

// The lane steps the front's columns take against the scalar steps, each lane on its own,
// over the values where the choices differ: NaN, either zero, the bounds, the infinities.
TEST(VoiceMathsLanes, LaneClampsChooseAsTheScalarClamps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {nan, -nan, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 128.0f, 128.5f, -inf, inf,
                                     1e-40f, -1e-40f, 127.99999f, 1.0000001f};
  const float bounds[][2] = {{0.0f, 1.0f}, {0.0f, 128.0f}, {0.0f, 2.0f}, {-0.0f, 0.0f}};
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      const lanes::Lanes a = lanes::Lanes{values[i], values[j], values[(i + j) % values.size()], values[j]};
      const lanes::Lanes b = lanes::Lanes{values[j], values[i], values[i], values[(i * 3 + j) % values.size()]};
      const lanes::Lanes gt = voice_maths::gt_or(a, b), lt = voice_maths::lt_or(a, b);
      const lanes::Lanes m0 = voice_maths::max0_lanes(a);
      for (int l = 0; l < 4; ++l) {
        ASSERT_EQ(bits(gt[l]), bits(a[l] > b[l] ? a[l] : b[l])) << a[l] << " " << b[l];
        ASSERT_EQ(bits(lt[l]), bits(a[l] < b[l] ? a[l] : b[l])) << a[l] << " " << b[l];
        ASSERT_EQ(bits(m0[l]), bits(voice_maths::max0(a[l]))) << a[l];
      }
      for (const auto& lh : bounds) {
        const lanes::Lanes c = voice_maths::clampf_lanes(a, lh[0], lh[1]);
        for (int l = 0; l < 4; ++l) ASSERT_EQ(bits(c[l]), bits(voice_maths::clampf(a[l], lh[0], lh[1]))) << a[l];
      }
    }
  }
}

}  // namespace
}  // namespace moravox
