#include "oscillators/pluck.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"
#include "oscillators/pluck_loop.hpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;

PluckSettings settings(PluckExciter exciter) {
  PluckSettings s;
  s.exciter = exciter;
  return s;
}

// A model as a note start makes it: restarted for the note, set up and excited.
void start(PluckString& p, const PluckSettings& s, float frequency, float rate = kRate) {
  p.restart(rate, frequency);
  setup_pluck(p, s, rate);
  excite_pluck(p);
  if (PluckString* sub = p.sub()) excite_pluck(*sub);
}

std::vector<float> render(PluckString& p, float frequency, std::size_t n, bool sub = false) {
  std::vector<float> out(n);
  for (float& v : out) v = render_pluck_source(p, frequency, sub);
  return out;
}

// Magnitude of the Hann-windowed spectrum of x at frequency f (Hz).
double magnitude_at(const std::vector<float>& x, double f, double rate) {
  const std::size_t n = x.size();
  const std::complex<double> rot = std::polar(1.0, -kTwoPi * f / rate);
  std::complex<double> w(1.0, 0.0);
  std::complex<double> sum(0.0, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n - 1));
    sum += static_cast<double>(x[i]) * hann * w;
    w *= rot;
    if ((i & 1023) == 1023) w /= std::abs(w);
  }
  return std::abs(sum);
}

// The strongest spectral peak within +-8 % of `expected`, located to 0.01 Hz.
double measured_fundamental(const std::vector<float>& x, double expected, double rate) {
  double best_f = expected;
  double best = -1.0;
  for (double f = expected * 0.92; f <= expected * 1.08; f += expected * 0.001) {
    const double m = magnitude_at(x, f, rate);
    if (m > best) best = m, best_f = f;
  }
  const double span = expected * 0.001;
  for (double f = best_f - span; f <= best_f + span; f += 0.01) {
    const double m = magnitude_at(x, f, rate);
    if (m > best) best = m, best_f = f;
  }
  return best_f;
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(PluckExciter, WordsAreMatchedIgnoringCaseAndEverythingElseIsGuitar) {
  const std::vector<std::pair<std::string, PluckExciter>> cases = {
      {"guitar", PluckExciter::Guitar}, {"piano", PluckExciter::Piano},
      {"PIANO", PluckExciter::Piano},   {"Metal", PluckExciter::Metal},
      {"glass", PluckExciter::Glass},   {"harp", PluckExciter::Guitar},
      {" piano", PluckExciter::Guitar}, {"", PluckExciter::Guitar}};
  for (const auto& [word, want] : cases) EXPECT_EQ(parse_pluck_exciter(word), want) << word;
  EXPECT_EQ(pluck_exciter_from_code(3), PluckExciter::Glass);
  EXPECT_EQ(pluck_exciter_from_code(4), PluckExciter::Guitar);
}

TEST(PluckSetup, DerivesTheModelConstants) {
  PluckString p(kRate);
  // Guitar with damping 0.3, brightness 0.5, dispersion 0.3, decay 0.5.
  start(p, settings(PluckExciter::Guitar), 440.0f);
  EXPECT_NEAR(p.brightness(), 0.62f * 0.5f + 0.4125f - 0.2f, 1e-6f);
  EXPECT_NEAR(p.decay_value(), 0.2475f + 0.425f, 1e-6f);
  EXPECT_EQ(p.allpass_stage_count(), 2);  // round(0.9) + 1
  EXPECT_NEAR(p.allpass_coefficient(), -(0.21f + 0.003f), 1e-6f);
  EXPECT_NEAR(p.loop_coefficient(), 0.2f * (0.375f + 0.22f) + 0.004f + 0.14f * (1.0f - p.brightness()), 1e-6f);

  // Out-of-range shape values are held: decay caps at 1, four stages at most, c at -0.7,
  // the loop filter at 0.45; negative values count as 0.
  PluckSettings wild = settings(PluckExciter::Piano);
  wild.damping = 64.0f;
  wild.brightness = -3.0f;
  wild.dispersion = 64.0f;
  wild.decay = 64.0f;
  setup_pluck(p, wild, kRate);
  EXPECT_EQ(p.decay_value(), 1.0f);
  EXPECT_EQ(p.allpass_stage_count(), 4);
  EXPECT_EQ(p.allpass_coefficient(), -0.7f);
  EXPECT_EQ(p.loop_coefficient(), 0.45f);
  EXPECT_NEAR(p.brightness(), 0.45f - 0.2f, 1e-6f);
}

TEST(PluckSetup, DispersionZeroLeavesStruckBodiesUnstretchedButStringsDispersive) {
  struct Case {
    PluckExciter exciter;
    float c;
  };
  for (const Case& k : {Case{PluckExciter::Guitar, -0.003f}, Case{PluckExciter::Piano, -0.0825f},
                        Case{PluckExciter::Metal, 0.0f}, Case{PluckExciter::Glass, 0.0f}}) {
    PluckString p(kRate);
    PluckSettings s = settings(k.exciter);
    s.dispersion = 0.0f;
    start(p, s, 440.0f);
    EXPECT_NEAR(p.allpass_coefficient(), k.c, 1e-7f);
    for (std::size_t i = 0; i < p.partial_count(); ++i) {
      EXPECT_EQ(p.partials()[i].ratio, p.partials()[i].base_ratio);
    }
  }
  // With dispersion the upper partials of a struck body are stretched.
  PluckString p(kRate);
  start(p, settings(PluckExciter::Metal), 440.0f);
  ASSERT_EQ(p.partial_count(), 5u);
  EXPECT_EQ(p.partials()[0].ratio, 1.0f);
  EXPECT_GT(p.partials()[4].ratio, 13.34f);
}

TEST(PluckExcitation, StruckPartialPowerAndClick) {
  for (PluckExciter e : {PluckExciter::Metal, PluckExciter::Glass}) {
    PluckString p;  // struck bodies need no line storage
    start(p, settings(e), 440.0f);
    ASSERT_EQ(p.partial_count(), e == PluckExciter::Metal ? 5u : 6u);
    double power = 0.0;
    for (std::size_t i = 0; i < p.partial_count(); ++i) power += p.partials()[i].amplitude * p.partials()[i].amplitude;
    EXPECT_NEAR(power, 0.55, 1e-5);
    const float b = p.brightness();
    EXPECT_NEAR(p.click_amplitude(), (1.35f * b + 0.18f) * (e == PluckExciter::Metal ? 0.55f : 0.28f), 1e-6f);
    const auto out = render(p, 440.0f, 4800);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
  }
}

TEST(PluckString, LoopLengthAt440HzAnd48kHz) {
  PluckString p(kRate);
  PluckSettings s = settings(PluckExciter::Guitar);
  p.restart(kRate, 440.0f);
  EXPECT_EQ(p.delay_length(), 109u);  // round(48000 / 440) before the first sample
  EXPECT_EQ(p.line_length(), 2404u);  // 48000 / 20 + 4
  setup_pluck(p, s, kRate);
  excite_pluck(p);
  render_pluck(p, 440.0f);
  // The line is shortened by what the filters in the loop delay, so the whole loop is one
  // period; at this length at most two allpass stages act.
  EXPECT_GE(p.delay_length(), 100u);
  EXPECT_LT(p.delay_length(), 109u);
  EXPECT_EQ(p.stages_in_use(), 2);
  EXPECT_NEAR(p.loop_delay(), 48000.0f / 440.0f, 0.01f);
}

TEST(PluckString, DelayLengthLimits) {
  PluckString p(kRate);
  start(p, settings(PluckExciter::Guitar), 0.25f);
  render_pluck(p, 0.25f);  // below 1 Hz counts as 1 Hz: the line's longest delay
  EXPECT_EQ(p.delay_length(), p.line_length() - 2);
  render_pluck(p, kRate / 7.0f);  // above rate/8 the delay stays at 8
  EXPECT_EQ(p.delay_length(), 8u);
  render_pluck(p, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(p.delay_length(), p.line_length() - 2);
}

TEST(PluckString, MeasuredFundamentalWithinThreeCents) {
  struct Case {
    PluckExciter exciter;
    float frequency;
    float rate;
    float dispersion;
  };
  const Case cases[] = {
      {PluckExciter::Guitar, 440.0f, 48000.0f, 0.3f}, {PluckExciter::Piano, 440.0f, 48000.0f, 0.3f},
      {PluckExciter::Guitar, 440.0f, 48000.0f, 0.0f}, {PluckExciter::Guitar, 110.0f, 44100.0f, 0.3f},
      {PluckExciter::Guitar, 261.63f, 96000.0f, 1.0f}, {PluckExciter::Guitar, 880.0f, 48000.0f, 0.3f},
  };
  for (const Case& k : cases) {
    PluckString p(k.rate);
    PluckSettings s = settings(k.exciter);
    s.dispersion = k.dispersion;
    start(p, s, k.frequency, k.rate);
    const auto out = render(p, k.frequency, 65536);
    const double f = measured_fundamental(out, k.frequency, k.rate);
    EXPECT_LT(std::fabs(cents(f, k.frequency)), 3.0)
        << "exciter " << static_cast<int>(k.exciter) << " at " << k.frequency << " Hz: " << f;
  }
}

// The string's T60 as the decay of its fundamental: the level of the fundamental in two
// 4096-sample windows, 0.1 s after the pluck and half the set decay time later, extrapolated
// to -60 dB. The fundamental is what rings on; the upper harmonics die sooner through the
// loop filter, as they should.
double measured_t60(PluckString& p, float frequency, double t60_setting) {
  constexpr std::size_t kWindow = 4096;
  const double t1 = 0.1;
  const double t2 = t1 + 0.5 * t60_setting;
  const auto at = [](double t) { return static_cast<std::size_t>(t * kRate); };
  const std::vector<float> x = render(p, frequency, at(t2) + kWindow);
  const auto level = [&](double t) {
    const std::vector<float> w(x.begin() + static_cast<std::ptrdiff_t>(at(t)),
                               x.begin() + static_cast<std::ptrdiff_t>(at(t) + kWindow));
    return 20.0 * std::log10(magnitude_at(w, frequency, kRate));
  };
  return 60.0 * (t2 - t1) / (level(t1) - level(t2));
}

// The set decay time of the string runs from 0.05 s to 5 s with E = min(T3 + 0.85 decay, 1)
// (decay 0, 0.5 and 1 give about 1.3, 3.4 and 5 s for the guitar). The fundamental follows
// it from the lowest strings to the top of the keyboard with the least damping: the losses
// of the two-point average and of the loop filter at the fundamental are made up in the
// trip gain. More damping only ever shortens it. (The piano's second line loses 0.06 % more
// per trip by design, which high up shortens the sum; it is checked where that is small.)
TEST(PluckString, DecayTimeFollowsTheSettingAtEveryPitch) {
  struct Case {
    PluckExciter exciter;
    float frequency;
    float decay;
  };
  const Case cases[] = {
      {PluckExciter::Guitar, 55.0f, 0.0f},    {PluckExciter::Guitar, 55.0f, 0.5f},
      {PluckExciter::Guitar, 55.0f, 1.0f},    {PluckExciter::Guitar, 110.0f, 0.0f},
      {PluckExciter::Guitar, 110.0f, 1.0f},   {PluckExciter::Guitar, 300.0f, 1.0f},
      {PluckExciter::Guitar, 440.0f, 0.0f},   {PluckExciter::Guitar, 440.0f, 0.5f},
      {PluckExciter::Guitar, 440.0f, 1.0f},   {PluckExciter::Guitar, 1760.0f, 0.0f},
      {PluckExciter::Guitar, 1760.0f, 0.5f},  {PluckExciter::Guitar, 1760.0f, 1.0f},
      {PluckExciter::Guitar, 2000.0f, 1.0f},  {PluckExciter::Piano, 55.0f, 0.0f},
      {PluckExciter::Piano, 110.0f, 0.0f},    {PluckExciter::Piano, 440.0f, 1.0f},
  };
  for (const Case& c : cases) {
    for (float damping : {0.0f, 1.0f}) {
      PluckSettings s = settings(c.exciter);
      s.decay = c.decay;
      s.damping = damping;
      PluckString p(kRate);
      start(p, s, c.frequency);
      const double setting = 4.95 * p.decay_value() + 0.05;
      const double t60 = measured_t60(p, c.frequency, setting);
      const std::string what = "exciter " + std::to_string(static_cast<int>(c.exciter)) + " at " +
                               std::to_string(c.frequency) + " Hz, decay " + std::to_string(c.decay) +
                               ", damping " + std::to_string(damping) + ": T60 " + std::to_string(t60) +
                               " s for " + std::to_string(setting) + " s";
      if (damping == 0.0f) {
        EXPECT_NEAR(t60, setting, 0.15 * setting) << what;
      } else {
        // A trip round the loop is up to about a sample longer than the line's whole
        // samples, and the two windows measure to a few tenths of a percent.
        EXPECT_LE(t60, 1.01 * setting) << what;
        EXPECT_GT(t60, 0.0) << what;
      }
    }
  }
}

// Trip shapes spanning the exciters, the extremes of damping and dispersion, the shortest
// and longest decays, at rates from 8 kHz to 192 kHz.
const pluck_detail::TripShape kTripShapes[] = {
    {pluck_detail::decay_log2_per_sample(0.05f * 8000.0f), 0.45f, 0.45f, -0.7f, 4},
    {pluck_detail::decay_log2_per_sample(5.0f * 48000.0f), 0.004f, 0.004f, 0.0f, 1},
    {pluck_detail::decay_log2_per_sample(1.3f * 48000.0f), 0.09f, 0.05f, -0.003f, 2},
    {pluck_detail::decay_log2_per_sample(5.0f * 192000.0f), 0.2f, 0.03f, -0.36f, 3},
};

// The relative error of a trip gain against the plain form's. Long lines of the shortest
// decay give gains below the float's normal range: those count against its least normal.
double gain_error(const pluck_detail::TripGain& fast, const pluck_detail::TripGain& plain) {
  const double scale = std::max(static_cast<double>(plain.gain), 1.0 * std::numeric_limits<float>::min());
  return std::fabs(static_cast<double>(fast.gain) - plain.gain) / scale;
}

// The trip gain is made again every sample under vibrato through short series; it stays
// within 1e-6 of the library's functions over every line length, tuning fraction and shape
// the settings reach (each exciter, the extremes of damping and dispersion, the shortest and
// longest decays, rates from 8 kHz to 192 kHz), and a length outside the series' range
// falls back to the plain form.
TEST(PluckString, TripGainSeriesMatchTheLibraryFunctions) {
  using pluck_detail::loop_trip;
  using pluck_detail::loop_trip_plain;
  using pluck_detail::TripShape;
  const auto& shapes = kTripShapes;
  double worst = 0.0;
  for (const TripShape& shape : shapes) {
    for (std::uint32_t delay = pluck_detail::kMinDelay; delay <= 9604; delay += delay < 64 ? 1 : 37) {
      for (float frac : {0.1f, 0.37f, 0.5f, 0.8125f, 1.0999f}) {
        const pluck_detail::TripGain fast = loop_trip(delay, frac, shape);
        const pluck_detail::TripGain plain = loop_trip_plain(delay, frac, shape);
        ASSERT_EQ(fast.dc, plain.dc) << delay;
        const double error = gain_error(fast, plain);
        worst = std::max(worst, error);
        ASSERT_LE(error, 1e-6) << "delay " << delay << ", fraction " << frac;
      }
    }
  }
  EXPECT_LE(worst, 1.2e-7);  // no more than the float's own rounding
  const TripShape wide{-0.001f, 0.0f, 0.0f, 0.0f, 1};
  EXPECT_EQ(loop_trip(2, 0.1f, wide).gain, loop_trip_plain(2, 0.1f, wide).gain);
}

// Under vibrato the gain is read from a cubic over the tuning fraction, fitted once per
// length: it stays as close to the library's functions as the series do, over the same
// lengths, fractions and shapes, and what it gives does not depend on what it was asked
// before (the group and per-sample forms of the string ask in different orders and must
// agree to the bit).
TEST(PluckString, TripCurveMatchesThePlainGainWhateverItWasAskedBefore) {
  using pluck_detail::loop_trip_plain;
  using pluck_detail::TripCurve;
  using pluck_detail::TripShape;
  const auto& shapes = kTripShapes;
  const float fractions[] = {0.1f, 0.1001f, 0.37f, 0.5f, 0.8125f, 1.0999f, 1.1f};
  double worst = 0.0;
  TripCurve walked;  // asked length after length, shape after shape
  for (const TripShape& shape : shapes) {
    for (std::uint32_t delay = pluck_detail::kMinDelay; delay <= 9604; delay += delay < 64 ? 1 : 37) {
      for (float frac : fractions) {
        const pluck_detail::TripGain curve = walked.at(delay, frac, shape);
        const pluck_detail::TripGain plain = loop_trip_plain(delay, frac, shape);
        ASSERT_EQ(curve.dc, plain.dc) << delay;
        const double error = gain_error(curve, plain);
        worst = std::max(worst, error);
        ASSERT_LE(error, 1e-6) << "delay " << delay << ", fraction " << frac;
        TripCurve fresh;
        ASSERT_EQ(fresh.at(delay, frac, shape).gain, curve.gain) << "delay " << delay << ", fraction " << frac;
      }
    }
  }
  EXPECT_LE(worst, 1.2e-7);
  // A length asked again after another, and a shape changed under the same length, refit.
  TripCurve c;
  const float g100 = c.at(100, 0.5f, shapes[1]).gain;
  c.at(101, 0.5f, shapes[1]);
  EXPECT_EQ(c.at(100, 0.5f, shapes[1]).gain, g100);
  EXPECT_EQ(c.at(100, 0.5f, shapes[2]).gain, TripCurve{}.at(100, 0.5f, shapes[2]).gain);
}

// Above about 1.5 kHz the trip gain exceeds 1 to make up the filters' loss: the loop's DC
// blocker keeps every other mode from growing, with the longest decay, at the top of the
// range and under vibrato (the gain made again as the tuning moves).
TEST(PluckString, LongDecaysHighUpDieAway) {
  for (PluckExciter e : {PluckExciter::Guitar, PluckExciter::Piano}) {
    for (float f : {1500.0f, 3000.0f, 6000.0f}) {
      for (float brightness : {0.0f, 1.0f}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(e)) + " at " + std::to_string(f) + " Hz, brightness " +
                     std::to_string(brightness));
        PluckSettings s = settings(e);
        s.decay = 1.0f;
        s.damping = 0.0f;
        s.brightness = brightness;
        s.dispersion = 1.0f;
        PluckString p(kRate);
        start(p, s, f);
        float late = 0.0f;
        const int n = static_cast<int>(8.0f * kRate);
        for (int i = 0; i < n; ++i) {
          const float wobble = 1.0f + 0.01f * std::sin(static_cast<float>(i) * 0.0003f);
          const float v = render_pluck_source(p, f * wobble, false);
          ASSERT_TRUE(std::isfinite(v));
          if (i > n - 4800) late = std::max(late, std::fabs(v));
        }
        EXPECT_LT(late, 0.01f);
      }
    }
  }
}

TEST(PluckString, EveryNoteStartsFromTheSameBurst) {
  for (PluckExciter e : {PluckExciter::Guitar, PluckExciter::Piano, PluckExciter::Glass}) {
    PluckString a(kRate);
    PluckString b(kRate);
    start(a, settings(e), 440.0f);
    start(b, settings(e), 440.0f);
    const auto first = render(a, 440.0f, 9600);
    EXPECT_EQ(first, render(b, 440.0f, 9600));
    // The same model played again after a different note starts over exactly.
    start(a, settings(e), 97.0f);
    render(a, 97.0f, 5000);
    start(a, settings(e), 440.0f);
    EXPECT_EQ(first, render(a, 440.0f, 9600));
  }
}

TEST(PluckString, OutputStaysWithinUnitRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {0.0f, 0.5f, 1.0f, 64.0f};
  const float frequencies[] = {0.5f, 30.0f, 440.0f, 7000.0f, 30000.0f, nan};
  for (int e = 0; e < 4; ++e) {
    for (float v : values) {
      PluckString p(96000.0f);
      PluckSettings s = settings(static_cast<PluckExciter>(e));
      s.damping = s.dispersion = 1.0f - std::min(v, 1.0f);
      s.brightness = s.decay = v;
      s.sub = true;
      for (float f : frequencies) {
        start(p, s, f, 96000.0f);
        for (float y : render(p, f, 4000, true)) {
          ASSERT_TRUE(y >= -1.0f && y <= 1.0f) << e << " " << v << " " << f << " " << y;
        }
      }
    }
  }
}

TEST(PluckString, SubModelPlaysAnOctaveBelow) {
  PluckString p(kRate);
  PluckSettings s = settings(PluckExciter::Guitar);
  s.sub = true;
  start(p, s, 220.0f);
  ASSERT_TRUE(p.has_sub());
  EXPECT_EQ(p.sub()->line_length(), 4804u);  // 48000 / 10 + 4
  // Mixed 0.85 : 0.65 against a model without sub.
  PluckString main_only(kRate);
  PluckString sub_only(kRate);
  start(main_only, settings(PluckExciter::Guitar), 220.0f);
  start(sub_only, s, 220.0f);
  for (int i = 0; i < 2000; ++i) {
    const float x = render_pluck(main_only, 220.0f);
    const float y = render_pluck(*sub_only.sub(), 110.0f);
    render_pluck(sub_only, 220.0f);
    EXPECT_FLOAT_EQ(render_pluck_source(p, 220.0f, true), std::clamp(0.85f * x + 0.65f * y, -1.0f, 1.0f));
  }
  const auto low = render(*p.sub(), 110.0f, 65536);
  EXPECT_LT(std::fabs(cents(measured_fundamental(low, 110.0, kRate), 110.0)), 3.0);

  // The sub flag off: the oscillator plays the main model alone.
  start(p, settings(PluckExciter::Guitar), 220.0f);
  EXPECT_FALSE(p.has_sub());
}

TEST(PluckString, StringWithoutLineStorageIsSilent) {
  PluckString p;
  start(p, settings(PluckExciter::Guitar), 440.0f);
  for (float y : render(p, 440.0f, 100)) EXPECT_EQ(y, 0.0f);
}

TEST(PluckString, ARateAboveTheReservedOneKeepsTheReservedLines) {
  PluckString p(48000.0f);
  start(p, settings(PluckExciter::Guitar), 30.0f, 96000.0f);
  EXPECT_EQ(p.line_length(), 2404u);
  for (float y : render(p, 30.0f, 5000)) ASSERT_TRUE(std::isfinite(y));
}

TEST(PluckString, NoteStartAndRenderAllocateNothing) {
  PluckString p(kPluckMaxSampleRate);
  PluckSettings s = settings(PluckExciter::Piano);
  s.sub = true;
  test::AllocationScope scope;
  for (PluckExciter e : {PluckExciter::Piano, PluckExciter::Metal, PluckExciter::Guitar}) {
    s.exciter = e;
    for (float rate : {44100.0f, 192000.0f}) {
      start(p, s, 55.0f, rate);
      float sum = 0.0f;
      for (int i = 0; i < 2000; ++i) sum += render_pluck_source(p, 55.0f, true);
      EXPECT_TRUE(std::isfinite(sum));
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
