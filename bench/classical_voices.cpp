// The bass and inner-voice searches and the melodic line run inside `compose`, which the
// player calls on the audio thread when the composer thread's section is late: one section
// must fit comfortably in a 128-frame sub-block (2.67 ms at 48 kHz) along with everything
// else composition does. Measured over every section of a movement per style.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "classical/bass.hpp"
#include "classical/melody_writer.hpp"
#include "classical/orchestration.hpp"
#include "classical/scales.hpp"
#include "classical/theory.hpp"

namespace {

using namespace moravox::classical;

void BM_BassAndInnerVoicesPerSection(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto composer = Composer::create(plan_movement(2024, style, 0));
  std::size_t section = 0;
  for (auto _ : state) {
    state.PauseTiming();
    read_section_harmony(*composer, section);
    state.ResumeTiming();
    write_bass_line(*composer);
    write_inner_voices(*composer, true);
    benchmark::DoNotOptimize(composer->last_voicing);
    section = (section + 1) % composer->plan.section_count;
  }
  state.SetLabel("one section");
}
BENCHMARK(BM_BassAndInnerVoicesPerSection)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_MelodicLine64(benchmark::State& state) {
  std::array<std::int32_t, kMaxModeCandidates> keys{};
  moravox::Mulberry32 pool_rng(5);
  const ModePool pool = mode_candidates(0, false, 48, 96, 7, pool_rng, keys);
  ChordTones tones;
  tones.classes = {0, 4, 7, -1};
  tones.count = 3;
  LineParams params{64, 0.1, 0.5, 120, 1};
  moravox::Mulberry32 rng(9);
  Line line;
  for (auto _ : state) {
    benchmark::DoNotOptimize(melodic_line(0, rng, std::span<const std::int32_t>(keys.data(), pool.count), tones, params, line));
  }
  state.SetLabel("64 positions");
}
BENCHMARK(BM_MelodicLine64)->Unit(benchmark::kMicrosecond);

void BM_OrchestrationAndMelodyPerSection(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto composer = Composer::create(plan_movement(2024, style, 0));
  std::size_t section = 0;
  for (auto _ : state) {
    state.PauseTiming();
    composer->section_length = read_section_harmony(*composer, section);
    write_bass_line(*composer);
    state.ResumeTiming();
    moravox::Mulberry32 t(section_streams(composer->plan, section).texture);
    const Orchestration o = section_orchestration(*composer, section, t);
    write_melody(*composer, section, o);
    benchmark::DoNotOptimize(composer->melody_event_count);
    section = (section + 1) % composer->plan.section_count;
  }
  state.SetLabel("one section");
}
BENCHMARK(BM_OrchestrationAndMelodyPerSection)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
