// The fast-form comparison must see every way a fast form can drift from its plain form: a
// sample off by its sign or its NaN payload, a write past the run, a record left in another
// state, and a difference in a later run only.
#include <gtest/gtest.h>

#include <same_bits.hpp>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace moravox::test {
namespace {

// A counter that makes one sample per step; a fast form of it may be given a fault.
struct Counter {
  float value = 0.0f;
  int steps = 0;
};

float plain_step(Counter& c) {
  c.value += 0.25f;
  ++c.steps;
  return c.value;
}

std::string counter_diff(const Counter& a, const Counter& b) {
  FieldDiff d;
  d("value", a.value, b.value)("steps", a.steps, b.steps);
  return d.text();
}

enum class Fault { kNone, kNegativeZero, kNanPayload, kWritePast, kRecord, kFromSecondRun };

// The plain step run n times, with the fault laid over it.
void faulty_run(Fault fault, Counter& c, float* out, std::size_t n, std::size_t& runs_done) {
  for (std::size_t i = 0; i < n; ++i) out[i] = plain_step(c);
  const bool second = runs_done++ > 0;
  if (n == 0) return;
  switch (fault) {
    case Fault::kNone:
      break;
    case Fault::kNegativeZero:
      out[n - 1] = out[n - 1] == 0.0f ? -0.0f : out[n - 1];
      break;
    case Fault::kNanPayload:
      out[0] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(out[0]) | 1u);
      break;
    case Fault::kWritePast:
      out[n] = 0.0f;
      break;
    case Fault::kRecord:
      ++c.steps;
      break;
    case Fault::kFromSecondRun:
      if (second) out[n - 1] += 1.0f;
      break;
  }
}

TEST(SameBits, EachFaultOfAFastFormIsNamed) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Fault fault;
    float start;
    NanRule rule;
    const char* wanted;  // a piece of the difference's text; empty: no difference
  };
  const Case cases[] = {
      {Fault::kNone, 0.0f, NanRule::kExact, ""},
      {Fault::kNegativeZero, -0.25f, NanRule::kExact, "run 0 (length 1, from sample 0), sample 0"},
      {Fault::kNanPayload, kNaN, NanRule::kExact, "sample 0"},
      {Fault::kNanPayload, kNaN, NanRule::kAnyNan, ""},
      {Fault::kWritePast, 0.0f, NanRule::kExact, "wrote past the run"},
      {Fault::kRecord, 0.0f, NanRule::kExact, "record after the run: steps"},
      {Fault::kFromSecondRun, 0.0f, NanRule::kExact, "run 1 (length 5, from sample 1), sample 4"},
  };
  const std::vector<std::size_t> runs = {1, 5, 0, 3};
  for (const Case& c : cases) {
    std::size_t runs_done = 0;
    const std::string got = fast_form_difference(
        Counter{c.start, 0}, runs, plain_step,
        [&](Counter& k, float* out, std::size_t n) { faulty_run(c.fault, k, out, n, runs_done); }, counter_diff,
        NothingBetween{}, c.rule);
    if (c.wanted[0] == '\0') {
      EXPECT_EQ(got, "") << static_cast<int>(c.fault);
    } else {
      EXPECT_NE(got.find(c.wanted), std::string::npos) << static_cast<int>(c.fault) << ": " << got;
    }
  }
}

TEST(SameBits, RunsOfOtherLengthsDifferAtTheShorterEnd) {
  const std::vector<float> a = {1.0f, 2.0f};
  const std::vector<float> b = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(first_difference(a, b), 2);
  EXPECT_EQ(first_difference(a, a), -1);
  EXPECT_EQ(run_difference(a, b), "lengths 2 vs 3");
}

}  // namespace
}  // namespace moravox::test
