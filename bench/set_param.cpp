// One `set_param` worth of work on the initial patch, as it runs up to 25 times a second
// while a knob is dragged: a snapshot, the setter, a second snapshot, the change list and
// its reply text. The whole command through the dispatcher, with the instrument build and
// the push, is measured by bench_dispatch_set_param.
#include <benchmark/benchmark.h>

#include <string>

#include "params/param_names.hpp"
#include "params/patch_value.hpp"
#include "params/patchdiff.hpp"

namespace moravox {
namespace {

void BM_SetParam(benchmark::State& state) {
  SynthParams params = init_patch();
  float value = 0.0f;
  for (auto _ : state) {
    value = value >= 3.0f ? 0.5f : value + 0.01f;
    const json::Json before = synth_params_to_value(params);
    auto set = set_param_value(params, "osc3Ratio", value);
    const json::Json after = synth_params_to_value(params);
    const ParamChanges changes = diff_params(before, after);
    std::string reply = write_param_changes_json(changes);
    SynthParams copy = clone_synth_params(params);
    benchmark::DoNotOptimize(set);
    benchmark::DoNotOptimize(reply);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SetParam)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  const SynthParams params = init_patch();
  for (auto _ : state) {
    json::Json v = synth_params_to_value(params);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_DiffOneChange(benchmark::State& state) {
  SynthParams params = init_patch();
  const json::Json before = synth_params_to_value(params);
  (void)set_param_value(params, "osc3Ratio", 2.0f);
  const json::Json after = synth_params_to_value(params);
  for (auto _ : state) {
    ParamChanges changes = diff_params(before, after);
    benchmark::DoNotOptimize(changes);
  }
}
BENCHMARK(BM_DiffOneChange)->Unit(benchmark::kMillisecond);

void BM_SetParamValueAlone(benchmark::State& state) {
  SynthParams params = init_patch();
  const char* const names[] = {"osc3Ratio", "fxAmpMix", "seqStep8_64Mod", "env5VelEnv", "tuningCent12"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto s = set_param_value(params, names[i++ % 5], 0.25f);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SetParamValueAlone);

}  // namespace
}  // namespace moravox
