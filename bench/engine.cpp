// The whole instrument on one core at 48 kHz in 128-frame blocks: the engine stack playing
// (a) the initial patch with a sustained 16-note chord and (b) a heavy patch with all eight
// oscillators (super and six-operator included), both filters, 32 routes and 32 voices.
// Counters: "rt_percent" = render time / audio time of the blocks, in percent of one core;
// "worst_block_us" = the slowest block seen; "budget_us" = the real-time length of a block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "stack.hpp"

#include "../tests/engine/engine_test_patch.hpp"
#include "../tests/engine/engine_test_patch.cpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 128;

void run(benchmark::State& state, EnginePatch patch, int notes) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(std::move(patch)));
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(1.24f);
  for (int k = 0; k < notes; ++k) stack.engines().front()->note_on(36 + 2 * k, 0.8f);
  std::vector<float> l(kBlock), r(kBlock);
  for (int i = 0; i < 50; ++i) stack.render(l, r);  // past the attacks

  double total = 0.0;
  double worst = 0.0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    stack.render(l, r);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(l.data());
    const double s = std::chrono::duration<double>(t1 - t0).count();
    total += s;
    worst = std::max(worst, s);
    ++blocks;
  }
  const double audio = static_cast<double>(blocks) * kBlock / kRate;
  state.counters["rt_percent"] = total / audio * 100.0;
  state.counters["worst_block_us"] = worst * 1e6;
  state.counters["budget_us"] = kBlock / kRate * 1e6;
}

void BM_InitialPatchChord16(benchmark::State& state) { run(state, test::initial_engine_patch(kRate), 16); }
void BM_HeavyPatch32Voices(benchmark::State& state) { run(state, test::heavy_engine_patch(kRate), 32); }

BENCHMARK(BM_InitialPatchChord16)->MinTime(2.0);
BENCHMARK(BM_HeavyPatch32Voices)->MinTime(2.0);

}  // namespace
}  // namespace moravox
