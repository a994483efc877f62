// The LFO's running sums in closed form held bit for bit to the additions they replace: for
// floats and doubles, starts and steps across many binades, steps that are exactly half a last
// place (ties), below it, powers of two, zero, subnormals, negative, infinite and NaN values,
// with and without flush-to-zero.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "dsp/dsp_common.hpp"
#include "modulation/lfo_recurrence.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

using modulation_detail::after_steps;
using modulation_detail::binade_run;
using modulation_detail::repeated_sum;

template <typename F>
F plain_sum(F x, F inc, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    volatile F s = x + inc;  // one rounded addition per step, as the per-sample forms do
    x = s;
  }
  return x;
}

template <typename F>
std::string differs(F x, F inc, std::size_t n) {
  const F want = plain_sum(x, inc, n);
  const F got = repeated_sum(x, inc, n);
  if (std::bit_cast<typename modulation_detail::SumFormat<F>::Bits>(want) ==
      std::bit_cast<typename modulation_detail::SumFormat<F>::Bits>(got)) {
    return "";
  }
  return "x " + std::to_string(x) + " inc " + std::to_string(inc) + " n " + std::to_string(n) + ": want " +
         std::to_string(want) + " got " + std::to_string(got);
}

// Each run of a binade, taken step by step, lands where its closed form says after every count.
template <typename F>
std::string run_differs(F x, F inc, std::size_t limit) {
  const auto run = binade_run(x, inc, limit);
  F walk = x;
  for (std::size_t k = 1; k <= run.steps; ++k) {
    walk = plain_sum(walk, inc, 1);
    if (after_steps(x, run, k) != walk) return "step " + std::to_string(k) + " of " + std::to_string(run.steps);
  }
  return "";
}

template <typename F>
void check_table() {
  constexpr F kInf = std::numeric_limits<F>::infinity();
  const F kNaN = std::numeric_limits<F>::quiet_NaN();
  const F tiny = std::numeric_limits<F>::denorm_min();
  const F least = std::numeric_limits<F>::min();
  const F eps = std::numeric_limits<F>::epsilon();
  struct Row {
    F x, inc;
  };
  const Row rows[] = {
      {F(0), F(1) / F(48000)},          // the time from the start
      {F(0.3), F(5) / F(48000)},        // a slow phase
      {F(0.999), F(2000) / F(48000)},   // a phase reaching the top of its binade
      {F(0.5), eps / F(4)},             // exactly half a last place of [0.5, 1): ties
      {F(0.5) + eps / 2, eps / F(4)},   // the same from an odd multiple
      {F(0.75), eps * F(0.375)},        // three quarters of a last place
      {F(0.75), eps / F(8)},            // below half a last place: x never moves
      {F(0.25), F(0.125)},              // a power of two
      {F(0.5), F(0.5)},                 // straight onto the top
      {F(1.5), F(1e-3)},                // above 1 (the sums know nothing of phases)
      {F(3e5), F(1) / F(44100)},        // a long time
      {least, least},                   // the least normal, twice
      {least * F(3), tiny},             // a subnormal step
      {tiny, F(1e-3)},                  // a subnormal start
      {F(0.2), F(0)},
      {F(0.2), -F(0)},
      {-F(0.2), F(1e-3)},
      {F(0.2), -F(1e-3)},
      {F(0.2), kInf},
      {F(0.2), kNaN},
      {kNaN, F(1e-3)},
      {kInf, F(1e-3)},
      {std::numeric_limits<F>::max() / F(2), std::numeric_limits<F>::max() / F(4)},  // to infinity
  };
  for (const Row& r : rows) {
    for (std::size_t n : {0u, 1u, 2u, 7u, 64u, 127u, 1000u, 50000u}) {
      ASSERT_EQ(differs(r.x, r.inc, n), "");
    }
    ASSERT_EQ(run_differs(r.x, r.inc, 5000), "");
  }
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 20000; ++trial) {
    const F x = trial % 7 == 0 ? F(0) : std::ldexp(F(1) + F(rng() % 1000000) / F(1000000), -int(rng() % 40));
    F inc = std::ldexp(F(1) + F(rng() % 1000000) / F(1000000), -int(rng() % 60));
    if (trial % 5 == 0) {  // a step on a whole number of eighth places of x's binade
      const int e = std::ilogb(x == F(0) ? F(1) : x);
      inc = std::ldexp(F(rng() % 64 + 1), e - std::numeric_limits<F>::digits - 2);
    }
    const std::size_t n = rng() % 3000;
    ASSERT_EQ(differs(x, inc, n), "") << "trial " << trial;
    ASSERT_EQ(run_differs(x, inc, n), "") << "trial " << trial;
  }
}

TEST(LfoRecurrence, ClosedFormSumsMatchTheAdditionsWithoutFlushToZero) {
  check_table<float>();
  check_table<double>();
}

TEST(LfoRecurrence, ClosedFormSumsMatchTheAdditionsWithFlushToZero) {
  DenormalGuard ftz;
  check_table<float>();
  check_table<double>();
}

// The cached run answers as binade_run itself at every step of a walk that takes runs in
// part or whole, steps plainly between them, and has its phase or increment rewritten.
TEST(LfoRecurrence, CachedRunsAnswerAsTheRunsThemselves) {
  DenormalGuard ftz;
  std::mt19937 rng(7);
  for (int trial = 0; trial < 2000; ++trial) {
    modulation_detail::PhaseRunCache cache;
    float x = static_cast<float>(rng() % 1000) / 1000.0f;
    float inc = std::ldexp(1.0f + static_cast<float>(rng() % 1000) / 1000.0f, -static_cast<int>(rng() % 20) - 3);
    for (int step = 0; step < 60; ++step) {
      const std::size_t limit = rng() % 400;
      const auto want = binade_run(x, inc, limit);
      const auto got = modulation_detail::cached_binade_run(cache, x, inc, limit);
      ASSERT_EQ(got.steps, want.steps) << "trial " << trial << " step " << step;
      ASSERT_EQ(got.step_units, want.step_units);
      const std::size_t k = got.steps == 0 ? 0 : rng() % (got.steps + 1);
      if (k > 0) {
        const float before = x;
        x = modulation_detail::take_cached_steps(cache, x, got, k);
        ASSERT_EQ(x, after_steps(before, want, k));
      } else {
        x += inc;
      }
      if (x >= 1.0f) x -= 1.0f;
      if (rng() % 10 == 0) x = static_cast<float>(rng() % 1000) / 1000.0f;  // a write from outside
      if (rng() % 15 == 0) inc *= 1.5f;
    }
  }
}

// LFOs whose phase steps land exactly on 1 at the end of a binade run (a step of 1/64 from
// 0.5, a one-shot among them), rates that never wrap in a block and ones that wrap often:
// advance(n) against n per-sample advances, the whole record compared.
TEST(LfoRecurrence, IdleLfoRunsWrapWhereThePerSampleStepsWrap) {
  DenormalGuard ftz;
  struct Row {
    float rate, phase;
    bool one_shot;
  };
  const Row rows[] = {{750.0f, 0.5f, false}, {750.0f, 0.5f, true},   {750.0f, 0.0f, false},
                      {5.0f, 0.3f, false},   {0.01f, 0.99999f, false}, {199.0f, 0.7f, true},
                      {200.0f, 0.0f, false}, {3.0e-4f, 0.5f, false}};
  for (const Row& r : rows) {
    Lfo a;
    a.rate = r.rate;
    a.one_shot = r.one_shot;
    a.start(r.phase, 48000.0f);
    Lfo b = a;
    for (std::size_t n : {1u, 31u, 32u, 33u, 64u, 127u, 4000u, 20000u}) {
      a.advance(n);
      for (std::size_t k = 0; k < n; ++k) b.advance();
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a.phase), std::bit_cast<std::uint32_t>(b.phase)) << r.rate << " " << n;
      ASSERT_EQ(a.cycles, b.cycles) << r.rate << " " << n;
      ASSERT_EQ(a.done, b.done) << r.rate << " " << n;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.elapsed), std::bit_cast<std::uint64_t>(b.elapsed)) << r.rate << " " << n;
    }
  }
}

// LFOs advanced through one shared time memo end as each advanced on its own, whether their
// times, periods and run lengths agree or not; and the control predicates say exactly
// whether apply_control would change the rate, or the rate and the factors.
TEST(LfoRecurrence, SharedTimeMemoAndControlPredicatesAgreeWithThePlainCalls) {
  DenormalGuard ftz;
  std::mt19937 rng(99);
  for (int trial = 0; trial < 300; ++trial) {
    std::array<Lfo, 5> mine{}, theirs{};
    for (std::size_t k = 0; k < mine.size(); ++k) {
      mine[k].rate = static_cast<float>(rng() % 400) * 0.5f;
      mine[k].start(static_cast<float>(rng() % 100) / 100.0f, rng() % 6 == 0 ? 44100.0f : 48000.0f);
      if (rng() % 4 == 0) mine[k].elapsed = static_cast<double>(rng() % 1000) * 0.01;
      theirs[k] = mine[k];
    }
    for (int block = 0; block < 8; ++block) {
      LfoTimeMemo memo;
      const std::size_t n = rng() % 3 == 0 ? rng() % 200 : 128;
      for (std::size_t k = 0; k < mine.size(); ++k) {
        const std::size_t nk = rng() % 5 == 0 ? n / 2 : n;
        mine[k].advance(nk, memo);
        theirs[k].advance(nk);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(mine[k].elapsed), std::bit_cast<std::uint64_t>(theirs[k].elapsed));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mine[k].phase), std::bit_cast<std::uint32_t>(theirs[k].phase));
        ASSERT_EQ(mine[k].cycles, theirs[k].cycles);
      }
    }
  }
  // The predicates against apply_control itself.
  const float sums[] = {0.0f, -0.0f, 1e-7f, 2e-6f, -3.0f, 250.0f, std::nanf("")};
  const float factors[] = {1.0f, 0.0f, -0.0f, 0.5f};
  for (float rate_base : {0.0f, 3.0f, 199.9999f, 200.0f}) {
    for (float rate : {0.0f, 3.0f, 3.0000005f, 200.0f}) {
      for (float rs : sums) {
        for (float f : factors) {
          for (bool routed : {false, true}) {
            Lfo l;
            l.rate_base = rate_base;
            l.rate = rate;
            l.level_factor = f;
            l.depth_factor = f;
            Lfo after = l;
            after.apply_control(rs, 0.0f, 0.0f, routed);
            const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
            EXPECT_EQ(l.control_keeps_rate(rs), bits(after.rate) == bits(l.rate));
            EXPECT_EQ(l.control_keeps_record(rs, 0.0f, 0.0f, routed),
                      bits(after.rate) == bits(l.rate) && bits(after.level_factor) == bits(l.level_factor) &&
                          bits(after.depth_factor) == bits(l.depth_factor));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace moravox
