// The factory bank: building the catalogue, installing it into an empty folder and over a
// current bank, on the disk (ext4 under /tmp) and in memory (tmpfs under /dev/shm), and how
// long the command holds the bank store lock. Counters: files and bytes written per run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "factory/bank_install.hpp"
#include "factory/catalogue.hpp"
#include "store/maintenance.hpp"

namespace {
namespace fs = std::filesystem;
using namespace moravox;

const ProgressReporter kQuiet = [](std::uint64_t, std::uint64_t) {};

// A data folder of its own under `base`, named in MORAVOX_DATA_DIR for the prune's check.
struct DataFolder {
  fs::path path;
  explicit DataFolder(const char* base) {
    path = fs::path(base) / ("moravox-bench-bank-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    ::setenv("MORAVOX_DATA_DIR", path.c_str(), 1);
  }
  ~DataFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

void BM_BuildCatalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_factory_catalogue());
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMillisecond);

void install_bench(benchmark::State& state, const char* base, bool over_current) {
  DataFolder data(base);
  const fs::path folder = factory_bank_dir();
  if (over_current) (void)install_factory_bank(folder, params_to_json_text, null_event_sink(), kQuiet);
  std::uint64_t written = 0;
  for (auto _ : state) {
    if (!over_current) {
      state.PauseTiming();
      fs::remove_all(folder);
      state.ResumeTiming();
    }
    written = install_factory_bank(folder, params_to_json_text, null_event_sink(), kQuiet).written;
  }
  state.counters["files"] = static_cast<double>(written);
  state.counters["bytes"] = static_cast<double>(bytes_below(folder));
}

void BM_InstallEmptyExt4(benchmark::State& s) { install_bench(s, "/tmp", false); }
void BM_InstallOverCurrentExt4(benchmark::State& s) { install_bench(s, "/tmp", true); }
void BM_InstallEmptyTmpfs(benchmark::State& s) { install_bench(s, "/dev/shm", false); }
void BM_InstallOverCurrentTmpfs(benchmark::State& s) { install_bench(s, "/dev/shm", true); }
BENCHMARK(BM_InstallEmptyExt4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InstallOverCurrentExt4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InstallEmptyTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InstallOverCurrentTmpfs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The command's body holds the bank store lock from start to end: its wall time is the hold.
void BM_CommandLockHold(benchmark::State& state) {
  DataFolder data("/tmp");
  for (auto _ : state) benchmark::DoNotOptimize(run_factory_bank_build(null_event_sink()));
}
BENCHMARK(BM_CommandLockHold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
