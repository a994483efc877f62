// Per-sample cost of the echo and the bucket-brigade delay in their heaviest settings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fx/bbd.hpp"
#include "fx/echo.hpp"

namespace {

// Feeds one fixed sine block again and again through an effect that lives for the whole benchmark,
// so its delay memory carries over from one iteration to the next. Settings are handed over once
// per block, inside the timed loop, and the samples then go through one stereo frame at a time.
constexpr float kSr = 48000.0f;
constexpr int kBlock = 256;

// The block holds about 1.26 periods of a 237 Hz sine, so each repeat jumps from roughly 0.3 back
// to 0.
std::vector<float> test_signal() {
  std::vector<float> v(kBlock);
  for (int i = 0; i < kBlock; ++i) v[static_cast<std::size_t>(i)] = 0.3f * std::sin(0.031f * static_cast<float>(i));
  return v;
}

void run_echo(benchmark::State& state, bool pattern, std::uint8_t pan) {
  moravox::Echo echo(kSr);
  moravox::EchoSettings s;
  s.delayOn = true;
  s.delayMix = 50.0f;
  s.delayFeedback = 100.0f;
  s.delayTaps = 8.0f;
  s.delayTime = 0.3f;
  s.delayPattern = pattern;
  s.delayPan = pan;
  s.delayWetTone = -20.0f;
  s.delayLeftDiv = 4;
  s.delayRightDiv = 6;
  const std::vector<float> in = test_signal();
  for (auto _ : state) {
    echo.set_params(s);
    for (float x : in) {
      // The right channel is the left one inverted, so the two sides never carry equal samples
      // except at zero.
      float l = x, r = -x;
      echo.process(l, r);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  // One item is a stereo frame, not a single channel's sample.
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_EchoNormalEightTaps(benchmark::State& state) { run_echo(state, false, 2); }
void BM_EchoPatternEightTaps(benchmark::State& state) { run_echo(state, true, 2); }

void BM_BbdFastestClock(benchmark::State& state) {
  moravox::Bbd bbd(kSr);
  moravox::BbdSettings s;
  s.bbdOn = true;
  // Together with the 5 ms below this gives 8192 / (2 * 0.005) = 819,200 transfers per second, or
  // 17.07 per sample at 48 kHz.
  s.bbdStages = 8192.0f;
  s.bbdTime = 5.0f;  // 800 kHz clock: about 17 transfers per sample, more with the wobble
  s.bbdModDepth = 128.0f;
  s.bbdCompand = true;
  const std::vector<float> in = test_signal();
  for (auto _ : state) {
    bbd.set_params(s);
    for (float x : in) {
      float l = x, r = -x;
      bbd.process(l, r);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_EchoNormalEightTaps);
BENCHMARK(BM_EchoPatternEightTaps);
BENCHMARK(BM_BbdFastestClock);
