// The SQ-80 and WAVE volume commands: each in a fresh process (forked before this process
// has built any table, so the wavetable map and the levelled voice table are built inside
// the run), then again with the tables built; and the WAVE table's 200 levelling renders on
// their own (the map built, the draws negligible). Targets: under 10 s in a fresh process,
// under 2 s on built tables.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "params/event_sink.hpp"
#include "store/maintenance.hpp"
#include "volumes/sq80_voices.hpp"
#include "volumes/volume_commands.hpp"
#include "volumes/wave_volume.hpp"

namespace {
namespace fs = std::filesystem;

// A private data folder for the whole run.
const fs::path& data_folder() {
  static const fs::path folder = [] {
    char tmpl[] = "/tmp/moravox-bench-volumes-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    fs::path p = made ? made : "/tmp/moravox-bench-volumes";
    ::setenv("MORAVOX_DATA_DIR", p.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(data_folder(), ec);
    });
    return p;
  }();
  return folder;
}

using Generate = std::expected<moravox::BuildReport, std::string> (*)(moravox::EventSink&);

void run_in_fresh_process(benchmark::State& state, Generate generate) {
  (void)data_folder();
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      const auto report = generate(moravox::null_event_sink());
      ::_exit(report && report->errors.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the volume was not written");
  }
}

void run_on_built_tables(benchmark::State& state, Generate generate) {
  (void)data_folder();
  (void)generate(moravox::null_event_sink());  // builds the tables
  for (auto _ : state) {
    const auto report = generate(moravox::null_event_sink());
    if (!report || !report->errors.empty()) state.SkipWithError("the volume was not written");
  }
}

// Registered first, so that the forks come before this process builds anything.
void BM_Sq80VolumeFreshProcess(benchmark::State& state) { run_in_fresh_process(state, moravox::generate_sq80_volume); }
BENCHMARK(BM_Sq80VolumeFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
void BM_WaveVolumeFreshProcess(benchmark::State& state) { run_in_fresh_process(state, moravox::generate_wave_volume); }
BENCHMARK(BM_WaveVolumeFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_WaveLevellingRenders(benchmark::State& state) {
  (void)moravox::wave_wavetable_map();
  for (auto _ : state) benchmark::DoNotOptimize(moravox::build_wave_voices().data());
}
BENCHMARK(BM_WaveLevellingRenders)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Sq80VolumeBuiltTables(benchmark::State& state) { run_on_built_tables(state, moravox::generate_sq80_volume); }
BENCHMARK(BM_Sq80VolumeBuiltTables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_WaveVolumeBuiltTables(benchmark::State& state) { run_on_built_tables(state, moravox::generate_wave_volume); }
BENCHMARK(BM_WaveVolumeBuiltTables)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
