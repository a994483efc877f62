// `compose` runs on the composer thread, and on the audio thread when the thread's section
// is late: a start composes two sections in one sub-block, so one section should stay well
// under a millisecond. Also one whole movement, a piece of six movements (the most the
// program composes at once, for the MIDI export) and the score command's JSON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "classical/compose.hpp"
#include "players/classical_score.hpp"

namespace {

using namespace moravox::classical;

// The slowest section over a sweep of seeds, styles and ensembles, as manual time. One
// composer serves every movement, as the player's and the thread's do.
void BM_ComposeWorstSection(benchmark::State& state) {
  auto c = Composer::create(ensemble_plan(1, 0, 0, 0));
  for (auto _ : state) {
    double worst = 0.0;
    for (std::uint32_t seed = 1; seed <= 6; ++seed)
      for (std::uint8_t style = 0; style < 4; ++style)
        for (std::uint8_t ensemble = 0; ensemble < 3; ++ensemble) {
          const MovementPlan plan = ensemble_plan(seed * 7919u, style, ensemble, seed % 3);
          c->plan = plan;
          c->load_carry(CarryState{});
          std::int64_t start = 0;
          for (std::uint64_t i = 0; i < plan.section_count; ++i) {
            // The fastest of five runs of the same section: on a shared machine a single
            // run measures the other processes as much as the composer.
            const CarryState carry = c->save_carry();
            double fastest = 1e9;
            for (int run = 0; run < 5; ++run) {
              c->load_carry(carry);
              const auto t0 = std::chrono::steady_clock::now();
              compose(*c, i, start);
              const auto t1 = std::chrono::steady_clock::now();
              fastest = std::min(fastest, std::chrono::duration<double>(t1 - t0).count());
            }
            worst = std::max(worst, fastest);
            start += c->section_length;
          }
        }
    state.SetIterationTime(worst);
  }
  state.SetLabel("worst section of 72 movements");
}
BENCHMARK(BM_ComposeWorstSection)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_ComposeSection(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto c = Composer::create(ensemble_plan(2024, style, 0, 0));
  std::uint64_t i = 0;
  for (auto _ : state) {
    compose(*c, i, 0);
    benchmark::DoNotOptimize(c->notes.size());
    i = (i + 1) % c->plan.section_count;
  }
}
BENCHMARK(BM_ComposeSection)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void compose_movement(Composer& c, std::uint32_t seed, std::uint8_t style, std::uint32_t movement) {
  c.plan = ensemble_plan(seed, style, 0, movement);
  std::int64_t start = 0;
  for (std::uint64_t i = 0; i < c.plan.section_count; ++i) {
    compose(c, i, start);
    start += c.section_length;
  }
}

void BM_ComposeMovement(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto c = Composer::create(ensemble_plan(2024, style, 0, 0));
  for (auto _ : state) compose_movement(*c, 2024, style, 0);
}
BENCHMARK(BM_ComposeMovement)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ComposePieceOfSixMovements(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto c = Composer::create(ensemble_plan(2024, style, 0, 0));
  for (auto _ : state)
    for (std::uint32_t m = 0; m < 6; ++m) compose_movement(*c, 2024, style, m);
}
BENCHMARK(BM_ComposePieceOfSixMovements)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ScoreCommandJson(benchmark::State& state) {
  const auto style = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(moravox::classical_score_json(2024, style, 0, 0).size());
}
BENCHMARK(BM_ScoreCommandJson)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
