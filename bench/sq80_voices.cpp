// The SQ-80 voice table: the whole build of 300 voices (draws, then the levelling renders on
// the build's workers, then the names) with the wavetable map already built, the map's own
// build, and one levelling render of one voice. The table is built once per process, on a
// loader thread; this is the wait of the first volume build.
#include <benchmark/benchmark.h>

#include "volumes/sq80_voices.hpp"

namespace {

void BM_Sq80WavetableMap(benchmark::State& state) {
  for (auto _ : state) {
    moravox::WavetableMap map = moravox::build_sq80_wavetable_map();
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_Sq80WavetableMap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Sq80VoiceTable(benchmark::State& state) {
  (void)moravox::sq80_wavetable_map();
  for (auto _ : state) {
    std::vector<moravox::GeneratedVoice> voices = moravox::build_sq80_voices();
    benchmark::DoNotOptimize(voices.data());
  }
}
BENCHMARK(BM_Sq80VoiceTable)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One voice of each category, over the render length its levelling uses.
void BM_LevellingRender(benchmark::State& state) {
  const moravox::WavetableMap& map = moravox::sq80_wavetable_map();
  std::uint64_t draws = moravox::sq80_seed(static_cast<std::size_t>(state.range(0)));
  const moravox::GeneratedVoice voice =
      moravox::sq80_unlevelled_voice(static_cast<std::size_t>(state.range(0)), 0, draws);
  const float seconds = moravox::voice_level_seconds(voice.params);
  for (auto _ : state) benchmark::DoNotOptimize(moravox::measure_voice_level(voice.params, map, seconds));
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_LevellingRender)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
