// build_loaded_preset with a warm page cache: FluidR3_GM.sf2 0:0 (16-bit PCM; target under
// 50 ms), MuseScore_General_Lite.sf3 0:0 (Ogg Vorbis), and all 189 FluidR3 presets in turn.
// Counters: pool_bytes (the sample pool of one build, or of all builds in turn), zones.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

#include "sources/sf_zones.hpp"

namespace {

constexpr const char* kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// On failure the benchmark is already marked as skipped, so a caller that gets nullopt only has to
// return. Parsing happens here, before the timing loop, and is not part of the measured time.
std::optional<moravox::SoundFontFile> open_file(benchmark::State& state, const char* path) {
  if (!std::filesystem::exists(path)) {
    state.SkipWithError((std::string(path) + " is not installed").c_str());
    return std::nullopt;
  }
  auto file = moravox::parse_hydra(moravox::SoundFontSource::file(path), path);
  if (!file) {
    state.SkipWithError(file.error().c_str());
    return std::nullopt;
  }
  return std::move(*file);
}

// The last preset header is the format's end record, not a preset, so the scan stops one short of
// it. Writing the bound as i + 1 < size also keeps an empty list from wrapping below zero. When no
// header matches, index 0 comes back, so a font lacking the wanted preset is measured on its first
// header without any message.
std::size_t header_of(const moravox::SoundFontFile& file, std::uint16_t bank, std::uint16_t program) {
  for (std::size_t i = 0; i + 1 < file.preset_headers.size(); ++i) {
    if (file.preset_headers[i].bank == bank && file.preset_headers[i].preset == program) return i;
  }
  return 0;
}

// The preset's decoded sample data, zero tails included.
std::size_t pool_bytes(const moravox::LoadedPreset& preset) {
  std::size_t bytes = 0;
  // size() counts 16-bit samples, not bytes: 1,000 samples add 2,000 bytes.
  for (const moravox::SoundFontSampleData& data : preset.shared_samples) bytes += data->size() * sizeof(std::int16_t);
  return bytes;
}

void run_one(benchmark::State& state, const char* path) {
  const auto file = open_file(state, path);
  if (!file) return;
  const std::size_t header = header_of(*file, 0, 0);
  std::size_t pool = 0, zones = 0;
  for (auto _ : state) {
    auto preset = moravox::build_loaded_preset(*file, header);
    if (!preset) {
      state.SkipWithError(preset.error().c_str());
      return;
    }
    // Overwritten, not summed, so the counters describe a single build however many iterations
    // run.
    pool = pool_bytes(*preset);
    zones = preset->zones.size();
    benchmark::DoNotOptimize(preset);
  }
  state.counters["pool_bytes"] = static_cast<double>(pool);
  state.counters["zones"] = static_cast<double>(zones);
}

void BM_BuildFluidR3GrandPiano(benchmark::State& state) { run_one(state, kFluid); }
void BM_BuildMuseScoreLiteGrandPiano(benchmark::State& state) { run_one(state, kMuse); }

void BM_BuildEveryFluidR3Preset(benchmark::State& state) {
  const auto file = open_file(state, kFluid);
  if (!file) return;
  std::size_t pool = 0;
  for (auto _ : state) {
    // Starting again from zero on each pass makes the counter the total of one pass, not of all
    // three.
    pool = 0;
    for (std::size_t i = 0; i + 1 < file->preset_headers.size(); ++i) {
      auto preset = moravox::build_loaded_preset(*file, i);
      // A preset that fails to build adds no bytes, yet its time is measured and the presets
      // counter still includes it.
      if (preset) pool += pool_bytes(*preset);
      benchmark::DoNotOptimize(preset);
    }
  }
  state.counters["pool_bytes"] = static_cast<double>(pool);
  // The end record is left out: 190 headers give 189 presets.
  state.counters["presets"] = static_cast<double>(file->preset_headers.size() - 1);
}

BENCHMARK(BM_BuildFluidR3GrandPiano)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMuseScoreLiteGrandPiano)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildEveryFluidR3Preset)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
