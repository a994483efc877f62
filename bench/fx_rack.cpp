// Cost of one rack block with the distortion, lo-fi and equaliser on, and with every unit off.
#include <benchmark/benchmark.h>

#include <vector>

#include "fx/fx.hpp"

namespace {

void run(benchmark::State& state, const moravox::FxParams& p) {
  // The block length comes from the benchmark argument.
  const auto n = static_cast<std::size_t>(state.range(0));
  moravox::FxRack rack(48000.0f);
  std::vector<float> l(n), r(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A ramp repeating every 97 samples, from -0.25 to about 0.245, with the right channel
    // inverted.
    l[i] = 0.5f * static_cast<float>(i % 97) / 97.0f - 0.25f;
    r[i] = -l[i];
  }
  for (auto _ : state) {
    // The buffers are not refilled, so each pass starts from what the last one left in l and r.
    rack.process(l, r, p);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

void BM_FxRackAllOff(benchmark::State& state) { run(state, moravox::FxParams{}); }

void BM_FxRackShaping(benchmark::State& state) {
  moravox::FxParams p;
  p.distOn = p.lofiOn = p.eqOn = 1;
  p.eqLowGain = 6.0f;
  p.eqP2Gain = -6.0f;
  run(state, p);
}

}  // namespace

BENCHMARK(BM_FxRackAllOff)->Arg(512);
// Counting frames as items makes the three block lengths comparable by items per second.
BENCHMARK(BM_FxRackShaping)->Arg(64)->Arg(512)->Arg(8192);
