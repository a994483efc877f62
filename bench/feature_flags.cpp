// The feature word of the init patch, decoded from its params text as a patch file stores
// it (sequence compacted) and in its expanded form (every step spelled out): decodes per
// second and bytes per second. The library listing decodes every patch file once per
// call, so this is most of its cost.
#include <benchmark/benchmark.h>

#include <string>

#include "patch/seq.hpp"
#include "patch/synth_params.hpp"
#include "store/feature_flags.hpp"

namespace moravox::bench {

void run(benchmark::State& state, const std::string& text) {
  const auto& catalogue = wavetable_catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(patch_feature_flags(text, catalogue));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_FlagsStored(benchmark::State& state) { run(state, store_patch_seq(*write_synth_params_json(init_patch()))); }
BENCHMARK(BM_FlagsStored);

void BM_FlagsExpanded(benchmark::State& state) {
  run(state, expand_patch_seq(store_patch_seq(*write_synth_params_json(init_patch()))));
}
BENCHMARK(BM_FlagsExpanded);

}  // namespace moravox::bench
