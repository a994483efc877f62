// Cost of the drum box voices and mix per 128-sample chunk at 48 kHz: idle (every voice
// dead, only silence tests and cascades), one bass drum, and all sixteen voices sounding.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "drums/drumbox.hpp"
#include "dsp/dsp_common.hpp"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kChunk = 128;

void run(benchmark::State& state, int voices_struck) {
  moravox::DenormalGuard guard;
  auto box = std::make_unique<moravox::DrumBox>(kRate);
  std::array<float, kChunk> left{}, right{};
  std::size_t chunk = 0;
  for (auto _ : state) {
    // Strike again every 0.4 s so the voices keep sounding.
    if (voices_struck > 0 && chunk % 150 == 0) {
      for (int v = 0; v < voices_struck; ++v) box->trigger(v, 1.0);
    }
    box->render(left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    ++chunk;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void BM_DrumBoxIdle(benchmark::State& state) { run(state, 0); }
void BM_DrumBoxBassDrum(benchmark::State& state) { run(state, 1); }
void BM_DrumBoxAllVoices(benchmark::State& state) { run(state, moravox::kDrumVoiceCount); }

BENCHMARK(BM_DrumBoxIdle);
BENCHMARK(BM_DrumBoxBassDrum);
BENCHMARK(BM_DrumBoxAllVoices);

}  // namespace
