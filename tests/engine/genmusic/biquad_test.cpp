/*
 * Checks the coefficients that Biquad::set() designs and the way the filter runs them. One test
 * writes magnitude responses to a text file and hands it to a separate checker; the others compare
 * coefficients, cached values or output directly. Since set() skips the design when its arguments
 * repeat, a test that wants a new design needs a fresh filter or a changed argument.
 */
#include "genmusic/dsp/biquad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <vector>

#include "genmusic_test_util.hpp"

namespace moravox::genmusic {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The point e^(-jw) stands for one sample of delay, so the transfer function becomes a plain
// polynomial in z whose leading denominator coefficient is 1. Half the sample rate gives z = -1.
double magnitude_db(const Biquad& q, double f, double sr) {
  const std::complex<double> z = std::polar(1.0, -2.0 * kPi * f / sr);
  const std::complex<double> h =
      (q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z);
  return 20.0 * std::log10(std::abs(h));
}

// The designed sections against the cookbook formulas evaluated by scipy.signal.freqz.
TEST(GenBiquad, MagnitudeMatchesTheCookbookWithin001Db) {
  if (!test::python_has("numpy scipy")) GTEST_SKIP() << "python3-scipy is not installed";
  const test::ScratchDir scratch;
  const std::string path = scratch.path + "/biquad.txt";
  std::ofstream rows(path);
  // Seventeen significant digits let a double survive the trip through text, so the checker sees
  // the values computed here and not rounded copies.
  rows.precision(17);
  struct Pair {
    double f, res;
  };
  const Pair lphp[] = {{100.0, 0.0}, {1000.0, 6.0}, {5000.0, -3.0}, {15000.0, 12.0}};
  const Pair bpap[] = {{200.0, 0.5}, {1000.0, 0.707}, {4000.0, 4.0}, {12000.0, 10.0}};
  const std::vector<double> freqs = {20.0, 100.0, 440.0, 1000.0, 3000.0, 8000.0, 16000.0, 22000.0};
  constexpr double sr = 48000.0;
  for (BiquadKind kind : {BiquadKind::LowPass, BiquadKind::HighPass, BiquadKind::BandPass,
                          BiquadKind::AllPass}) {
    // Low-pass and high-pass read the resonance in dB, where 0 and negative values are ordinary
    // settings. Band-pass and all-pass take a linear Q, so their table stays above 0.
    const bool db_kind = kind == BiquadKind::LowPass || kind == BiquadKind::HighPass;
    for (const Pair& p : db_kind ? std::span<const Pair>(lphp) : std::span<const Pair>(bpap)) {
      Biquad q(kind);
      q.set(p.f, p.res, sr);
      // Each row holds kind, frequency, resonance, sample rate and a count, then that many
      // frequencies and as many magnitudes in dB, so a reader can split it by the count.
      rows << static_cast<int>(kind) << ' ' << p.f << ' ' << p.res << ' ' << sr << ' '
           << freqs.size();
      for (double f : freqs) rows << ' ' << f;
      for (double f : freqs) rows << ' ' << magnitude_db(q, f, sr);
      rows << '\n';
    }
  }
  rows.close();
  const auto r = test::run_check("biquad " + path);
  EXPECT_EQ(r.status, 0) << r.output;
}

struct Coeffs {
  double b0, b1, b2, a1, a2;
};

Coeffs of(const Biquad& q) { return {q.b0, q.b1, q.b2, q.a1, q.a2}; }

void expect_coeffs(const Biquad& q, Coeffs c, const char* what) {
  EXPECT_EQ(q.b0, c.b0) << what;
  EXPECT_EQ(q.b1, c.b1) << what;
  EXPECT_EQ(q.b2, c.b2) << what;
  EXPECT_EQ(q.a1, c.a1) << what;
  EXPECT_EQ(q.a2, c.a2) << what;
}

// The frequency limits are decided before the resonance: at 1000 Hz a band-pass with resonance 0
// passes, but at 22050 Hz the same resonance gives silence.
TEST(GenBiquad, EdgeRowsAreTestedLeftToRight) {
  constexpr Coeffs pass{1, 0, 0, 0, 0}, zero{0, 0, 0, 0, 0}, invert{-1, 0, 0, 0, 0};
  constexpr double sr = 44100.0;
  struct Row {
    BiquadKind kind;
    double f, res;
    Coeffs expected;
    const char* what;
  };
  const Row rows[] = {
      {BiquadKind::LowPass, sr / 2, 3.0, pass, "low-pass at Nyquist passes"},
      {BiquadKind::LowPass, sr, 3.0, pass, "low-pass above Nyquist passes"},
      {BiquadKind::LowPass, 0.0, 3.0, zero, "low-pass at 0 Hz is silent"},
      {BiquadKind::LowPass, -50.0, 3.0, zero, "low-pass below 0 Hz is silent"},
      {BiquadKind::HighPass, sr / 2, 3.0, zero, "high-pass at Nyquist is silent"},
      {BiquadKind::HighPass, 0.0, 3.0, pass, "high-pass at 0 Hz passes"},
      {BiquadKind::BandPass, 1000.0, 0.0, pass, "band-pass with resonance 0 passes"},
      {BiquadKind::BandPass, 1000.0, -1.0, pass, "band-pass with negative Q passes"},
      {BiquadKind::BandPass, sr / 2, 0.0, zero, "band-pass at Nyquist: w >= 1 wins"},
      {BiquadKind::BandPass, 0.0, 0.0, zero, "band-pass at 0 Hz: w <= 0 wins"},
      {BiquadKind::AllPass, 1000.0, 0.0, invert, "all-pass with resonance 0 inverts"},
      {BiquadKind::AllPass, sr / 2, 0.0, pass, "all-pass at Nyquist: w >= 1 wins"},
      {BiquadKind::AllPass, 0.0, 2.0, pass, "all-pass at 0 Hz passes"},
  };
  for (const Row& r : rows) {
    Biquad q(r.kind);
    q.b0 = 7.0;  // every row writes all five coefficients
    q.set(r.f, r.res, sr);
    expect_coeffs(q, r.expected, r.what);
  }
  // The rows act on a signal as named.
  Biquad lp(BiquadKind::LowPass), ap(BiquadKind::AllPass);
  lp.set(30000.0, 0.0, sr);
  ap.set(500.0, 0.0, sr);
  for (double x : {0.3, -0.7, 1.0}) {
    EXPECT_EQ(lp.process_mono(x), x);
    EXPECT_EQ(ap.process_mono(x), -x);
  }
}

TEST(GenBiquad, ResonanceInDbGivesLinearQ) {
  Biquad q(BiquadKind::LowPass);
  q.set(1000.0, 0.0, 48000.0);
  EXPECT_EQ(q.linear_q, 1.0);
  q.set(1000.0, 6.0, 48000.0);
  EXPECT_NEAR(q.linear_q, 1.99526, 1e-5);
  EXPECT_EQ(q.cached_db, 6.0);
}

TEST(GenBiquad, SameArgumentsLeaveTheCoefficientsUntouched) {
  Biquad q(BiquadKind::HighPass);
  q.set(800.0, 3.0, 48000.0);
  const Coeffs first = of(q);
  q.b1 = 123.0;  // a marker that a redesign would overwrite
  q.set(800.0, 3.0, 48000.0);
  EXPECT_EQ(q.b1, 123.0);
  // One changed argument is enough for a redesign. The cache now holds 801 Hz, so going back to
  // 800 Hz designs again and must reproduce the first coefficients exactly.
  q.set(801.0, 3.0, 48000.0);
  EXPECT_NE(q.b1, 123.0);
  q.set(800.0, 3.0, 48000.0);
  expect_coeffs(q, first, "redesigned at the first arguments");
  // NaN never equals its cache: a NaN frequency designs every time.
  Biquad n(BiquadKind::LowPass);
  n.set(std::nan(""), 0.0, 48000.0);
  n.b0 = 5.0;
  n.set(std::nan(""), 0.0, 48000.0);
  EXPECT_NE(n.b0, 5.0);
}

TEST(GenBiquad, MonoUseRunsTheLeftStateOnly) {
  Biquad a(BiquadKind::LowPass), b(BiquadKind::LowPass);
  a.set(2000.0, 0.0, 48000.0);
  b.set(2000.0, 0.0, 48000.0);
  for (int i = 0; i < 64; ++i) {
    const double x = std::sin(0.3 * i);
    // The right channel gets a quarter of the signal, so the stereo filter has something to store
    // there. process() overwrites both arguments, which makes l the filtered left sample.
    double l = x, r = 0.25 * x;
    b.process(l, r);
    EXPECT_EQ(a.process_mono(x), l) << i;
  }
  EXPECT_EQ(a.r1, 0.0);
  EXPECT_EQ(a.r2, 0.0);
  EXPECT_NE(b.r1, 0.0);
}

}  // namespace
}  // namespace moravox::genmusic
