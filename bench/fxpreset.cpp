// Reading and writing the text of one effect preset (about 5 KB: the default effects with
// a few units switched on): microseconds each. Every listing of the preset store reads
// every file, so the reader's cost is paid per file and per listing.
#include <benchmark/benchmark.h>

#include <string>

#include "fxpresets/fxpreset.hpp"

namespace moravox::bench {

FxPreset sample_preset() {
  FxDto fx = default_fx();
  fx.reverbOn = true;
  fx.reverbMix = 0.33f;
  fx.chorusOn = true;
  fx.chorusRate = 0.17f;
  fx.delayOn = true;
  fx.delayTime = 0.4375f;
  std::string note;
  while (note.size() < 1000) note += "A long hall with a slow chorus and a soft echo. ";
  FxPreset p = make_fxpreset("Wide Hall", "Space", "calm", note, std::move(fx));
  p.particle.mix = 0.2f;
  return p;
}

void BM_FxPresetToJson(benchmark::State& state) {
  const FxPreset p = sample_preset();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = fxpreset_to_json(p);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FxPresetToJson)->Unit(benchmark::kMicrosecond);

void BM_FxPresetFromJson(benchmark::State& state) {
  const std::string text = fxpreset_to_json(sample_preset());
  for (auto _ : state) {
    auto p = fxpreset_from_json(text);
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_FxPresetFromJson)->Unit(benchmark::kMicrosecond);

}  // namespace moravox::bench
