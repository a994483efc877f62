#include "genmusic/dsp/envelope.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace moravox::genmusic {
namespace {

using K = BreakpointKind;

BreakpointEnvelope worked_example() {
  BreakpointEnvelope e;
  e.insert({K::Step, 0.0, 1.0, 0.0001});
  e.insert({K::Linear, 0.0, 1.12, 1.0});
  e.insert({K::Exponential, 0.0, 3.0, 0.0001});
  return e;
}

TEST(GenBreakpointEnvelope, WorkedExample) {
  BreakpointEnvelope cleared;
  EXPECT_EQ(cleared.value_at(5.0), 0.0);
  BreakpointEnvelope e = worked_example();
  struct Point {
    double t, value, tol;
  };
  for (const Point& p : {Point{0.0, 0.0, 0.0}, Point{0.999, 0.0, 0.0}, Point{1.0, 0.0001, 1e-15},
                         Point{1.06, 0.50005, 1e-12}, Point{1.12, 1.0, 1e-15},
                         Point{2.06, 0.01, 1e-12}, Point{3.0, 0.0001, 0.0},
                         Point{10.0, 0.0001, 0.0}}) {
    EXPECT_NEAR(e.value_at(p.t), p.value, p.tol) << p.t;
  }
  EXPECT_EQ(e.next, 3u);
}

TEST(GenBreakpointEnvelope, ExponentialFromZeroOrAcrossZeroHoldsItsStart) {
  struct Case {
    double start, target;
  };
  for (const Case& c : {Case{0.0, 1.0}, Case{-0.5, 0.5}, Case{0.5, -0.5}}) {
    BreakpointEnvelope e;
    e.insert({K::Step, 0.0, 0.0, c.start});
    e.insert({K::Exponential, 0.0, 2.0, c.target});
    EXPECT_EQ(e.value_at(0.5), c.start);
    EXPECT_EQ(e.value_at(1.999), c.start);
    EXPECT_EQ(e.value_at(2.0), c.target);
  }
}

TEST(GenBreakpointEnvelope, ApproachGlidesFromTheCurrentCurve) {
  BreakpointEnvelope e;
  e.insert({K::Step, 0.0, 0.0, 1.0});
  e.insert({K::Approach, 0.5, 1.0, 0.0});
  e.insert({K::Approach, 0.25, 2.0, 3.0});
  EXPECT_EQ(e.value_at(0.5), 1.0);  // an approach waits for its time
  EXPECT_EQ(e.value_at(1.0), 1.0);
  EXPECT_NEAR(e.value_at(1.5), std::exp(-1.0), 1e-15);
  const double at2 = std::exp(-2.0);  // the first glide's curve at the second's time
  EXPECT_NEAR(e.value_at(2.0), at2, 1e-15);
  EXPECT_NEAR(e.value_at(2.25), 3.0 + (at2 - 3.0) * std::exp(-1.0), 1e-14);
  // A step afterwards ends the glide.
  e.insert({K::Step, 0.0, 3.0, 0.2});
  EXPECT_EQ(e.value_at(3.0), 0.2);
  EXPECT_FALSE(e.approach_active);
  // A glide without a time constant arrives at once instead of dividing by zero.
  BreakpointEnvelope z;
  z.insert({K::Approach, 0.0, 1.0, 0.7});
  EXPECT_EQ(z.value_at(1.0), 0.7);
  EXPECT_EQ(z.value_at(2.0), 0.7);
}

TEST(GenBreakpointEnvelope, InsertKeepsTimeOrderAfterPassedPoints) {
  BreakpointEnvelope e;
  e.insert({K::Step, 0.0, 1.0, 0.1});
  e.insert({K::Step, 0.0, 3.0, 0.3});
  (void)e.value_at(1.5);  // passes the point at 1 s
  e.insert({K::Step, 0.0, 0.5, 0.05});  // earlier than a passed point
  e.insert({K::Step, 0.0, 2.0, 0.2});
  e.insert({K::Step, 0.0, 2.0, 0.25});  // equal time goes after the held one
  ASSERT_EQ(e.count, 5u);
  const double times[] = {1.0, 0.5, 2.0, 2.0, 3.0};
  const double values[] = {0.1, 0.05, 0.2, 0.25, 0.3};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(e.points[i].time, times[i]) << i;
    EXPECT_EQ(e.points[i].value, values[i]) << i;
  }
  EXPECT_EQ(e.value_at(1.6), 0.05);  // the late point passes at once
  EXPECT_EQ(e.value_at(2.0), 0.25);
  e.insert({K::Step, 0.0, 4.0, 0.4});
  ASSERT_EQ(e.count, 6u);
  const BreakpointEnvelope before = e;
  e.insert({K::Step, 0.0, 5.0, 9.0});  // a seventh changes nothing
  EXPECT_EQ(e.count, 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(e.points[i].value, before.points[i].value);
  EXPECT_EQ(e.value_at(6.0), 0.4);
}

}  // namespace
}  // namespace moravox::genmusic
