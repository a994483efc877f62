// Build time of one built-in wavetable of each kind (frames only, then with the playable
// levels), and of generating each stored wave image. These run on loader threads when a
// patch or the browser asks for a table that is not cached.
#include <benchmark/benchmark.h>

#include "wavetables/factory_gen.hpp"
#include "wavetables/ppg.hpp"
#include "sources/wavetables.hpp"
#include "wavetables/sq80.hpp"
#include "wavetables/wallorf.hpp"

namespace {

using moravox::Wavetable;

void keep(const Wavetable& t) { benchmark::DoNotOptimize(t.samples.data()); }

// Generated families: the cheapest (a copied shape) and the costliest formulas.
void BM_FamilyTable(benchmark::State& state) {
  const auto family = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) keep(moravox::build_factory_wavetable(family, 1));
}
BENCHMARK(BM_FamilyTable)->Arg(0)->Arg(4)->Arg(10)->Arg(19)->Arg(23)->Arg(34)->Unit(benchmark::kMillisecond);

void BM_ShapeTable(benchmark::State& state) {
  const auto code = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) keep(moravox::build_shape_wavetable(code));
}
BENCHMARK(BM_ShapeTable)->Arg(0x05)->Arg(0x30)->Unit(benchmark::kMillisecond);

// SQ-80: a harmonic sweep (257 transforms), a looped and a one-shot scan.
void BM_Sq80Table(benchmark::State& state) {
  (void)moravox::sq80_rom();
  const auto index = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) keep(*moravox::build_sq80_wavetables(index));
}
BENCHMARK(BM_Sq80Table)->Arg(0)->Arg(19)->Arg(5)->Arg(66)->Unit(benchmark::kMillisecond);

void BM_WallorfTable(benchmark::State& state) {
  (void)moravox::wallorf_samples();
  for (auto _ : state) keep(*moravox::build_wallorf_wavetable(0));
}
BENCHMARK(BM_WallorfTable)->Unit(benchmark::kMillisecond);

void BM_PpgTable(benchmark::State& state) {
  (void)moravox::ppg_rom();
  for (auto _ : state) keep(*moravox::build_ppg_wavetable(0));
}
BENCHMARK(BM_PpgTable)->Unit(benchmark::kMillisecond);

// A whole catalogue build as a loader pays it: frames plus the ten mip levels.
void BM_BuildWavetableWithLevels(benchmark::State& state) {
  const auto& catalogue = moravox::build_wavetable_catalogue({});
  const auto index = static_cast<std::uint64_t>(state.range(0));
  (void)moravox::build_wavetable_frames(catalogue[index]);  // generate any image first
  for (auto _ : state) {
    auto built = moravox::build_wavetable(catalogue, index);
    benchmark::DoNotOptimize(built->table.get());
  }
}
BENCHMARK(BM_BuildWavetableWithLevels)->Arg(0)->Arg(323)->Arg(451)->Arg(526)->Arg(578)->Unit(benchmark::kMillisecond);

void BM_GenerateImages(benchmark::State& state) {
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: benchmark::DoNotOptimize(moravox::generate_sq80_rom().rom.data()); break;
      case 1: benchmark::DoNotOptimize(moravox::generate_wallorf_samples().data()); break;
      default: benchmark::DoNotOptimize(moravox::generate_ppg_rom().data()); break;
    }
  }
}
BENCHMARK(BM_GenerateImages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
