// The envelope's plain per-sample form: its walk through every stage, zero times, curves,
// loops, release with and without freerun, quantising, velocity and long stages.
#include "modulation/envelope.hpp"
#include "modulation/envelope_times.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// At 1024 Hz a sample lasts exactly 1/1024 s, so stage lengths in samples are exact.
constexpr float kRate = 1024.0f;
constexpr float samples(int n) { return static_cast<float>(n) / kRate; }

struct Step {
  float out;
  std::uint8_t stage;  // after the step
};

void expect_walk(Envelope& e, const std::vector<Step>& want, const std::string& what) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    const float out = e.step();
    EXPECT_NEAR(out, want[i].out, 1e-6f) << what << ": sample " << i + 1;
    EXPECT_EQ(int(e.stage), int(want[i].stage)) << what << ": sample " << i + 1;
  }
}

// ---- Envelope -----------------------------------------------------------------------------

TEST(Envelope, WalksThroughEveryStage) {
  using E = Envelope;
  Envelope e = test::envelope_with_times(samples(3), samples(4), samples(2), samples(4), 0.5f, samples(2));
  e.start(1.0f, kRate);
  EXPECT_EQ(e.stage, E::kDelay);
  expect_walk(e,
              {{0, E::kDelay},     {0, E::kDelay},      {0, E::kAttack},   {0.25f, E::kAttack},
               {0.5f, E::kAttack}, {0.75f, E::kAttack}, {1, E::kHold},     {1, E::kHold},
               {1, E::kDecay},     {0.875f, E::kDecay}, {0.75f, E::kDecay}, {0.625f, E::kDecay},
               {0.5f, E::kSustain}, {0.5f, E::kSustain}, {0.5f, E::kSustain}},
              "stages");
  e.release_note();
  EXPECT_EQ(e.stage, E::kRelease);
  EXPECT_EQ(e.release_start, 0.5f);
  expect_walk(e, {{0.25f, E::kRelease}, {0, E::kIdle}, {0, E::kIdle}}, "release");
  e.release_note();  // an idle envelope is left alone
  EXPECT_EQ(e.stage, E::kIdle);
}

TEST(Envelope, ZeroTimesPassAtOnce) {
  using E = Envelope;
  // Attack 0 with delay 0: the first sample gives 1, the next stage starts on the next one.
  Envelope e = test::envelope_with_times(0, 0, 0, samples(4), 0.5f, 0);
  e.start(1.0f, kRate);
  EXPECT_EQ(e.stage, E::kAttack);
  expect_walk(e, {{1, E::kDecay}, {0.875f, E::kDecay}}, "attack 0");

  Envelope h = test::envelope_with_times(0, 0, samples(1), 0, 0.3f, 0);
  h.start(1.0f, kRate);
  expect_walk(h, {{1, E::kHold}, {1, E::kDecay}, {0.3f, E::kSustain}}, "hold 1, decay 0");
  h.release_note();
  expect_walk(h, {{0, E::kIdle}}, "release 0");

  // Negative and NaN stage times count as 0 rather than freezing the stage.
  for (float bad : {-1.0f, kNaN}) {
    Envelope b = test::envelope_with_times(bad, bad, bad, bad, 0.6f, bad);
    b.start(1.0f, kRate);
    expect_walk(b, {{1, E::kDecay}, {0.6f, E::kSustain}}, "bad times");
    b.release_note();
    expect_walk(b, {{0, E::kIdle}}, "bad release");
  }
}

TEST(Envelope, CurvesShapeEachSegment) {
  struct Case {
    float curve;
  } cases[] = {{64}, {32}, {8}, {0}, {0.05f}, {-0.05f}, {-8}, {-32}, {-64}};
  auto shape = [](double p, double curve) {
    const double c = curve / 64.0;
    if (std::fabs(c) < 0.001) return p;
    return c > 0 ? 1.0 - std::pow(1.0 - p, 8.0 * c + 1.0) : std::pow(p, 1.0 - 8.0 * c);
  };
  constexpr int kN = 8;
  for (const auto& c : cases) {
    Envelope e = test::envelope_with_times(0, samples(kN), 0, samples(kN), 0.25f, samples(kN));
    e.attack_curve = e.decay_curve = e.release_curve = c.curve;
    e.start(1.0f, kRate);
    for (int i = 1; i <= kN; ++i) {
      EXPECT_NEAR(e.step(), shape(i / double(kN), c.curve), 2e-6) << c.curve << " attack " << i;
    }
    for (int i = 1; i <= kN; ++i) {
      EXPECT_NEAR(e.step(), 1.0 - 0.75 * shape(i / double(kN), c.curve), 2e-6)
          << c.curve << " decay " << i;
    }
    e.release_note();
    for (int i = 1; i < kN; ++i) {
      EXPECT_NEAR(e.step(), 0.25 * (1.0 - shape(i / double(kN), c.curve)), 2e-6)
          << c.curve << " release " << i;
    }
    EXPECT_EQ(e.step(), 0.0f);
    EXPECT_TRUE(e.is_idle());
  }
}

TEST(Envelope, LoopCountTwoPlaysTheLoopedSectionTwice) {
  using E = Envelope;
  Envelope e = test::envelope_with_times(samples(2), samples(2), samples(2), samples(2), 0.5f, samples(2));
  e.loop_count = 2;
  e.stage_loop = E::kDelayAttack;
  e.start(1.0f, kRate);
  expect_walk(e,
              {{0, E::kDelay}, {0, E::kAttack}, {0.5f, E::kAttack}, {0, E::kDelay},  // restart
               {0, E::kDelay}, {0, E::kAttack}, {0.5f, E::kAttack}, {1, E::kHold},
               {1, E::kHold}, {1, E::kDecay}, {0.75f, E::kDecay}, {0.5f, E::kSustain},
               {0.5f, E::kSustain}},
              "loop 2 after attack");
  EXPECT_EQ(e.loops_left, 0);
}

TEST(Envelope, LoopPointsAndCounts) {
  using E = Envelope;
  struct Case {
    std::uint8_t count;
    std::uint8_t point;
    int attacks;  // times the looped section plays before the sustain
  } cases[] = {
      {0, E::kDelayAttack, 1}, {2, E::kDelayAttack, 2}, {2, E::kDelayHold, 2},
      {2, E::kDelayDecay, 2},  {5, E::kDelayHold, 5},   {50, E::kDelayDecay, 50},
      {1, E::kDelayAttack, 1},
  };
  for (const auto& c : cases) {
    // A one-sample delay makes every restart visible as a return to the delay stage.
    Envelope e = test::envelope_with_times(samples(1), samples(3), samples(2), samples(2), 0.5f, samples(2));
    e.loop_count = c.count;
    e.stage_loop = c.point;
    e.start(1.0f, kRate);
    int passes = 1;
    for (int i = 0; i < 2000 && e.stage != E::kSustain; ++i) {
      const std::uint8_t before = e.stage;
      const float out = e.step();
      if (before != E::kDelay && e.stage == E::kDelay) {
        ++passes;
        EXPECT_EQ(out, 0.0f) << "a restart outputs 0: " << int(c.count) << " " << int(c.point);
      }
    }
    EXPECT_EQ(e.stage, E::kSustain) << int(c.count) << " " << int(c.point);
    EXPECT_EQ(passes, c.attacks) << int(c.count) << " " << int(c.point);
  }
}

TEST(Envelope, EndlessLoopNeverReachesSustainAndFreerunNeverReleases) {
  using E = Envelope;
  for (std::uint8_t point : {E::kDelayAttack, E::kDelayHold, E::kDelayDecay}) {
    Envelope e = test::envelope_with_times(samples(1), samples(3), samples(2), samples(2), 0.5f, samples(2));
    e.loop_count = E::kLoopEndless;
    e.stage_loop = point;
    e.freerun = true;
    e.start(1.0f, kRate);
    int restarts = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::uint8_t before = e.stage;
      e.step();
      if (i == 100) e.release_note();
      ASSERT_NE(e.stage, E::kSustain) << int(point);
      ASSERT_NE(e.stage, E::kRelease) << int(point);
      if (before != E::kDelay && e.stage == E::kDelay) ++restarts;
    }
    EXPECT_GT(restarts, 1000) << int(point);
    EXPECT_TRUE(e.release_pending);
  }
}

TEST(Envelope, ReleaseWithAndWithoutFreerun) {
  using E = Envelope;
  struct Case {
    const char* what;
    bool freerun;
    float sustain;
    int steps_before;  // samples before the note off
    std::uint8_t stage_after_off;
    std::vector<Step> then;
  } cases[] = {
      // Sustain 0, freerun: the envelope finishes attack and decay, then goes idle.
      {"freerun sustain 0", true, 0.0f, 1, E::kAttack,
       {{0.5f, E::kAttack}, {0.75f, E::kAttack}, {1, E::kDecay}, {0.5f, E::kDecay},
        {0, E::kIdle}}},
      // Freerun with a sustain: the release starts from the sustain at the end of the decay.
      {"freerun sustain", true, 0.5f, 4, E::kDecay,
       {{0.75f, E::kDecay}, {0.5f, E::kRelease}, {0.25f, E::kRelease}, {0, E::kIdle}}},
      // Without freerun the release starts at once from the current value.
      {"no freerun", false, 0.5f, 2, E::kRelease,
       {{0.25f, E::kRelease}, {0, E::kIdle}}},
      // A note off in the delay finds value 0 and goes idle.
      {"in delay", false, 0.5f, 0, E::kIdle, {{0, E::kIdle}}},
  };
  for (const auto& c : cases) {
    Envelope e = test::envelope_with_times(0, samples(4), 0, samples(2), c.sustain, samples(2));
    if (c.steps_before == 0) e.delay = samples(3);
    e.freerun = c.freerun;
    e.start(1.0f, kRate);
    for (int i = 0; i < c.steps_before; ++i) e.step();
    e.release_note();
    EXPECT_EQ(int(e.stage), int(c.stage_after_off)) << c.what;
    expect_walk(e, c.then, c.what);
  }
  // Freerun in the sustain stage releases at once.
  Envelope s = test::envelope_with_times(0, 0, 0, 0, 0.5f, samples(2));
  s.freerun = true;
  s.start(1.0f, kRate);
  s.step();
  s.step();
  ASSERT_EQ(s.stage, E::kSustain);
  s.release_note();
  EXPECT_EQ(s.stage, E::kRelease);
  EXPECT_FALSE(s.release_pending);
}

TEST(Envelope, QuantizeFourMakesFiveSteps) {
  Envelope e = test::envelope_with_times(0, samples(8), 0, 0, 1.0f, 0);
  e.quantize = 4;
  e.start(1.0f, kRate);
  // Halves round away from zero: 0.125 * 4 = 0.5 becomes 1 step.
  const float want[] = {0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1.0f, 1.0f, 1.0f};
  for (float w : want) EXPECT_EQ(e.step(), w);
  Envelope z = test::envelope_with_times(samples(2), samples(8), 0, 0, 1.0f, 0);
  z.quantize = 4;
  z.start(1.0f, kRate);
  EXPECT_EQ(z.step(), 0.0f);
  // 0 and 1 mean no quantising.
  for (std::uint8_t q : {0, 1}) {
    Envelope l = test::envelope_with_times(0, samples(8), 0, 0, 1.0f, 0);
    l.quantize = q;
    l.start(1.0f, kRate);
    EXPECT_EQ(l.step(), 0.125f);
  }
}

TEST(Envelope, VelocityAmountCurveAndLevel) {
  struct Case {
    float amount, curve, velocity, level, want;
  } cases[] = {
      {64, 0, 0.0f, 1, 0.0f},        {-64, 0, 0.0f, 1, 2.0f},      {64, 0, 1.0f, 1, 1.0f},
      {32, 0, 0.5f, 1, 0.75f},       {0.0005f, 0, 0.0f, 1, 1.0f},  {0, 0, 0.0f, 0.5f, 0.5f},
      {64, 0, 0.5f, 0.5f, 0.25f},    {128, 0, 0.25f, 1, 0.25f},    {-64, 0, 1.0f, 1, 1.0f},
      {64, 64, 0.5f, 1, 1.0f - 1.0f / 512.0f},                     {64, -64, 0.5f, 1, 1.0f / 512.0f},
      {64, 0, 2.0f, 1, 1.0f},        {64, 0, 0.3f, 3.0f, 0.3f},
  };
  for (const auto& c : cases) {
    Envelope e = test::envelope_with_times(0, 0, 0, 0, 1.0f, 0);
    e.velocity_amount = c.amount;
    e.velocity_curve = c.curve;
    e.level = c.level;
    e.start(c.velocity, kRate);
    EXPECT_NEAR(e.step(), c.want, 1e-6f) << c.amount << " " << c.curve << " " << c.velocity;
    EXPECT_NEAR(e.step(), c.want, 1e-6f) << "cached: " << c.amount;
  }
  // A changed velocity setting takes effect on the next sample.
  Envelope e = test::envelope_with_times(0, 0, 0, 0, 1.0f, 0);
  e.velocity_amount = 64;
  e.start(0.5f, kRate);
  EXPECT_EQ(e.step(), 0.5f);
  e.velocity_amount = -64;
  EXPECT_EQ(e.step(), 1.5f);
}

// Two records are the same when every field has the same bits, whatever the padding between
// them holds: one renders for both only then.
TEST(Envelope, SameRecordSeesEveryFieldAndNoPadding) {
  Envelope base;
  base.attack = 0.01f;
  base.decay = 0.2f;
  base.sustain = 0.5f;
  base.start(0.8f, kRate);
  for (int i = 0; i < 5; ++i) base.step();
  struct Change {
    const char* what;
    void (*apply)(Envelope&);
  };
  const Change changes[] = {
      {"delay", [](Envelope& e) { e.delay = 0.5f; }},
      {"release", [](Envelope& e) { e.release = 0.7f; }},
      {"velocity amount", [](Envelope& e) { e.velocity_amount = 3.0f; }},
      {"value", [](Envelope& e) { e.value = std::nextafter(e.value, 2.0f); }},
      {"time", [](Envelope& e) { e.time = std::nextafter(e.time, 1.0); }},
      {"time -0", [](Envelope& e) { e.time = -0.0; }},
      {"release start", [](Envelope& e) { e.release_start = 0.25f; }},
      {"velocity", [](Envelope& e) { e.velocity = 0.3f; }},
      {"quantize", [](Envelope& e) { e.quantize = 4; }},
      {"loops left", [](Envelope& e) { e.loops_left = 1; }},
      {"stage", [](Envelope& e) { e.stage = Envelope::kHold; }},
      {"release pending", [](Envelope& e) { e.release_pending = true; }},
      {"velocity cache key", [](Envelope& e) { e.vel_cache_velocity = 0.5f; }},
      {"velocity cache gain", [](Envelope& e) { e.vel_cache_gain = 0.5f; }},
      {"period rate", [](Envelope& e) { e.period_cache.rate = 2048.0f; }},
      {"period seconds", [](Envelope& e) { e.period_cache.seconds = 1.0 / 2048.0; }},
  };
  for (const Change& c : changes) {
    Envelope other = base;
    c.apply(other);
    EXPECT_FALSE(base.same_record(other)) << c.what;
    EXPECT_FALSE(other.same_record(base)) << c.what;
  }
  // Padding bytes that differ (after release_pending, after the velocity cache and after the
  // period cache's rate) do not count.
  alignas(Envelope) unsigned char bytes[sizeof(Envelope)];
  std::memcpy(bytes, static_cast<const void*>(&base), sizeof bytes);
  const std::size_t head = offsetof(Envelope, release_pending) + 1;
  const std::size_t cache = offsetof(Envelope, vel_cache_gain) + sizeof(float);
  const std::size_t rate = offsetof(Envelope, period_cache) + sizeof(float);
  for (std::size_t at : {head, head + 1, cache, cache + 3, rate, rate + 3}) {
    bytes[at] = static_cast<unsigned char>(bytes[at] ^ 0x5A);
  }
  Envelope padded;
  std::memcpy(static_cast<void*>(&padded), bytes, sizeof bytes);
  EXPECT_TRUE(base.same_record(padded));
  EXPECT_TRUE(base.same_record(base));
}

TEST(Envelope, LongStagesComplete) {
  // A 600 s attack at 96 kHz, started near its end: a 32-bit time sum would stop growing
  // there and hold the attack for ever.
  Envelope e = test::envelope_with_times(0, 600.0f, 0, 0, 0.5f, 0);
  e.start(1.0f, 96000.0f);
  e.time = 599.9;
  for (int i = 0; i < 96000 / 5 && e.stage != Envelope::kSustain; ++i) e.step();
  EXPECT_EQ(e.stage, Envelope::kSustain);
}

}  // namespace
}  // namespace moravox
