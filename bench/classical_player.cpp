// `ClassicalPlayer::render` per 128-frame sub-block at 44.1 and 48 kHz (budget 2.67 ms at
// 48 kHz, 2.90 ms at 44.1 kHz; target mean below half), over a Romantic and a Cinematic
// movement on built-in voices: mean, p99 and max. Also the worst sub-block of a movement
// start (two sections composed at once) and of a seek into the last section of the longest
// form (every section before it composed in one sub-block).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "classical/player.hpp"

namespace {

using namespace moravox::classical;

double sub_block_seconds(ClassicalPlayer& p, std::vector<float>& l, std::vector<float>& r) {
  std::fill(l.begin(), l.end(), 0.0f);
  std::fill(r.begin(), r.end(), 0.0f);
  const auto t0 = std::chrono::steady_clock::now();
  p.render(l, r);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PlayerSubBlock(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto style = static_cast<std::uint8_t>(state.range(1));
  std::vector<float> l(128), r(128);
  std::vector<double> times;
  for (auto _ : state) {
    ClassicalPlayer p(rate, std::nullopt, 1u);
    ClassicalSettings s;
    s.on = true;
    s.seed = 2024;
    s.style = style;
    p.apply_classical_settings(s);
    p.set_playing(true);
    sub_block_seconds(p, l, r);  // the start, measured below
    times.clear();
    const auto blocks = static_cast<std::size_t>(60.0 * rate / 128.0);
    for (std::size_t i = 0; i < blocks; ++i) times.push_back(sub_block_seconds(p, l, r));
    std::sort(times.begin(), times.end());
    double sum = 0.0;
    for (double t : times) sum += t;
    state.counters["mean_us"] = sum / static_cast<double>(times.size()) * 1e6;
    state.counters["p99_us"] = times[times.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = times.back() * 1e6;
    state.counters["budget_us"] = 128.0 / rate * 1e6;
    state.SetIterationTime(sum / static_cast<double>(times.size()));
  }
  state.SetLabel(style == 2 ? "Romantic, 60 s" : "Cinematic, 60 s");
}
BENCHMARK(BM_PlayerSubBlock)
    ->Args({44100, 2})
    ->Args({48000, 2})
    ->Args({44100, 3})
    ->Args({48000, 3})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

// The worst start and the worst seek into the last section over seeds and styles.
void BM_PlayerStartAndDeepSeek(benchmark::State& state) {
  std::vector<float> l(128), r(128);
  for (auto _ : state) {
    double worst_start = 0.0, worst_seek = 0.0;
    std::uint64_t longest = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
      for (std::uint8_t style = 0; style < 4; ++style) {
        ClassicalPlayer p(48000, std::nullopt, 1u);
        ClassicalSettings s;
        s.on = true;
        s.seed = seed;
        s.style = style;
        p.apply_classical_settings(s);
        p.set_playing(true);
        worst_start = std::max(worst_start, sub_block_seconds(p, l, r));
        const MovementPlan& plan = p.plan();
        longest = std::max<std::uint64_t>(longest, plan.section_count);
        const std::int64_t bars = planned_movement_length(plan) / bar_ticks(plan);
        p.add_seek(static_cast<std::int32_t>(std::min<std::int64_t>(bars - 2, 64)));
        worst_seek = std::max(worst_seek, sub_block_seconds(p, l, r));
      }
    state.counters["start_max_us"] = worst_start * 1e6;
    state.counters["deep_seek_max_us"] = worst_seek * 1e6;
    state.counters["most_sections"] = static_cast<double>(longest);
    state.SetIterationTime(std::max(worst_start, worst_seek));
  }
  state.SetLabel("budget 2667 us at 48 kHz");
}
BENCHMARK(BM_PlayerStartAndDeepSeek)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
