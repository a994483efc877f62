// Cost of the reverb per stereo sample for each type, as the rack runs it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "fx/vintage.hpp"

namespace {

void BM_Reverb(benchmark::State& state) {
  moravox::Reverb rv(48000.0f);
  moravox::ReverbSettings s;
  s.reverbOn = true;
  s.reverbType = static_cast<std::uint8_t>(state.range(0));
  s.reverbMix = 50.0f;
  s.reverbShimmerFat = true;
  constexpr int kBlock = 256;
  float phase = 0.0f;
  for (auto _ : state) {
    rv.prepare(s);
    for (int i = 0; i < kBlock; ++i) {
      phase += 0.01f;
      if (phase > 1.0f) phase -= 2.0f;
      float l = phase, r = -phase;
      rv.process(l, r);
      benchmark::DoNotOptimize(l);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Reverb)->DenseRange(0, 6)->ArgName("type");

}  // namespace
