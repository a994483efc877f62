// `gen_set` as the page sends it: every 40 ms while a generator control moves, always with
// the whole settings record and all eleven layer patch names. Through the dispatcher with a
// running output (commands taken off the channel here as the callback would), over real
// patch files in a temporary data folder. Reports the 50th and 99th percentile of the time
// from the call to its answer with the names unchanged (target p99 below 1 ms) and with one
// layer's patch name changing on every call (one engine built per call).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/dispatch.hpp"
#include "audio/engine_link.hpp"
#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"

namespace moravox {
namespace {

struct Bench {
  Bench() {
    dir = std::filesystem::temp_directory_path() / ("moravox-bench-gen-set-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "patches" / "Users");
    ::setenv("MORAVOX_DATA_DIR", dir.c_str(), 1);
    SynthParams params;
    params.oscs[1].on = true;
    params.oscs[1].source = "saw";
    const std::string text = *write_synth_params_json(params);
    for (int i = 0; i < 12; ++i) {
      const auto path = dir / "patches" / "Users" / ("layer" + std::to_string(i) + ".moravox");
      (void)save_patch_file(path, new_patch_file("layer" + std::to_string(i), text));
      names.push_back(path.string());
    }
    app = make_app_state();
    static char marker;
    **app->audio.lock() = std::shared_ptr<AudioRuntime>(std::shared_ptr<void>(), reinterpret_cast<AudioRuntime*>(&marker));
    auto [tx, rx] = make_command_channel();
    app->engine_tx->set(std::move(tx));
    receiver.emplace(std::move(rx));
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  json::Json args(int call, bool change_one) {
    json::Json patches = json::Json::array();
    for (int i = 0; i < 11; ++i) patches.push_back(names[static_cast<std::size_t>(i)]);
    if (change_one && call % 2 == 1) patches[0] = names[11];
    json::Json settings = {{"on", true}, {"seed", 4711}, {"volume", 40 + call % 50}, {"patches", patches}};
    return {{"settings", settings}};
  }
  double call_ms(TaskPool& pool, json::Json payload) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    deliver_command(CommandCall{"gen_set", std::move(payload), CommandReply([&](bool r, std::string) { ok = r; }), app},
                    pool);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    while (EngineCommand* c = receiver->front()) {
      EngineCommand taken = std::move(*c);
      receiver->pop();
    }
    if (!ok) std::abort();
    return ms;
  }

  std::filesystem::path dir;
  std::vector<std::string> names;
  std::shared_ptr<AppState> app;
  std::optional<CommandReceiver> receiver;
};

void run(benchmark::State& state, bool change_one, int calls) {
  Bench bench;
  TaskPool pool(1);
  bench.call_ms(pool, bench.args(0, false));  // the first call loads all eleven layers
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(calls));
  for (auto _ : state) {
    for (int i = 1; i <= calls; ++i) ms.push_back(bench.call_ms(pool, bench.args(i, change_one)));
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
}

void BM_GenSetUnchangedNames(benchmark::State& state) { run(state, false, 10000); }
void BM_GenSetOneChangedName(benchmark::State& state) { run(state, true, 200); }

BENCHMARK(BM_GenSetUnchangedNames)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenSetOneChangedName)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
