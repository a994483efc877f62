// The ensemble accompaniment and the piano, harp and percussion stage run inside
// `compose`, which the player may call on the audio thread when the composer thread is
// late. Measured per section of a real movement with eight accompaniment parts, beat
// arpeggios, continuo, chord voices, harp, timpani rolls, drums and cymbals.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "classical/accompaniment.hpp"
#include "classical/bass.hpp"
#include "classical/piano_writing.hpp"
#include "classical/theory.hpp"

namespace {

using namespace moravox::classical;

Orchestration busy_orchestration() {
  Orchestration o;
  const std::uint8_t instruments[] = {kCellos, kViolas, kViolins2, kViolins1, kBassoons, kOboes, kBasses, kHorns};
  for (std::uint8_t role = 0; role < 8; ++role) o.accompaniment[role] = {role, instruments[role], 0};
  o.accompaniment_count = 8;
  o.piano_pattern = 6;
  o.continuo = 2;
  o.chord_voices[0] = {0, kChoir, 0};
  o.chord_voice_count = 1;
  o.harp_line = 1;
  o.timpani = 3;
  o.drums = 1;
  o.cymbals = 1;
  return o;
}

void BM_AccompanimentAndPianoPerSection(benchmark::State& state) {
  const auto style = static_cast<std::uint8_t>(state.range(0));
  auto composer = Composer::create(plan_movement(2024, style, 0));
  const Orchestration o = busy_orchestration();
  std::size_t section = 0;
  moravox::Mulberry32 rng(17);
  for (auto _ : state) {
    state.PauseTiming();
    composer->notes.clear();
    composer->section_length = read_section_harmony(*composer, section);
    write_bass_line(*composer);
    write_inner_voices(*composer, false);
    const PlanSection& s = composer->plan.sections[section];
    composer->dynamic_levels = {s.start_level, s.end_level};
    state.ResumeTiming();
    write_accompaniment(*composer, o, rng);
    write_piano_and_percussion(*composer, s, o, rng);
    benchmark::DoNotOptimize(composer->notes.size());
    section = (section + 1) % composer->plan.section_count;
  }
  state.SetLabel("one section");
}
BENCHMARK(BM_AccompanimentAndPianoPerSection)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
