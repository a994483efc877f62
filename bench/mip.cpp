// Cost of building the band-limited tables of one sample rate (what the cache pays once per
// rate), and of the building blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "wavetables/mip.hpp"

namespace {

void BM_BuildMipTablesForOneRate(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  const auto& saw = moravox::saw_amplitudes();
  const auto& tri = moravox::triangle_amplitudes();
  for (auto _ : state) {
    moravox::SharedMipTables tables;
    tables.saw = moravox::build_mip_table(saw.sines, saw.cosines, rate);
    tables.triangle = moravox::build_mip_table(tri.sines, tri.cosines, rate);
    benchmark::DoNotOptimize(tables.saw.levels.data());
    benchmark::DoNotOptimize(tables.triangle.levels.data());
  }
}
BENCHMARK(BM_BuildMipTablesForOneRate)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

void BM_SynthesizeHarmonics2048(benchmark::State& state) {
  const auto& saw = moravox::saw_amplitudes();
  const std::vector<float> none;
  for (auto _ : state) {
    auto table = moravox::synthesize_harmonics(saw.sines, none, 496, 2048);
    benchmark::DoNotOptimize(table.data());
  }
}
BENCHMARK(BM_SynthesizeHarmonics2048)->Unit(benchmark::kMicrosecond);

}  // namespace
