// `set_param` as the page sends it while a knob is dragged: through the dispatcher, on a
// worker, with the push of a freshly built instrument to a running output. Each benchmark
// makes 10,000 calls one after another and reports the 50th and 99th percentile of the
// time from the call to its answer, on the initial patch and on a heavy one (every
// oscillator sounding, wavetables, 32 routes, all LFOs, the sequencer and the whole rack).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/dispatch.hpp"
#include "audio/engine_link.hpp"
#include "params/push.hpp"
#include "heavy_patch.hpp"

namespace moravox {
namespace {

constexpr int kCalls = 10000;

struct Answer {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

void run_set_param(benchmark::State& state, const SynthParams& patch) {
  auto app = make_app_state();
  **app->params->lock() = clone_synth_params(patch);
  // A running output without a device: the slot only needs to be non-empty, and the
  // commands are taken off the channel here as the callback would.
  static char marker;
  **app->audio.lock() = std::shared_ptr<AudioRuntime>(std::shared_ptr<void>(), reinterpret_cast<AudioRuntime*>(&marker));
  auto [tx, rx] = make_command_channel();
  app->engine_tx->set(std::move(tx));
  // The patch enters as it does in the program (set_all, a load): with one push, which
  // builds the wavetables it names, so the timed calls measure dragging a knob only.
  push_params_to_engine(*app);
  while (EngineCommand* c = rx.front()) {
    EngineCommand taken = std::move(*c);
    rx.pop();
  }
  TaskPool pool(4);

  std::vector<double> ms;
  ms.reserve(kCalls);
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      Answer answer;
      const json::Json args = {{"name", "dFilterCutoff"}, {"value", 20 + i % 100}};
      const auto start = std::chrono::steady_clock::now();
      deliver_command(CommandCall{"set_param", args, CommandReply([&](bool, std::string) {
                                                       std::lock_guard<std::mutex> held(answer.mutex);
                                                       answer.done = true;
                                                       answer.cv.notify_one();
                                                     }),
                                  app},
                      pool);
      {
        std::unique_lock<std::mutex> held(answer.mutex);
        answer.cv.wait(held, [&] { return answer.done; });
      }
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      while (EngineCommand* c = rx.front()) {
        EngineCommand taken = std::move(*c);
        rx.pop();
      }
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
}

void BM_DispatchSetParamInitialPatch(benchmark::State& state) { run_set_param(state, init_patch()); }
void BM_DispatchSetParamHeavyPatch(benchmark::State& state) { run_set_param(state, heavy_patch()); }

// The push alone (copy, build, send), for the split of the command's time.
void BM_PushAlone(benchmark::State& state) {
  auto app = make_app_state();
  static char marker;
  **app->audio.lock() = std::shared_ptr<AudioRuntime>(std::shared_ptr<void>(), reinterpret_cast<AudioRuntime*>(&marker));
  auto [tx, rx] = make_command_channel();
  app->engine_tx->set(std::move(tx));
  for (auto _ : state) {
    push_params_to_engine(*app);
    while (EngineCommand* c = rx.front()) {
      EngineCommand taken = std::move(*c);
      rx.pop();
    }
  }
}
BENCHMARK(BM_PushAlone)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_DispatchSetParamInitialPatch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchSetParamHeavyPatch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
