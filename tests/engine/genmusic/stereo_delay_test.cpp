/*
 * Feeds impulses and sines through a two-stage stereo delay and checks when, where and how loud
 * they come out. The input enters stage 1, whose output is placed in the stereo image and, through
 * the cross gain, also feeds stage 2; feedback leads stage 2 back into stage 1, and a filter and a
 * gain shape the sum. The lines keep their contents between calls, so each case builds a fresh
 * delay. Delays count samples, mostly whole ones, which lets many outputs be compared exactly. The
 * last test checks the state of a newly made voice.
 */
#include "genmusic/dsp/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_counter.hpp"
#include "genmusic/dsp/gen_voice.hpp"

namespace moravox::genmusic {
namespace {

// At this low rate a three-second line has only 3 * 8000 + 10 = 24010 samples, short enough to run
// through to its end.
constexpr double kSr = 8000.0;

StereoDelay plain_delay(double d1) {
  StereoDelay s(DelayLinePair::make(kSr), DelayLinePair::make(kSr));
  // Setting each delay equal to its target keeps it from gliding, so an impulse arrives at a fixed
  // sample. Tests that need stage 2 in the output raise cross_gain.
  s.stage1_delay = s.stage1_target = d1;
  s.stage2_delay = s.stage2_target = 50.0;
  return s;
}

// Feeds an impulse (1 left, 0.5 right) and returns when each channel's first nonzero output
// arrives with its value.
struct Arrival {
  // -1 means that nothing has arrived on that channel.
  int left_at = -1, right_at = -1;
  float left = 0.0f, right = 0.0f;
};
Arrival impulse_arrival(StereoDelay& s, int samples) {
  Arrival a;
  for (int n = 0; n < samples; ++n) {
    const auto [l, r] = s.process(n == 0 ? 1.0f : 0.0f, n == 0 ? 0.5f : 0.0f);
    // The threshold hides the tiny leak between channels: cos(pi/2) in floating point is about
    // 6e-17, not 0.
    if (a.left_at < 0 && std::fabs(l) > 1e-6f) {
      a.left_at = n;
      a.left = l;
    }
    if (a.right_at < 0 && std::fabs(r) > 1e-6f) {
      a.right_at = n;
      a.right = r;
    }
  }
  return a;
}

TEST(GenStereoDelay, LinesAreThreeSecondsAndTenSamples) {
  const DelayLinePair p = DelayLinePair::make(44100.0);
  // 3 * 44100 + 10 = 132310.
  EXPECT_EQ(p.left.buffer.size(), 132310u);
  EXPECT_EQ(p.right.buffer.size(), 132310u);
  EXPECT_EQ(p.left.write, 0u);
}

TEST(GenStereoDelay, PlainDelayReturnsEachChannelLate) {
  StereoDelay s = plain_delay(10.0);
  std::vector<float> in_l(200), in_r(200);
  for (int i = 0; i < 200; ++i) {
    // The two channels carry different signals, so swapped or mixed channels would show up.
    in_l[i] = std::sin(0.1f * i);
    in_r[i] = std::cos(0.37f * i);
  }
  for (int i = 0; i < 200; ++i) {
    const auto [l, r] = s.process(in_l[i], in_r[i]);
    // Image 0 adds cos(pi/2) of the right channel to the left.
    ASSERT_NEAR(l, i >= 10 ? in_l[i - 10] : 0.0f, 1e-7) << i;
    ASSERT_EQ(r, i >= 10 ? in_r[i - 10] : 0.0f) << i;
  }
}

TEST(GenStereoDelay, DelayReadsAreClampedAndInterpolated) {
  struct Case {
    double delay;
    int arrival;
    float first;
  };
  // Delays below one sample are raised to 1. A delay of 10.25 splits the impulse into 0.75 at
  // sample 10 and 0.25 at 11, and only the first is checked. The huge delay is held at the line
  // length minus 2, 24010 - 2 = 24008, so the run must be longer than that.
  for (const Case& c : {Case{0.5, 1, 1.0f}, Case{0.0, 1, 1.0f}, Case{10.25, 10, 0.75f},
                        Case{1e9, 24008, 1.0f}}) {
    StereoDelay s = plain_delay(c.delay);
    const Arrival a = impulse_arrival(s, 24020);
    EXPECT_EQ(a.left_at, c.arrival) << c.delay;
    EXPECT_EQ(a.left, c.first) << c.delay;
  }
}

TEST(GenStereoDelay, SecondStageTapSitsBehindUnlessTapsAreSplit) {
  for (bool split : {false, true}) {
    StereoDelay s = plain_delay(10.0);
    s.stage1_image = 0.0;
    s.cross_gain = 1.0f;
    s.split_taps = split;
    // Silence stage 1's own output in the sum by placing it all right and reading left only.
    s.stage1_image = 1.0;
    std::vector<float> left;
    for (int n = 0; n < 400; ++n) left.push_back(s.process(n == 0 ? 1.0f : 0.0f, 0.0f).first);
    // Stage 1 outputs at 10 (cos(pi/2) * 1 on the left); stage 2 at 10 + tap.
    const int tap = split ? 50 : 178;
    for (int n = 0; n < 400; ++n) {
      if (n == 10 + tap) {
        EXPECT_EQ(left[n], 1.0f) << split;
      } else {
        ASSERT_LT(std::fabs(left[n]), 1e-7f) << split << " at " << n;
      }
    }
  }
  // With split taps the feedback still reads at d2 + 128.
  StereoDelay s = plain_delay(10.0);
  s.cross_gain = 1.0f;
  s.feedback = 1.0f;
  s.split_taps = true;
  // Places stage 2 fully left, the only channel read here.
  s.stage2_image = -1.0;
  std::vector<float> left;
  for (int n = 0; n < 400; ++n) left.push_back(s.process(n == 0 ? 1.0f : 0.0f, 0.0f).first);
  EXPECT_EQ(left[10], 1.0f);            // stage 1
  EXPECT_EQ(left[60], 1.0f);            // stage 2 at d2
  // The impulse comes round again at 10 + 178 + 10 = 198.
  EXPECT_EQ(left[10 + 178 + 10], 1.0f);  // fed back at d2 + 128, out of stage 1 again
}

TEST(GenStereoDelay, ImagesRoute) {
  constexpr double kHalfPi = 1.57079632679489661923;
  struct Case {
    double image;
    float left, right;  // of the pair (1, 0.5)
  };
  // A negative image moves the right channel over to the left, a positive one the left to the
  // right. At -1 the left holds 1 + 0.5 = 1.5; at 0.5 the left keeps cos(45°), about 0.707, and
  // the right gets 0.5 + 0.707.
  const Case cases[] = {
      {-1.0, 1.5f, 0.0f},
      {-2.0, 1.5f, 0.0f},  // clamped
      {0.0, 1.0f + static_cast<float>(std::cos(kHalfPi) * 0.5), 0.5f},
      {1.0, static_cast<float>(std::cos(kHalfPi)), 1.5f},
      {0.5, static_cast<float>(std::cos(0.5 * kHalfPi)),
       static_cast<float>(0.5 + std::sin(0.5 * kHalfPi))},
  };
  for (const Case& c : cases) {
    StereoDelay s = plain_delay(10.0);
    s.stage1_image = c.image;
    std::pair<float, float> at10{};
    // Each pass overwrites the pair, so after the loop it holds sample 10, where the impulse
    // arrives.
    for (int n = 0; n <= 10; ++n) at10 = s.process(n == 0 ? 1.0f : 0.0f, n == 0 ? 0.5f : 0.0f);
    EXPECT_EQ(at10.first, c.left) << c.image;
    EXPECT_EQ(at10.second, c.right) << c.image;
  }
}

TEST(GenStereoDelay, OutputFilterAndGainApply) {
  StereoDelay s = plain_delay(1.0);
  s.output_gain = 0.5f;
  s.output_filter = Biquad(BiquadKind::AllPass);
  // Must follow the assignment above, which replaces the whole filter along with its settings.
  s.output_filter.set(1000.0, 0.0, kSr);  // inverts
  (void)s.process(1.0f, 1.0f);
  // With a delay of one sample, the input of the first call comes out on the second.
  const auto [l, r] = s.process(0.0f, 0.0f);
  EXPECT_EQ(l, -0.5f);
  EXPECT_FLOAT_EQ(r, -0.5f);
}

TEST(GenStereoDelay, ProcessDoesNotAllocate) {
  StereoDelay s = plain_delay(123.4);
  s.cross_gain = 0.5f;
  s.feedback = 0.4f;
  // The target is far from the current 123.4, so the delay glides and reads between samples during
  // the run.
  s.stage1_target = 900.0;
  s.stage1_coefficient = 0.001;
  s.output_filter = Biquad(BiquadKind::LowPass);
  s.output_filter.set(2000.0, 0.0, kSr);
  // Opened after the delay is built, since its lines are allocated on construction.
  test::AllocationScope scope;
  float acc = 0.0f;
  // A NaN in any left output would stay in the sum, so one check at the end covers them all.
  for (int n = 0; n < 20000; ++n) acc += s.process(std::sin(0.01f * n), 0.0f).first;
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(acc));
}

TEST(GenVoice, NewGivesTheTabledState) {
  for (double sr : {8000.0, 44100.0, 48000.0}) {
    const GenVoice v = GenVoice::make(sr);
    // A tenth of a second plus six samples: 806 at 8000 Hz, 4806 at 48000 Hz.
    const auto len = static_cast<std::size_t>(std::floor(0.1 * sr)) + 6;
    EXPECT_EQ(v.line_a.buffer.size(), len);
    EXPECT_EQ(v.line_b.buffer.size(), len);
    EXPECT_EQ(v.line_a.write, 0u);
    for (float x : v.line_b.buffer) ASSERT_EQ(x, 0.0f);
    for (const auto* chain : {&v.chain_a, &v.chain_b}) {
      for (const Biquad& q : *chain) {
        EXPECT_EQ(q.kind, static_cast<std::uint8_t>(BiquadKind::AllPass));
        EXPECT_EQ(q.b0, 1.0);
        // NaN equals nothing, itself included, so it can't be mistaken for a frequency already
        // set, and it has to be tested with isnan.
        EXPECT_TRUE(std::isnan(q.cached_frequency));
      }
    }
    EXPECT_EQ(v.lowpass.kind, static_cast<std::uint8_t>(BiquadKind::LowPass));
    EXPECT_EQ(v.low_osc.wave, static_cast<std::uint8_t>(OscWave::Triangle));
    EXPECT_EQ(v.low_osc.pulse_index, 40u);
    EXPECT_TRUE(std::isnan(v.low_osc.cached_frequency));
    for (const GenVoicePartial& p : v.partials) {
      EXPECT_EQ(p.osc.wave, static_cast<std::uint8_t>(OscWave::Sine));
      EXPECT_EQ(p.osc.pulse_index, 40u);
      EXPECT_EQ(p.level, 0.0f);
    }
    EXPECT_FALSE(v.root_tone.has_value());
    EXPECT_EQ(v.amp_env.count, 0u);
    EXPECT_EQ(v.curve_span, 1.0);
    EXPECT_EQ(v.partial_count, 0u);
    EXPECT_FALSE(v.active || v.started || v.spare);
  }
}

}  // namespace
}  // namespace moravox::genmusic
