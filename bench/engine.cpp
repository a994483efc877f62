// The whole instrument on one core at 48 kHz in 128-frame blocks: the engine stack playing
// held chords on the patches of voice_cost_cases.hpp: the initial patch with 16 voices, a
// plain subtractive voice, a six-operator voice (algorithms 5 and 32, 16 and 32 voices) and
// the heavy patch (all eight oscillators, super and six-operator included, both filters, 32
// routes, 32 voices).
// Counters: "rt_percent" = render time / audio time of the blocks, in percent of one core;
// "p99_block_us" = the block time 99 % of the blocks stay within; "worst_block_us" = the
// slowest block seen; "budget_us" = the real-time length of a block; "voices" = the voices
// sounding when the measurement begins (every held note has its own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "stack.hpp"

#include "../tests/engine/engine_test_patch.hpp"
#include "../tests/engine/engine_test_patch.cpp"
#include "voice_cost_cases.hpp"

namespace moravox {
namespace {

using voice_cost::kBlock;
using voice_cost::kRate;

void run(benchmark::State& state, std::string_view name) {
  const voice_cost::Case& c = *voice_cost::find_case(name);
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(c.make(kRate)));
  EngineStack stack(std::move(engines));
  stack.set_mix_gain(1.24f);
  Engine& engine = *stack.engines().front();
  voice_cost::hold_notes(engine, c.notes);
  std::vector<float> l(kBlock), r(kBlock);
  for (int i = 0; i < 50; ++i) stack.render(l, r);  // past the attacks
  const auto sounding = static_cast<double>(engine.active_voice_count());

  std::vector<double> times;
  times.reserve(1 << 16);
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    stack.render(l, r);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(l.data());
    const double s = std::chrono::duration<double>(t1 - t0).count();
    total += s;
    if (times.size() < times.capacity()) times.push_back(s);
  }
  const auto blocks = static_cast<double>(state.iterations());
  const double audio = blocks * kBlock / kRate;
  std::sort(times.begin(), times.end());
  const double p99 = times.empty() ? 0.0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["rt_percent"] = total / audio * 100.0;
  state.counters["p99_block_us"] = p99 * 1e6;
  state.counters["worst_block_us"] = times.empty() ? 0.0 : times.back() * 1e6;
  state.counters["budget_us"] = kBlock / kRate * 1e6;
  state.counters["voices"] = sounding;
}

void BM_InitialPatchChord16(benchmark::State& state) { run(state, "initial16"); }
void BM_PlainSubtractive16Voices(benchmark::State& state) { run(state, "plain16"); }
void BM_SixOpAlgorithm5x16Voices(benchmark::State& state) { run(state, "sixop5x16"); }
void BM_SixOpAlgorithm5x32Voices(benchmark::State& state) { run(state, "sixop5x32"); }
void BM_SixOpAlgorithm32x16Voices(benchmark::State& state) { run(state, "sixop32x16"); }
void BM_SixOpAlgorithm32x32Voices(benchmark::State& state) { run(state, "sixop32x32"); }
void BM_HeavyPatch32Voices(benchmark::State& state) { run(state, "heavy32"); }

BENCHMARK(BM_InitialPatchChord16)->MinTime(2.0);
BENCHMARK(BM_PlainSubtractive16Voices)->MinTime(1.0);
BENCHMARK(BM_SixOpAlgorithm5x16Voices)->MinTime(1.0);
BENCHMARK(BM_SixOpAlgorithm5x32Voices)->MinTime(1.0);
BENCHMARK(BM_SixOpAlgorithm32x16Voices)->MinTime(1.0);
BENCHMARK(BM_SixOpAlgorithm32x32Voices)->MinTime(1.0);
BENCHMARK(BM_HeavyPatch32Voices)->MinTime(2.0);

}  // namespace
}  // namespace moravox
