// The patch operations that run under the parameters lock on every edit: the deep copy, the
// writer, and both readers, on the initial patch (about 70 KB of JSON with its step
// sequence and effects block).
#include <benchmark/benchmark.h>

#include <string>

#include "json/json_read.hpp"
#include "patch/synth_params.hpp"

namespace moravox::bench {
namespace {

void BM_InitPatch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(init_patch());
}
BENCHMARK(BM_InitPatch);

void BM_CloneSynthParams(benchmark::State& state) {
  const SynthParams p = init_patch();
  for (auto _ : state) benchmark::DoNotOptimize(clone_synth_params(p));
}
BENCHMARK(BM_CloneSynthParams);

void BM_WriteSynthParamsJson(benchmark::State& state) {
  const SynthParams p = init_patch();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_synth_params_json(p);
    bytes += text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteSynthParamsJson);

void BM_ReadSynthParamsJson(benchmark::State& state) {
  const std::string text = params_to_json_text(init_patch());
  for (auto _ : state) benchmark::DoNotOptimize(read_synth_params_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSynthParamsJson);

void BM_SynthParamsFromArg(benchmark::State& state) {
  const json::Json value = *json::parse_json(params_to_json_text(init_patch()));
  for (auto _ : state) benchmark::DoNotOptimize(synth_params_from_arg(value));
}
BENCHMARK(BM_SynthParamsFromArg);

}  // namespace
}  // namespace moravox::bench
