// The planner runs inside the audio callback: the idle status plans on every meters call
// and locating a song position walks up to 64 plans inside one 128-frame sub-block
// (2.67 ms at 48 kHz). Target: 64 plans in under a tenth of that (267 µs).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "classical/plan.hpp"

namespace {

void BM_PlanMovement64(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  std::uint32_t seed = 2024;
  for (auto _ : state) {
    for (std::uint32_t movement = 0; movement < 64; ++movement) {
      const moravox::classical::MovementPlan plan = moravox::classical::plan_movement(seed, style, movement);
      benchmark::DoNotOptimize(plan.section_count);
    }
    ++seed;
  }
  state.SetLabel("64 plans");
}
BENCHMARK(BM_PlanMovement64)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
