/*
 * Checks a stereo equaliser made of a low shelf, three peaks and a high shelf in series, both
 * through its output and through the coefficients and design counter it exposes. Setting
 * parameters does not design anything by itself; the coefficients are brought up to date when a
 * block is processed, so the tests process before they inspect sections. The last test measures an
 * impulse response and compares its magnitude with reference filters computed separately in double
 * precision.
 */
#include "fx/equaliser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace moravox {
namespace {

// A fixed seed makes runs repeatable with one standard library, but the distribution's exact
// output may differ between libraries, so no test should depend on particular values.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

TEST(Equaliser, ZeroGainsAreTheIdentity) {
  EqualiserSettings s;  // all gains 0 dB, mix 100
  s.eqP1Q = 9.0f;
  s.eqP3Freq = 19000.0f;
  Equaliser eq(44100.0f);
  eq.set_params(s);
  const auto in = noise(4096, 1);
  auto l = in, r = in;
  eq.process(l, r);
  EXPECT_EQ(l, in);
  EXPECT_EQ(r, in);
  for (int ch = 0; ch < 2; ++ch) {
    for (int b = 0; b < Equaliser::kBands; ++b) {
      const EqSection& sec = eq.section(ch, b);
      EXPECT_EQ(sec.b0, 1.0f);
      // Equal numerator and denominator coefficients cancel, leaving a gain of 1 at every
      // frequency. The unusual Q and frequency set above show that this holds whatever the band's
      // other settings are.
      EXPECT_EQ(sec.b1, sec.a1);
      EXPECT_EQ(sec.b2, sec.a2);
    }
  }
}

TEST(Equaliser, FrequenciesAboveTheDesignLimitAreDesignedAtIt) {
  const float sr = 32000.0f;
  // 0.49 * 32000 is 15680 Hz, and all four frequencies set below lie above it. The low shelf's
  // frequency is left alone, which is why the comparison loop starts at band 1.
  const float limit = 0.49f * sr;
  EqualiserSettings above;
  above.eqP1Gain = above.eqP2Gain = above.eqP3Gain = 6.0f;
  above.eqHighGain = -6.0f;
  above.eqP1Freq = 20000.0f;
  above.eqP2Freq = 17000.0f;
  above.eqP3Freq = 16000.0f;
  above.eqHighFreq = 19000.0f;
  EqualiserSettings at = above;
  at.eqP1Freq = at.eqP2Freq = at.eqP3Freq = at.eqHighFreq = limit;

  Equaliser a(sr), b(sr);
  a.set_params(above);
  b.set_params(at);
  // One sample is enough to trigger the design; without this pass the sections would not yet
  // reflect the new settings.
  std::vector<float> x = {1.0f}, y = {1.0f}, u = {1.0f}, v = {1.0f};
  a.process(x, y);
  b.process(u, v);
  for (int band = 1; band < Equaliser::kBands; ++band) {
    const EqSection& p = a.section(0, band);
    const EqSection& q = b.section(0, band);
    EXPECT_EQ(p.b0, q.b0) << band;
    EXPECT_EQ(p.b1, q.b1) << band;
    EXPECT_EQ(p.b2, q.b2) << band;
    EXPECT_EQ(p.a1, q.a1) << band;
    EXPECT_EQ(p.a2, q.a2) << band;
    // Still a usable section: its poles lie inside the unit circle.
    EXPECT_LT(std::fabs(p.a2), 1.0f) << band;
  }
  // The two channels always share coefficients.
  EXPECT_EQ(a.section(1, 2).b0, a.section(0, 2).b0);
}

TEST(Equaliser, DesignsOnlyWhenASettingChanges) {
  Equaliser eq(48000.0f);
  EqualiserSettings s;
  s.eqP2Gain = 8.0f;
  eq.set_params(s);
  EXPECT_EQ(eq.design_count(), 0u);  // nothing processed yet
  auto l = noise(256, 2), r = l;
  eq.process(l, r);
  eq.process(l, r);
  EXPECT_EQ(eq.design_count(), 1u);
  // Mix takes no part in the filter design, so changing it, even to the out-of-range 250, must
  // leave the count at 1.
  for (float mix : {50.0f, 0.0f, 100.0f, 250.0f}) {
    s.eqMix = mix;
    eq.set_params(s);
    eq.process(l, r);
  }
  EXPECT_EQ(eq.design_count(), 1u);
  // A setting held to its range equals its bound: no redesign either.
  s.eqLowFreq = 1000.0f;
  // Moving to 1000 Hz is a real change and costs one design. The later 5000 Hz is held to the same
  // 1000 Hz bound, so change detection has to compare the held values, not the raw ones.
  eq.set_params(s);
  eq.process(l, r);
  EXPECT_EQ(eq.design_count(), 2u);
  s.eqLowFreq = 5000.0f;
  eq.set_params(s);
  eq.process(l, r);
  EXPECT_EQ(eq.design_count(), 2u);
  s.eqP3Q = 2.0f;
  eq.set_params(s);
  eq.process(l, r);
  EXPECT_EQ(eq.design_count(), 3u);
}

TEST(Equaliser, RedesignKeepsTheFilterMemory) {
  // Sweeping a band mid-stream changes only coefficients: the next output carries the
  // memory of the previous input, unlike a fresh unit's.
  EqualiserSettings s;
  s.eqP1Gain = 12.0f;
  s.eqP1Freq = 200.0f;
  Equaliser swept(48000.0f);
  swept.set_params(s);
  auto l = noise(512, 3), r = l;
  swept.process(l, r);
  s.eqP1Freq = 400.0f;
  swept.set_params(s);
  Equaliser fresh(48000.0f);
  fresh.set_params(s);
  // Zero input exposes the memory: a unit that has processed nothing returns exactly 0, while the
  // swept one still rings from the noise. Clearing state on redesign would make both zero.
  std::vector<float> a = {0.0f}, b = {0.0f}, c = {0.0f}, d = {0.0f};
  swept.process(a, b);
  fresh.process(c, d);
  EXPECT_EQ(c[0], 0.0f);
  EXPECT_NE(a[0], 0.0f);
}

TEST(Equaliser, NonFiniteInputDoesNotSilenceTheUnit) {
  Equaliser eq(48000.0f);
  EqualiserSettings s;
  s.eqLowGain = 6.0f;
  eq.set_params(s);
  // The product exceeds the float range and becomes infinity, so one channel gets NaN and the
  // other infinity. In a recursive filter such a value would feed back into each later output,
  // hence the check on the following block rather than on this one.
  std::vector<float> l = {std::nanf("")}, r = {1e38f * 10.0f};
  eq.process(l, r);
  auto x = noise(64, 4), y = x;
  eq.process(x, y);
  for (float v : x) EXPECT_TRUE(std::isfinite(v));
  for (float v : y) EXPECT_TRUE(std::isfinite(v));
}

// Audio-EQ cookbook biquads in double precision, with the shelf slope S = 1 (alpha =
// sin w / sqrt 2), evaluated on the unit circle.
struct RefBiquad {
  double b0, b1, b2, a0, a1, a2;
  std::complex<double> at(double w) const {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
  }
};

// Dividing the dB gain by 40 gives the square root of the linear gain, because the factor enters
// numerator and denominator inversely. At the centre frequency the ratio is a * a: for 12 dB, a is
// about 1.995 and the peak gain about 3.98.
RefBiquad ref_peak(double f, double g, double q, double fs) {
  const double w = 2.0 * M_PI * f / fs, a = std::pow(10.0, g / 40.0);
  const double al = std::sin(w) / (2.0 * q), c = std::cos(w);
  return {1 + al * a, -2 * c, 1 - al * a, 1 + al / a, -2 * c, 1 - al / a};
}

// The low shelf reaches a * a at DC and 1 at Nyquist; the high shelf is its mirror image, with the
// signs of the cosine terms reversed.
RefBiquad ref_shelf(bool low, double f, double g, double fs) {
  const double w = 2.0 * M_PI * f / fs, a = std::pow(10.0, g / 40.0);
  const double al = std::sin(w) / std::sqrt(2.0), c = std::cos(w), t = 2 * std::sqrt(a) * al;
  if (low) {
    return {a * ((a + 1) - (a - 1) * c + t), 2 * a * ((a - 1) - (a + 1) * c),
            a * ((a + 1) - (a - 1) * c - t), (a + 1) + (a - 1) * c + t,
            -2 * ((a - 1) + (a + 1) * c),     (a + 1) + (a - 1) * c - t};
  }
  return {a * ((a + 1) + (a - 1) * c + t), -2 * a * ((a - 1) + (a + 1) * c),
          a * ((a + 1) + (a - 1) * c - t), (a + 1) - (a - 1) * c + t,
          2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - t};
}

TEST(Equaliser, MagnitudeMatchesTheCookbookResponse) {
  struct Setup {
    float sr;
    EqualiserSettings s;
  } setups[] = {
      {48000.0f, {6, 150, -9, 500, 0.7f, 12, 2000, 2, -4, 6000, 1.5f, 5, 10000, 100}},
      {44100.0f, {-24, 60, 24, 900, 10, -18, 3500, 0.1f, 9, 12000, 4, 24, 16000, 100}},
      {96000.0f, {18, 1000, 3, 40, 0.5f, -12, 250, 6, 0, 8000, 1, -24, 1000, 100}},
  };
  const double freqs[] = {25, 60, 150, 400, 900, 1500, 3500, 6000, 9000, 12000, 16000, 20000};
  // 131072 samples last about 1.4 seconds at 96 kHz, the highest rate used. The response must have
  // died away by the end, or the sum below would miss part of it.
  constexpr std::size_t kLen = 1 << 17;
  for (const auto& st : setups) {
    Equaliser eq(st.sr);
    eq.set_params(st.s);
    std::vector<float> l(kLen, 0.0f), r(kLen, 0.0f);
    l[0] = 1.0f;
    eq.process(l, r);
    const double fs = st.sr;
    const auto& s = st.s;
    const RefBiquad ref[] = {
        ref_shelf(true, s.eqLowFreq, s.eqLowGain, fs),
        ref_peak(s.eqP1Freq, s.eqP1Gain, s.eqP1Q, fs),
        ref_peak(s.eqP2Freq, s.eqP2Gain, s.eqP2Q, fs),
        ref_peak(s.eqP3Freq, s.eqP3Gain, s.eqP3Q, fs),
        ref_shelf(false, s.eqHighFreq, s.eqHighGain, fs),
    };
    for (double f : freqs) {
      // Skips points too close to Nyquist. The lowest rate here, 44100, puts the limit at 21609
      // Hz, so all the listed frequencies are measured; a setup with a lower rate would drop some.
      if (f >= 0.49 * fs) continue;
      const double w = 2.0 * M_PI * f / fs;
      std::complex<double> h = 1.0;
      // Bands in series multiply their complex responses, so their dB gains add.
      for (const auto& b : ref) h *= b.at(w);
      std::complex<double> measured = 0.0;
      for (std::size_t n = 0; n < kLen; ++n) {
        // Correlating the impulse response with a rotating phasor gives the unit's response at
        // exactly this frequency, with no need for it to fall on an FFT bin.
        measured += static_cast<double>(l[n]) * std::polar(1.0, -w * static_cast<double>(n));
      }
      const double want_db = 20.0 * std::log10(std::abs(h));
      const double got_db = 20.0 * std::log10(std::abs(measured));
      EXPECT_NEAR(got_db, want_db, 0.1) << "sr " << fs << " f " << f;
    }
  }
}

}  // namespace
}  // namespace moravox
