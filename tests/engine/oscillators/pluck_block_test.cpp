// The pluck string's block render against the per-sample render, bit for bit: its passes of
// 64 samples, the stage count changing inside a pass, the lift's last samples, the second
// line's read position while only the first one runs, and the state each render leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "oscillators/pluck.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Index of the first sample whose bits differ, or -1.
long first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
  }
  return -1;
}

struct StringCase {
  PluckExciter exciter;
  bool sub;
  float dispersion;  // 0 -> one stage, 0.3 -> two, 0.6 -> three, 0.9 -> four
  float start_hz;
};

void start(PluckString& p, const StringCase& c, float rate) {
  PluckSettings s;
  s.exciter = c.exciter;
  s.sub = c.sub;
  s.dispersion = c.dispersion;
  p.restart(rate, c.start_hz);
  setup_pluck(p, s, rate);
  excite_pluck(p);
  if (PluckString* sub = p.sub()) excite_pluck(*sub);
}

// Per-sample calls on `a`, block calls of `chunk` samples on `b`; then (`afterwards`) both per
// sample for a while, which shows any hidden state the blocks left different.
void compare(PluckString& a, PluckString& b, const std::vector<float>& f, std::size_t chunk, bool sub_flag,
             const std::string& what, bool afterwards = true) {
  std::vector<float> xa(f.size()), xb(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) xa[i] = render_pluck_source(a, f[i], sub_flag);
  {
    test::AllocationScope scope;
    for (std::size_t base = 0; base < f.size(); base += chunk) {
      const std::size_t m = std::min(chunk, f.size() - base);
      render_pluck_source_block(b, f.data() + base, sub_flag, xb.data() + base, m);
    }
    EXPECT_EQ(scope.count(), 0u) << what;
  }
  EXPECT_EQ(first_difference(xa, xb), -1) << what;
  EXPECT_EQ(a.delay_length(), b.delay_length()) << what;
  EXPECT_EQ(bits(a.loop_delay()), bits(b.loop_delay())) << what;
  if (!afterwards) return;
  std::vector<float> ya(500), yb(500);
  for (std::size_t i = 0; i < ya.size(); ++i) {
    const float g = 150.0f + 40.0f * static_cast<float>(i % 9);
    ya[i] = render_pluck_source(a, g, true);
    yb[i] = render_pluck_source(b, g, true);
  }
  EXPECT_EQ(first_difference(ya, yb), -1) << what << " afterwards";
}

// Frequency columns that reach the block render's branches.
std::vector<float> column(int pattern, std::size_t n, float start_hz) {
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i);
    switch (pattern) {
      case 0: f[i] = start_hz; break;
      case 1: f[i] = start_hz * (1.0f + 0.004f * std::sin(0.02f * t)); break;  // fraction moves every sample
      // Through delay lengths 120 and 60 within a pass, up and back down.
      case 2: f[i] = 700.0f * std::exp2(0.6f * std::sin(0.03f * t)); break;
      case 3: f[i] = i % 2 == 0 ? 390.0f : 410.0f; break;  // length up and down every sample
      case 4: {                                             // edges of the frequency
        const float edge[] = {kNaN, 0.0f, -50.0f, 1e9f, kInf, -kInf, 1.0f, 20000.0f, 30.0f};
        f[i] = edge[i % std::size(edge)];
        break;
      }
      default: f[i] = 20.0f + 5000.0f * static_cast<float>((i * 7919u) % 97u) / 97.0f; break;  // jumps
    }
  }
  return f;
}

TEST(PluckStringBlock, MatchesPerSampleOverStagesPassesAndLift) {
  const StringCase cases[] = {
      {PluckExciter::Guitar, false, 0.3f, 220.0f}, {PluckExciter::Guitar, false, 0.0f, 700.0f},
      {PluckExciter::Guitar, true, 0.6f, 110.0f},  {PluckExciter::Piano, false, 0.9f, 65.0f},
      {PluckExciter::Piano, true, 0.3f, 800.0f},
  };
  const std::size_t chunks[] = {1, 3, 4, 63, 64, 65, 128, 300};
  const std::size_t pres[] = {0, 198, 199, 200};
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    for (int pattern = 0; pattern < 6; ++pattern) {
      for (const std::size_t chunk : chunks) {
        for (const std::size_t pre : pres) {
          for (const bool sub_flag : {false, true}) {
            const std::string what = "case " + std::to_string(c) + " column " + std::to_string(pattern) +
                                     " chunk " + std::to_string(chunk) + " pre " + std::to_string(pre) +
                                     (sub_flag ? " sub" : "");
            PluckString a(kPluckMaxSampleRate);
            PluckString b(kPluckMaxSampleRate);
            start(a, cases[c], 48000.0f);
            start(b, cases[c], 48000.0f);
            for (std::size_t i = 0; i < pre; ++i) {
              render_pluck_source(a, cases[c].start_hz, sub_flag);
              render_pluck_source(b, cases[c].start_hz, sub_flag);
            }
            compare(a, b, column(pattern, 400, cases[c].start_hz), chunk, sub_flag, what);
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

TEST(PluckStringBlock, RatesFromTheLowestToAboveTheReservedOne) {
  // 250 kHz lies above the lines' capacity: the longest lengths clamp to the reserved line.
  for (const float rate : {8000.0f, 44100.0f, 96000.0f, 192000.0f, 250000.0f}) {
    for (int pattern : {1, 2, 5}) {
      const StringCase c{PluckExciter::Piano, true, 0.9f, 40.0f};
      PluckString a(kPluckMaxSampleRate);
      PluckString b(kPluckMaxSampleRate);
      start(a, c, rate);
      start(b, c, rate);
      std::vector<float> f = column(pattern, 700, c.start_hz);
      for (float& x : f) x *= 0.1f;  // down to 2 Hz: the longest lines
      compare(a, b, f, 64, true, "rate " + std::to_string(rate) + " column " + std::to_string(pattern));
    }
  }
}

// The second line's read position is kept while only the first line runs (moved back where a
// length drops below it); a guitar string set up as a piano string mid-note runs it from there.
TEST(PluckStringBlock, SecondLineReadPositionCarriesIntoAPianoSetUp) {
  for (int pattern : {2, 3, 5}) {
    const StringCase c{PluckExciter::Piano, false, 0.3f, 300.0f};
    PluckString a(kPluckMaxSampleRate);
    PluckString b(kPluckMaxSampleRate);
    start(a, c, 48000.0f);
    start(b, c, 48000.0f);
    compare(a, b, column(1, 250, 60.0f), 64, false, "piano first", false);  // read positions at 250
    for (PluckString* p : {&a, &b}) setup_pluck(*p, PluckExciter::Guitar, false, 0.3f, 0.5f, 0.3f, 0.5f, 48000.0f);
    compare(a, b, column(pattern, 333, 300.0f), 64, false, "as guitar, column " + std::to_string(pattern), false);
    for (PluckString* p : {&a, &b}) setup_pluck(*p, PluckExciter::Piano, false, 0.3f, 0.5f, 0.3f, 0.5f, 48000.0f);
    compare(a, b, column(1, 333, 120.0f), 64, false, "piano again, column " + std::to_string(pattern));
  }
}

TEST(PluckStringBlock, OutputMayBeTheFrequencyColumn) {
  const StringCase c{PluckExciter::Guitar, true, 0.3f, 500.0f};
  PluckString a(kPluckMaxSampleRate);
  PluckString b(kPluckMaxSampleRate);
  start(a, c, 48000.0f);
  start(b, c, 48000.0f);
  for (const bool sub_flag : {false, true}) {
    const std::vector<float> f = column(2, 301, c.start_hz);
    std::vector<float> xa(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) xa[i] = render_pluck_source(a, f[i], sub_flag);
    std::vector<float> xb = f;
    render_pluck_source_block(b, xb.data(), sub_flag, xb.data(), xb.size());
    EXPECT_EQ(first_difference(xa, xb), -1) << (sub_flag ? "sub" : "main");
  }
}

TEST(PluckStringBlock, RandomSettingsColumnsAndChunks) {
  std::mt19937 rng(1307);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
  for (int trial = 0; trial < 150; ++trial) {
    const StringCase c{rng() % 2 == 0 ? PluckExciter::Guitar : PluckExciter::Piano, rng() % 2 == 0, 1.2f * unit(rng),
                       25.0f + 3000.0f * unit(rng)};
    const float rate = rates[rng() % std::size(rates)];
    PluckString a(kPluckMaxSampleRate);
    PluckString b(kPluckMaxSampleRate);
    start(a, c, rate);
    start(b, c, rate);
    const std::size_t pre = rng() % 260;
    for (std::size_t i = 0; i < pre; ++i) {
      render_pluck_source(a, c.start_hz, true);
      render_pluck_source(b, c.start_hz, true);
    }
    std::vector<float> f(rng() % 900);
    float fr = c.start_hz;
    for (float& x : f) {
      fr *= 1.0f + 0.03f * (unit(rng) - 0.5f);
      if (rng() % 80 == 0) fr = 15.0f + 5000.0f * unit(rng);
      x = fr;
    }
    compare(a, b, f, 1 + rng() % 150, rng() % 3 != 0, "trial " + std::to_string(trial));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace moravox
