// Saving the init patch as a text patch file (sequence compaction, file text, atomic
// write with its flush), and loading it back (reading and parsing the file, spelling the
// sequence out again): microseconds per patch.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"

namespace moravox::bench {
namespace fs = std::filesystem;

fs::path bench_dir() {
  const fs::path dir = fs::temp_directory_path() / ("moravox-bench-patchfile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

void BM_SavePatchFile(benchmark::State& state) {
  const fs::path path = bench_dir() / "Init.moravox";
  const PatchFile patch = new_patch_file("Init", *write_synth_params_json(init_patch()));
  for (auto _ : state) {
    auto r = save_patch_file(path, patch);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  fs::remove_all(path.parent_path());
}
BENCHMARK(BM_SavePatchFile)->Unit(benchmark::kMicrosecond);

void BM_ParseAndNormalize(benchmark::State& state) {
  const fs::path path = bench_dir() / "Init.moravox";
  (void)save_patch_file(path, new_patch_file("Init", *write_synth_params_json(init_patch())));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto patch = parse_patch_text(path);
    if (!patch) {
      state.SkipWithError(patch.error().c_str());
      break;
    }
    std::string params = normalize_patch_seq(patch->params);
    bytes = params.size();
    benchmark::DoNotOptimize(params);
  }
  state.counters["params_bytes"] = static_cast<double>(bytes);
  fs::remove_all(path.parent_path());
}
BENCHMARK(BM_ParseAndNormalize)->Unit(benchmark::kMicrosecond);

}  // namespace moravox::bench
