// Resident memory of engines at 48 kHz: a live engine (the mean of eight), the 113 slot
// engines the two players hold (playing the initial patch, effects off, each built for its
// one patch), one engine with every effect played, and the parts of one engine that own
// buffers (the effects rack with no unit's lines, with one unit's and with every unit's,
// with the reverb's lines for one type, the particle layer).
// Resident size is read from the process's page counts before and after building, so it
// counts what the engines touch, not what they merely reserve.
// Counters: "resident_kib_per_item" = resident growth divided by the items built (data that
// engines share is built beforehand and not counted);
// "resident_mib_total" = resident growth of the whole set; "sizeof_kib" = the object itself;
// "new_mappings" = memory mappings added.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "fx/fx.hpp"
#include "fx/particle.hpp"

#include "../tests/engine/engine_test_patch.hpp"
#include "../tests/engine/engine_test_patch.cpp"

namespace moravox {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kBlock = 128;

// Resident bytes of this process.
double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  if (got != 2) return 0.0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Memory mappings of this process (the long lines are mapped one by one; the system merges
// neighbours, and its default limit is about 65,000).
double mapping_count() {
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (f == nullptr) return 0.0;
  double lines = 0.0;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) lines += c == '\n' ? 1.0 : 0.0;
  std::fclose(f);
  return lines;
}

template <typename Build>
void measure(benchmark::State& state, std::size_t count, std::size_t object_size, Build&& build) {
  double growth = 0.0;
  double mappings = 0.0;
  for (auto _ : state) {
    malloc_trim(0);  // earlier runs' freed pages must not be counted as reused
    const double before = resident_bytes();
    const double maps_before = mapping_count();
    auto items = build(count);
    growth = resident_bytes() - before;
    mappings = mapping_count() - maps_before;
    benchmark::DoNotOptimize(items.data());
  }
  state.counters["new_mappings"] = mappings;
  state.counters["resident_kib_per_item"] = growth / 1024.0 / static_cast<double>(count);
  state.counters["resident_mib_total"] = growth / (1024.0 * 1024.0);
  state.counters["sizeof_kib"] = static_cast<double>(object_size) / 1024.0;
}

// Engines playing a chord for a few blocks, so the voices and effects have run; `slot`
// engines as the players hold them, built for their one patch.
std::vector<std::unique_ptr<Engine>> build_engines(std::size_t count, bool slot = false) {
  EnginePatch patch = test::initial_engine_patch(kRate);
  patch.fixedPatch = slot;
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<float> l(kBlock), r(kBlock);
  for (std::size_t i = 0; i < count; ++i) {
    EnginePatch p = patch;
    engines.push_back(std::make_unique<Engine>(std::move(p)));
    for (int k = 0; k < 4; ++k) engines.back()->note_on(48 + 4 * k, 0.8f);
    for (int b = 0; b < 8; ++b) engines.back()->render(l, r);
  }
  return engines;
}

// The dearest case: every effect and the particle layer on, played for four seconds so the
// echo's three seconds of line and the particle capture are all written.
std::vector<std::unique_ptr<Engine>> build_busy_engines(std::size_t count) {
  EnginePatch patch = test::initial_engine_patch(kRate);
  patch.particle = ParticlePatch{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, true};
  FxParams& p = patch.fx;
  p.chorusOn = p.flangerOn = p.phaserOn = p.distOn = p.ampOn = p.lofiOn = p.rotaryOn = 1;
  p.tremoloOn = p.vibratoOn = p.wahOn = p.eqOn = p.delayOn = p.bbdOn = p.reverbOn = 1;
  p.reverbType = 5;  // shimmer: the network and the grain shifters
  p.delayTime = 2.9f;
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<float> l(kBlock), r(kBlock);
  for (std::size_t i = 0; i < count; ++i) {
    EnginePatch e = patch;
    engines.push_back(std::make_unique<Engine>(std::move(e)));
    for (int k = 0; k < 4; ++k) engines.back()->note_on(48 + 4 * k, 0.8f);
    for (int b = 0; b < 1500; ++b) engines.back()->render(l, r);
  }
  return engines;
}

// An engine kept alive across the measurements, so the data engines share (the band-limited
// tables, the grain windows) is already there and only what each engine owns is counted.
const std::vector<std::unique_ptr<Engine>>& warm_engine() {
  static const auto engines = build_engines(1);
  return engines;
}

void BM_OneEngine(benchmark::State& state) {
  warm_engine();
  measure(state, 8, sizeof(Engine), [](std::size_t n) { return build_engines(n); });
}
void BM_SlotEngines113(benchmark::State& state) {
  warm_engine();
  measure(state, 113, sizeof(Engine), [](std::size_t n) { return build_engines(n, true); });
}
void BM_EngineEveryEffectPlayed(benchmark::State& state) {
  warm_engine();
  measure(state, 4, sizeof(Engine), build_busy_engines);
}

// A rack for a patch that switches no unit on: its lines are not built.
void BM_FxRack(benchmark::State& state) {
  measure(state, 16, sizeof(FxRack), [](std::size_t n) {
    std::vector<std::unique_ptr<FxRack>> racks;
    for (std::size_t i = 0; i < n; ++i) racks.push_back(std::make_unique<FxRack>(kRate, FxParams{}));
    return racks;
  });
}

// A rack with every unit's lines (the master rack of the engine stack), all resident.
void BM_FxRackEveryUnit(benchmark::State& state) {
  measure(state, 4, sizeof(FxRack), [](std::size_t n) {
    std::vector<std::unique_ptr<FxRack>> racks;
    for (std::size_t i = 0; i < n; ++i) racks.push_back(std::make_unique<FxRack>(kRate));
    return racks;
  });
}

// A rack for a patch that switches only the reverb on: its lines for that one type.
void BM_FxRackReverbOfOneType(benchmark::State& state) {
  FxParams used{};
  used.reverbOn = 1;
  used.reverbType = static_cast<std::uint8_t>(state.range(0));
  measure(state, 16, sizeof(FxRack), [&](std::size_t n) {
    std::vector<std::unique_ptr<FxRack>> racks;
    for (std::size_t i = 0; i < n; ++i) racks.push_back(std::make_unique<FxRack>(kRate, used));
    return racks;
  });
}

// A rack for a patch that switches one unit on (in the order of the fourteen switches).
void BM_FxRackOneUnit(benchmark::State& state) {
  FxParams used{};
  std::uint8_t* switches[] = {&used.chorusOn, &used.flangerOn, &used.phaserOn, &used.distOn,
                              &used.lofiOn,   &used.wahOn,     &used.rotaryOn, &used.tremoloOn,
                              &used.vibratoOn, &used.eqOn,     &used.delayOn,  &used.bbdOn,
                              &used.reverbOn, &used.ampOn};
  *switches[state.range(0)] = 1;
  measure(state, 16, sizeof(FxRack), [&](std::size_t n) {
    std::vector<std::unique_ptr<FxRack>> racks;
    for (std::size_t i = 0; i < n; ++i) racks.push_back(std::make_unique<FxRack>(kRate, used));
    return racks;
  });
}

void BM_ParticleLayer(benchmark::State& state) {
  measure(state, 16, sizeof(ParticleLayer), [](std::size_t n) {
    std::vector<std::unique_ptr<ParticleLayer>> layers;
    for (std::size_t i = 0; i < n; ++i) layers.push_back(std::make_unique<ParticleLayer>(ParticlePatch{}, kRate));
    return layers;
  });
}

BENCHMARK(BM_OneEngine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlotEngines113)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineEveryEffectPlayed)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxRack)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxRackEveryUnit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxRackReverbOfOneType)->DenseRange(0, 6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxRackOneUnit)->DenseRange(0, 13)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleLayer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
