// `midi_prepare` for the classical piece through the dispatcher, with no stream (the
// composer's idle status): one movement (target below 100 ms, since the drag must start
// while the mouse button is held) and six (well under a second). Files go to a temporary
// folder of the benchmark's own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/dispatch.hpp"

namespace moravox {
namespace {

void run(benchmark::State& state, int movements) {
  static const std::filesystem::path base = std::filesystem::temp_directory_path();
  const auto dir = base / ("moravox-bench-cls-export-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("TMPDIR", dir.c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  auto app = make_app_state();
  TaskPool pool(1);
  for (auto _ : state) {
    bool ok = false;
    const json::Json args = {{"kind", "cls"}, {"length", movements}};
    deliver_command(CommandCall{"midi_prepare", args, CommandReply([&](bool r, std::string) { ok = r; }), app}, pool);
    if (!ok) std::abort();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_MidiPrepareClassicalOneMovement(benchmark::State& state) { run(state, 1); }
void BM_MidiPrepareClassicalSixMovements(benchmark::State& state) { run(state, 6); }

BENCHMARK(BM_MidiPrepareClassicalOneMovement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiPrepareClassicalSixMovements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
