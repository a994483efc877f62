/*
 * Drives a stereo echo one sample at a time through its in-place process call and checks the wet
 * signal, which the helpers recover as output minus input. Settings go in through set_params
 * before samples run, and the delay lines outlive later set_params calls, so several tests change
 * a setting halfway and look at what the stored signal does. Gains and arrival times are checked
 * with an impulse, fractional or filtered echoes by correlation with a noise burst. Other tests
 * cover word parsing, bounded feedback, random side swaps, allocation and extreme sample rates.
 */
#include "fx/echo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kSr = 48000.0f;

struct Stereo {
  std::vector<float> l, r;
};

// Runs `frames` samples through the echo; the input is silent except where `feed` says.
template <typename Feed>
Stereo run(Echo& echo, std::size_t frames, Feed feed) {
  Stereo wet{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    float l = 0.0f, r = 0.0f;
    feed(i, l, r);
    // process overwrites l and r with the mixed output, so the input has to be kept for the
    // subtraction. The difference is the wet signal because the dry part passes at full level even
    // with the mix at 100.
    const float in_l = l, in_r = r;
    echo.process(l, r);
    wet.l[i] = l - in_l;
    wet.r[i] = r - in_r;
  }
  return wet;
}

// The impulse sits at sample 0, so an index into the returned vectors is directly a delay in
// samples.
Stereo run_impulse(Echo& echo, std::size_t frames, float left, float right) {
  return run(echo, frames, [&](std::size_t i, float& l, float& r) {
    if (i == 0) {
      l = left;
      r = right;
    }
  });
}

// What the feedback saturator makes of a value written into a line.
float written(float x) { return 2.0f * soft_tanh(0.5f * x); }

// Full mix brings the wet signal out at full level, and zero feedback makes a tap sound once, so
// tests can predict single echoes. Tests that need a tail raise the feedback themselves.
EchoSettings base_settings() {
  EchoSettings s;
  s.delayOn = true;
  s.delayMix = 100.0f;
  s.delayFeedback = 0.0f;
  return s;
}

// Returns the vector's size when nothing exceeds the threshold, so a missing echo fails a
// comparison with an expected index instead of passing for a real position.
std::size_t first_above(const std::vector<float>& v, std::size_t from, float threshold) {
  for (std::size_t i = from; i < v.size(); ++i) {
    if (std::abs(v[i]) > threshold) return i;
  }
  return v.size();
}

// Both parsers get the whole table, so a word meant for one of them must come back from the other
// as 255, the value for an unknown word. Case is ignored, but blanks and shortened words are not
// accepted.
TEST(EchoWords, PanModeAndFirstSideWords) {
  struct Case {
    const char* word;
    std::uint8_t pan;
    std::uint8_t side;
  } cases[] = {
      {"off", 0, 255},      {"OFF", 0, 255},      {"Bounce", 1, 255},   {"pan", 2, 255},
      {"PaN", 2, 255},      {"pingpong", 255, 255}, {"Left", 255, 0},   {"RIGHT", 255, 1},
      {"random", 255, 2},   {"centre", 255, 255}, {"", 255, 255},       {" left", 255, 255},
      {"pan ", 255, 255},   {"lef", 255, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_delay_pingpong(c.word), c.pan) << c.word;
    EXPECT_EQ(parse_echo_side(c.word), c.side) << c.word;
  }
}

TEST(Echo, MixZeroGivesTheInputExactlyWhileTheLinesFill) {
  Echo echo(kSr);
  EchoSettings s = base_settings();
  s.delayTime = 0.1f;
  s.delayFeedback = 90.0f;
  s.delayMix = 0.0f;
  echo.set_params(s);
  // 2400 samples are half of the 4800-sample delay, so nothing has come back when the mix opens.
  // The stored sine then appears in samples 2400 to 4799 of the second run, which is why that run
  // lasts 4800.
  const std::size_t n = 2400;
  for (std::size_t i = 0; i < n; ++i) {
    const float in_l = 0.3f * std::sin(0.01f * static_cast<float>(i));
    const float in_r = -0.2f * std::cos(0.013f * static_cast<float>(i));
    float l = in_l, r = in_r;
    echo.process(l, r);
    ASSERT_EQ(l, in_l) << i;
    ASSERT_EQ(r, in_r) << i;
  }
  // The lines kept filling while the mix was closed: opening it brings the tail out.
  s.delayMix = 100.0f;
  echo.set_params(s);
  const Stereo wet = run(echo, 4800, [](std::size_t, float&, float&) {});
  float peak = 0.0f;
  for (float v : wet.l) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.05f);
}

TEST(Echo, NormalTapsSoundUpToThreeSecondsWithFallingNormalisedWeights) {
  struct Case {
    float taps;
    float time;
    int sounding;
  } cases[] = {
      {3.0f, 1.2f, 2},  // 3.6 s is beyond the lines' reach
      {8.0f, 0.3f, 8}, {1.0f, 0.5f, 1}, {5.0f, 0.7f, 4}, {2.5f, 0.25f, 3},  // 2.5 rounds up
      {20.0f, 0.1f, 8},  // held to 8
  };
  const float a = 0.01f;
  for (const auto& c : cases) {
    Echo echo(kSr);
    EchoSettings s = base_settings();
    s.delayTaps = c.taps;
    s.delayTime = c.time;
    echo.set_params(s);
    // A dropped tap, such as the one at 3.6 s, would lie past these 3.2 s and could not be seen
    // directly. It would still show in the levels, because counting it in the gain sum makes the
    // sounding taps quieter.
    const std::size_t frames = static_cast<std::size_t>(3.2f * kSr);
    const Stereo wet = run_impulse(echo, frames, a, a);

    float gain_sum = 0.0f;
    // Raw weights fall by 0.18 a tap and stop at 0.3: 1, 0.82, 0.64, 0.46, 0.3 and so on. Dividing
    // by the sum over the sounding taps keeps the total at 1, so two taps get 1/1.82 = 0.549 and
    // 0.82/1.82 = 0.451.
    for (int k = 0; k < c.sounding; ++k) gain_sum += std::max(1.0f - 0.18f * static_cast<float>(k), 0.3f);
    std::vector<float> expected(frames, 0.0f);
    // Tap k reads at k times the delay in samples as a float, between two neighbours.
    const float delay = std::max(c.time * kSr, 2.0f);
    for (int k = 0; k < c.sounding; ++k) {
      const float at = static_cast<float>(k + 1) * delay;
      const auto whole = static_cast<std::size_t>(at);
      const float frac = at - static_cast<float>(whole);
      const float level = std::max(1.0f - 0.18f * static_cast<float>(k), 0.3f) / gain_sum * written(a);
      // Linear interpolation spreads an impulse over two samples: a tap at 4800.25 leaves three
      // quarters of its level at 4800 and one quarter at 4801. A whole-numbered position puts
      // everything in the first.
      expected[whole] += level * (1.0f - frac);
      expected[whole + 1] += level * frac;
    }
    for (std::size_t i = 0; i < frames; ++i) {
      ASSERT_NEAR(wet.l[i], expected[i], 1e-7f) << "taps " << c.taps << " time " << c.time << " at " << i;
      ASSERT_NEAR(wet.r[i], expected[i], 1e-7f) << "taps " << c.taps << " time " << c.time << " at " << i;
    }
  }
}

TEST(Echo, TimeChangeGlidesAtMostHalfASamplePerSample) {
  Echo echo(kSr);
  EchoSettings s = base_settings();
  s.delayTime = 0.1f;
  echo.set_params(s);
  // At the glide limit 100 samples could close a gap of no more than 50, so the first settings
  // must not start a long glide from some other delay.
  for (int i = 0; i < 100; ++i) {
    float l = 0.0f, r = 0.0f;
    echo.process(l, r);
  }
  EXPECT_FLOAT_EQ(echo.main_delay_samples(), 0.1f * kSr);

  s.delayTime = 1.0f;
  echo.set_params(s);
  float previous = echo.main_delay_samples();
  float largest_step = 0.0f;
  std::size_t samples = 0;
  // The count stops the loop if the glide never arrives; the check for fewer than 400000 samples
  // below then fails, so a stall is reported instead of hanging the test.
  while (echo.main_delay_samples() < 1.0f * kSr - 0.01f && samples < 400000) {
    float l = 0.0f, r = 0.0f;
    echo.process(l, r);
    largest_step = std::max(largest_step, echo.main_delay_samples() - previous);
    ASSERT_GE(echo.main_delay_samples(), previous);
    previous = echo.main_delay_samples();
    ++samples;
  }
  EXPECT_LE(largest_step, 0.5f + 1e-3f);
  EXPECT_GT(largest_step, 0.49f);  // the limit, not the 20 ms smoothing, sets the pace here
  // The way from 0.1 s to 1 s is 43200 samples, which at half a sample per step takes at least
  // 86400 steps.
  EXPECT_GE(samples, static_cast<std::size_t>(0.9f * kSr / 0.5f));
  EXPECT_LT(samples, 400000u);

  // Back down: the same limit applies in the other direction.
  s.delayTime = 0.1f;
  echo.set_params(s);
  previous = echo.main_delay_samples();
  // 1000 steps cover at most 500 of the 43200 samples back, so the whole loop stays inside the
  // glide.
  for (int i = 0; i < 1000; ++i) {
    float l = 0.0f, r = 0.0f;
    echo.process(l, r);
    ASSERT_GE(echo.main_delay_samples(), previous - 0.5f - 1e-3f);
    previous = echo.main_delay_samples();
  }
}

TEST(Echo, FullFeedbackStaysBoundedAndANanInputDoesNotPoisonTheTail) {
  struct Case {
    bool pattern;
    std::uint8_t pan;
    float wet_tone;
  } cases[] = {{false, 0, 0.0f}, {false, 1, -64.0f}, {true, 2, 0.0f}, {false, 0, 64.0f}};
  for (const auto& c : cases) {
    Echo echo(kSr);
    EchoSettings s = base_settings();
    // The extreme setting: feedback at its top, input far above full scale, and both the normal
    // and the pattern mode, so that the bound has to come from the saturation and not from a
    // modest loop gain.
    s.delayFeedback = 128.0f;
    s.delayFeedbackTone = 0.0f;
    s.delayTime = 0.05f;
    s.delayTaps = 4.0f;
    s.delayPattern = c.pattern;
    s.delayPan = c.pan;
    s.delayWetTone = c.wet_tone;
    s.delayLeftDiv = 0;
    s.delayRightDiv = 1;
    echo.set_params(s);
    std::uint32_t noise = 12345;
    const std::size_t loud = static_cast<std::size_t>(2.0f * kSr);
    const Stereo wet = run(echo, static_cast<std::size_t>(8.0f * kSr), [&](std::size_t i, float& l, float& r) {
      if (i < loud) {
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the generator divided by 2^23 lie from 0 to just below 2; subtracting
        // 1 and scaling gives noise from -4 to just below 4. The unsigned multiplication wraps by
        // definition, so the sequence is the same on every run.
        l = 4.0f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
        noise = noise * 1664525u + 1013904223u;
        r = 4.0f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
      } else if (i == loud + 10) {
        // The NaN comes ten samples after the noise ends, while the lines still ring. If it were
        // stored, the feedback would carry it on and the finite check would fail at later samples.
        l = std::numeric_limits<float>::quiet_NaN();
      }
    });
    // The lines hold at most +-2; a high-pass of such a signal at most doubles it.
    const float bound = c.wet_tone > 0.0f ? 4.0f : 2.0f;
    for (std::size_t i = 0; i < wet.l.size(); ++i) {
      if (i == loud + 10) continue;  // the NaN sample itself passes through the dry path
      ASSERT_TRUE(std::isfinite(wet.l[i]) && std::isfinite(wet.r[i])) << i;
      ASSERT_LE(std::abs(wet.l[i]), bound) << i;
      ASSERT_LE(std::abs(wet.r[i]), bound) << i;
    }
    // 0.98 feedback still rings after the input has stopped.
    EXPECT_GT(std::abs(wet.l[wet.l.size() - 100]) + std::abs(wet.r[wet.r.size() - 100]), 0.0f);
  }
}

enum Side { L, R };

TEST(Echo, PatternTapsFollowTheSidePatternAndTheDivisions) {
  struct Case {
    std::uint8_t first;
    // With ping-pong on the sides simply alternate and the counts have no effect: 3 left and 0
    // right still give L, R, L. With it off, the first side plays its count, then the other side,
    // and the group repeats; counts 2 and 1 starting on the right give R, L, L.
    bool ping_pong;
    float left_count, right_count, taps;
    std::vector<Side> sides;
  } cases[] = {
      {1, true, 1.0f, 1.0f, 4.0f, {R, L, R, L}},
      {0, true, 3.0f, 0.0f, 3.0f, {L, R, L}},
      {0, false, 2.0f, 1.0f, 6.0f, {L, L, R, L, L, R}},
      {1, false, 2.0f, 1.0f, 6.0f, {R, L, L, R, L, L}},
      {0, false, 0.0f, 0.0f, 3.0f, {L, L, L}},  // no side at all counts as one left
      {1, false, 0.0f, 0.0f, 3.0f, {L, L, L}},
  };
  const float a = 0.01f;
  const float tempo = 120.0f;
  for (const auto& c : cases) {
    Echo echo(kSr);
    EchoSettings s = base_settings();
    s.delayPattern = true;
    s.effectTempo = tempo;
    s.delayFirst = c.first;
    s.delayPingPong = c.ping_pong;
    s.delayLeftCount = c.left_count;
    s.delayRightCount = c.right_count;
    s.delayTaps = c.taps;
    s.delayLeftDiv = 13;       // one beat: 0.5 s
    s.delayRightDiv = 10 + 24;  // half a beat (taken modulo 24): 0.25 s
    echo.set_params(s);
    const Stereo wet = run_impulse(echo, static_cast<std::size_t>(3.0f * kSr), a, a);

    float gain_sum = 0.0f;
    // The weights run over the tap sequence as a whole, not per side, so a tap's level depends on
    // its place in the order and not on which side it sounds.
    for (std::size_t i = 0; i < c.sides.size(); ++i) {
      gain_sum += std::max(1.0f - 0.18f * static_cast<float>(i), 0.3f);
    }
    float seconds = 0.0f;
    std::vector<bool> is_tap(wet.l.size(), false);
    for (std::size_t i = 0; i < c.sides.size(); ++i) {
      // A tap waits the division of its own side after the tap before it, so the times add up: L,
      // L, R falls at 0.5, 1.0 and 1.25 s, while a pattern starting on the right has its first tap
      // at 0.25 s.
      seconds += c.sides[i] == L ? 0.5f : 0.25f;
      const auto at = static_cast<std::size_t>(std::lround(seconds * kSr));
      is_tap[at] = true;
      const float level = std::max(1.0f - 0.18f * static_cast<float>(i), 0.3f) / gain_sum * written(a);
      const float on = c.sides[i] == L ? wet.l[at] : wet.r[at];
      const float off = c.sides[i] == L ? wet.r[at] : wet.l[at];
      EXPECT_NEAR(on, level, level * 1e-4f) << "first " << int(c.first) << " tap " << i;
      EXPECT_LT(std::abs(off), level * 1e-5f) << "first " << int(c.first) << " tap " << i;
    }
    // Nothing sounds between the taps.
    for (std::size_t i = 0; i < wet.l.size(); ++i) {
      // One sample per tap is exempt from the exact zero check, so a tap must also read at a whole
      // sample; interpolation would spill into a neighbour and fail here.
      if (is_tap[i]) continue;
      ASSERT_EQ(wet.l[i], 0.0f) << "first " << int(c.first) << " at " << i;
      ASSERT_EQ(wet.r[i], 0.0f) << "first " << int(c.first) << " at " << i;
    }
  }
}

TEST(Echo, RandomFirstSideSwapsSidesRepeatablyAndAFixedSideHolds) {
  EchoSettings s = base_settings();
  s.delayPattern = true;
  s.delayFirst = 2;
  s.delayTaps = 1.0f;
  s.delayLeftDiv = 13;  // 0.5 s at 120
  auto render = [&](Echo& echo) {
    echo.set_params(s);
    return run(echo, static_cast<std::size_t>(30.0f * kSr), [](std::size_t, float& l, float& r) {
      // A constant input makes the wet signal steady once the delay has passed, so a single sample
      // shows which side is sounding at that moment.
      l = 0.1f;
      r = 0.1f;
    });
  };
  Echo first(kSr), second(kSr);
  const Stereo a = render(first);
  const Stereo b = render(second);
  // Two separate instances must agree sample for sample, so the random choice has to start from
  // the same state in a new echo.
  ASSERT_EQ(a.l, b.l);
  ASSERT_EQ(a.r, b.r);

  int left_windows = 0, right_windows = 0;
  // Starting at 1 s skips the silence before the first echo; a look every quarter second then
  // gives 116 samples. The factor of ten leaves out moments when both sides sound during a change,
  // which count for neither.
  for (std::size_t i = static_cast<std::size_t>(kSr); i < a.l.size(); i += static_cast<std::size_t>(kSr / 4)) {
    if (a.l[i] > 10.0f * std::abs(a.r[i])) ++left_windows;
    if (a.r[i] > 10.0f * std::abs(a.l[i])) ++right_windows;
  }
  EXPECT_GT(left_windows, 5);
  EXPECT_GT(right_windows, 5);

  // Whatever the random swap left behind, a fixed first side is obeyed.
  for (std::uint8_t fixed : {std::uint8_t{0}, std::uint8_t{1}}) {
    // The random stretches carry on from the state the previous round left, so the fixed side is
    // requested at different points of the swapping and not just from one lucky position.
    for (std::size_t steps = 0; steps < 8; ++steps) {
      s.delayFirst = 2;
      first.set_params(s);
      run(first, static_cast<std::size_t>(0.37f * kSr), [](std::size_t, float& l, float& r) { l = r = 0.1f; });
      s.delayFirst = fixed;
      first.set_params(s);
      // 0.2 s is shorter than the 0.5 s delay, but the input has been held at 0.1 throughout, so
      // the tap still has signal to read. Judging the last sample leaves the 0.2 s for the change
      // of side.
      const Stereo w =
          run(first, static_cast<std::size_t>(0.2f * kSr), [](std::size_t, float& l, float& r) { l = r = 0.1f; });
      const float on = fixed == 0 ? w.l.back() : w.r.back();
      const float off = fixed == 0 ? w.r.back() : w.l.back();
      EXPECT_GT(on, 1000.0f * std::abs(off)) << "side " << int(fixed) << " round " << steps;
    }
  }
}

TEST(Echo, BounceAlternatesSidesWithTheBounceFactorFittedIntoThreeSeconds) {
  struct Case {
    // The bounce time is the delay times a factor: 1 at speed 0, 2 at 50 and 4 at 100, where
    // higher speeds are held. A result over 3 s is halved until it fits, so 1 s at speed 100 goes
    // from 4 s to 2 s.
    float pan_speed;
    float time;
    float bounce_seconds;
    bool impulse_left;
  } cases[] = {
      {0.0f, 0.5f, 0.5f, true},   {50.0f, 0.5f, 1.0f, true}, {100.0f, 0.5f, 2.0f, false},
      {100.0f, 1.0f, 2.0f, true},  // 4 s halved to fit
      {120.0f, 2.0f, 2.0f, true},  // 8 s halved twice: the plain time
  };
  for (const auto& c : cases) {
    Echo echo(kSr);
    EchoSettings s = base_settings();
    s.delayPan = 1;
    s.delayPanSpeed = c.pan_speed;
    s.delayTime = c.time;
    s.delayFeedback = 64.0f;
    echo.set_params(s);
    const auto d = static_cast<std::size_t>(std::lround(c.time * kSr));
    const auto db = static_cast<std::size_t>(std::lround(c.bounce_seconds * kSr));
    // The length takes in the three arrivals checked below, at d, d + db and d + 2 * db, with 0.05
    // s to spare.
    const Stereo wet =
        run_impulse(echo, d + 2 * db + static_cast<std::size_t>(0.05f * kSr), c.impulse_left ? 0.2f : 0.0f,
                    c.impulse_left ? 0.0f : 0.2f);
    // Either input side enters the left line; the first repeat is on the left only.
    EXPECT_EQ(first_above(wet.l, 0, 1e-9f), d) << c.pan_speed << " " << c.time;
    // The inputs are averaged into the left line, so 0.2 on one side and silence on the other
    // store 0.1 before saturation.
    EXPECT_NEAR(wet.l[d], written(0.1f), 1e-6f);
    // The feedback crosses to the right line after the bounce time, then back to the left.
    EXPECT_EQ(first_above(wet.r, 0, 1e-9f), d + db) << c.pan_speed << " " << c.time;
    // The search starts one sample after the first repeat, or it would find that one again.
    EXPECT_EQ(first_above(wet.l, d + 1, 1e-9f), d + 2 * db) << c.pan_speed << " " << c.time;
  }
}

TEST(Echo, WetToneCornersAndNoFilterAtZero) {
  struct Case {
    float sr;
    float tone;
    // The low-pass corners fit 18,000 Hz times (1 - |tone| / 64): 9000 at -32 and 17,719 at -1,
    // with 360 in place of zero at -64. The high-pass corners rise by ratio, 20 times the root of
    // 300 = 346.41 at 32 and 20 times 300 = 6000 at 64.
    float corner_hz;  // 0: no filter
    bool high_pass;
  } cases[] = {
      {48000.0f, -64.0f, 360.0f, false}, {48000.0f, 64.0f, 6000.0f, true},
      {48000.0f, -32.0f, 9000.0f, false}, {48000.0f, 32.0f, 346.41016f, true},
      {32000.0f, -1.0f, 14400.0f, false},  // 17,719 Hz is held to 0.45 of the rate
      {48000.0f, 0.0f, 0.0f, false},
  };
  const float a = 0.01f;
  for (const auto& c : cases) {
    Echo echo(c.sr);
    EchoSettings s = base_settings();
    s.delayTime = 0.1f;
    s.delayWetTone = c.tone;
    echo.set_params(s);
    const auto d = static_cast<std::size_t>(std::lround(0.1f * c.sr));
    const Stereo wet = run_impulse(echo, d + 64, a, a);
    const double v = written(a);
    if (c.corner_hz == 0.0f) {
      EXPECT_FLOAT_EQ(wet.l[d], static_cast<float>(v));
      // An exact zero right after the echo shows that neither a filter nor interpolation has
      // spread it.
      EXPECT_EQ(wet.l[d + 1], 0.0f);
      continue;
    }
    // A one-pole filter's impulse response decays by (1 - c) per sample; recover its corner.
    const double ratio = static_cast<double>(wet.l[d + 3]) / static_cast<double>(wet.l[d + 2]);
    // The factor is exp(-2 pi f / rate), so its logarithm gives the corner back: 6000 Hz at 48 kHz
    // gives 0.456 and a coefficient of 0.544.
    const double corner = -std::log(ratio) * c.sr / kTwoPi;
    EXPECT_NEAR(corner, c.corner_hz, c.corner_hz * 2e-3) << c.tone;
    const double coef = 1.0 - ratio;
    if (c.high_pass) {
      // The high-pass is the input minus the low-pass, so its first sample is what the low-pass
      // leaves over, 1 - coef, and the next one is negative.
      EXPECT_NEAR(wet.l[d], (1.0 - coef) * v, 1e-6 * v) << c.tone;
      EXPECT_LT(wet.l[d + 1], 0.0f);
    } else {
      EXPECT_NEAR(wet.l[d], coef * v, 1e-5 * v) << c.tone;
      EXPECT_GT(wet.l[d + 1], 0.0f);
    }
    EXPECT_EQ(wet.l[d - 1], 0.0f);
  }
}

// Lag of the largest cross-correlation between the input burst and the wet output.
std::size_t correlation_peak(const std::vector<float>& in, const std::vector<float>& wet, std::size_t max_lag) {
  std::size_t best_lag = 0;
  double best = -1.0;
  for (std::size_t lag = 0; lag <= max_lag; ++lag) {
    double sum = 0.0;
    // The second condition ends the sum at the end of the wet signal when a lag pushes the burst
    // past it. The strict comparison below keeps the smallest lag on a tie.
    for (std::size_t i = 0; i < in.size() && i + lag < wet.size(); ++i) sum += in[i] * wet[i + lag];
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

TEST(Echo, MeasuredDelayMatchesTheSetting) {
  struct Case {
    float sr;
    float seconds;
    bool pattern;
  } cases[] = {
      {44100.0f, 0.1234567f, false}, {48000.0f, 0.5f, false}, {96000.0f, 0.0107f, false},
      {192000.0f, 0.2f, false},      {48000.0f, 0.001f, false}, {44100.0f, 60.0f / 133.0f, true},
  };
  for (const auto& c : cases) {
    Echo echo(c.sr);
    EchoSettings s = base_settings();
    s.delayTime = c.seconds;
    s.delayPattern = c.pattern;
    s.effectTempo = 133.0f;
    // A single tap leaves one correlation peak; further taps would add peaks at multiples of the
    // delay.
    s.delayTaps = 1.0f;
    s.delayLeftDiv = 13;
    s.delayWetTone = -20.0f;  // the wet filter smears the echo but must not move its peak
    echo.set_params(s);
    std::vector<float> burst(1024);
    std::uint32_t noise = 99;
    for (float& x : burst) {
      noise = noise * 1664525u + 1013904223u;
      x = 0.5f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
    }
    const double expected = static_cast<double>(c.seconds) * c.sr;
    // The fixed 64 samples keep the search wide for short delays: 1 ms at 48 kHz is 48 samples and
    // gets lags up to 136.
    const auto max_lag = static_cast<std::size_t>(expected * 1.5 + 64.0);
    const Stereo wet = run(echo, burst.size() + max_lag, [&](std::size_t i, float& l, float& r) {
      if (i < burst.size()) l = r = burst[i];
    });
    const std::size_t lag = correlation_peak(burst, wet.l, max_lag);
    // Lags are whole samples while the delay need not be: 0.1234567 s at 44.1 kHz is about 5444.44
    // samples.
    EXPECT_NEAR(static_cast<double>(lag), expected, 1.0) << c.sr << " " << c.seconds;
  }
}

TEST(Echo, AfterALongGlideTheEchoLandsOnTheNewTime) {
  // Long delays at a high rate: the glide must not stall short of its target.
  struct Case {
    float sr;
    bool pattern;
  } cases[] = {{192000.0f, false}, {192000.0f, true}, {48000.0f, false}};
  for (const auto& c : cases) {
    Echo echo(c.sr);
    EchoSettings s = base_settings();
    s.delayPattern = c.pattern;
    s.delayTaps = 1.0f;
    s.delayLeftDiv = 13;
    s.effectTempo = 120.0f;  // pattern: one beat, 0.5 s
    s.delayTime = 0.5f;
    echo.set_params(s);
    run(echo, 1000, [](std::size_t, float&, float&) {});
    s.effectTempo = 20.0f;  // pattern: 3 s
    s.delayTime = 3.0f;
    // The rack hands the settings over every block.
    const auto glide = static_cast<std::size_t>(2.5f * c.sr / 0.5f + 0.5f * c.sr);
    for (std::size_t done = 0; done < glide; done += 256) {
      // Handing over unchanged settings again must neither restart nor disturb a glide in
      // progress.
      echo.set_params(s);
      run(echo, 256, [](std::size_t, float&, float&) {});
    }
    if (!c.pattern) {
      // Exact equality matters here: near 576000 neighbouring floats are 0.0625 apart, so a step
      // below half of that is lost when added, and a glide with ever smaller steps would stop
      // short.
      EXPECT_EQ(echo.main_delay_samples(), 3.0f * c.sr);
    }

    std::vector<float> burst(512);
    std::uint32_t noise = 7;
    for (float& x : burst) {
      noise = noise * 1664525u + 1013904223u;
      x = 0.5f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
    }
    const auto expected = static_cast<std::size_t>(3.0f * c.sr);
    // Searching 400 lags either side of the target avoids correlating over more than half a
    // million lags at 192 kHz.
    const std::size_t from = expected - 400;
    const Stereo wet = run(echo, expected + 400 + burst.size(), [&](std::size_t i, float& l, float& r) {
      if (i < burst.size()) l = r = burst[i];
    });
    std::size_t best_lag = 0;
    double best = -1.0;
    for (std::size_t lag = from; lag <= expected + 400; ++lag) {
      double sum = 0.0;
      for (std::size_t i = 0; i < burst.size(); ++i) sum += burst[i] * wet.l[i + lag];
      if (sum > best) {
        best = sum;
        best_lag = lag;
      }
    }
    EXPECT_NEAR(static_cast<double>(best_lag), static_cast<double>(expected), 1.0)
        << c.sr << (c.pattern ? " pattern" : " normal");
  }
}

TEST(Echo, SteadyStateProcessingDoesNotAllocate) {
  Echo echo(kSr);
  EchoSettings s = base_settings();
  s.delayFeedback = 100.0f;
  // The scope opens after the echo is built, so memory taken by the constructor does not count,
  // while set_params and process both do.
  test::AllocationScope scope;
  // Modes 0 to 2 run the normal taps with the three pan values, 3 to 5 the pattern with the three
  // first sides. The tone goes from -50 to 50 in steps of 20, so both filter kinds run.
  for (int mode = 0; mode < 6; ++mode) {
    s.delayPattern = mode >= 3;
    s.delayPan = static_cast<std::uint8_t>(mode % 3);
    s.delayFirst = static_cast<std::uint8_t>(mode % 3);
    s.delayTaps = 8.0f;
    s.delayWetTone = static_cast<float>(mode * 20 - 50);
    s.delayTime = 0.01f * static_cast<float>(mode + 1);
    echo.set_params(s);
    for (int i = 0; i < 4096; ++i) {
      float l = 0.1f * std::sin(0.05f * static_cast<float>(i)), r = -l;
      echo.process(l, r);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(Echo, OddSampleRatesAreHeldToTheSupportedRange) {
  struct Case {
    float sr;
    float held;
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1000.0f},
               {0.0f, 1000.0f},
               {-44100.0f, 1000.0f},
               {1.0e9f, 192000.0f},
               {std::numeric_limits<float>::infinity(), 192000.0f},
               {44100.0f, 44100.0f}};
  for (const auto& c : cases) {
    Echo echo(c.sr);
    EXPECT_EQ(echo.sample_rate(), c.held);
    // The lines hold 3 s at the held rate plus 8 samples, so 3008 at 1000 Hz and 576008 at 192
    // kHz.
    EXPECT_EQ(echo.line_length(), static_cast<std::size_t>(3.0f * c.held) + 8);
    EchoSettings s = base_settings();
    // The longest delay makes the echo read close to the end of its lines. At 1000 Hz the 5000
    // samples below last 5 s, long enough for that echo to return.
    s.delayTime = 3.0f;
    s.delayFeedback = 128.0f;
    s.delayTaps = 8.0f;
    echo.set_params(s);
    float l = 1.0f, r = 1.0f;
    for (int i = 0; i < 5000; ++i) {
      echo.process(l, r);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
      // process left its output in l and r; without this reset the output would become the next
      // input.
      l = r = 0.5f;
    }
  }
}

TEST(Echo, SwitchedOffKeepsItsBlockValues) {
  Echo echo(kSr);
  EchoSettings s = base_settings();
  s.delayTime = 0.01f;
  echo.set_params(s);
  s.delayOn = false;
  s.delayTime = 2.0f;
  echo.set_params(s);
  float l = 0.0f, r = 0.0f;
  // The sample is needed to catch a glide that starts by mistake: a move towards 2 s would already
  // show as a delay above 480 samples.
  echo.process(l, r);
  EXPECT_FLOAT_EQ(echo.main_delay_samples(), 0.01f * kSr);
}

}  // namespace
}  // namespace moravox
