// The extra volume: the 1,200 auditions of generate_extra_patches on its workers, and a
// rebuild of the volume's files from the process's list (the cost of every build after the
// first).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "patch/synth_params.hpp"
#include "volumes/extra_audition.hpp"
#include "volumes/extra_volume.hpp"

namespace {
namespace fs = std::filesystem;

void BM_GenerateExtraPatches(benchmark::State& state) {
  for (auto _ : state) {
    auto kept = moravox::generate_extra_patches(nullptr);
    benchmark::DoNotOptimize(kept.data());
    state.counters["kept"] = static_cast<double>(kept.size());
  }
}
BENCHMARK(BM_GenerateExtraPatches)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RebuildExtraVolumeFromCache(benchmark::State& state) {
  (void)moravox::extra_candidates(nullptr);  // made once, outside the timing
  const fs::path folder = fs::temp_directory_path() / ("moravox-bench-extra-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (auto _ : state) {
    const moravox::ContentReport report = moravox::build_extra_volume(folder, moravox::params_to_json_text, nullptr);
    state.counters["written"] = static_cast<double>(report.written);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RebuildExtraVolumeFromCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
