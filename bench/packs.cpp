// Soundbank packs: the key derivation of a version 3 pack, and writing, reading and
// importing a bank of 2,580 patches (the size of the factory bank) with its derivation
// measured apart.
// Counters: "derive_ms" = one 600,000-round derivation in the same iteration;
// "without_derive_ms" = the operation's wall time less that derivation;
// "peak_heap_mib" = the most heap the operation held at once above what was alive before
// it; "file_mib" = the pack's size; "params_mib" = the patches' parameter texts read back.
// The patches carry the initial patch with its sequence stored compactly, as patch files
// hold it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "packs/pack_commands.hpp"
#include "packs/pack_crypto.hpp"
#include "packs/pack_reader.hpp"
#include "packs/pack_writer.hpp"
#include "patch/seq.hpp"
#include "patch/synth_params.hpp"

namespace {

// Counts live heap bytes by replacing the global new and delete, then measures pack work against
// that count. An allocation through them adds its usable size to g_live and may raise g_peak, and
// a release subtracts the same size. The measure template pulls g_peak back to g_live just before
// an operation, so the rise during the call is the operation's own peak. The write, read and
// import benchmarks hand measure a lambda and add their own counters once it returns.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the test runs again with the newer value. With live at 150
  // and peak at 100, another thread storing 120 leads to a retry, while one storing 200 ends the
  // loop.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
}

void* allocate(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read before free, while the block is still valid. It is the figure
  // note_alloc added, so the two cancel out.
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The sized forms ignore the size they are given, because the count works in usable bytes, which
// can exceed the request.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace moravox {
namespace {

constexpr std::size_t kPatches = 2'580;
constexpr std::string_view kPassword = "a fair password";

PackContents factory_sized_bank() {
  PackContents bank;
  bank.name = "Moravox Factory";
  bank.owner = "Factory";
  bank.description = "Every factory patch.";
  SynthParams params = init_patch();
  for (std::size_t i = 0; i < kPatches; ++i) {
    // Level cycles through 40 to 119 and gain through 0.5 to 1.1. Patch 85 gets level 45, gain 0.6
    // and "Category 5/Sub".
    params.level = 40.0f + static_cast<float>(i % 80);
    params.finalGain = 0.5f + static_cast<float>(i % 7) * 0.1f;
    bank.patches.push_back({"Patch " + std::to_string(i), "Category " + std::to_string(i % 40) + "/Sub",
                            "Calm", "Moravox", store_patch_seq(params_to_json_text(params))});
  }
  return bank;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double derive_seconds() {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(derive_pack_keys(kPassword, "0123456789abcdef", 600'000));
  return seconds_since(start);
}

void BM_DerivePackKeys600k(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(derive_pack_keys(kPassword, "0123456789abcdef", 600'000));
}
BENCHMARK(BM_DerivePackKeys600k)->Unit(benchmark::kMillisecond)->Iterations(5);

template <class Operation>
void measure(benchmark::State& state, Operation&& operation) {
  double derive = 0.0, total = 0.0, peak = 0.0;
  for (auto _ : state) {
    // The derivation runs before the baseline is read, so its heap stays out of the peak. It does
    // run inside the timed loop, so the benchmark's own time per iteration covers it as well as
    // the operation.
    derive += derive_seconds();
    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    operation();
    total += seconds_since(start);
    peak = std::max(peak, static_cast<double>(g_peak.load() - before));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["derive_ms"] = derive / n * 1e3;
  // Both sums cover all iterations: with 3 iterations, 0.9 s of derivation and 1.5 s in total,
  // this gives 200 ms.
  state.counters["without_derive_ms"] = (total - derive) / n * 1e3;
  state.counters["peak_heap_mib"] = peak / (1 << 20);
}

void BM_WritePack2580(benchmark::State& state) {
  const PackContents bank = factory_sized_bank();
  std::size_t file_size = 0;
  measure(state, [&] {
    // The result is local to the lambda, so its memory counts towards the peak but is freed before
    // the next baseline.
    const auto bytes = write_pack(bank, kPassword);
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    // SkipWithError only marks the run and does not leave the lambda, so a failed write still
    // reaches this line and must not be dereferenced.
    file_size = bytes ? bytes->size() : 0;
  });
  state.counters["file_mib"] = static_cast<double>(file_size) / (1 << 20);
}
BENCHMARK(BM_WritePack2580)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadPack2580(benchmark::State& state) {
  std::string bytes;
  std::size_t text_size = 0;
  {
    const PackContents bank = factory_sized_bank();
    bytes = *write_pack(bank, kPassword);
  }
  measure(state, [&] {
    const auto read = read_pack(bytes, kPassword, std::nullopt, std::optional<std::string>());
    if (!read) state.SkipWithError(read.error().c_str());
    // Starting from zero on each call keeps the counter at one bank's text, not the sum over the
    // iterations.
    text_size = 0;
    if (read) {
      for (const PackPatch& p : read->patches) text_size += p.params.size();
    }
  });
  state.counters["file_mib"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.counters["params_mib"] = static_cast<double>(text_size) / (1 << 20);
}
BENCHMARK(BM_ReadPack2580)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import command on a pack file of the same bank, into a fresh user tree each time.
void BM_ImportMor2580(benchmark::State& state) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char made[] = "/tmp/moravox-bench-XXXXXX";
  if (::mkdtemp(made) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path base = made;
  const std::filesystem::path pack = base / "bank.mor";
  {
    const PackContents bank = factory_sized_bank();
    const std::string bytes = *write_pack(bank, kPassword);
    std::FILE* f = std::fopen(pack.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so the import finds the whole pack on disk.
    std::fclose(f);
  }
  std::size_t written = 0;
  measure(state, [&] {
    // This deletion is part of the measured operation. The first call finds no tree, and later
    // calls also pay for removing the previous import.
    std::filesystem::remove_all(base / "Users");
    const auto reply = import_mor(pack.string(), kPassword, std::nullopt, base / "Users", base / "staging");
    if (!reply) state.SkipWithError(reply.error().c_str());
    written = reply ? reply->written : 0;
  });
  state.counters["written"] = static_cast<double>(written);
  std::filesystem::remove_all(base);
}
BENCHMARK(BM_ImportMor2580)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace moravox
