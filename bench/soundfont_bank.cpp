// soundfont_build over each of Debian's SoundFonts on its own: patches per second of the
// whole build, and where the time of one preset goes (sample decoding, the measurement
// render, the flushed file write), each timed on its own over every preset of the file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "params/build_instrument.hpp"
#include "sources/soundfont_bank.hpp"
#include "sources/soundfont_patch.hpp"
#include "sources/soundfont_service.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs the SoundFont bank build inside a throwaway data folder, first as one call and then as
// separately timed steps. Both benchmarks skip when the SoundFont is missing, then create the
// folder, install the loader and start timing, and they delete the folder at the end. The build
// needs a sink for its events, and this one discards them and answers true. The phase benchmark
// needs no sink, since it walks the scanned presets and calls the load, measure and save functions
// itself.
class NoEvents final : public moravox::EventSink {
 public:
  bool emit(std::string_view, std::string_view) override { return true; }
};

// A data folder whose SoundFont folder holds one link to `file`.
fs::path data_folder_with(const fs::path& file) {
  const fs::path root = fs::temp_directory_path() / ("moravox-bench-sfbank-" + file.stem().string());
  // The folder name depends only on the file's stem, so runs on the same SoundFont share it.
  // Clearing it first matters because create_symlink fails when the link already exists.
  fs::remove_all(root);
  fs::create_directories(root / "SoundFonts");
  fs::create_symlink(file, root / "SoundFonts" / file.filename());
  // setenv copies the text, so the variable outlives root. The final 1 overwrites a value that is
  // already set.
  setenv("MORAVOX_DATA_DIR", root.c_str(), 1);
  return root;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void BM_SoundFontBuild(benchmark::State& state, const char* path) {
  if (!fs::exists(path)) {
    state.SkipWithError("SoundFont not installed");
    return;
  }
  const fs::path root = data_folder_with(path);
  moravox::install_soundfont_loader();
  NoEvents events;
  std::uint64_t written = 0;
  for (auto _ : state) {
    auto report = moravox::build_soundfont_bank(events);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    written = report->written;
  }
  state.counters["patches"] = static_cast<double>(written);
  // The rate divides the patches of all iterations by the elapsed time: 100 patches in each of 3
  // iterations over 6 s gives 50 per second.
  state.counters["patches_per_s"] =
      benchmark::Counter(static_cast<double>(written) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(root);
}

void BM_SoundFontBuildPhases(benchmark::State& state, const char* path) {
  if (!fs::exists(path)) {
    state.SkipWithError("SoundFont not installed");
    return;
  }
  const fs::path root = data_folder_with(path);
  moravox::install_soundfont_loader();
  // Only the file name is passed on, and it matches the link's name in the SoundFont folder.
  const std::string file = fs::path(path).filename().string();
  double decode = 0.0, measure = 0.0, write = 0.0;
  for (auto _ : state) {
    // The sums restart in each iteration, so the counters describe the last one.
    decode = measure = write = 0.0;
    for (const moravox::SoundFontEntry& entry : moravox::scan_soundfonts()) {
      for (const moravox::SoundFontPresetEntry& p : entry.presets) {
        auto t = Clock::now();
        // held stays in scope until the preset is saved, so what it owns is still alive during the
        // measurement.
        const auto held = moravox::load_soundfont_preset(file, p.bank, p.program);  // decodes its samples
        decode += seconds_since(t);
        moravox::SynthParams params = moravox::soundfont_patch(file, p.bank, p.program, p.name);
        // The clock restarts after the patch is built, so that step falls in none of the three
        // sums.
        t = Clock::now();
        // When no level comes back, the parameters are saved as they were built. Normalizing
        // counts as measuring time.
        if (const auto level = moravox::measure_soundfont_level(params)) moravox::normalize_soundfont_level(params, *level);
        measure += seconds_since(t);
        t = Clock::now();
        auto saved = moravox::save_soundfont_patch(moravox::soundfont_bank_root() / "phases" / p.family, entry.name,
                                                   p.family, p.name, params);
        write += seconds_since(t);
        benchmark::DoNotOptimize(saved);
      }
    }
  }
  const double total = decode + measure + write;
  // The shares are fractions of the three timed sums, not of the wall time: 2 s, 5 s and 1 s give
  // 0.25, 0.625 and 0.125.
  state.counters["decode_share"] = decode / total;
  state.counters["measure_share"] = measure / total;
  state.counters["write_share"] = write / total;
  state.counters["decode_s"] = decode;
  state.counters["measure_s"] = measure;
  state.counters["write_s"] = write;
  // Removing the tree deletes the link itself and leaves the installed SoundFont in place.
  fs::remove_all(root);
}

BENCHMARK_CAPTURE(BM_SoundFontBuild, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SoundFontBuild, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SoundFontBuild, MuseScore_General_Lite, "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SoundFontBuildPhases, TimGM6mb, "/usr/share/sounds/sf2/TimGM6mb.sf2")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SoundFontBuildPhases, FluidR3_GM, "/usr/share/sounds/sf2/FluidR3_GM.sf2")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SoundFontBuildPhases, MuseScore_General_Lite, "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
