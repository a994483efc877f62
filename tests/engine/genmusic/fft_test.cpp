/*
 * Pins down the contract of Fft: make() accepts powers of two from 2 up and otherwise returns an
 * error, and transform() works in place on separate real and imaginary arrays. Its last argument
 * picks the inverse, which is not scaled, so a round trip multiplies the data by n. Results are
 * compared with exact values, with closed formulas and with numpy.
 */
#include "genmusic/dsp/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "genmusic_test_util.hpp"

namespace moravox::genmusic {
namespace {

TEST(GenFft, RejectsSizesThatAreNotPowersOfTwoOfAtLeastTwo) {
  for (std::size_t n : {0u, 1u, 3u, 6u, 100u, 4095u}) {
    const auto f = Fft::make(n);
    ASSERT_FALSE(f.has_value()) << n;
    EXPECT_EQ(f.error(), "assertion failed: n.is_power_of_two() && n >= 2");
  }
  for (std::size_t n : {2u, 4u, 256u, 4096u}) {
    const auto f = Fft::make(n);
    ASSERT_TRUE(f.has_value()) << n;
    EXPECT_EQ(f->size(), n);
  }
}

TEST(GenFft, RefusesSpansOfAnotherLength) {
  const Fft f = *Fft::make(8);
  std::vector<float> re(8, 1.0f), im(8, 0.0f), short_re(4, 1.0f);
  EXPECT_FALSE(f.transform(short_re, im, false));
  EXPECT_FALSE(f.transform(re, std::span<float>(im).first(7), true));
  // A refused call must leave the data alone, so the lengths have to be checked before the first
  // write.
  EXPECT_EQ(re, std::vector<float>(8, 1.0f));
  EXPECT_TRUE(f.transform(re, im, false));
}

TEST(GenFft, UnitImpulseGivesOneInEveryBin) {
  for (std::size_t n : {2u, 16u, 256u, 4096u}) {
    const Fft f = *Fft::make(n);
    std::vector<float> re(n, 0.0f), im(n, 0.0f);
    re[0] = 1.0f;
    ASSERT_TRUE(f.transform(re, im, false));
    for (std::size_t k = 0; k < n; ++k) {
      // Exact equality can hold because the only nonzero input is 1, which reaches each bin
      // through additions of 0 and products with 0.
      ASSERT_EQ(re[k], 1.0f) << n << " bin " << k;
      ASSERT_EQ(im[k], 0.0f) << n << " bin " << k;
    }
  }
}

TEST(GenFft, ForwardThenInverseGivesNTimesTheInput) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (std::size_t n : {2u, 8u, 256u, 4096u}) {
    const Fft f = *Fft::make(n);
    std::vector<float> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
      re[i] = d(rng);
      im[i] = d(rng);
    }
    const auto re0 = re, im0 = im;
    ASSERT_TRUE(f.transform(re, im, false));
    ASSERT_TRUE(f.transform(re, im, true));
    // Rounding grows with the log2(n) stages and with the output scale n: for 4096 the limit is
    // 1e-6 * 4096 * 12 = 0.049 on values up to 4096.
    const double tol = 1e-6 * static_cast<double>(n) * std::log2(static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_NEAR(re[i], n * re0[i], tol) << n << " at " << i;
      ASSERT_NEAR(im[i], n * im0[i], tol) << n << " at " << i;
    }
  }
}

// A single cosine lands in its bin (forward kernel e^-), and the inverse kernel is e^+.
TEST(GenFft, DirectionsUseOppositeKernels) {
  constexpr std::size_t n = 64;
  const Fft f = *Fft::make(n);
  std::vector<float> re(n), im(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * 3.0 * static_cast<double>(i) / n;
    re[i] = static_cast<float>(std::cos(a));
    im[i] = static_cast<float>(std::sin(a));  // e^(+i*a): only bin 3 forward
  }
  ASSERT_TRUE(f.transform(re, im, false));
  for (std::size_t k = 0; k < n; ++k) {
    // All 64 samples add up in phase in bin 3. With the opposite kernel the peak would sit in bin
    // 64 - 3 = 61.
    EXPECT_NEAR(re[k], k == 3 ? 64.0f : 0.0f, 1e-4) << k;
    EXPECT_NEAR(im[k], 0.0f, 1e-4) << k;
  }
  std::vector<float> re2(n, 0.0f), im2(n, 0.0f);
  re2[3] = 1.0f;
  ASSERT_TRUE(f.transform(re2, im2, true));
  EXPECT_NEAR(re2[1], std::cos(2.0 * 3.14159265358979323846 * 3.0 / n), 1e-6);
  // The sine decides the direction: sin(0.2945) = 0.290 would turn negative under the opposite
  // kernel, while the cosine would stay the same.
  EXPECT_NEAR(im2[1], std::sin(2.0 * 3.14159265358979323846 * 3.0 / n), 1e-6);
}

TEST(GenFft, RandomDataMatchesNumpyWithin32BitRounding) {
  if (!test::python_has("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  const test::ScratchDir scratch;
  const std::string& dir = scratch.path;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (std::size_t n : {2u, 256u, 4096u}) {
    const Fft f = *Fft::make(n);
    std::vector<float> re(n), im(n);
    for (std::size_t i = 0; i < n; ++i) {
      re[i] = d(rng);
      im[i] = d(rng);
    }
    const std::string prefix = dir + "/fft" + std::to_string(n);
    // The input goes to disk first because transform() overwrites re and im.
    test::write_floats(prefix + ".in_re", re);
    test::write_floats(prefix + ".in_im", im);
    ASSERT_TRUE(f.transform(re, im, false));
    test::write_floats(prefix + ".out_re", re);
    test::write_floats(prefix + ".out_im", im);
    const auto r = test::run_check("fft " + prefix + " " + std::to_string(n));
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

}  // namespace
}  // namespace moravox::genmusic
