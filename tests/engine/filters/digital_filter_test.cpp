// The digital filter's plain per-sample form: each kind's response against its analytic
// prototype, the identities between kinds, the settings' ranges and caches, the drive and
// level, recovery from non-finite values, boundedness and real-time safety.
#include "filters/digital_filter.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "filter_test_util.hpp"

namespace moravox {
namespace {

using namespace filter_test;
using Cd = std::complex<double>;

// ---- Analytic responses, computed here in double precision --------------------------------

// The trapezoidal state-variable filter is the bilinear image of the analog prototype with
// the cutoff prewarped, so its normalised Laplace variable at f is j tan(pi f/rate) / g.
Cd svf_s(double f, double rate, double fc) {
  // The ratio is 1 at the cutoff, so s is exactly j there whatever the rate: s * s + d * s + 1
  // shrinks to j d, and a low-pass reads 1/d at its corner. Both tangents need their frequency
  // below rate / 2.
  return Cd(0.0, std::tan(kPi * f / rate) / std::tan(kPi * fc / rate));
}

// One ladder stage y += t (x - y): t / (1 - (1 - t) z^-1).
Cd one_pole(double f, double rate, double fc) {
  // For a 1000 Hz cutoff at 48 kHz this is 1 - exp(-0.1309) = 0.1227. The gain at 0 Hz is t / (1 -
  // (1 - t)) = 1 for every cutoff, which ladder and makeup build on.
  const double t = 1.0 - std::exp(-kTwoPi * fc / rate);
  const Cd zinv = std::polar(1.0, -kTwoPi * f / rate);
  return t / (1.0 - (1.0 - t) * zinv);
}

// N stages in a loop with instantaneous feedback K and an input gain.
Cd ladder(double f, double rate, double fc, int stages, double k, double input_gain) {
  // Solving y = hn (input_gain x - k y) for y / x gives the closed form below. At 0 Hz hn is 1, so
  // the whole loop passes input_gain / (1 + k) there; makeup works against that loss.
  const Cd hn = std::pow(one_pole(f, rate, fc), stages);
  return input_gain * hn / (1.0 + k * hn);
}

// Rises from 1 without feedback towards 2: k = 4.1 gives 3.05 / 2.025 = 1.506.
double boost_gain(double k) { return (1.0 + 0.5 * k) / (1.0 + 0.25 * k); }
// Inverse of the loop's gain at 0 Hz, with or without boost_gain in front, but never more than 1 /
// 0.35 = 2.857. At k = 1 without boost c is 0.5 and the make-up 2 restores unity. At k = 4.1 c is
// 0.196, the floor takes over and the low end stays at 0.196 * 2.857 = 0.56.
double makeup(double k, bool boost) {
  const double c = boost ? (1.0 + 0.5 * k) / ((1.0 + k) * (1.0 + 0.25 * k)) : 1.0 / (1.0 + k);
  return 1.0 / std::fmax(c, 0.35);
}

// Band-pass biquad with 0 dB peak gain at f0 and quality q.
Cd formant(double f, double rate, double f0, double q) {
  // The table's centres lie well inside these limits (3010 / 48000 = 0.063), so the clamp leaves
  // them as they are.
  const double w = std::clamp(f0 / rate, 0.0001, 0.49);
  const double omega = kTwoPi * w;
  const double alpha = std::sin(omega) / (2.0 * q);
  const Cd zinv = std::polar(1.0, -kTwoPi * f / rate);
  // The numerator vanishes at 0 Hz and at half the rate, so a formant passes nothing at either
  // end. Everything is left unnormalised, since the factor 1 + alpha cancels in the quotient.
  return (alpha - alpha * zinv * zinv) /
         ((1.0 + alpha) - 2.0 * std::cos(omega) * zinv + (1.0 - alpha) * zinv * zinv);
}

// Three formant centres in Hz for each vowel. The rows follow the order of the enum below, whose
// values index this table.
constexpr double kVowelHz[5][3] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
enum { A, E, I, O, U };
// Read as kOrder[row][position]: the morph picks the row and the cutoff the column. Morph 1 with a
// cutoff of 20 kHz gives kOrder[4][4], the vowel E.
constexpr int kOrder[5][5] = {
    {A, E, I, O, U}, {A, I, U, E, O}, {A, O, U, I, E}, {A, E, I, U, O}, {U, A, O, I, E}};

int vowel_position(double cutoff) {
  // Positions change at 20 * 1000^(k/5) Hz.
  int v = 0;
  // The thresholds are about 79.6, 317, 1262 and 5024 Hz and rise with k, so the last one met is
  // the highest. 600 Hz passes two of them and gives position 2; anything under 79.6 Hz stays at
  // 0.
  for (int k = 1; k <= 4; ++k) {
    if (cutoff >= 20.0 * std::pow(1000.0, k / 5.0)) v = k;
  }
  return v;
}

// Each row covers a fifth of the morph range. Morph 1 gives 5 before the min, which keeps it in
// the last row: 0.199 is row 0, 0.2 row 1 and both 0.85 and 1 are row 4.
int vowel_row(double morph) { return std::min(4, static_cast<int>(std::floor(5.0 * morph))); }

// Gain of a whole filter for small signals, without drive and at level 1. The case numbers are the
// filter's kind codes, so renumbering the kinds means renumbering these cases and the ones in
// digital_bound. r and m are expected within 0..1, as nothing here holds them.
Cd analytic_response(int kind, double f, double rate, double fc, double r, double m) {
  // Damping runs from 2 at no resonance to 0.05 at full. The gain at the cutoff of a plain
  // low-pass or high-pass is 1 / k, so r = 0.9 gives k = 0.245 and a gain of 4.08.
  const double k = 2.0 - 1.95 * r;
  const double d = (kind == 2 || kind == 5) ? 0.8 * k : k;
  const Cd s = svf_s(f, rate, fc);
  const Cd den = s * s + d * s + 1.0;
  const Cd low = 1.0 / den;
  const Cd band = s / den;
  const Cd high = s * s / den;
  // The three morph weights add up to 1. Morph 0.25 gives low 0.5, middle 0.5, high 0; at 0.5 only
  // the middle is left, and at 0 and 1 only one end, exactly.
  const double wl = std::fmax(0.0, 1.0 - 2.0 * m);
  const double wh = std::fmax(0.0, 2.0 * m - 1.0);
  const double wm = std::fmax(0.0, 1.0 - wl - wh);
  switch (kind) {
    // The band is 1 / k at the cutoff, so the factor 1.4 k holds the middle response at 1.4 there
    // whatever the resonance.
    case 0: return wl * low + wm * 1.4 * k * band + wh * high;
    // Low plus high is (1 + s * s) / den, which is zero at s = j: the middle of this kind is a
    // notch on the cutoff.
    case 1: return wl * low + wm * (low + high) + wh * high;
    case 2: return (1.0 + 3.0 * r) * high;
    case 3: return (1.0 + 1.5 * r) * high;
    case 4: return high;
    case 5: return 2.0 * k * band;
    case 6: return 1.4 * k * band;
    case 7: return ladder(f, rate, fc, 2, 3.4 * r, 1.0) * makeup(3.4 * r, false);
    case 8: return ladder(f, rate, fc, 4, 4.1 * r, 1.0) * makeup(4.1 * r, false);
    case 9: return ladder(f, rate, fc, 2, 3.4 * r, boost_gain(3.4 * r)) * makeup(3.4 * r, true);
    case 10: return ladder(f, rate, fc, 4, 4.1 * r, boost_gain(4.1 * r)) * makeup(4.1 * r, true);
    // Small signals see the gate at its closed end: 1 - 0.8 r.
    case 11: return ladder(f, rate, fc, 4, 3.0 * r, boost_gain(3.0 * r)) * (1.0 - 0.8 * r);
    case 12:
      return (1.0 + 2.0 * r) * ladder(f, rate, fc, 2, 3.8 * r, 1.0) * makeup(3.8 * r, false);
    case 13:
      return 1.2 * ladder(f, rate, fc, 4, 4.2 * r, boost_gain(4.2 * r)) * makeup(4.2 * r, true);
    case 14: return low;
    case 15: return one_pole(f, rate, fc);
    case 16:
      // Two four-stage ladders in series. The second one's input gain equals boost_gain(2 r),
      // written out. The make-up follows the first loop's feedback alone, so the second loop's
      // loss at 0 Hz remains: at r = 1 it passes (2 / 1.5) / 3 = 0.444.
      return ladder(f, rate, fc, 4, 3.6 * r, boost_gain(3.6 * r)) *
             ladder(f, rate, fc, 4, 2.0 * r, (1.0 + r) / (1.0 + 0.5 * r)) * makeup(3.6 * r, true);
    case 17: {
      const double q = 4.0 + 12.0 * r;
      // Here the cutoff only selects a vowel; the formants stay at their table frequencies. A
      // cutoff that moves within one position therefore leaves this response unchanged.
      const int vowel = kOrder[vowel_row(m)][vowel_position(fc)];
      return 24.0 * (formant(f, rate, kVowelHz[vowel][0], q) +
                     0.55 * formant(f, rate, kVowelHz[vowel][1], q) +
                     0.3 * formant(f, rate, kVowelHz[vowel][2], q));
    }
    default: return 0.0;
  }
}

// ---- Measured response --------------------------------------------------------------------

struct Measured {
  // Output per unit of impulse, with the test amplitude divided out again.
  std::vector<double> h;
  double tail = 0.0;  // largest |h| over the last 1000 samples, relative to the peak
};

// Takes the record by value, so the caller's filter does not advance. n must be at least 1000,
// because the tail loop starts at n - 1000.
Measured impulse_response(DigitalFilter filter, int n) {
  // Small enough that every shaper works in its linear range.
  constexpr float kAmp = 1e-4f;
  Measured m;
  m.h.resize(static_cast<std::size_t>(n));
  double peak = 0.0;
  for (int i = 0; i < n; ++i) {
    const double y = filter.process(i == 0 ? kAmp : 0.0f) / kAmp;
    m.h[static_cast<std::size_t>(i)] = y;
    peak = std::fmax(peak, std::fabs(y));
  }
  // A tail that is still large means the response was cut off, and a transform of it would not
  // show the filter's true gain. Callers check this before trusting the spectrum.
  for (int i = n - 1000; i < n; ++i) {
    m.tail = std::fmax(m.tail, std::fabs(m.h[static_cast<std::size_t>(i)]) / peak);
  }
  return m;
}

// One bin of a Fourier transform at any frequency, not just multiples of rate / size. The phase
// factor is advanced by one multiplication a sample; since rounding lets its length drift over the
// 32768 samples used here, it is rescaled every 1024.
Cd dft_at(const std::vector<double>& h, double f, double rate) {
  const Cd step = std::polar(1.0, -kTwoPi * f / rate);
  Cd rot = 1.0;
  Cd sum = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    sum += h[i] * rot;
    rot *= step;
    if ((i & 1023) == 1023) rot /= std::abs(rot);  // keep the rotation on the unit circle
  }
  return sum;
}

struct ShapeCase {
  float cutoff;
  float reso;
  float morph;
};

// The parameter is the kind's number, as passed to analytic_response.
class DigitalFilterShape : public ::testing::TestWithParam<int> {};

// Compares the transform of a measured impulse response with the analytic gain in decibels, so a
// wrong gain, damping, cutoff or morph weight shows. Phase is not compared.
TEST_P(DigitalFilterShape, MagnitudeMatchesAnalyticResponse) {
  const int kind = GetParam();
  DenormalGuard ftz;
  constexpr float kRate = 48000.0f;
  std::vector<ShapeCase> cases;
  // In the analytic model the morph matters only to kinds 0 and 1, which blend with it, and to the
  // vowel kind, which picks a row with it. The other kinds vary cutoff and resonance at morph 0.
  if (kind <= 1) {
    for (float morph : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      for (float reso : {0.0f, 0.8f}) cases.push_back({1000.0f, reso, morph});
    }
    cases.push_back({250.0f, 0.5f, 0.3f});
    cases.push_back({6000.0f, 0.5f, 0.6f});
  } else if (kind == DigitalFilter::kVowel) {
    // Every position of the first and the last row, at the lowest and the highest Q.
    for (float cutoff : {40.0f, 150.0f, 600.0f, 2500.0f, 12000.0f}) {
      // Morph 0 is row 0 and morph 1 is held in row 4. The five cutoffs fall one to a position: 40
      // Hz in 0, 150 in 1, 600 in 2, 2500 in 3 and 12000 in 4.
      for (float morph : {0.0f, 1.0f}) {
        for (float reso : {0.0f, 1.0f}) cases.push_back({cutoff, reso, morph});
      }
    }
    cases.push_back({600.0f, 0.5f, 0.5f});
  } else {
    for (float cutoff : {200.0f, 1000.0f, 6000.0f}) {
      // At 0.9 the strongest four-stage feedback is 4.2 * 0.9 = 3.78, under the 4 at which a
      // four-pole ladder begins to oscillate at low cutoffs. The response must die away, or the
      // tail check below fails.
      for (float reso : {0.0f, 0.5f, 0.9f}) cases.push_back({cutoff, reso, 0.0f});
    }
  }

  for (const ShapeCase& c : cases) {
    // A new record for each case, so no state or cached coefficient carries over from the previous
    // settings.
    DigitalFilter f(static_cast<std::uint8_t>(kind), false, kRate);
    f.set_params(c.cutoff, c.reso, c.morph);
    const Measured m = impulse_response(f, 1 << 15);
    const std::string where = "kind " + std::to_string(kind) + " cutoff " +
                              std::to_string(c.cutoff) + " reso " + std::to_string(c.reso) +
                              " morph " + std::to_string(c.morph);
    ASSERT_LT(m.tail, 1e-6) << "impulse response too long to measure: " << where;
    for (int i = 0; i <= 30; ++i) {
      // Ten points a decade from 20 Hz to 20 kHz: i = 10 is 200 Hz and i = 20 is 2 kHz.
      const double f_hz = 20.0 * std::pow(1000.0, i / 30.0);
      const double want = db(std::abs(analytic_response(kind, f_hz, kRate, c.cutoff, c.reso,
                                                        c.morph)));
      const double got = db(std::abs(dft_at(m.h, f_hz, kRate)));
      // Below -60 dB a tiny absolute error is many decibels, as in a notch or far down a slope, so
      // only an upper limit is asked there.
      if (want > -60.0) {
        EXPECT_NEAR(got, want, 0.5) << where << " at " << f_hz << " Hz";
      } else {
        EXPECT_LT(got, -50.0) << where << " at " << f_hz << " Hz";
      }
    }
  }
}

// The resonance rule of the two kinds with the narrower damping (0.8 k) and their own output
// gains, pinned by the peak of the measured response at two resonances: hpMs20's peak rises
// with (1 + 3 r) and moves down towards the cutoff; bp3Ler's gain 2 k over the damping 0.8 k
// holds its peak at 2.5 (7.96 dB) on the cutoff while the resonance narrows it (its -3 dB
// width is 0.8 k of the cutoff, in the prewarped frequency). Cutoff 1000 Hz at 48 kHz.
TEST(DigitalFilterResonance, PeaksOfTheNarrowDampedKinds) {
  struct Case {
    std::uint8_t kind;
    float reso;
    double peak_db;
    double peak_hz;
    double width_hz;  // -3 dB width, 0 where not pinned
  };
  // The high-pass rows follow from the analog prototype. At reso 0.5 the damping d is 0.8 * 1.025
  // = 0.82 and the peak (1 + 3 * 0.5) / (d sqrt(1 - d * d / 4)) = 3.34, or 10.48 dB. It lies at
  // 1000 / sqrt(1 - d * d / 2) = 1227 Hz, which the bilinear warp moves to 1226.4.
  const Case cases[] = {
      {DigitalFilter::kHpMs20, 0.5f, 10.482, 1226.4, 0.0},
      {DigitalFilter::kHpMs20, 0.9f, 25.561, 1009.7, 0.0},
      {DigitalFilter::kBp3Ler, 0.5f, 7.959, 1000.2, 816.7},
      {DigitalFilter::kBp3Ler, 0.9f, 7.959, 1000.2, 194.7},
  };
  DenormalGuard ftz;
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " reso " + std::to_string(c.reso));
    DigitalFilter f(c.kind, false, 48000.0f);
    f.set_params(1000.0f, c.reso, 0.0f);
    const Measured m = impulse_response(f, 1 << 15);
    double best = 0.0, best_hz = 0.0;
    std::vector<std::pair<double, double>> sweep;
    // Steps of 0.05 percent are 0.5 Hz at 1 kHz, far finer than the 1 percent allowed for the
    // peak's place and the 5 percent for the width.
    for (double hz = 200.0; hz < 8000.0; hz *= 1.0005) {
      const double g = std::abs(dft_at(m.h, hz, 48000.0));
      sweep.emplace_back(hz, g);
      if (g > best) best = g, best_hz = hz;
    }
    EXPECT_NEAR(db(best), c.peak_db, 0.1);
    EXPECT_NEAR(best_hz, c.peak_hz, 0.01 * c.peak_hz);
    if (c.width_hz > 0.0) {
      // First and last sweep points within 3 dB of the peak. This needs the points between them to
      // form one stretch inside 200..8000 Hz, as they do for a single band-pass peak; 0 can mark
      // "not found yet" because the sweep starts at 200.
      double lo = 0.0, hi = 0.0;
      for (const auto& [hz, g] : sweep) {
        if (g >= best / std::sqrt(2.0)) {
          if (lo == 0.0) lo = hz;
          hi = hz;
        }
      }
      EXPECT_NEAR(hi - lo, c.width_hz, 0.05 * c.width_hz);
    }
  }
}

// The range stops before kKindCount. A kind added to the filter is picked up here by itself and
// needs its own case in analytic_response, whose default is 0.
INSTANTIATE_TEST_SUITE_P(AllKinds, DigitalFilterShape,
                         ::testing::Range(0, DigitalFilter::kKindCount));

// ---- Identities between kinds ---------------------------------------------------------------

std::vector<float> run(DigitalFilter f, int n, std::uint32_t seed = 7) {
  // The filter is a copy and the noise restarts from the seed, so two calls with the default seed
  // feed the same samples and their outputs can be compared exactly.
  Noise noise(seed);
  std::vector<float> out(static_cast<std::size_t>(n));
  for (auto& y : out) y = f.process(noise.next());
  return out;
}

DigitalFilter make(std::uint8_t kind, float cutoff, float reso, float morph, float rate = 48000) {
  DigitalFilter f(kind, false, rate);
  f.set_params(cutoff, reso, morph);
  return f;
}

// Exact equality holds only if the unused morph weights are exactly 0 and the used one exactly 1.
// A blend that leaves a rounding residue at morph 0, 0.5 or 1 fails here.
TEST(DigitalFilterMorph, EndsAndMiddleAreThePlainResponses) {
  struct Case {
    std::uint8_t morph_kind;
    float morph;
    std::uint8_t plain_kind;  // the kind whose output it must equal bit for bit
  } cases[] = {
      {DigitalFilter::kSemLpBpHp, 0.0f, DigitalFilter::kLpStn12},
      {DigitalFilter::kSemLpNoHp, 0.0f, DigitalFilter::kLpStn12},
      {DigitalFilter::kSemLpBpHp, 0.5f, DigitalFilter::kBpStn12},  // 1.4 k band
      {DigitalFilter::kSemLpBpHp, 1.0f, DigitalFilter::kHpStn12},
      {DigitalFilter::kSemLpNoHp, 1.0f, DigitalFilter::kHpStn12},
  };
  for (const auto& c : cases) {
    for (float reso : {0.0f, 0.7f, 1.0f}) {
      const auto a = run(make(c.morph_kind, 900.0f, reso, c.morph), 4000);
      const auto b = run(make(c.plain_kind, 900.0f, reso, c.morph), 4000);
      EXPECT_EQ(a, b) << int(c.morph_kind) << " morph " << c.morph << " reso " << reso;
    }
  }
}

// At morph 0.5 the middle weight is 1. Three records with equal settings and input each keep their
// own state, and the sum of two outputs must equal the notch's to the last bit.
TEST(DigitalFilterMorph, NotchMiddleIsLowPlusHigh) {
  DigitalFilter notch = make(DigitalFilter::kSemLpNoHp, 700.0f, 0.4f, 0.5f);
  DigitalFilter low = make(DigitalFilter::kLpStn12, 700.0f, 0.4f, 0.5f);
  DigitalFilter high = make(DigitalFilter::kHpStn12, 700.0f, 0.4f, 0.5f);
  Noise noise(3);
  for (int i = 0; i < 3000; ++i) {
    const float x = noise.next();
    const float want = low.process(x) + high.process(x);
    ASSERT_EQ(notch.process(x), want) << i;
  }
}

// Without resonance the feedback is 0, the input boost and the make-up are both 1 and the gate
// factor 1 - 0.8 r is 1 as well, so the two kinds must agree sample for sample.
TEST(DigitalFilterGate, ResonanceZeroIsTheBoostedLadderAndClosedEndScalesByAFifth) {
  EXPECT_EQ(run(make(DigitalFilter::kLpGate, 1200.0f, 0.0f, 0.0f), 4000),
            run(make(DigitalFilter::kLpFat24, 1200.0f, 0.0f, 0.0f), 4000));
  // A signal near 0 after the ladder passes the gate at 1 - 0.8 = 0.2.
  DigitalFilter gate = make(DigitalFilter::kLpGate, 1200.0f, 1.0f, 0.0f);
  for (int i = 0; i < 50; ++i) {
    // The tolerance is relative to the value being gated, which is read after the call and is
    // still tiny in the first samples of the step.
    const float y = gate.process(1e-6f);
    EXPECT_NEAR(y, 0.2f * gate.s4, 1e-6f * std::fabs(gate.s4)) << i;
  }
}

// ---- Parameters, caches and drive -----------------------------------------------------------

TEST(DigitalFilterParams, CutoffAndRangesAreHeld) {
  // Inputs on the left, held values on the right. The cutoff stays within 10 Hz and 0.49 of the
  // rate: 30000 becomes 23520 at 48 kHz but passes at 96 kHz, where the limit is 47040. NaN lands
  // on the lower bound of each setting.
  struct Case {
    float rate, cutoff_in, reso_in, morph_in, cutoff, reso, morph;
  } cases[] = {
      {48000, 5.0f, 0.5f, 0.5f, 10.0f, 0.5f, 0.5f},
      {48000, -100.0f, -1.0f, -1.0f, 10.0f, 0.0f, 0.0f},
      {48000, kNaN, kNaN, kNaN, 10.0f, 0.0f, 0.0f},
      {48000, 30000.0f, 2.0f, 7.0f, 0.49f * 48000, 1.0f, 1.0f},
      {96000, 30000.0f, 1.0f, 1.0f, 30000.0f, 1.0f, 1.0f},
      {44100, std::numeric_limits<float>::infinity(), 0.25f, 0.75f, 0.49f * 44100, 0.25f, 0.75f},
  };
  for (const auto& c : cases) {
    DigitalFilter f(DigitalFilter::kLpLdr24, false, c.rate);
    f.set_params(c.cutoff_in, c.reso_in, c.morph_in);
    EXPECT_EQ(f.cutoff, c.cutoff) << c.cutoff_in;
    EXPECT_EQ(f.resonance, c.reso);
    EXPECT_EQ(f.morph, c.morph);
  }
}

TEST(DigitalFilterParams, FreshRecordAndKindFallback) {
  const DigitalFilter f(DigitalFilter::kVowel, true, 48000.0f);
  EXPECT_EQ(f.kind, DigitalFilter::kVowel);
  EXPECT_TRUE(f.post_drive);
  // Rows and positions run from 0 to 4, so -1 matches none of them and the first vowel settings
  // are bound to differ from the cache.
  EXPECT_EQ(f.cached_vowel, -1);
  EXPECT_EQ(f.cached_row, -1);
  EXPECT_EQ(f.level, 1.0f);
  EXPECT_EQ(f.cutoff, 1000.0f);
  // NaN compares unequal to everything, itself included, so such a key cannot match a real
  // setting. For the same reason the check is isnan and not EXPECT_EQ.
  EXPECT_TRUE(std::isnan(f.drive_key));
  EXPECT_TRUE(std::isnan(f.cutoff_key));
  EXPECT_EQ(f.drive_gain, 1.0f);
  EXPECT_EQ(f.drive_norm, 1.0f);
  EXPECT_EQ(DigitalFilter(200, false, 48000.0f).kind, DigitalFilter::kLpStn12);
}

TEST(DigitalFilterVowel, PositionThresholdsAndRows) {
  // Cutoffs come in pairs around each threshold, such as 79.2 and 80 around 79.6 Hz. The morphs
  // 0.199 and 0.2 do the same for the first change of row.
  struct Case {
    float cutoff;
    float morph;
    std::uint64_t position;
    int vowel;
  } cases[] = {
      {5.0f, 0.0f, 0, A},      {20.0f, 0.0f, 0, A},     {79.2f, 0.0f, 0, A},
      {80.0f, 0.0f, 1, E},     {316.0f, 0.0f, 1, E},    {318.0f, 0.0f, 2, I},
      {1260.0f, 0.0f, 2, I},   {1264.0f, 0.0f, 3, O},   {5015.0f, 0.0f, 3, O},
      {5032.0f, 0.0f, 4, U},   {20000.0f, 0.0f, 4, U},  {20000.0f, 1.0f, 4, E},
      {5032.0f, 0.99f, 4, E},  {600.0f, 0.2f, 2, U},    {600.0f, 0.199f, 2, I},
      {600.0f, 0.5f, 2, U},    {600.0f, 0.7f, 2, I},    {10.0f, 0.85f, 0, U},
  };
  for (const auto& c : cases) {
    DigitalFilter f(DigitalFilter::kVowel, false, 48000.0f);
    f.set_params(c.cutoff, 0.25f, c.morph);
    // vowel_index holds the position along the row, not the vowel: cutoff 20000 with morph 1 is
    // position 4 but sounds E.
    EXPECT_EQ(f.vowel_index, c.position) << c.cutoff << " morph " << c.morph;
    const double q = 4.0 + 12.0 * 0.25;
    for (int j = 0; j < 3; ++j) {
      // The expected coefficients are those of the formant function above, divided by 1 + alpha.
      // The quality is 4 + 12 * 0.25 = 7.
      const double w = kTwoPi * kVowelHz[c.vowel][j] / 48000.0;
      const double alpha = std::sin(w) / (2.0 * q);
      EXPECT_NEAR(f.formants[static_cast<std::size_t>(j)].b0, alpha / (1 + alpha), 1e-6)
          << c.cutoff << " morph " << c.morph << " formant " << j;
      EXPECT_NEAR(f.formants[static_cast<std::size_t>(j)].a1, -2 * std::cos(w) / (1 + alpha),
                  1e-6)
          << c.cutoff << " morph " << c.morph << " formant " << j;
    }
  }
}

TEST(DigitalFilterCaches, CoefficientsAreRecomputedOnlyOnChange) {
  // Formants: a marker in a coefficient survives unchanged settings and a cutoff move
  // inside the same position, and is replaced when resonance, row or position change.
  DigitalFilter v(DigitalFilter::kVowel, false, 48000.0f);
  v.set_params(600.0f, 0.3f, 0.0f);
  // The design cannot produce 42 here: this coefficient is alpha / (1 + alpha), which is below 1.
  // If the marker is still there after a call, nothing was recomputed.
  v.formants[1].b0 = 42.0f;
  v.set_params(600.0f, 0.3f, 0.0f);
  EXPECT_EQ(v.formants[1].b0, 42.0f);
  v.set_params(700.0f, 0.3f, 0.1f);  // same position and row
  EXPECT_EQ(v.formants[1].b0, 42.0f);
  // Only the resonance moves, taking the quality from 7.6 to 8.2; position and row stay as they
  // were.
  v.set_params(700.0f, 0.35f, 0.1f);
  EXPECT_NE(v.formants[1].b0, 42.0f);
  EXPECT_EQ(v.cached_q, 4.0f + 12.0f * 0.35f);
  v.formants[1].b0 = 42.0f;
  v.set_params(700.0f, 0.35f, 0.3f);  // row 1
  EXPECT_NE(v.formants[1].b0, 42.0f);
  v.formants[1].b0 = 42.0f;
  v.set_params(2000.0f, 0.35f, 0.3f);  // position 3
  EXPECT_NE(v.formants[1].b0, 42.0f);
  // Only set_params touches the formants; the states keep running through a redesign.
  v.process(0.5f);
  // The next call changes position, row and quality together, so all that could trigger a redesign
  // does, and the running state must still be the same number.
  const float z1 = v.formants[0].z1;
  v.set_params(80.0f, 0.9f, 0.9f);
  EXPECT_EQ(v.formants[0].z1, z1);

  // Cutoff: tan and exp follow the cutoff value only.
  DigitalFilter f = make(DigitalFilter::kLpLdr24, 1000.0f, 0.5f, 0.0f);
  // The cutoff coefficients are read only after a process call, here and below, so the checks do
  // not depend on which of the two calls refreshes them.
  f.process(0.1f);
  EXPECT_EQ(f.cutoff_key, 1000.0f);
  EXPECT_FLOAT_EQ(f.g, std::tan(static_cast<float>(kPi) * 1000.0f / 48000.0f));
  EXPECT_FLOAT_EQ(f.t, 1.0f - std::exp(-static_cast<float>(kTwoPi) * 1000.0f / 48000.0f));
  f.g = 42.0f;
  f.t = 0.25f;
  // Resonance and morph change while the cutoff stays, so both markers must survive. The later
  // step of 1 Hz must replace them.
  f.set_params(1000.0f, 0.9f, 0.3f);
  f.process(0.1f);
  EXPECT_EQ(f.g, 42.0f);
  EXPECT_EQ(f.t, 0.25f);
  f.set_params(1001.0f, 0.9f, 0.3f);
  f.process(0.1f);
  EXPECT_NE(f.g, 42.0f);
  EXPECT_NE(f.t, 0.25f);

  // Drive: gain and normaliser follow the drive amount only.
  DigitalFilter d = make(DigitalFilter::kLpFat12, 1000.0f, 0.5f, 0.0f);
  d.drive = 0.5f;
  // The shaper is called directly, without the filter around it. The gains expected for drive 0.5
  // and 1, here 4 and in the next test 7, fit 1 + 6 drive.
  d.filter_drive(0.1f);
  EXPECT_EQ(d.drive_key, 0.5f);
  EXPECT_EQ(d.drive_gain, 4.0f);
  d.drive_norm = 42.0f;
  // The gain of 4 turns 0.1 into 0.4, and the division by the marker shows that the stored
  // normaliser is used while the drive stays put.
  EXPECT_EQ(d.filter_drive(0.1f), soft_tanh(0.4f) / 42.0f);
  d.drive = 0.6f;
  d.filter_drive(0.1f);
  EXPECT_NE(d.drive_norm, 42.0f);
  // A drive this small bypasses the shaper and also empties the cache, so the next audible drive
  // computes its gain and normaliser anew.
  d.drive = 0.0001f;
  d.filter_drive(0.1f);
  EXPECT_TRUE(std::isnan(d.drive_key));
}

TEST(DigitalFilterDrive, ShaperIdentitiesAndNormaliser) {
  DigitalFilter f(DigitalFilter::kLpStn12, false, 48000.0f);
  for (float x : {-3.0f, -0.5f, 0.0f, 0.123f, 2.0f}) {
    f.drive = 0.0f;
    EXPECT_EQ(f.filter_drive(x), x);
    f.drive = 0.0001f;
    EXPECT_EQ(f.filter_drive(x), x);
    // Each x goes from off to full drive, so the gain and normaliser are derived again after every
    // bypass and not carried over from the previous x.
    f.drive = 1.0f;
    const float norm = 0.65f + 0.35f * soft_tanh(7.0f);
    EXPECT_EQ(f.filter_drive(x), soft_tanh(7.0f * x) / norm);
    EXPECT_EQ(f.drive_gain, 7.0f);
    EXPECT_EQ(f.drive_norm, norm);
  }
}

TEST(DigitalFilterDrive, PostFlagDrivesTheOutputAgain) {
  for (std::uint8_t kind : {DigitalFilter::kLpLdr24, DigitalFilter::kBpStn12,
                            DigitalFilter::kVowel}) {
    DigitalFilter pre(kind, false, 48000.0f);
    DigitalFilter post(kind, true, 48000.0f);
    for (DigitalFilter* f : {&pre, &post}) {
      f->set_params(800.0f, 0.6f, 0.2f);
      f->drive = 0.7f;
    }
    Noise noise(11);
    // A third record serves as the output shaper, so the drive caches of the two filters under
    // comparison are touched only by their own process calls.
    DigitalFilter shaper(kind, false, 48000.0f);
    shaper.drive = 0.7f;
    for (int i = 0; i < 2000; ++i) {
      const float x = noise.next();
      ASSERT_EQ(post.process(x), shaper.filter_drive(pre.process(x))) << int(kind) << " " << i;
    }
    // Without drive the post flag changes nothing.
    pre.drive = post.drive = 0.0f;
    // The second drive sits after the filter, so both records hold the same state by now and can
    // carry on without a reset.
    for (int i = 0; i < 200; ++i) {
      const float x = noise.next();
      ASSERT_EQ(post.process(x), pre.process(x));
    }
  }
}

TEST(DigitalFilterLevel, ScalesTheOutputWithinItsRange) {
  for (float level : {0.0f, 0.5f, 2.0f, 5.0f}) {
    DigitalFilter a = make(DigitalFilter::kLpLdr12, 900.0f, 0.3f, 0.0f);
    DigitalFilter b = a;
    b.level = level;
    // Only the upper bound matters for these levels: 5 is held to 2. The level must be the last
    // multiplication, or the exact comparison below would fail on rounding.
    const float held = std::fmin(level, 2.0f);
    Noise noise(5);
    for (int i = 0; i < 500; ++i) {
      const float x = noise.next();
      ASSERT_EQ(b.process(x), a.process(x) * held);
    }
  }
}

TEST(DigitalFilterFailure, NonFiniteInputClearsTheState) {
  for (int kind = 0; kind < DigitalFilter::kKindCount; ++kind) {
    DigitalFilter f = make(static_cast<std::uint8_t>(kind), 800.0f, 0.8f, 0.4f);
    Noise noise(9);
    // Builds up state first, so that there is something for the bad sample to clear. The infinity
    // pass likewise starts from the state left by the 300 samples after the NaN.
    for (int i = 0; i < 500; ++i) f.process(noise.next());
    for (float bad : {kNaN, std::numeric_limits<float>::infinity()}) {
      EXPECT_EQ(f.process(bad), 0.0f) << kind;
      // A new filter with the same settings is the yardstick: after the bad sample, which gives
      // exactly 0, the old one must be indistinguishable from it.
      DigitalFilter fresh = make(static_cast<std::uint8_t>(kind), 800.0f, 0.8f, 0.4f);
      Noise tail(21);
      for (int i = 0; i < 300; ++i) {
        const float x = tail.next();
        ASSERT_EQ(f.process(x), fresh.process(x)) << "kind " << kind << " sample " << i;
      }
    }
  }
}


// ---- Boundedness --------------------------------------------------------------------------

// The largest output each kind may give for full-scale input at drive 0 and level 1:
// the saturated kinds stay within their shapers (times the ladders' make-up of at most
// 1/0.35); the linear state-variable kinds get a generous margin over their resonance gain.
double digital_bound(int kind) {
  // Under the default of 50, the plain responses have a resonance gain of up to 1 / 0.05 = 20 at
  // full resonance.
  switch (kind) {
    case 2: case 3: case 5: case 17: return 1.0;
    case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 16: return 1.0 / 0.35;
    default: return 50.0;
  }
}

class DigitalFilterNoise : public ::testing::TestWithParam<int> {};

TEST_P(DigitalFilterNoise, StaysBoundedAtFullResonance) {
  const int kind = GetParam();
  DenormalGuard ftz;
  for (float rate : {48000.0f, 96000.0f}) {
    // The lowest cutoff the filter holds, a middle one and the highest, which depends on the rate:
    // 23520 Hz at 48 kHz and 47040 Hz at 96 kHz.
    for (float cutoff : {10.0f, 1000.0f, 0.49f * rate}) {
      for (float drive : {0.0f, 1.0f}) {
        DigitalFilter f(static_cast<std::uint8_t>(kind), false, rate);
        f.set_params(cutoff, 1.0f, 0.5f);
        f.drive = drive;
        const NoiseRun r = run_noise(f, rate, 10.0f);
        EXPECT_TRUE(r.finite) << kind << " " << rate << " " << cutoff;
        // The drive's normaliser starts from 0.65, so driven samples may be up to 1 / 0.65 = 1.54
        // times larger. A ladder kind is then allowed 2.857 * 1.54 = 4.4.
        EXPECT_LE(r.peak, digital_bound(kind) / (drive > 0.0f ? 0.65 : 1.0))
            << "kind " << kind << " rate " << rate << " cutoff " << cutoff;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, DigitalFilterNoise,
                         ::testing::Range(0, DigitalFilter::kKindCount));

// ---- Real time ----------------------------------------------------------------------------

TEST(DigitalFilterRealTime, ProcessingAllocatesNothing) {
  // The vector grows before the allocation scope opens; its own allocations would otherwise be
  // counted.
  std::vector<DigitalFilter> digital;
  for (int k = 0; k < DigitalFilter::kKindCount; ++k) {
    digital.push_back(make(static_cast<std::uint8_t>(k), 500.0f, 0.7f, 0.5f));
    digital.back().drive = 0.5f;
  }
  Noise noise(1);
  test::AllocationScope scope;
  float sink = 0.0f;
  for (int i = 0; i < 4096; ++i) {
    const float x = noise.next();
    for (auto& f : digital) {
      // New settings every 256 samples, with the cutoff climbing from 500 to 4340 Hz. That crosses
      // the vowel threshold at 1262 Hz, so a formant redesign falls inside the counted stretch
      // too.
      if ((i & 255) == 0) f.set_params(500.0f + i, 0.7f, 0.5f);
      // Adding up the outputs gives the loop a result that is used, and one NaN or infinity from
      // any kind would show in the final check.
      sink += f.process(x);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace moravox
