// Modulation effects: the shared delay line and state-variable filter, phaser, tremolo,
// wah, chorus/ensemble, flanger, vibrato and rotary speaker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "fx/chorus.hpp"
#include "fx/delay_line.hpp"
#include "fx/flanger.hpp"
#include "fx/phaser.hpp"
#include "fx/rotary.hpp"
#include "fx/svf.hpp"
#include "fx/tremolo.hpp"
#include "fx/vibrato.hpp"
#include "fx/wah.hpp"

namespace moravox {
namespace {

constexpr double kTestPi = 3.14159265358979323846;

// ---- Signals and analysis ---------------------------------------------------------------

std::vector<float> sine(float freq, float sr, std::size_t n, float amp = 1.0f) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = amp * static_cast<float>(std::sin(2.0 * kTestPi * freq * static_cast<double>(i) / sr));
  }
  return x;
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = dist(gen);
  return x;
}

// Amplitude and phase (radians, relative to sin(w n)) of the component at `freq` in
// x[start, end), found by correlation.
struct Tone {
  double amp;
  double phase;
};
Tone measure_tone(const std::vector<float>& x, double freq, double sr, std::size_t start) {
  double si = 0.0;
  double co = 0.0;
  const std::size_t n = x.size() - start;
  for (std::size_t i = start; i < x.size(); ++i) {
    const double w = 2.0 * kTestPi * freq * static_cast<double>(i) / sr;
    si += x[i] * std::sin(w);
    co += x[i] * std::cos(w);
  }
  return {2.0 * std::hypot(si, co) / static_cast<double>(n), std::atan2(co, si)};
}

// Times (in samples, linearly interpolated) at which x crosses `level` upwards.
std::vector<double> upward_crossings(const std::vector<float>& x, float level, std::size_t start) {
  std::vector<double> t;
  for (std::size_t i = std::max<std::size_t>(start, 1); i < x.size(); ++i) {
    const double a = x[i - 1] - level;
    const double b = x[i] - level;
    if (a < 0.0 && b >= 0.0) t.push_back(static_cast<double>(i - 1) + a / (a - b));
  }
  return t;
}

double wrap_degrees(double deg) {
  deg = std::fmod(deg, 360.0);
  if (deg < 0.0) deg += 360.0;
  return deg;
}

// Runs a unit over mono input fed to both channels, in blocks of `block` frames.
template <typename Unit, typename Settings>
void run(Unit& unit, const Settings& s, std::vector<float>& left, std::vector<float>& right,
         std::size_t block = 256) {
  for (std::size_t i = 0; i < left.size(); i += block) {
    const int n = static_cast<int>(std::min(block, left.size() - i));
    unit.process_block(left.data() + i, right.data() + i, n, s);
  }
}

template <typename Unit, typename Settings>
std::vector<float> run_left(Unit& unit, const Settings& s, std::vector<float> input) {
  std::vector<float> right = input;
  run(unit, s, input, right);
  return input;
}

// ---- Delay line -------------------------------------------------------------------------

TEST(DelayLine, LengthIsHeldToCapacityAndMinimum) {
  DelayLine line(100);
  EXPECT_EQ(line.capacity(), 100u);
  line.set_length(1000);
  EXPECT_EQ(line.length(), 100u);
  line.set_length(0);
  EXPECT_EQ(line.length(), DelayLine::kMinLength);
  EXPECT_EQ(DelayLine(1).capacity(), DelayLine::kMinLength);
}

TEST(DelayLine, ReadsAddressThePastAcrossTheWrap) {
  DelayLine line(16);
  line.set_length(9);
  for (int i = 1; i <= 40; ++i) line.write(static_cast<float>(i));  // wraps several times
  // Last written is 40: a delay of d returns 41 - d.
  for (int d = 1; d <= 7; ++d) {
    EXPECT_FLOAT_EQ(line.read_linear(static_cast<float>(d)), 41.0f - d) << d;
  }
  EXPECT_FLOAT_EQ(line.read_linear(2.25f), 38.75f);
  EXPECT_EQ(line.read_at(1), 40.0f);
  EXPECT_EQ(line.read_at(9), 32.0f);
  EXPECT_EQ(line.read_at(0), 40.0f);   // held to 1..length
  EXPECT_EQ(line.read_at(99), 32.0f);
  for (int d = 2; d <= 6; ++d) {
    EXPECT_FLOAT_EQ(line.read_cubic(static_cast<float>(d)), 41.0f - d) << d;
  }
  // The four-point read is exact on a ramp at fractional delays, also where its
  // neighbours straddle the wrap point.
  for (float d = 2.0f; d <= 6.0f; d += 0.125f) {
    EXPECT_NEAR(line.read_cubic(d), 41.0f - d, 1e-4f) << d;
  }
  // Delays are held to 2..len-3 for the cubic read; NaN reads something inside the line.
  EXPECT_FLOAT_EQ(line.read_cubic(0.0f), line.read_cubic(2.0f));
  EXPECT_FLOAT_EQ(line.read_cubic(1e9f), line.read_cubic(6.0f));
  EXPECT_TRUE(std::isfinite(line.read_cubic(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isfinite(line.read_linear(-std::numeric_limits<float>::infinity())));
}

TEST(ModDelayPair, DelaysByTheBaseAndHoldsFeedback) {
  const float sr = 44100.0f;
  ModDelayPair pair(14.0f, 9.0f);
  pair.prepare(sr);
  EXPECT_EQ(pair.length(), 2032u);
  // Depth 0: a fixed 14 ms = 617.4 samples; an impulse comes out split between 617 and 618.
  std::vector<float> out(2000);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = pair.process(i == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f).l;
  }
  // Read before write: the sample written at step 0 sits d samples behind at step d.
  EXPECT_NEAR(out[617], 0.6f, 1e-3f);
  EXPECT_NEAR(out[618], 0.4f, 1e-3f);

  // Feedback 1 and 5 are both used as 0.95: successive echoes fall by that factor.
  for (float fb : {1.0f, 5.0f, -5.0f}) {
    ModDelayPair p(2.0f, 2.6f);
    p.prepare(sr);
    std::vector<float> y(400);
    for (std::size_t i = 0; i < y.size(); ++i) {
      y[i] = p.process(i == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, fb).l;
    }
    // 2 ms = 88.2 samples: echoes near 88 and 176.
    const float e1 = y[88] + y[89];
    const float e2 = y[176] + y[177] + y[178];
    EXPECT_NEAR(e2 / e1, std::copysign(0.95f, fb), 2e-3f) << fb;
  }
}

// ---- State-variable filter ----------------------------------------------------------------

TEST(Svf, ModesAtDcAndAtTheCutoff) {
  const float sr = 48000.0f;
  const float fc = 1000.0f;
  const float q = 4.0f;
  struct Case {
    SvfMode mode;
    double dc;
    double at_cutoff;
  } cases[] = {
      {SvfMode::kLowPass, 1.0, q},
      {SvfMode::kHighPass, 0.0, q},
      {SvfMode::kBandPass, 0.0, q},
      {SvfMode::kNotch, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    Svf f(c.mode, sr, fc, q);
    float y = 0.0f;
    for (int i = 0; i < 20000; ++i) y = f.process(1.0f);
    EXPECT_NEAR(y, c.dc, 1e-4) << static_cast<int>(c.mode);

    f.reset();
    std::vector<float> x = sine(fc, sr, 48000);
    for (auto& v : x) v = f.process(v);
    EXPECT_NEAR(measure_tone(x, fc, sr, 24000).amp, c.at_cutoff, 0.02 * q)
        << static_cast<int>(c.mode);
  }
}

TEST(Svf, CutoffAndQAreHeld) {
  const float sr = 44100.0f;
  auto response = [&](float cutoff, float q) {
    Svf f(SvfMode::kBandPass, sr, cutoff, q);
    std::vector<float> out;
    for (int i = 0; i < 64; ++i) out.push_back(f.process(i == 0 ? 1.0f : 0.0f));
    return out;
  };
  EXPECT_EQ(response(30000.0f, 1.0f), response(0.49f * sr, 1.0f));
  EXPECT_EQ(response(1.0f, 1.0f), response(10.0f, 1.0f));
  EXPECT_EQ(response(500.0f, 0.0f), response(500.0f, 0.1f));
  for (float v : response(std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::quiet_NaN())) {
    EXPECT_TRUE(std::isfinite(v));
  }
}

// ---- Phaser -----------------------------------------------------------------------------

// The all-pass coefficient for a break frequency f.
float allpass_coef(double f, double sr) {
  const double t = std::tan(kTestPi * f / sr);
  return static_cast<float>((t - 1.0) / (t + 1.0));
}

TEST(Phaser, StageCountRoundsToEvenBetweenTwoAndTwelve) {
  // With depth 0 every stage has its break at 912.14 Hz. A tone where one stage turns the
  // phase by -30 degrees comes out of the bare chain (feedback 0, mix 100) turned by
  // -30 degrees per stage, which tells the stage count.
  const double sr = 48000.0;
  const double t0 = std::tan(kTestPi * 912.14038 / sr);
  const double f = std::atan(t0 * std::tan(kTestPi / 12.0)) * sr / kTestPi;
  struct Case {
    float stages;
    int expected;
  } cases[] = {{2.6f, 2},  {3.5f, 4},  {11.5f, 12}, {12.0f, 12}, {2.0f, 2},  {7.0f, 6},
               {1.0f, 2},  {-5.0f, 2}, {40.0f, 12}, {5.5f, 6},   {4.4f, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(Phaser::stage_count(c.stages), c.expected) << c.stages;
    Phaser ph;
    ph.prepare(static_cast<float>(sr));
    PhaserSettings s{.phaserRate = 1.0f, .phaserDepth = 0.0f, .phaserOffset = 0.0f,
                     .phaserFeedback = 0.0f, .phaserStages = c.stages, .phaserMix = 100.0f};
    std::vector<float> out = run_left(ph, s, sine(static_cast<float>(f), static_cast<float>(sr), 48000));
    const Tone tone = measure_tone(out, f, sr, 8000);
    EXPECT_NEAR(tone.amp, 1.0, 1e-3) << c.stages;  // all-pass: flat magnitude
    const double turned = -tone.phase * 180.0 / kTestPi;
    const double error = wrap_degrees(turned - 30.0 * c.expected + 180.0) - 180.0;
    EXPECT_NEAR(error, 0.0, 0.5) << c.stages;
  }
}

TEST(Phaser, FeedbackIsHeldToNineTenths) {
  // Depth 0 fixes the coefficient; the chain passes DC at unity, so with feedback F a
  // constant input settles at 1 / (1 - F) in the wet output.
  struct Case {
    float feedback;
    double settles_at;
  } cases[] = {{63.0f, 10.0}, {500.0f, 10.0}, {-63.0f, 1.0 / 1.9}, {-500.0f, 1.0 / 1.9},
               {31.5f, 2.0}};
  for (const auto& c : cases) {
    Phaser ph;
    ph.prepare(48000.0f);
    PhaserSettings s{.phaserRate = 1.0f, .phaserDepth = 0.0f, .phaserOffset = 0.0f,
                     .phaserFeedback = c.feedback, .phaserStages = 4.0f, .phaserMix = 100.0f};
    std::vector<float> out = run_left(ph, s, std::vector<float>(96000, 1.0f));
    EXPECT_NEAR(out.back(), c.settles_at, 1e-3 * c.settles_at) << c.feedback;
  }
}

TEST(Phaser, CentreFrequencyIsHeldBelowNyquist) {
  struct Case {
    float sr;
    float depth;
    double highest_hz;
  } cases[] = {
      {48000.0f, 0.0f, 912.14038},  // depth 0: the coefficient never moves
      {2000.0f, 0.0f, 900.0},       // the centre itself held to 0.45 * sr
      {8000.0f, 128.0f, 3600.0},    // the sweep's top (5.2 kHz) held to 0.45 * sr
  };
  for (const auto& c : cases) {
    Phaser ph;
    ph.prepare(c.sr);
    PhaserSettings s{.phaserRate = 2.0f, .phaserDepth = c.depth, .phaserOffset = 90.0f,
                     .phaserFeedback = 0.0f, .phaserStages = 12.0f, .phaserMix = 50.0f};
    ph.setup(s);
    float highest = -2.0f;
    float lowest = 2.0f;
    for (int i = 0; i < static_cast<int>(c.sr); ++i) {  // one second: two LFO cycles
      float l = 0.1f;
      float r = 0.1f;
      ph.process(l, r);
      for (int ch = 0; ch < 2; ++ch) {
        highest = std::max(highest, ph.coefficient(ch));
        lowest = std::min(lowest, ph.coefficient(ch));
      }
    }
    const float expected = allpass_coef(c.highest_hz, c.sr);
    EXPECT_NEAR(highest, expected, 1e-5f) << c.sr;
    if (c.depth == 0.0f) {
      EXPECT_EQ(highest, lowest) << c.sr;
    } else {
      EXPECT_NEAR(lowest, allpass_coef(160.0, c.sr), 1e-3f);  // the sweep's bottom
    }
  }
}

TEST(Phaser, ZeroMixPassesInputWhileStateRuns) {
  const std::vector<float> x = noise(5000, 7);
  PhaserSettings s{.phaserRate = 3.0f, .phaserDepth = 100.0f, .phaserOffset = 45.0f,
                   .phaserFeedback = 40.0f, .phaserStages = 8.0f, .phaserMix = 0.0f};
  Phaser silent;
  std::vector<float> out = run_left(silent, s, x);
  EXPECT_EQ(out, x);
  // The hidden run kept the chain going: raising the mix continues exactly like a phaser
  // that was audible all along.
  Phaser audible;
  PhaserSettings loud = s;
  loud.phaserMix = 100.0f;
  s.phaserMix = 100.0f;
  const std::vector<float> more = noise(3000, 8);
  run_left(audible, loud, x);
  EXPECT_EQ(run_left(silent, s, more), run_left(audible, loud, more));
}

TEST(Phaser, UpdateGridRunsOnAcrossBlocks) {
  const std::vector<float> x = noise(4000, 3);
  PhaserSettings s{.phaserRate = 7.0f, .phaserDepth = 128.0f, .phaserOffset = 180.0f,
                   .phaserFeedback = -30.0f, .phaserStages = 6.0f, .phaserMix = 50.0f};
  Phaser a;
  Phaser b;
  std::vector<float> la = x, ra = x, lb = x, rb = x;
  run(a, s, la, ra, 4000);
  run(b, s, lb, rb, 7);  // blocks that do not divide 32
  EXPECT_EQ(la, lb);
  EXPECT_EQ(ra, rb);
  EXPECT_NE(la, ra);  // the offset separates the channels
}

// ---- Tremolo ----------------------------------------------------------------------------

TEST(Tremolo, FirstSampleGainAndMixLaw) {
  struct Case {
    float depth;
    float mix;
    float expected;
  } cases[] = {
      {128.0f, 100.0f, 0.5f},   // 1 - D/2
      {64.0f, 100.0f, 0.75f},
      {128.0f, 50.0f, 0.75f},   // half dry, half at gain 0.5
      {128.0f, 0.0f, 1.0f},
      {128.0f, 250.0f, 0.5f},   // mix held to 100 %
  };
  for (const auto& c : cases) {
    Tremolo t;
    t.prepare(48000.0f);
    t.setup({.tremoloRate = 5.0f, .tremoloDepth = c.depth, .tremoloMix = c.mix});
    float l = 1.0f;
    float r = -2.0f;
    t.process(l, r);
    EXPECT_FLOAT_EQ(l, c.expected) << c.depth << " " << c.mix;
    EXPECT_FLOAT_EQ(r, -2.0f * c.expected);
  }
}

TEST(Tremolo, MeasuredRateAndSwingMatchSettings) {
  const float sr = 48000.0f;
  for (float rate : {0.5f, 4.3f, 15.0f}) {
    Tremolo t;
    t.prepare(sr);
    const std::vector<float> gain = run_left(
        t, TremoloSettings{.tremoloRate = rate, .tremoloDepth = 128.0f, .tremoloMix = 100.0f},
        std::vector<float>(static_cast<std::size_t>(8 * sr), 1.0f));
    const auto [lo, hi] = std::minmax_element(gain.begin(), gain.end());
    EXPECT_NEAR(*lo, 0.0f, 1e-4f);
    EXPECT_NEAR(*hi, 1.0f, 1e-4f);
    // The gain falls through 0.5 once per cycle; count the rising crossings.
    const std::vector<double> ups = upward_crossings(gain, 0.5f, 0);
    ASSERT_GE(ups.size(), 3u) << rate;
    const double measured = static_cast<double>(ups.size() - 1) * sr / (ups.back() - ups.front());
    // The 32-bit phase accumulates tiny steps at low rates with a small bias, hence 0.3 %.
    EXPECT_NEAR(measured, rate, 3e-3 * rate) << rate;
  }
}

// ---- Wah --------------------------------------------------------------------------------

TEST(Wah, ParseWahMode) {
  struct Case {
    const char* word;
    std::uint8_t expected;
  } cases[] = {{"auto", 0},   {"Auto", 0},   {"AUTO", 0},  {"manual", 1}, {"MANUAL", 1},
               {"Manual", 1}, {"auto ", 2},  {" auto", 2}, {"", 2},       {"man", 2},
               {"automatic", 2}};
  for (const auto& c : cases) EXPECT_EQ(parse_wah_mode(c.word), c.expected) << '"' << c.word << '"';
}

TEST(Wah, ManualCutoffIsHeldBelowNyquist) {
  // At 16 kHz a manual cutoff of 8 kHz filters at 0.45 * 16 kHz = 7.2 kHz: the output is
  // the one of a 7.2 kHz setting, and a 7.2 kHz tone comes out boosted by Q.
  const float sr = 16000.0f;
  const std::vector<float> x = sine(7200.0f, sr, 16000, 0.1f);
  auto render = [&](float cutoff, std::uint8_t mode) {
    Wah w;
    w.prepare(sr);
    return run_left(w,
                    WahSettings{.wahRate = 1.0f, .wahDepth = 2.0f, .wahCutoff = cutoff,
                                .wahQ = 5.0f, .wahMix = 100.0f, .wahMode = mode},
                    x);
  };
  const std::vector<float> held = render(8000.0f, kWahModeManual);
  EXPECT_EQ(held, render(7200.0f, kWahModeManual));
  EXPECT_EQ(held, render(8000.0f, 9));  // any mode but 0 is manual
  EXPECT_NEAR(measure_tone(held, 7200.0, sr, 8000).amp, 0.5, 0.01);
}

TEST(Wah, AutoModeMovesTheLfoAndManualDoesNot) {
  const float sr = 44100.0f;
  const std::vector<float> x = noise(10000, 11);
  WahSettings s{.wahRate = 2.0f, .wahDepth = 0.0f, .wahCutoff = 900.0f, .wahQ = 3.0f,
                .wahMix = 70.0f, .wahMode = kWahModeAuto};
  Wah autow;
  autow.prepare(sr);
  Wah manual;
  manual.prepare(sr);
  WahSettings m = s;
  m.wahMode = kWahModeManual;
  // Depth 0 sits at the cutoff just like manual mode.
  EXPECT_EQ(run_left(autow, s, x), run_left(manual, m, x));
  EXPECT_NEAR(autow.lfo_phase(), std::fmod(2.0 * 10000 / sr, 1.0), 1e-3);
  EXPECT_EQ(manual.lfo_phase(), 0.0f);
  // A sweeping wah differs from a parked one.
  s.wahDepth = 2.0f;
  EXPECT_NE(run_left(autow, s, x), run_left(manual, m, x));
}

// ---- Chorus, flanger, vibrato -------------------------------------------------------------

TEST(Chorus, ParseChorusMode) {
  struct Case {
    std::string word;
    std::uint8_t expected;
  } cases[] = {{"classic", 0},  {"CLASSIC", 0},   {"Classic", 0},  {"junoi", 1},
               {"JunoI", 1},    {"JUNOII", 2},    {"junoboth", 3}, {"ensemble", 4},
               {"Ensemble", 4}, {"solina", 5},    {" classic", 255}, {"classic ", 255},
               {"juno", 255},   {"", 255},        {"chorus", 255},
               {std::string(16, 'a'), 255},       {"classic" + std::string(20, ' '), 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_chorus_mode(c.word), c.expected) << '"' << c.word << '"';
  }
}

TEST(Chorus, LineLengthsAt44100) {
  const float sr = 44100.0f;
  EXPECT_EQ(Chorus::classic_line_length(sr), 2032u);
  EXPECT_EQ(Flanger::line_length(sr), 409u);
  EXPECT_EQ(Chorus::bbd_line_length(sr), 360u);
  EXPECT_EQ(Chorus::ensemble_line_length(sr), 5300u);
  EXPECT_EQ(Chorus::solina_line_length(sr), 1331u);
  EXPECT_EQ(Vibrato::line_length(sr), 533u);
  EXPECT_EQ(Rotary::leslie_line_length(sr), 360u);
  EXPECT_EQ(Rotary::cabinet_horn_length(sr), 29u);
  EXPECT_EQ(Rotary::cabinet_drum_length(sr), 18u);
}

TEST(Chorus, ZeroMixKeepsWritingTheLines) {
  const float sr = 44100.0f;
  Chorus c;
  c.prepare(sr);
  ChorusSettings s{.chorusRate = 1.0f, .chorusDepth = 0.0f, .chorusOffset = 0.0f,
                   .chorusFeedback = 0.0f, .chorusMix = 0.0f, .chorusMode = 0};
  std::vector<float> x(300, 0.0f);
  x[0] = 1.0f;
  EXPECT_EQ(run_left(c, s, x), x);
  // 14 ms = 617.4 samples after the impulse; 300 samples have passed.
  s.chorusMix = 100.0f;
  const std::vector<float> y = run_left(c, s, std::vector<float>(400, 0.0f));
  EXPECT_NEAR(y[317], 0.6f, 1e-3f);
  EXPECT_NEAR(y[318], 0.4f, 1e-3f);
}

TEST(Chorus, EnsembleCentreFollowsOffsetFromZeroUp) {
  // Depth 0 leaves the three voices at the centre delay C = K * sr; the impulse is read back
  // C - 1 samples after it was written.
  const float sr = 44100.0f;
  struct Case {
    float offset;
    std::size_t peak;
  } cases[] = {{0.0f, 1763}, {-180.0f, 1763}, {180.0f, 3968}, {36.0f, 2204}};
  for (const auto& c : cases) {
    Chorus ch;
    ch.prepare(sr);
    std::vector<float> x(5000, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> y = run_left(
        ch,
        ChorusSettings{.chorusRate = 0.5f, .chorusDepth = 0.0f, .chorusOffset = c.offset,
                       .chorusFeedback = 0.0f, .chorusMix = 100.0f, .chorusMode = 4},
        x);
    std::size_t peak = 1;
    for (std::size_t i = 1; i < y.size(); ++i) {
      if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
    }
    EXPECT_EQ(peak, c.peak) << c.offset;
  }
}

TEST(Chorus, ModesIgnoreTheControlsTheyDoNotUse) {
  const std::vector<float> x = noise(6000, 5);
  const ChorusSettings a{.chorusRate = 0.3f, .chorusDepth = 10.0f, .chorusOffset = -40.0f,
                         .chorusFeedback = 0.0f, .chorusMix = 80.0f, .chorusMode = 0};
  ChorusSettings b{.chorusRate = 9.0f, .chorusDepth = 120.0f, .chorusOffset = 170.0f,
                   .chorusFeedback = 60.0f, .chorusMix = 80.0f, .chorusMode = 0};
  for (std::uint8_t mode : {1, 2, 3}) {  // bucket-brigade: rate, depth, offset, feedback
    Chorus c1;
    Chorus c2;
    ChorusSettings s1 = a;
    ChorusSettings s2 = b;
    s1.chorusMode = s2.chorusMode = mode;
    EXPECT_EQ(run_left(c1, s1, x), run_left(c2, s2, x)) << int(mode);
  }
  {  // ensemble: feedback
    Chorus c1;
    Chorus c2;
    ChorusSettings s1 = b;
    ChorusSettings s2 = b;
    s1.chorusMode = s2.chorusMode = 4;
    s2.chorusFeedback = -63.0f;
    EXPECT_EQ(run_left(c1, s1, x), run_left(c2, s2, x));
  }
  // The string modes fold the input to mono and have no dry part at full mix: a left-only
  // and a right-only input give the same output.
  for (std::uint8_t mode : {4, 5}) {
    Chorus c1;
    Chorus c2;
    ChorusSettings s = b;
    s.chorusMix = 100.0f;
    s.chorusMode = mode;
    std::vector<float> l1 = x, r1(x.size(), 0.0f), l2(x.size(), 0.0f), r2 = x;
    run(c1, s, l1, r1);
    run(c2, s, l2, r2);
    EXPECT_EQ(l1, l2) << int(mode);
    EXPECT_EQ(r1, r2) << int(mode);
  }
}

TEST(Chorus, EachModeResumesWhereItWasLeft) {
  const std::vector<float> part1 = noise(3000, 1);
  const std::vector<float> other = noise(2000, 2);
  const std::vector<float> part2 = noise(3000, 3);
  ChorusSettings s{.chorusRate = 0.7f, .chorusDepth = 90.0f, .chorusOffset = 60.0f,
                   .chorusFeedback = 30.0f, .chorusMix = 60.0f, .chorusMode = 0};
  for (std::uint8_t mode : {0, 1, 2, 3, 4, 5}) {
    const std::uint8_t away = mode == 4 ? 5 : 4;
    ChorusSettings here = s;
    here.chorusMode = mode;
    ChorusSettings there = s;
    there.chorusMode = away;
    Chorus switched;
    Chorus steady;
    run_left(switched, here, part1);
    run_left(switched, there, other);
    run_left(steady, here, part1);
    EXPECT_EQ(run_left(switched, here, part2), run_left(steady, here, part2)) << int(mode);
  }
}

TEST(Vibrato, DepthZeroIsAOneSampleDelay) {
  // Depth 0 holds the delay at its minimum of 1, and the lines are read after this
  // sample's write, where a delay of 1 is the sample just written: the wet signal is the
  // input itself, with no lag and no pitch change.
  const std::vector<float> x = noise(2000, 9);
  Vibrato v;
  v.prepare(48000.0f);
  std::vector<float> l = x;
  std::vector<float> r(x.rbegin(), x.rend());
  const std::vector<float> r_in = r;
  run(v, VibratoSettings{.vibratoRate = 6.0f, .vibratoDepth = 0.0f, .vibratoMix = 100.0f}, l, r);
  EXPECT_EQ(l, x);
  EXPECT_EQ(r, r_in);
}

TEST(Vibrato, MeasuredPitchSwingMatchesSettings) {
  // The delay (1 + sin)·K·sr changes at up to 2·pi·rate·K samples per sample, so a tone at
  // f0 swings between f0·(1 - 2·pi·rate·K) and f0·(1 + 2·pi·rate·K), K = 6 ms · depth/128.
  const float sr = 48000.0f;
  const float f0 = 1000.0f;
  struct Case {
    float rate;
    float depth;
  } cases[] = {{5.0f, 128.0f}, {2.0f, 64.0f}, {8.0f, 32.0f}};
  for (const auto& c : cases) {
    Vibrato v;
    v.prepare(sr);
    const std::vector<float> y = run_left(
        v, VibratoSettings{.vibratoRate = c.rate, .vibratoDepth = c.depth, .vibratoMix = 100.0f},
        sine(f0, sr, static_cast<std::size_t>(2 * sr)));
    const std::vector<double> ups = upward_crossings(y, 0.0f, 2000);
    double hi = 0.0;
    double lo = 1e9;
    for (std::size_t i = 1; i < ups.size(); ++i) {
      const double f = sr / (ups[i] - ups[i - 1]);
      hi = std::max(hi, f);
      lo = std::min(lo, f);
    }
    const double swing = 2.0 * kTestPi * c.rate * 0.006 * c.depth / 128.0;
    EXPECT_NEAR(hi / f0, 1.0 + swing, 0.004) << c.rate << " " << c.depth;
    EXPECT_NEAR(lo / f0, 1.0 - swing, 0.004) << c.rate << " " << c.depth;
  }
}

TEST(Vibrato, FullDepthSweepsFromOneSampleToTwelveMilliseconds) {
  // A ramp input x[n] = n turns each output sample into a reading of the delay: reading
  // delay d after writing sample n returns n + 1 - d.
  const float sr = 48000.0f;
  Vibrato v;
  v.prepare(sr);
  v.setup({.vibratoRate = 1.0f, .vibratoDepth = 128.0f, .vibratoMix = 100.0f});
  double shortest = 1e9;
  double longest = 0.0;
  for (int n = 0; n < static_cast<int>(2 * sr); ++n) {
    float l = static_cast<float>(n);
    float r = l;
    v.process(l, r);
    if (n < 1000) continue;  // let the line fill
    const double d = static_cast<double>(n) + 1.0 - l;
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
    ASSERT_LE(static_cast<double>(n) + 1.0 - r, 0.012 * sr + 0.1);
  }
  EXPECT_NEAR(shortest, 1.0, 0.05);
  EXPECT_NEAR(longest, 0.012 * sr, 0.1);
}

// ---- Rotary -----------------------------------------------------------------------------

TEST(Rotary, ParseRotaryMode) {
  struct Case {
    std::string word;
    std::uint8_t expected;
  } cases[] = {{"cabinet", 0},   {"CABINET", 0}, {"Cabinet", 0}, {"leslie122", 1},
               {"LESLIE122", 1}, {"Leslie122", 1}, {"leslie", 2}, {"", 2},
               {" cabinet", 2},  {"cabinet ", 2},  {std::string(16, 'c'), 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(parse_rotary_mode(c.word), c.expected) << '"' << c.word << '"';
  }
}

RotarySettings rotary(float speed, std::uint8_t mode) {
  return {.rotarySpeed = speed, .rotaryCrossover = 800.0f, .rotaryDepth = 100.0f,
          .rotaryInertia = 0.0f, .rotarySpread = 128.0f, .rotaryMix = 100.0f,
          .rotaryMode = mode};
}

TEST(Rotary, LeslieSwitchesSpeedAtHalfTravel) {
  struct Case {
    float speed;
    float horn;
    float drum;
  } cases[] = {{63.9f, 0.8f, 0.7f}, {64.0f, 6.8f, 5.6f}, {0.0f, 0.8f, 0.7f}, {128.0f, 6.8f, 5.6f}};
  for (const auto& c : cases) {
    Rotary r;
    r.prepare(44100.0f);
    r.setup(rotary(c.speed, kRotaryModeLeslie122));
    // Never run: the model starts at its fast speeds.
    EXPECT_FLOAT_EQ(r.horn_speed(), 6.8f);
    float l = 0.0f;
    float rr = 0.0f;
    r.process(l, rr);  // inertia 0: the speeds jump at the first sample
    EXPECT_FLOAT_EQ(r.horn_speed(), c.horn) << c.speed;
    EXPECT_FLOAT_EQ(r.drum_speed(), c.drum) << c.speed;
  }
  // With inertia the rotors take their time: Th = 0.5 s, so after 0.5 s the horn has
  // covered 1 - 1/e of the way from fast to slow.
  Rotary r;
  r.prepare(44100.0f);
  RotarySettings s = rotary(0.0f, kRotaryModeLeslie122);
  s.rotaryInertia = 128.0f;
  std::vector<float> bl(22050, 0.0f);
  std::vector<float> br(22050, 0.0f);
  run(r, s, bl, br);
  EXPECT_NEAR(r.horn_speed(), 0.8f + 6.0f / std::exp(1.0f), 0.01f);
}

TEST(Rotary, CabinetStartsAtRestAndCoastsBackToRest) {
  Rotary r;
  r.prepare(44100.0f);
  r.setup(rotary(128.0f, kRotaryModeCabinet));
  EXPECT_EQ(r.horn_speed(), 0.0f);
  std::vector<float> a(44100, 0.0f);
  std::vector<float> b(44100, 0.0f);
  run(r, rotary(128.0f, kRotaryModeCabinet), a, b);
  EXPECT_NEAR(r.horn_speed(), 6.7f, 1e-3f);
  EXPECT_NEAR(r.drum_speed(), 5.9f, 1e-3f);
  run(r, rotary(0.0f, kRotaryModeCabinet), a, b);
  EXPECT_LT(r.horn_speed(), 1e-6f);
  EXPECT_LT(r.drum_speed(), 1e-3f);
}

TEST(Rotary, SpreadZeroIsMonoAndMixZeroIsTheMonoSum) {
  const std::vector<float> xl = noise(8000, 21);
  const std::vector<float> xr = noise(8000, 22);
  for (std::uint8_t mode : {kRotaryModeCabinet, kRotaryModeLeslie122}) {
    RotarySettings s = rotary(100.0f, mode);
    s.rotarySpread = 0.0f;
    Rotary r;
    std::vector<float> l = xl, rr = xr;
    run(r, s, l, rr);
    EXPECT_EQ(l, rr) << int(mode);

    s = rotary(100.0f, mode);
    s.rotaryMix = 0.0f;
    Rotary dry;
    l = xl;
    rr = xr;
    run(dry, s, l, rr);
    for (std::size_t i = 0; i < xl.size(); ++i) {
      ASSERT_EQ(l[i], (xl[i] + xr[i]) * 0.5f) << i;
      ASSERT_EQ(rr[i], l[i]) << i;
    }
  }
}

TEST(Rotary, DepthZeroRemovesAllModulation) {
  const float sr = 44100.0f;
  const std::vector<float> x = noise(6000, 31);
  // "leslie122": both bands read 2 samples back, horn gain 1, drum gain 0.75.
  RotarySettings s = rotary(128.0f, kRotaryModeLeslie122);
  s.rotaryDepth = 0.0f;
  s.rotaryCrossover = 1200.0f;
  Rotary r;
  r.prepare(sr);
  const std::vector<float> y = run_left(r, s, x);
  Svf lp(SvfMode::kLowPass, sr, 1200.0f, 0.707f);
  Svf hp(SvfMode::kHighPass, sr, 1200.0f, 0.707f);
  std::vector<float> expected(x.size(), 0.0f);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float lo = lp.process(x[i]);
    const float hi = hp.process(x[i]);
    if (i + 1 < x.size()) expected[i + 1] = hi + 0.75f * lo;
  }
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], expected[i], 1e-6f) << i;

  // "cabinet": the rotor speed no longer matters, the reads sit at the base delays.
  RotarySettings fast = rotary(128.0f, kRotaryModeCabinet);
  fast.rotaryDepth = 0.0f;
  RotarySettings still = fast;
  still.rotarySpeed = 0.0f;
  Rotary a;
  Rotary b;
  EXPECT_EQ(run_left(a, fast, x), run_left(b, still, x));
}

// ---- All units ----------------------------------------------------------------------------

// Every unit with settings that move all its parts.
struct AllUnits {
  Phaser phaser;
  Tremolo tremolo;
  Wah wah;
  Chorus chorus;
  Flanger flanger;
  Vibrato vibrato;
  Rotary rotary;

  PhaserSettings phaser_s{.phaserRate = 3.0f, .phaserDepth = 100.0f, .phaserOffset = 90.0f,
                          .phaserFeedback = 40.0f, .phaserStages = 8.0f, .phaserMix = 50.0f};
  TremoloSettings tremolo_s{.tremoloRate = 7.0f, .tremoloDepth = 100.0f, .tremoloMix = 80.0f};
  WahSettings wah_s{.wahRate = 2.0f, .wahDepth = 2.0f, .wahCutoff = 900.0f, .wahQ = 4.0f,
                    .wahMix = 80.0f, .wahMode = kWahModeAuto};
  ChorusSettings chorus_s{.chorusRate = 0.8f, .chorusDepth = 80.0f, .chorusOffset = 90.0f,
                          .chorusFeedback = 20.0f, .chorusMix = 50.0f, .chorusMode = 0};
  FlangerSettings flanger_s{.flangerRate = 0.4f, .flangerDepth = 90.0f, .flangerOffset = 45.0f,
                            .flangerFeedback = 50.0f, .flangerMix = 50.0f};
  VibratoSettings vibrato_s{.vibratoRate = 6.0f, .vibratoDepth = 70.0f, .vibratoMix = 100.0f};
  RotarySettings rotary_s{.rotarySpeed = 90.0f, .rotaryCrossover = 800.0f, .rotaryDepth = 90.0f,
                          .rotaryInertia = 40.0f, .rotarySpread = 100.0f, .rotaryMix = 100.0f,
                          .rotaryMode = kRotaryModeCabinet};

  void prepare(float sr) {
    phaser.prepare(sr);
    tremolo.prepare(sr);
    wah.prepare(sr);
    chorus.prepare(sr);
    flanger.prepare(sr);
    vibrato.prepare(sr);
    rotary.prepare(sr);
  }
  // Block set-up of every unit, as the rack does each block whether a unit is on or not.
  void setup() {
    phaser.setup(phaser_s);
    tremolo.setup(tremolo_s);
    wah.setup(wah_s);
    chorus.setup(chorus_s);
    flanger.setup(flanger_s);
    vibrato.setup(vibrato_s);
    rotary.setup(rotary_s);
  }
  // One sample through unit `which` (0..6).
  void process(int which, float& l, float& r) {
    switch (which) {
      case 0: phaser.process(l, r); break;
      case 1: tremolo.process(l, r); break;
      case 2: wah.process(l, r); break;
      case 3: chorus.process(l, r); break;
      case 4: flanger.process(l, r); break;
      case 5: vibrato.process(l, r); break;
      default: rotary.process(l, r); break;
    }
  }
  void process_all(std::vector<float>& l, std::vector<float>& r, std::size_t block) {
    for (std::size_t i = 0; i < l.size(); i += block) {
      const int n = static_cast<int>(std::min(block, l.size() - i));
      phaser.process_block(&l[i], &r[i], n, phaser_s);
      tremolo.process_block(&l[i], &r[i], n, tremolo_s);
      wah.process_block(&l[i], &r[i], n, wah_s);
      chorus.process_block(&l[i], &r[i], n, chorus_s);
      flanger.process_block(&l[i], &r[i], n, flanger_s);
      vibrato.process_block(&l[i], &r[i], n, vibrato_s);
      rotary.process_block(&l[i], &r[i], n, rotary_s);
    }
  }
};

// Runs unit `which` over the samples in blocks of 64, block set-up first each block.
std::vector<float> run_unit(AllUnits& u, int which, const std::vector<float>& xl,
                            const std::vector<float>& xr) {
  std::vector<float> out;
  for (std::size_t i = 0; i < xl.size(); ++i) {
    if (i % 64 == 0) u.setup();
    float l = xl[i];
    float r = xr[i];
    u.process(which, l, r);
    out.push_back(l);
    out.push_back(r);
  }
  return out;
}

TEST(ModulationUnits, SwitchedOffUnitsResumeWhereTheyStopped) {
  // Off means the rack stops calling the unit but still runs its block set-up: nothing
  // may move meanwhile, so a unit switched off and on again continues exactly like one
  // that was never interrupted.
  const std::vector<float> al = noise(5000, 41), ar = noise(5000, 42);
  const std::vector<float> bl = noise(5000, 43), br = noise(5000, 44);
  for (std::uint8_t variant = 0; variant < 6; ++variant) {
    for (int which = 0; which < 7; ++which) {
      AllUnits interrupted;
      AllUnits steady;
      for (AllUnits* u : {&interrupted, &steady}) {
        u->prepare(48000.0f);
        u->chorus_s.chorusMode = variant;
        u->rotary_s.rotaryMode = variant % 2;
        u->wah_s.wahMode = variant % 2 == 0 ? kWahModeAuto : kWahModeManual;
      }
      run_unit(interrupted, which, al, ar);
      run_unit(steady, which, al, ar);
      for (int block = 0; block < 50; ++block) interrupted.setup();  // off for 50 blocks
      EXPECT_EQ(run_unit(interrupted, which, bl, br), run_unit(steady, which, bl, br))
          << "unit " << which << " variant " << int(variant);
    }
  }
}

TEST(ModulationUnits, ProcessingAndRetargetingAllocateNothing) {
  AllUnits u;
  u.prepare(48000.0f);
  std::vector<float> l = noise(4096, 51);
  std::vector<float> r = noise(4096, 52);
  u.process_all(l, r, 512);  // warm-up
  std::size_t allocations = 0;
  {
    test::AllocationScope scope;
    for (std::uint8_t mode = 0; mode < 6; ++mode) {
      u.chorus_s.chorusMode = mode;
      u.rotary_s.rotaryMode = mode % 2;
      u.wah_s.wahMode = mode % 2;
      u.process_all(l, r, 512);
    }
    u.prepare(kFxMaxSampleRate);  // the largest lines fit the construction-time capacity
    u.process_all(l, r, 1000);
    u.prepare(44100.0f);
    allocations = scope.count();
  }
  EXPECT_EQ(allocations, 0u);
}

TEST(ModulationUnits, StayFiniteAtOddRatesAndOutOfRangeSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float sr : {0.0f, -5.0f, 1.0f, 100.0f, 4000.0f, 384000.0f, nan, inf}) {
    AllUnits u;
    u.prepare(sr);
    u.phaser_s = {.phaserRate = 1e6f, .phaserDepth = 1e6f, .phaserOffset = -1e5f,
                  .phaserFeedback = -1e6f, .phaserStages = 1e9f, .phaserMix = 1e6f};
    u.tremolo_s = {.tremoloRate = 1e7f, .tremoloDepth = 128.0f, .tremoloMix = -10.0f};
    u.wah_s = {.wahRate = 1e6f, .wahDepth = 30.0f, .wahCutoff = 1e9f, .wahQ = 0.0f,
               .wahMix = 100.0f, .wahMode = kWahModeAuto};
    u.chorus_s = {.chorusRate = 1e6f, .chorusDepth = 1e6f, .chorusOffset = 1e6f,
                  .chorusFeedback = 1e6f, .chorusMix = 100.0f, .chorusMode = 200};
    u.flanger_s = {.flangerRate = -1.0f, .flangerDepth = -1e6f, .flangerOffset = nan,
                   .flangerFeedback = 1e6f, .flangerMix = 100.0f};
    u.vibrato_s = {.vibratoRate = 1e6f, .vibratoDepth = 1e6f, .vibratoMix = 100.0f};
    u.rotary_s = {.rotarySpeed = 1e6f, .rotaryCrossover = 1e6f, .rotaryDepth = 1e6f,
                  .rotaryInertia = -1e6f, .rotarySpread = 1e6f, .rotaryMix = 100.0f,
                  .rotaryMode = 1};
    std::vector<float> l = noise(3000, 61);
    std::vector<float> r = noise(3000, 62);
    u.process_all(l, r, 333);
    for (std::uint8_t mode = 0; mode < 6; ++mode) {
      u.chorus_s.chorusMode = mode;
      u.rotary_s.rotaryMode = mode % 2;
      u.process_all(l, r, 333);
    }
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "rate " << sr << " at " << i;
    }
  }
}

}  // namespace
}  // namespace moravox
