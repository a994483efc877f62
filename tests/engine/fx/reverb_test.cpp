/*
 * Checks the reverb mostly by what comes out of it: impulses, noise and sines go through a unit
 * and the result is measured for decay time, band energy, brightness or the strength of one
 * frequency. A test usually takes neutral settings, changes the few fields it is about and
 * renders, which yields the wet signal alone. The unit keeps its tail between renders, so tests
 * that need a clean start build a new one, while the type-switch test depends on the old tail
 * being there. Smaller tests compare the word parser, make-up gain, tone corners and shimmer
 * ratios with fixed values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"
#include "fx/vintage.hpp"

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

// Both channels must have the same length: the measuring loops take their bounds from the left one
// and read the right at the same index.
struct Stereo {
  std::vector<float> l, r;
};

// Runs the unit the way the rack does: set-up per block, then sample by sample. Returns
// the wet part (output minus input).
Stereo render(Reverb& rv, const ReverbSettings& s, const std::vector<float>& in_l,
              const std::vector<float>& in_r) {
  // The left input sets the length, so the right one must be at least as long.
  const std::size_t n = in_l.size();
  Stereo out{std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    // The set-up also runs at sample 0, so settings changed between two calls take hold before the
    // first sample of the new call. 4000 samples give 16 set-ups, the last for a short block of
    // 160.
    if (i % kBlock == 0) rv.prepare(s);
    float l = in_l[i];
    float r = in_r[i];
    rv.process(l, r);
    // The unit adds wet to dry in place, so subtracting the input leaves exactly 0 when nothing
    // was added; otherwise the result carries the rounding of that sum.
    out.l[i] = l - in_l[i];
    out.r[i] = r - in_r[i];
  }
  return out;
}

Stereo impulse_response(Reverb& rv, const ReverbSettings& s, std::size_t n) {
  std::vector<float> x(n, 0.0f);
  // Needs n of at least 1. The unit isn't reset first, so a tail from an earlier render would mix
  // into the response.
  x[0] = 1.0f;
  return render(rv, s, x, x);
}

double energy(const Stereo& s, std::size_t from, std::size_t to) {
  double e = 0.0;
  // The end is exclusive and is cut to the signal's length, so a range past the end adds nothing.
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
  // The middle feed-forward coefficient of this band-pass is zero, so only b0 and b2 exist. With Q
  // = sqrt 2 the 3 dB edges lie near 707 and 1414 Hz, one octave apart.
  const double b0 = alpha / a0, b2 = -alpha / a0;
  const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
  std::vector<double> y(x.size());
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = b0 * x[i] + s1;
    // s1 must take the old s2 before the next line replaces it; swapping the two would lose one
    // sample of delay.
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
  // Summing from the end makes edc[i] the energy still to come from sample i on, so the curve
  // never rises with time.
  for (std::size_t i = n; i-- > 0;) {
    acc += bl[i] * bl[i] + br[i] * br[i];
    edc[i] = acc;
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double db = 10.0 * std::log10(edc[i] / edc[0]);
    // The first 5 dB are left out of the fit. Because the curve only falls, the first value below
    // -25 dB can end the loop.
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
  // Least-squares slope in dB per second. A slope of -30 gives 60 / 30 = 2 s.
  const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
  return -60.0 / slope;
}

TEST(ReverbRt60, MatchesTimeTimesTypeFactor) {
  struct Case {
    ReverbType type;
    float factor;
    float time;
  } cases[] = {
      {ReverbType::Room, 0.45f, 1.5f}, {ReverbType::Room, 0.45f, 4.0f},    {ReverbType::Hall, 1.0f, 0.8f},
      {ReverbType::Hall, 1.0f, 2.0f},  {ReverbType::Chamber, 0.65f, 1.2f}, {ReverbType::Chamber, 0.65f, 3.0f},
  };
  for (const Case& c : cases) {
    // Room at 4 s expects 4 x 0.45 = 1.8 s, and the 20 percent tolerance then accepts 1.44 to 2.16
    // s.
    const float expected = c.time * c.factor;
    Reverb rv(kFs);
    // Long enough for the curve to fall about 50 dB, so the cut end barely bends it.
    const auto n = static_cast<std::size_t>((expected * 50.0f / 60.0f + 0.1f) * kFs);
    const Stereo ir = impulse_response(rv, plain(c.type, c.time), n);
    const double rt = schroeder_rt60(ir, kFs);
    EXPECT_NEAR(rt, expected, 0.2 * expected) << "type " << static_cast<int>(c.type) << " time " << c.time;
  }
}

TEST(ReverbWords, ParseAndLegacyTypes) {
  // 255 stands for no match in both columns. Case is ignored but the whole word must fit, so a
  // space or an extra letter fails. The legacy column is set only for some accepted words: "lush"
  // parses to 6 yet isn't legacy, while "l224" gives 6 in both.
  struct Case {
    std::string_view word;
    std::uint8_t parsed;
    std::uint8_t legacy;
  } cases[] = {
      {"room", 0, 255},    {"HALL", 1, 255},    {"Plate", 2, 255}, {"chamber", 3, 255}, {"MOORER", 4, 255},
      {"shimmer", 5, 255}, {"lx224", 6, 255},   {"LX224", 6, 255}, {"lush", 6, 255},    {"LuSh", 6, 255},
      {"l224", 6, 6},      {"L224", 6, 6},      {"t246", 1, 1},    {"L480", 1, 1},      {"Rev7", 1, 1},
      {"Hall ", 255, 255}, {" hall", 255, 255}, {"", 255, 255},    {"halls", 255, 255}, {"rev", 255, 255},
      {"l2240", 255, 255}, {"lx22", 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_reverb_type(c.word), c.parsed) << "'" << c.word << "'";
    EXPECT_EQ(legacy_reverb_type(c.word), c.legacy) << "'" << c.word << "'";
  }
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  // The fixed seed repeats the same signal on each run; different seeds keep left and right
  // unrelated.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(n);
  for (float& v : x) v = d(gen);
  return x;
}

TEST(ReverbMix, ZeroLeavesSignalUntouchedAndFullAddsWetOnTop) {
  const std::vector<float> in_l = noise(6000, 1);
  const std::vector<float> in_r = noise(6000, 2);
  for (int t = 0; t < kReverbTypeCount; ++t) {
    ReverbSettings s = plain(static_cast<ReverbType>(t), 2.0f);
    // Early reflections and modulation are turned on so that a mix of 0 has to silence them as
    // well.
    s.reverbErLevel = 90.0f;
    s.reverbModDepth = 40.0f;
    s.reverbMix = 0.0f;
    Reverb rv(kFs);
    const Stereo wet0 = render(rv, s, in_l, in_r);
    for (std::size_t i = 0; i < in_l.size(); ++i) {
      ASSERT_EQ(wet0.l[i], 0.0f) << "type " << t << " sample " << i;
      ASSERT_EQ(wet0.r[i], 0.0f) << "type " << t << " sample " << i;
    }
    // The dry signal passes unchanged and the wet part scales with the mix alone.
    s.reverbMix = 100.0f;
    // Each mix gets its own unit, so all three start from the same empty state and their outputs
    // can be compared sample by sample.
    Reverb full(kFs);
    const Stereo wet100 = render(full, s, in_l, in_r);
    s.reverbMix = 50.0f;
    Reverb half(kFs);
    const Stereo wet50 = render(half, s, in_l, in_r);
    double e = 0.0;
    for (std::size_t i = 0; i < in_l.size(); ++i) {
      EXPECT_NEAR(wet100.l[i], 2.0f * wet50.l[i], 1e-5f) << "type " << t;
      EXPECT_NEAR(wet100.r[i], 2.0f * wet50.r[i], 1e-5f) << "type " << t;
      e += static_cast<double>(wet100.l[i]) * wet100.l[i];
    }
    // Two silent outputs would also pass the 2:1 comparison, so this makes sure there is a wet
    // signal to compare.
    EXPECT_GT(e, 1.0) << "type " << t << " adds no wet signal";
  }
}

// Energy of the 1 kHz band over a stretch.
double band_energy(const Stereo& s, std::size_t from, std::size_t to) {
  // The whole signal is filtered before the range is cut out, so the filter has settled by the
  // start of a later stretch.
  const std::vector<double> bl = octave_1k(s.l, kFs);
  const std::vector<double> br = octave_1k(s.r, kFs);
  double e = 0.0;
  for (std::size_t i = from; i < to && i < bl.size(); ++i) e += bl[i] * bl[i] + br[i] * br[i];
  return e;
}

TEST(ReverbFreeze, TimesOfSixtySecondsAndMoreSustain) {
  struct Case {
    ReverbType type;
    float time;
    bool frozen;  // the scaled time (time x type factor) reaches 60 s
  } cases[] = {
      {ReverbType::Hall, 60.0f, true},     {ReverbType::Hall, 90.0f, true},
      {ReverbType::Shimmer, 60.0f, true},  {ReverbType::Room, 90.0f, false},
      {ReverbType::Chamber, 90.0f, false}, {ReverbType::Hall, 59.0f, false},
  };
  // The unfrozen rows come close to the limit: chamber at 90 s scales to 90 x 0.65 = 58.5 s, and
  // room to 90 x 0.45 = 40.5 s.
  for (const Case& c : cases) {
    Reverb rv(kFs);
    ReverbSettings s = plain(c.type, c.time);
    // Pitch 0 keeps the main shift ratio at 1, so the shimmer doesn't carry energy out of the 1
    // kHz band measured below.
    s.reverbShimmerPitch = 0.0f;
    const auto n = static_cast<std::size_t>(4.0f * kFs);
    const Stereo ir = impulse_response(rv, s, n);
    for (int k = 0; k < 8; ++k) {
      if (c.frozen) {
        // The comparison is exact: a gain even slightly below 1 would lose energy on every pass.
        EXPECT_EQ(rv.network_gain(k), 1.0f) << static_cast<int>(c.type) << " at " << c.time;
      } else {
        EXPECT_LT(rv.network_gain(k), 1.0f) << static_cast<int>(c.type) << " at " << c.time;
      }
    }
    const auto sec = static_cast<std::size_t>(kFs);
    // Two half-second windows whose starts are 3 s apart. At 1.4 dB a second the frozen hall loses
    // about 4.2 dB, leaving 0.38 of the energy, above the 0.3 limit.
    const double early = band_energy(ir, sec / 2, sec);
    const double late = band_energy(ir, 7 * sec / 2, 4 * sec);
    // Frozen, only the damping filters take energy out (about 1.4 dB a second at 1 kHz
    // for the hall); unfrozen at these times the tail still lasts many seconds.
    EXPECT_GT(late, early * (c.frozen ? 0.3 : 0.03)) << static_cast<int>(c.type) << " at " << c.time;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(std::isfinite(ir.l[i]) && std::fabs(ir.l[i]) < 20.0f);
    }
  }
}

TEST(ReverbType, SwitchSilencesTheOldTail) {
  const std::pair<ReverbType, ReverbType> switches[] = {
      {ReverbType::Hall, ReverbType::Plate},   {ReverbType::Plate, ReverbType::Hall},
      {ReverbType::Hall, ReverbType::Lx224},   {ReverbType::Lx224, ReverbType::Moorer},
      {ReverbType::Shimmer, ReverbType::Room}, {ReverbType::Moorer, ReverbType::Shimmer},
  };
  for (const auto& [from, to] : switches) {
    Reverb rv(kFs);
    const auto n = static_cast<std::size_t>(0.5f * kFs);
    ReverbSettings s = plain(from, 3.0f);
    s.reverbErLevel = 64.0f;
    const Stereo ir = impulse_response(rv, s, n);
    // Without an audible tail before the switch, the silence checked afterwards would prove
    // nothing.
    ASSERT_GT(energy(ir, n - 2000, n), 1e-6) << "no tail to cut";
    s.reverbType = static_cast<std::uint8_t>(to);
    // The same unit goes on with silent input, so any sample left from the old type would show up
    // as energy. That is why the check below asks for exactly 0.
    const Stereo after = render(rv, s, std::vector<float>(4000, 0.0f), std::vector<float>(4000, 0.0f));
    EXPECT_EQ(rv.type(), static_cast<std::uint8_t>(to));
    EXPECT_EQ(energy(after, 0, 4000), 0.0) << static_cast<int>(from) << " -> " << static_cast<int>(to);
  }
}

TEST(ReverbType, UnknownTypeByteRunsAsHall) {
  Reverb rv(kFs);
  ReverbSettings s = plain(ReverbType::Room, 2.0f);
  s.reverbType = 200;
  // The type is taken over during set-up, so a short render has to run before it can be read back.
  impulse_response(rv, s, 64);
  EXPECT_EQ(rv.type(), static_cast<std::uint8_t>(ReverbType::Hall));
}

TEST(ReverbMakeup, InterpolatesOverLogTime) {
  auto db = [](float g) { return std::pow(10.0f, g / 20.0f); };
  struct Case {
    ReverbType type;
    float time;
    float gain;
  } cases[] = {
      {ReverbType::Hall, 2.0f, db(-1.1f)},
      {ReverbType::Lx224, 0.12f, db(-9.4f)},
      {ReverbType::Lx224, 1.0f, db(-9.4f)},
      {ReverbType::Room, 1.0f, db(5.7f)},
      {ReverbType::Room, 90.0f, db(6.8f)},
      {ReverbType::Plate, 4.0f, db(7.6f)},
      {ReverbType::Moorer, std::sqrt(2.0f), db(4.95f)},  // halfway between 1 s and 2 s
      {ReverbType::Chamber, 2.0f * std::sqrt(2.0f), db(0.95f)},
      {ReverbType::Shimmer, 2.0f, db(1.7f)},
  };
  // The sqrt 2 rows test the interpolation: 2 x sqrt 2 = 2.83 s lies halfway between 2 and 4 s on
  // a log scale, where a linear one would put 3 s.
  for (const Case& c : cases) {
    EXPECT_NEAR(reverb_makeup(static_cast<std::uint8_t>(c.type), c.time), c.gain, 1e-4f)
        << static_cast<int>(c.type) << " at " << c.time;
  }
}

// Brightness of a signal: energy of its first difference over its energy.
double brightness(const std::vector<float>& x) {
  double d = 0.0, e = 0.0;
  // The ratio doesn't depend on level. It is near 0 for slow signals and approaches 4 for one that
  // flips sign at each sample.
  for (std::size_t i = 1; i < x.size(); ++i) {
    d += (static_cast<double>(x[i]) - x[i - 1]) * (static_cast<double>(x[i]) - x[i - 1]);
    e += static_cast<double>(x[i]) * x[i];
  }
  return d / e;
}

TEST(ReverbTone, CornersAndDirection) {
  struct Case {
    float tone;
    int mode;
    float corner;
  } cases[] = {{-64.0f, -1, 360.0f},
               {64.0f, 1, 6000.0f},
               {0.0f, 0, 0.0f},
               {-32.0f, -1, 9000.0f},
               {32.0f, 1, 20.0f * std::sqrt(300.0f)}};
  // The row for 32 expects about 346 Hz, the geometric mean of 20 and 6000 Hz. At tone 0 the
  // tolerance is 0 too, so that corner must be exactly 0.
  for (const Case& c : cases) {
    const ReverbTone t = reverb_tone(c.tone);
    EXPECT_EQ(t.mode, c.mode) << c.tone;
    EXPECT_NEAR(t.corner_hz, c.corner, c.corner * 1e-5f) << c.tone;
  }
  std::array<double, 3> bright{};
  const float tones[] = {-64.0f, 0.0f, 64.0f};
  for (int i = 0; i < 3; ++i) {
    Reverb rv(kFs);
    ReverbSettings s = plain(ReverbType::Plate, 1.5f);
    s.reverbTone = tones[i];
    bright[static_cast<std::size_t>(i)] = brightness(impulse_response(rv, s, 8000).l);
  }
  EXPECT_LT(bright[0], 0.5 * bright[1]);
  EXPECT_GT(bright[2], 1.5 * bright[1]);
}

// Magnitude of one frequency in a stretch of signal (Goertzel).
double magnitude_at(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, float fs) {
  const double w = kTwoPi * hz / fs;
  const double c = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  // Unlike the energy helpers, this doesn't cut the range to the signal: the end must not pass its
  // length and must lie after the start.
  for (std::size_t i = from; i < to; ++i) {
    const double s0 = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Rounding can push the squared magnitude just below zero, hence the floor before the root.
  // Dividing by the length makes a steady sine of amplitude 0.5 read about 0.25.
  return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / static_cast<double>(to - from);
}

std::vector<float> sine(std::size_t n, double hz, float fs, float amp) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = amp * static_cast<float>(std::sin(kTwoPi * hz * static_cast<double>(i) / fs));
  }
  return x;
}

TEST(Shimmer, RatiosOfThePitch) {
  const std::array<float, 3> up = shimmer_ratios(12.0f);
  EXPECT_FLOAT_EQ(up[0], 2.0f);
  EXPECT_FLOAT_EQ(up[1], std::pow(2.0f, 7.0f / 12.0f));
  EXPECT_FLOAT_EQ(up[2], 1.0f);
  // A pitch of 40 gives a ratio of 4, or 2 to the power 24/12, so the pitch is held at 24
  // semitones. The third voice stays an octave below the first.
  const std::array<float, 3> held = shimmer_ratios(40.0f);
  EXPECT_FLOAT_EQ(held[0], 4.0f);
  EXPECT_FLOAT_EQ(held[2], 2.0f);
}

TEST(Shimmer, GrainShifterMovesASineAnOctaveUp) {
  GrainShifter g(kFs, 70.0f, 5.0f);
  g.set_target_ratio(2.0f);
  const std::vector<float> x = sine(60000, 440.0, kFs, 0.5f);
  std::vector<float> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = g.process(x[i]);
  // The shifter is given a target, not a ratio, so this confirms it has arrived there by the end
  // of the run.
  EXPECT_NEAR(g.ratio(), 2.0f, 1e-3f);
  // The grains read about five grain lengths behind the input; measure after that.
  const double up = magnitude_at(y, 25000, 60000, 880.0, kFs);
  const double same = magnitude_at(y, 25000, 60000, 440.0, kFs);
  EXPECT_GT(up, 0.01);
  EXPECT_GT(up, 20.0 * same);
}

TEST(Shimmer, PlusTwelvePutsTailEnergyOneOctaveUp) {
  auto octave_share = [](float pitch) {
    Reverb rv(kFs);
    ReverbSettings s = plain(ReverbType::Shimmer, 6.0f);
    s.reverbShimmerPitch = pitch;
    std::vector<float> x = sine(static_cast<std::size_t>(2.5f * kFs), 440.0, kFs, 0.3f);
    // The sine stops after half a second, so the window from 1.5 to 2.5 s holds only the tail.
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(kFs / 2), x.end(), 0.0f);
    const Stereo out = render(rv, s, x, x);
    const auto from = static_cast<std::size_t>(1.5f * kFs);
    const auto to = static_cast<std::size_t>(2.5f * kFs);
    return magnitude_at(out.l, from, to, 880.0, kFs) / magnitude_at(out.l, from, to, 440.0, kFs);
  };
  const double up = octave_share(12.0f);
  // Pitch 0 is the reference: an octave already present without any shift would raise both shares
  // and fail the 10:1 check.
  const double level = octave_share(0.0f);
  EXPECT_GT(up, 0.1);
  EXPECT_GT(up, 10.0 * level);
}

TEST(ReverbRealtime, TypeAndSizeChangesAllocateNothing) {
  Reverb rv(48000.0f);
  ReverbSettings s = plain(ReverbType::Hall, 2.0f);
  s.reverbShimmerFat = true;
  const std::vector<float> x = noise(kBlock, 3);
  // Counting starts only after the unit and the input exist, since building them allocates.
  test::AllocationScope scope;
  for (int round = 0; round < 3; ++round) {
    for (int t = 0; t < kReverbTypeCount; ++t) {
      s.reverbType = static_cast<std::uint8_t>(t);
      // The remainder keeps the size within 0 to 128 while it jumps between types: type 4 in round
      // 1 gives 198 % 129 = 69.
      s.reverbSize = static_cast<float>((t * 37 + round * 50) % 129);
      s.reverbShimmerPitch = static_cast<float>(t * 7 - 24);
      s.reverbShimmerFat = (t + round) % 2 == 0;
      rv.prepare(s);
      for (float v : x) {
        float l = v, r = -v;
        rv.process(l, r);
      }
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(ReverbRobustness, WildSettingsAndRatesStayFiniteAndBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float rates[] = {8000.0f, 44100.0f, 192000.0f, 1e9f, nan, -5.0f};
  for (float fs : rates) {
    Reverb rv(fs);
    // A NaN fails both comparisons, so the NaN rate must have been replaced by a real number, not
    // merely passed through.
    EXPECT_GE(rv.sample_rate(), Reverb::kMinRate);
    EXPECT_LE(rv.sample_rate(), Reverb::kMaxRate);
    for (int t = 0; t < kReverbTypeCount; ++t) {
      // One unit runs through all types, so switching under these settings is covered too. At 90 s
      // the hall is frozen, which lets its input pile up.
      ReverbSettings s = plain(static_cast<ReverbType>(t), 90.0f);
      s.reverbSize = 1e6f;
      s.reverbPredelay = inf;
      s.reverbModDepth = 1000.0f;
      s.reverbModRate = nan;
      s.reverbDensity = 1e9f;
      s.reverbErLevel = 128.0f;
      s.reverbTone = nan;
      s.reverbShimmerPitch = -inf;
      s.reverbShimmerFat = true;
      s.reverbMix = 100.0f;
      rv.prepare(s);
      for (int i = 0; i < 3000; ++i) {
        // Pulses of 4 every 97 samples, 31 in all, with opposite signs left and right.
        float l = (i % 97 == 0) ? 4.0f : 0.0f;
        float r = -l;
        rv.process(l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "type " << t << " fs " << fs;
        ASSERT_LT(std::fabs(l), 1000.0f);
      }
    }
  }
}

}  // namespace
}  // namespace moravox
