// The whole library listing over a library laid out like the real one: 2,580 factory
// patches in category folders, the extra, SQ-80 and WAVE volumes with 500, 300 and 200
// patches, and a few user folders, 3,600 files in all, every stamp current. Each file is
// saved through the real patch writer from a deterministic variation of the init patch.
// Wall time with a warm page cache (the first listing runs before timing), and the peak
// resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "patch/synth_params.hpp"
#include "store/content_writers.hpp"
#include "store/data_dir.hpp"
#include "store/library_listing.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"

namespace moravox::bench {
namespace {
namespace fs = std::filesystem;

class QuietSink final : public EventSink {
 public:
  bool emit(std::string_view, std::string_view) override {
    ++events;
    return true;
  }
  std::uint64_t events = 0;
};

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The n-th variation of the init patch: levels, tunings and switches moved by the index.
std::string variation(std::size_t n) {
  SynthParams p = init_patch();
  for (std::size_t i = 0; i < p.oscs.size(); ++i) {
    p.oscs[i].level = static_cast<float>((n * 7 + i * 13) % 100) / 100.0f;
    p.oscs[i].on = ((n >> i) & 1u) != 0;
    p.oscs[i].tune = static_cast<float>(static_cast<int>((n + i) % 25) - 12);
  }
  p.afilter.on = n % 3 == 0;
  p.fmOn = n % 5 == 0;
  p.modIndex = static_cast<float>(n % 11);
  p.glide = static_cast<float>(n % 17) / 17.0f;
  return params_to_json_text(p);
}

void save(const fs::path& path, std::size_t n, std::string_view category) {
  PatchFile patch = new_patch_file("Patch " + std::to_string(n), variation(n));
  patch.category = std::string(category);
  patch.mood = n % 2 ? "Warm" : "Dark";
  patch.bank = "Bench";
  patch.slot = n;
  if (auto saved = save_patch_file(path, patch); !saved) std::abort();
}

void fill_volume(const fs::path& folder, std::size_t count, std::size_t& n) {
  static const char* const kCategories[] = {"Pads", "Leads", "Bass", "Keys", "Brass"};
  for (std::size_t i = 0; i < count; ++i, ++n) {
    const char* category = kCategories[i % 5];
    save(folder / category / ("v" + std::to_string(n) + ".moravox"), n, category);
  }
}

const fs::path& library() {
  static const fs::path root = [] {
    const fs::path base = fs::temp_directory_path() / ("moravox-bench-library-" + std::to_string(::getpid()));
    fs::remove_all(base);
    ::setenv("MORAVOX_DATA_DIR", base.c_str(), 1);
    const fs::path factory = factory_bank_dir();
    const fs::path users = user_bank_dir();
    std::size_t n = 0;
    for (std::size_t i = 0; i < 2580; ++i, ++n) {
      const std::string category = "Category " + std::to_string(i % 43);
      save(factory / category / ("f" + std::to_string(n) + ".moravox"), n, category);
    }
    write_text(factory / "bank-version.txt", "27\n");
    fill_volume(users / "Moravox Extra Volume 01", 500, n);
    write_text(users / "Moravox Extra Volume 01" / ".extra-version", "7\n");
    write_text(extra_volume_marker_path(), "1");
    fill_volume(users / kSq80VolumeFolder, 300, n);
    write_text(users / kSq80VolumeFolder / kSq80VolumeMarker, "3\n");
    fill_volume(users / kWaveVolumeFolder, 200, n);
    write_text(users / kWaveVolumeFolder / kWaveVolumeMarker, "3\n");
    for (const char* folder : {"My Patches", "My Patches/Leads", "Live Set", "Imported/Old Bank"})
      for (int i = 0; i < 5; ++i, ++n) save(users / folder / ("u" + std::to_string(n) + ".moravox"), n, "User");
    // Writers stand in the registry so the checks run as they will; with every stamp
    // current none of them is ever called.
    ContentWriters writers;
    writers.factory_bank = [](const fs::path&, const ParamsWriter&, EventSink&, const ProgressReporter&) -> ContentReport { std::abort(); };
    writers.extra_volume = writers.factory_bank;
    writers.sq80_volume = [](const fs::path&, const ParamsWriter&, const ProgressReporter&) -> ContentReport { std::abort(); };
    writers.wave_volume = writers.sq80_volume;
    set_content_writers(writers);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::path(std::getenv("MORAVOX_DATA_DIR")), ec);
    });
    return base;
  }();
  return root;
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ListMorpatches(benchmark::State& state) {
  (void)library();
  QuietSink sink;
  std::size_t bytes = list_morpatches_json(sink).size();  // warms the page cache and the catalogue
  for (auto _ : state) {
    std::string reply = list_morpatches_json(sink);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_ListMorpatches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanOneWorker(benchmark::State& state) {
  (void)library();
  QuietSink sink;
  (void)scan_patch_library(sink, 1);
  for (auto _ : state) benchmark::DoNotOptimize(scan_patch_library(sink, 1));
  state.counters["peak_rss_mib"] = peak_rss_mib();
}
BENCHMARK(BM_ScanOneWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace moravox::bench
