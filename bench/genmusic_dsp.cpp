// Cost per stereo sample of the bus compressor below and above its threshold, and of a
// stereo biquad, at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>

#include "genmusic/dsp/biquad.hpp"
#include "genmusic/dsp/bus_compressor.hpp"

namespace {

using moravox::genmusic::Biquad;
using moravox::genmusic::BiquadKind;
using moravox::genmusic::BusCompressor;

// Level 0: a signal below the threshold; 1: above it (the ambient second stage, -3 dB).
void BM_BusCompressor(benchmark::State& state) {
  const float level = state.range(0) == 0 ? 0.2f : 0.95f;
  BusCompressor k(48000.0, -3.0, 0.0, 20.0, 0.0005, 0.1);
  constexpr int kBlock = 256;
  float x[kBlock];
  for (int i = 0; i < kBlock; ++i) x[i] = level * std::sin(0.05f * static_cast<float>(i));
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      const auto [l, r] = k.process(x[i], -x[i]);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_BusCompressor)->Arg(0)->Arg(1)->ArgName("above");

void BM_StereoBiquad(benchmark::State& state) {
  Biquad q(BiquadKind::LowPass);
  q.set(1200.0, 3.0, 48000.0);
  constexpr int kBlock = 256;
  float x[kBlock];
  for (int i = 0; i < kBlock; ++i) x[i] = std::sin(0.05f * static_cast<float>(i));
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      double l = x[i], r = -x[i];
      q.process(l, r);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_StereoBiquad);

}  // namespace
