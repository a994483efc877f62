// The audio thread's worst case over a minute: the heavy patch (its sequencer off) with a
// sixteen-key chord held, a new one every second so envelopes keep moving (the patch takes
// as many voices as it allows: counter voices), rendered in 128-frame blocks at 48 kHz,
// each block started at the moment a card would ask for it. Reported per run, with and
// without real-time scheduling (SCHED_FIFO as the output worker asks for it): the longest
// render (worst_block_us), the latest start after its deadline (worst_gap_us), and the
// blocks that would have reached a two-period card too late (late_blocks).
//
// MORAVOX_WORST_BLOCK_SECONDS shortens the run (60 by default).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "audio/realtime.hpp"
#include "heavy_patch.hpp"
#include "params/build_instrument.hpp"
#include "params/push.hpp"

namespace moravox {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 128;
constexpr std::int64_t kPeriodNs = static_cast<std::int64_t>(kFrames) * 1'000'000'000LL / kRate;
constexpr int kNotes = 16;

std::int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

void sleep_until(std::int64_t ns) {
  const timespec t{static_cast<time_t>(ns / 1'000'000'000LL), static_cast<long>(ns % 1'000'000'000LL)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

double run_seconds() {
  double seconds = 60.0;
  if (const char* text = std::getenv("MORAVOX_WORST_BLOCK_SECONDS")) {
    const std::string_view v(text);
    double parsed = 0.0;
    if (auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed); ec == std::errc{} && parsed > 0.0)
      seconds = parsed;
  }
  return seconds;
}

std::unique_ptr<EngineStack> heavy_stack() {
  auto app = make_app_state();
  SynthParams params = heavy_patch();
  params.seq.enabled = false;  // the held chord plays its voices itself
  **app->params->lock() = clone_synth_params(params);
  load_needed_wavetables(*app);
  const WavetableMap tables = wavetables_for(*app->wavetables, params);
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(params, tables, static_cast<float>(kRate))));
  return std::make_unique<EngineStack>(std::move(engines));
}

void BM_WorstBlock(benchmark::State& state) {
  const bool realtime = state.range(0) != 0;
  int old_policy = 0;
  sched_param old_param{};
  pthread_getschedparam(pthread_self(), &old_policy, &old_param);
  if (realtime && !request_realtime_for_this_thread()) {
    state.SkipWithError("real-time scheduling is not allowed on this machine");
    return;
  }
  auto stack = heavy_stack();
  Engine& engine = *stack->engines().front();
  std::vector<float> left(kFrames), right(kFrames);
  const auto blocks = static_cast<std::int64_t>(run_seconds() * kRate / kFrames);
  const std::int64_t blocks_per_chord = kRate / kFrames;

  std::int64_t worst_block = 0, worst_gap = 0, late = 0;
  std::size_t voices = 0;
  for (auto _ : state) {
    std::int64_t deadline = now_ns() + kPeriodNs;
    for (std::int64_t b = 0; b < blocks; ++b) {
      sleep_until(deadline);
      const std::int64_t start = now_ns();
      if (b % blocks_per_chord == 0) {
        const int root = 36 + static_cast<int>((b / blocks_per_chord) % 12);
        for (int k = 0; k < kNotes; ++k) engine.note_off(root - 1 + k * 3);
        for (int k = 0; k < kNotes; ++k) engine.note_on(root + k * 3, 0.8f);
      }
      stack->render(std::span<float>(left), std::span<float>(right));
      const std::int64_t end = now_ns();
      benchmark::DoNotOptimize(left.data());
      voices = std::max(voices, engine.active_voice_count());
      worst_block = std::max(worst_block, end - start);
      worst_gap = std::max(worst_gap, start - deadline);
      // With two periods queued, a block is heard in time while it is done within a period
      // of the moment it was due.
      if (end - deadline > kPeriodNs) ++late;
      deadline += kPeriodNs;
    }
  }
  pthread_setschedparam(pthread_self(), old_policy, &old_param);
  state.counters["worst_block_us"] = static_cast<double>(worst_block) / 1e3;
  state.counters["worst_gap_us"] = static_cast<double>(worst_gap) / 1e3;
  state.counters["late_blocks"] = static_cast<double>(late);
  state.counters["blocks"] = static_cast<double>(blocks);
  state.counters["voices"] = static_cast<double>(voices);
  state.counters["budget_us"] = static_cast<double>(kPeriodNs) / 1e3;
}

BENCHMARK(BM_WorstBlock)->ArgName("realtime")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
