// parse_hydra of Debian's three SoundFonts with a warm page cache: time per parse and the
// bytes it reads (counter "bytes_read"). Target for FluidR3_GM.sf2 (148 MB): under 10 ms.
// A file that is not installed is reported as skipped.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "sources/soundfont_file.hpp"

namespace {

void run_parse(benchmark::State& state, const char* path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError((std::string(path) + " is not installed").c_str());
    return;
  }
  const auto source = moravox::SoundFontSource::file(path);
  const std::uint64_t length = std::filesystem::file_size(path);
  std::uint64_t bytes_read = 0;
  std::uint64_t reads = 0;
  const auto counting = [&](std::uint64_t offset, std::uint64_t size) {
    bytes_read += size;
    ++reads;
    return moravox::read_soundfont_range(source, offset, size);
  };
  // Warm the page cache for the parts the parse reads.
  if (!moravox::parse_hydra_with(counting, length, path)) {
    state.SkipWithError("the file does not parse");
    return;
  }
  for (auto _ : state) {
    bytes_read = 0;
    reads = 0;
    auto file = moravox::parse_hydra_with(counting, length, path);
    benchmark::DoNotOptimize(file);
  }
  state.counters["bytes_read"] = static_cast<double>(bytes_read);
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["file_bytes"] = static_cast<double>(length);
}

void BM_ParseHydraFluidR3(benchmark::State& state) { run_parse(state, "/usr/share/sounds/sf2/FluidR3_GM.sf2"); }
void BM_ParseHydraTimGM6mb(benchmark::State& state) { run_parse(state, "/usr/share/sounds/sf2/TimGM6mb.sf2"); }
void BM_ParseHydraMuseScoreLite(benchmark::State& state) {
  run_parse(state, "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3");
}
BENCHMARK(BM_ParseHydraFluidR3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHydraTimGM6mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHydraMuseScoreLite)->Unit(benchmark::kMillisecond);

}  // namespace
