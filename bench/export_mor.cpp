// The soundbank export of the whole factory bank: 2,580 text patch files in 43 category
// folders (the factory bank's size; the bank generator itself is not part of this build,
// so each file is saved through the real patch writer from a deterministic variation of
// the init patch), every path selected as the page sends them, a factory-kind export under
// a passphrase of the setting's form, written into a fresh exports folder.
// Counters: "derive_ms" = one 600,000-round derivation in the same iteration;
// "without_derive_ms" = the export's wall time less that derivation; "peak_heap_mib" = the
// most heap the export held at once above what was alive before it; "peak_rss_mib" = the
// process's peak resident memory after the runs; "file_mib" = the pack's size;
// "files_mib" = the patch files' size on disk.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "packs/export_mor.hpp"
#include "packs/pack_crypto.hpp"
#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace moravox {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kFactoryPatches = 2'580;
constexpr std::size_t kFactoryCategories = 43;
constexpr std::string_view kBenchPassphrase = "MVX-0123456789ab-@moravox-2026-!bench";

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

struct Bank {
  fs::path base;
  ExportFolders folders;
  std::vector<std::string> paths;
  std::uintmax_t bytes = 0;
};

const Bank& factory_bank() {
  static const Bank bank = [] {
    Bank b;
    b.base = fs::temp_directory_path() / ("moravox-bench-export-" + std::to_string(::getpid()));
    fs::remove_all(b.base);
    b.folders = {b.base / "patches" / "factory", b.base / "patches" / "Users", b.base / "patches" / "exports"};
    fs::create_directories(b.folders.users_root);
    for (std::size_t n = 0; n < kFactoryPatches; ++n) {
      const std::string category = "Category " + std::to_string(n % kFactoryCategories);
      PatchFile patch = new_patch_file("Patch " + std::to_string(n), variation(n));
      patch.category = category;
      patch.mood = n % 2 ? "Warm" : "Dark";
      patch.designer = "Moravox";
      patch.bank = "Factory";
      patch.slot = n;
      const fs::path path = b.folders.factory_root / category / ("f" + std::to_string(n) + ".moravox");
      if (auto saved = save_patch_file(path, patch); !saved) std::abort();
      b.paths.push_back(path.string());
      b.bytes += fs::file_size(path);
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(factory_bank().base, ec);
    });
    return b;
  }();
  return bank;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ExportMorFactoryBank(benchmark::State& state) {
  const Bank& bank = factory_bank();
  ExportRequest request;
  request.name = "Moravox Factory";
  request.paths = bank.paths;
  request.kind = "factory";
  request.description = "Every factory patch.";
  request.author = "Moravox";
  const FactoryPassphrase passphrase = std::string(kBenchPassphrase);
  double derive = 0.0, total = 0.0, peak = 0.0;
  std::uintmax_t file_size = 0;
  for (auto _ : state) {
    const auto derive_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(derive_pack_keys(kBenchPassphrase, "0123456789abcdef", 600'000));
    derive += seconds_since(derive_start);
    std::error_code ec;
    fs::remove_all(bank.folders.exports_dir, ec);
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    const auto written = export_mor(request, bank.folders, passphrase);
    total += seconds_since(start);
    peak = std::max(peak, static_cast<double>(g_peak.load() - before));
    if (!written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
    file_size = fs::file_size(*written);
  }
  const double n = static_cast<double>(state.iterations());
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["derive_ms"] = derive / n * 1e3;
  state.counters["without_derive_ms"] = (total - derive) / n * 1e3;
  state.counters["peak_heap_mib"] = peak / (1 << 20);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["file_mib"] = static_cast<double>(file_size) / (1 << 20);
  state.counters["files_mib"] = static_cast<double>(bank.bytes) / (1 << 20);
}
BENCHMARK(BM_ExportMorFactoryBank)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace moravox
