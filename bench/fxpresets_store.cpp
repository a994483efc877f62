// The preset store as the dialog meets it: `list_fxpresets` over the factory set and 1,000
// user presets in 50 folders with the files in the page cache (the target is under 150 ms),
// and a full writing of the 200 factory files by `ensure_factory_fx`, in milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fxpresets/factory_install.hpp"
#include "fxpresets/fx_list.hpp"
#include "fxpresets/fx_store.hpp"
#include "fxpresets/fxpreset.hpp"

namespace moravox::bench {
namespace fs = std::filesystem;

// A temporary data folder named by MORAVOX_DATA_DIR while a benchmark runs.
class TempStore {
 public:
  TempStore() {
    char tmpl[] = "/tmp/moravox-bench-fx-XXXXXX";
    if (char* made = ::mkdtemp(tmpl)) path_ = made;
    ::setenv("MORAVOX_DATA_DIR", path_.c_str(), 1);
  }
  ~TempStore() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    ::unsetenv("MORAVOX_DATA_DIR");
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

 private:
  fs::path path_;
};

void add_user_presets() {
  FxDto fx = default_fx();
  fx.reverbOn = true;
  fx.delayOn = true;
  for (int folder = 0; folder < 50; ++folder) {
    for (int i = 0; i < 20; ++i) {
      FxPreset p = make_fxpreset("Preset " + std::to_string(i), "", "calm", "A user preset.", fx);
      (void)write_fxpreset_file(fx_users_dir(), p, "Folder " + std::to_string(folder));
    }
  }
}

void BM_ListFxPresets(benchmark::State& state) {
  TempStore store;
  (void)ensure_factory_fx();
  add_user_presets();
  std::size_t count = list_fxpresets().size();  // warms the cache
  for (auto _ : state) {
    auto list = list_fxpresets();
    count = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["entries"] = static_cast<double>(count);
}
BENCHMARK(BM_ListFxPresets)->Unit(benchmark::kMillisecond);

void BM_WriteFactorySet(benchmark::State& state) {
  TempStore store;
  std::uint64_t written = 0;
  for (auto _ : state) {
    written = rebuild_factory_fx().written;
  }
  state.counters["written"] = static_cast<double>(written);
}
BENCHMARK(BM_WriteFactorySet)->Unit(benchmark::kMillisecond);

}  // namespace moravox::bench
