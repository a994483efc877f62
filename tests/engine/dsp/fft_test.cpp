/*
 * Checks two in-place FFT routines against a slow direct transform, and harmonic synthesis and
 * wavetable frame analysis against arrays read from a text file. The FFT tests fill their inputs
 * with seeded noise, so a failing case repeats with the same samples. Because the routines
 * overwrite re and im, anything needed for the comparison is computed or copied beforehand. The
 * reference tests narrow the stored doubles to float, run the engine code and bound the worst
 * error by the largest reference value.
 */
#include "dsp/fft.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "wavetables/wavetable.hpp"

namespace moravox {
namespace {

// Independent reference: direct DFT in double, kernel e^(sign*i*2*pi*k*n/N).
std::vector<std::complex<double>> direct_dft(const std::vector<float>& re,
                                             const std::vector<float>& im, double sign) {
  const std::size_t n = re.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> acc = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      // The kernel repeats every n steps, so the product is reduced first: for n = 8, k = 3, j = 5
      // the index 15 becomes 7. The angle stays below one turn, which keeps the reference precise
      // at large n.
      const double ang = sign * kTwoPi * static_cast<double>((k * j) % n) / static_cast<double>(n);
      acc += std::complex<double>(re[j], im[j]) * std::polar(1.0, ang);
    }
    out[k] = acc;
  }
  return out;
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> v(n);
  Xorshift32 rng{seed};
  // Maps a unit value u to 2u - 1, so 0.25 becomes -0.5 and the noise is centred on zero.
  for (float& x : v) x = static_cast<float>(unit_from_u32(rng.next()) * 2.0 - 1.0);
  return v;
}

TEST(Fft, BothVariantsMatchTheDirectTransform) {
  struct Case {
    std::size_t n;
    FftSign sign;
    // The recurrent routine takes no sign argument, so rows with this flag must carry
    // FftSign::Negative; the expected result is computed from the sign in the row.
    bool recurrent;
  } cases[] = {
      {2, FftSign::Negative, false},   {64, FftSign::Negative, false},
      {1024, FftSign::Negative, false}, {64, FftSign::Positive, false},
      {1024, FftSign::Positive, false}, {8, FftSign::Negative, true},
      {2048, FftSign::Negative, true},
  };
  for (const auto& c : cases) {
    // Different seeds keep the real and imaginary parts from being equal: n = 64 uses 81 here and
    // 155 for im.
    std::vector<float> re = noise(c.n, 17u + static_cast<std::uint32_t>(c.n));
    std::vector<float> im = noise(c.n, 91u + static_cast<std::uint32_t>(c.n));
    // Must run before the transform, which replaces the input held in re and im.
    const auto want = direct_dft(re, im, c.sign == FftSign::Positive ? 1.0 : -1.0);
    ASSERT_TRUE(c.recurrent ? fft_recurrent_twiddles(re, im) : fft_fresh_twiddles(re, im, c.sign));
    double worst = 0.0, peak = 0.0;
    for (std::size_t k = 0; k < c.n; ++k) {
      worst = std::fmax(worst, std::abs(std::complex<double>(re[k], im[k]) - want[k]));
      peak = std::fmax(peak, std::abs(want[k]));
    }
    // The bound follows the size of the output, since bins grow with n: a peak of 50 allows an
    // error of 5e-4 in any bin.
    EXPECT_LT(worst, 1e-5 * peak) << "n=" << c.n << " recurrent=" << c.recurrent;
  }
}

// Neither direction divides by N, so a round trip multiplies by the length: at 256 points a sample
// of 0.5 returns as 128. Callers that want the original signal must scale it themselves.
TEST(Fft, ForwardThenInverseScalesByN) {
  const std::vector<float> re0 = noise(256, 5), im0 = noise(256, 6);
  std::vector<float> re = re0, im = im0;
  ASSERT_TRUE(fft_fresh_twiddles(re, im, FftSign::Negative));
  ASSERT_TRUE(fft_fresh_twiddles(re, im, FftSign::Positive));
  for (std::size_t i = 0; i < re.size(); ++i) {
    EXPECT_NEAR(re[i], 256.0f * re0[i], 1e-3f);
    EXPECT_NEAR(im[i], 256.0f * im0[i], 1e-3f);
  }
}

// Refused inputs are a length that is not a power of two (3), parts of unequal length (4 and 2)
// and empty parts. The comparisons after the calls are exact, so a routine has to check sizes
// before it writes to re.
TEST(Fft, RefusesBadSizesWithoutTouchingTheData) {
  std::vector<float> re = {1, 2, 3}, im = {4, 5, 6};
  EXPECT_FALSE(fft_fresh_twiddles(re, im, FftSign::Negative));
  EXPECT_FALSE(fft_recurrent_twiddles(re, im));
  EXPECT_EQ(re, (std::vector<float>{1, 2, 3}));
  std::vector<float> re4(4, 1.0f), im2(2, 0.0f);
  EXPECT_FALSE(fft_fresh_twiddles(re4, im2, FftSign::Positive));
  EXPECT_EQ(re4, std::vector<float>(4, 1.0f));
  std::vector<float> one = {3.0f}, one_im = {-1.0f};
  EXPECT_TRUE(fft_fresh_twiddles(one, one_im, FftSign::Negative));  // size 1 is the identity
  EXPECT_EQ(one[0], 3.0f);
  EXPECT_EQ(one_im[0], -1.0f);
  std::vector<float> none, none_im;
  EXPECT_FALSE(fft_fresh_twiddles(none, none_im, FftSign::Negative));
}

// ---- The checked-in reference (direct DFT in long double) ---------------------------------

using Arrays = std::map<std::string, std::vector<double>>;

// Reads blocks made of a "name count" header followed by count lines of one number each. Blank
// lines and # lines are skipped between blocks only; inside a block they would be taken as values.
// A file that cannot be opened gives an empty map, which the tests report through their count()
// checks.
Arrays load_reference() {
  std::ifstream in(std::string(MORAVOX_TEST_DATA_DIR) + "/engine/harmonics_reference.txt");
  Arrays arrays;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::size_t count = 0;
    std::from_chars(line.data() + space + 1, line.data() + line.size(), count);
    // The name is copied out of line here, before the loop below reuses line for the values.
    std::vector<double>& values = arrays[line.substr(0, space)];
    // The index test comes first, so that after the last value no further line is read; the other
    // order would swallow the next block's header.
    for (std::size_t i = 0; i < count && std::getline(in, line); ++i) {
      double v = 0.0;
      std::from_chars(line.data(), line.data() + line.size(), v);
      values.push_back(v);
    }
  }
  return arrays;
}

std::vector<float> as_floats(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// Agreement relative to the largest reference value (values near zero have no meaningful
// relative error of their own).
void expect_close(const std::vector<float>& got, const std::vector<double>& want,
                  const std::string& what) {
  // ASSERT leaves only this helper, not the calling test. It has to come first because the loop
  // below indexes want by the size of got.
  ASSERT_EQ(got.size(), want.size()) << what;
  double peak = 0.0, worst = 0.0;
  for (double w : want) peak = std::fmax(peak, std::fabs(w));
  for (std::size_t i = 0; i < got.size(); ++i) worst = std::fmax(worst, std::fabs(got[i] - want[i]));
  // With an all-zero reference the bound below would be zero and a silent result would pass, so
  // such a reference fails here.
  EXPECT_GT(peak, 0.0) << what;
  EXPECT_LE(worst, 1e-5 * peak) << what << ": worst " << worst << " of peak " << peak;
}

TEST(HarmonicReference, SynthesisMatches) {
  const Arrays ref = load_reference();
  // The list holds character pointers; declaring tag as std::string converts each one, which lets
  // tag + ".expected" concatenate.
  for (const std::string tag : {"synth_short", "synth_full"}) {
    ASSERT_TRUE(ref.count(tag + ".expected")) << "reference file missing or incomplete";
    const auto sines = as_floats(ref.at(tag + ".sines"));
    const auto cosines = as_floats(ref.at(tag + ".cosines"));
    const auto& args = ref.at(tag + ".args");
    // The file stores every value as a double, so the two size arguments are cast back to
    // integers.
    const auto got = synthesize_harmonics(sines, cosines, static_cast<std::size_t>(args[0]),
                                          static_cast<std::size_t>(args[1]));
    expect_close(got, ref.at(tag + ".expected"), tag);
  }
}

TEST(HarmonicReference, FrameAnalysisMatches) {
  const Arrays ref = load_reference();
  for (const std::string tag : {"analysis_600", "analysis_2048"}) {
    ASSERT_TRUE(ref.count(tag + ".frame")) << "reference file missing or incomplete";
    Wavetable wt;
    wt.samples = as_floats(ref.at(tag + ".frame"));
    wt.frame_length = static_cast<std::uint32_t>(wt.samples.size());
    // One frame spans all the samples, so index 0 is the only frame to analyse.
    wt.frame_count = 1;
    const FrameHarmonics h = analyse_wavetable_frame(wt, 0);
    expect_close(h.sines, ref.at(tag + ".sines"), tag + " sines");
    expect_close(h.cosines, ref.at(tag + ".cosines"), tag + " cosines");
  }
}

}  // namespace
}  // namespace moravox
