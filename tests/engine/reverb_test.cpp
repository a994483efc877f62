#include "vintage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kFs = 44100.0f;
constexpr int kBlock = 256;

// A plain reverb: full wet, no early reflections, no modulation or damping, so the tank
// alone shapes what comes out.
ReverbSettings plain(ReverbType type, float time) {
  ReverbSettings s;
  s.reverbOn = true;
  s.reverbType = static_cast<std::uint8_t>(type);
  s.reverbPredelay = 0.5f;
  s.reverbTime = time;
  s.reverbSize = 64.0f;
  s.reverbDiffusion = 64.0f;
  s.reverbDensity = 128.0f;
  s.reverbErLevel = 0.0f;
  s.reverbModDepth = 0.0f;
  s.reverbModRate = 0.6f;
  s.reverbWidth = 128.0f;
  s.reverbTone = 0.0f;
  s.reverbHiDamp = 0.0f;
  s.reverbLoDamp = 0.0f;
  s.reverbMix = 100.0f;
  return s;
}

struct Stereo {
  std::vector<float> l, r;
};

// Runs the unit the way the rack does: set-up per block, then sample by sample. Returns
// the wet part (output minus input).
Stereo render(Reverb& rv, const ReverbSettings& s, const std::vector<float>& in_l,
              const std::vector<float>& in_r) {
  const std::size_t n = in_l.size();
  Stereo out{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kBlock == 0) rv.prepare(s);
    float l = in_l[i];
    float r = in_r[i];
    rv.process(l, r);
    out.l[i] = l - in_l[i];
    out.r[i] = r - in_r[i];
  }
  return out;
}

Stereo impulse_response(Reverb& rv, const ReverbSettings& s, std::size_t n) {
  std::vector<float> x(n, 0.0f);
  x[0] = 1.0f;
  return render(rv, s, x, x);
}

double energy(const Stereo& s, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to && i < s.l.size(); ++i) {
    e += static_cast<double>(s.l[i]) * s.l[i] + static_cast<double>(s.r[i]) * s.r[i];
  }
  return e;
}

// The 1 kHz octave band of a signal (band-pass biquad, 0 dB peak, Q = sqrt 2).
std::vector<double> octave_1k(const std::vector<float>& x, float fs) {
  const double w = kTwoPi * 1000.0 / fs;
  const double alpha = std::sin(w) / (2.0 * std::sqrt(2.0));
  const double a0 = 1.0 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0;
  const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  std::vector<double> y(x.size());
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = b0 * x[i] + s1;
    s1 = -a1 * v + s2;
    s2 = b2 * x[i] - a2 * v;
    y[i] = v;
  }
  return y;
}

// Decay time by Schroeder backward integration of the 1 kHz band: a straight line fitted
// to the energy decay curve between -5 and -25 dB, extrapolated to 60 dB.
double schroeder_rt60(const Stereo& s, float fs) {
  const std::size_t n = s.l.size();
  const std::vector<double> bl = octave_1k(s.l, fs);
  const std::vector<double> br = octave_1k(s.r, fs);
  std::vector<double> edc(n);
  double acc = 0.0;
  for (std::size_t i = n; i-- > 0;) {
    acc += bl[i] * bl[i] + br[i] * br[i];
    edc[i] = acc;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double db = 10.0 * std::log10(edc[i] / edc[0]);
    if (db > -5.0) continue;
    if (db < -25.0) break;
    const double t = static_cast<double>(i) / fs;
    sx += t;
    sy += db;
    sxx += t * t;
    sxy += t * db;
    ++count;
  }
  if (count < 2) return 0.0;
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  return -60.0 / slope;
}

TEST(ReverbRt60, MatchesTimeTimesTypeFactor) {
  struct Case {
    ReverbType type;
    float factor;
    float time;
  } cases[] = {
      {ReverbType::Room, 0.45f, 1.5f},    {ReverbType::Room, 0.45f, 4.0f},
      {ReverbType::Hall, 1.0f, 0.8f},     {ReverbType::Hall, 1.0f, 2.0f},
      {ReverbType::Chamber, 0.65f, 1.2f}, {ReverbType::Chamber, 0.65f, 3.0f},
  };
  for (const Case& c : cases) {
    const float expected = c.time * c.factor;
    Reverb rv(kFs);
    // Long enough for the curve to fall about 50 dB, so the cut end barely bends it.
    const auto n = static_cast<std::size_t>((expected * 50.0f / 60.0f + 0.1f) * kFs);
    const Stereo ir = impulse_response(rv, plain(c.type, c.time), n);
    const double rt = schroeder_rt60(ir, kFs);
    std::printf("type %d time %.2f expected %.3f measured %.3f\n", static_cast<int>(c.type), c.time, expected, rt);
    EXPECT_NEAR(rt, expected, 0.2 * expected)
        << "type " << static_cast<int>(c.type) << " time " << c.time;
  }
}

}  // namespace
}  // namespace moravox
