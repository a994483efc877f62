// The cookbook section designs: each shape's gain where its design fixes it (DC, the
// Nyquist frequency, the centre or corner), in double and in float.
#include "filters/cookbook.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

// |H(e^jw)| of an unnormalised section.
template <typename T>
double magnitude(const CookbookSection<T>& s, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2;
  const std::complex<double> den = double(s.a0) + double(s.a1) * z1 + double(s.a2) * z2;
  return std::abs(num / den);
}

struct Case {
  CookbookShape shape;
  const char* name;
  // The gains the design fixes (the peak's and the shelves' full gain is A^2).
  double dc, nyquist, centre;
};

// Stand-ins in the table for Q, for A^2, and for a gain the table does not give.
constexpr double kQ = -1.0;
constexpr double kA2 = -2.0;
constexpr double kFree = -3.0;

constexpr Case kCases[] = {
    {CookbookShape::kLowPass, "low-pass", 1.0, 0.0, kQ},
    {CookbookShape::kHighPass, "high-pass", 0.0, 1.0, kQ},
    {CookbookShape::kBandPass, "band-pass", 0.0, 0.0, 1.0},
    {CookbookShape::kPeak, "peak", 1.0, 1.0, kA2},
    {CookbookShape::kLowShelf, "low shelf", kA2, 1.0, kFree},
    {CookbookShape::kHighShelf, "high shelf", 1.0, kA2, kFree},
};

double wanted(double v, double q, double a) { return v == kQ ? q : v == kA2 ? a * a : v; }

template <typename T>
void check_shapes(double tolerance) {
  for (const Case& c : kCases) {
    for (const double f0 : {0.01, 0.1, 0.3}) {
      for (const double q : {0.5, 0.7071, 4.0}) {
        for (const double db : {-12.0, 6.0}) {
          const double w0 = kTwoPi * f0;
          const double a = std::pow(10.0, db / 40.0);
          const CookbookSection<T> s = cookbook_section<T>(c.shape, T(std::cos(w0)), T(std::sin(w0) / (2.0 * q)), T(a));
          const std::string what = std::string(c.name) + " f0 " + std::to_string(f0) + " q " +
                                   std::to_string(q) + " db " + std::to_string(db);
          EXPECT_NEAR(magnitude(s, 0.0), wanted(c.dc, q, a), tolerance * (1.0 + wanted(c.dc, q, a))) << what;
          EXPECT_NEAR(magnitude(s, kPi), wanted(c.nyquist, q, a), tolerance * (1.0 + wanted(c.nyquist, q, a))) << what;
          if (c.centre != kFree) {
            EXPECT_NEAR(magnitude(s, w0), wanted(c.centre, q, a), tolerance * (1.0 + wanted(c.centre, q, a))) << what;
          } else {
            // A shelf passes half its gain in decibels at its corner: |H| = A there.
            EXPECT_NEAR(magnitude(s, w0), a, tolerance * (1.0 + a)) << what;
          }
        }
      }
    }
  }
}

TEST(Cookbook, GainsAtDcNyquistAndCentre) {
  check_shapes<double>(1e-9);
  check_shapes<float>(2e-3);
}

}  // namespace
}  // namespace moravox
