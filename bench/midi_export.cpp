// The MIDI exports: the ambient generator's 30-minute export at the fastest seed tempo
// (85 BPM, the most beats; target below 200 ms) with its file written, its track building
// alone, and the writer's throughput in MB/s.
#include <benchmark/benchmark.h>

#include "app/app_state.hpp"
#include "app/commands_midi_export.hpp"
#include "classical/midi.hpp"
#include "genmusic/midi_export.hpp"
#include "players/midi_export.hpp"

namespace {

using namespace moravox;

std::uint32_t fastest_seed() {
  for (std::uint32_t seed = 1;; ++seed) {
    if (genmusic::piece_from_seed(seed).tempo >= 85.0) return seed;
  }
}

void BM_ExportGenerative30Minutes(benchmark::State& state) {
  const std::uint32_t seed = fastest_seed();
  const GenMusicSettings s;
  for (auto _ : state) {
    auto path = export_generative_midi(s, seed, 30.0f);
    if (!path) state.SkipWithError(path.error().c_str());
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_ExportGenerative30Minutes)->Unit(benchmark::kMillisecond);

void BM_WriteMidiFile(benchmark::State& state) {
  const std::uint32_t seed = fastest_seed();
  const auto tracks = genmusic::generative_midi_tracks(genmusic::piece_from_seed(seed), seed,
                                                       genmusic::capture_generative_notes(GenMusicSettings{}, seed, 30.0f));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto file = classical::write_midi_file(tracks);
    bytes += file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteMidiFile)->Unit(benchmark::kMillisecond);

// The command as the page calls it, for 30 minutes of the generative piece.
void BM_MidiPrepareGen30Minutes(benchmark::State& state) {
  auto app = make_app_state();
  (*app->gen_settings.lock())->seed = fastest_seed();
  const CommandEntry* entry = find_command("midi_prepare");
  for (auto _ : state) {
    CommandArgs args(std::vector<std::any>{std::any(std::string("gen")), std::any(30.0f)});
    auto answer = commands::midi_prepare(*app, args, *entry);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_MidiPrepareGen30Minutes)->Unit(benchmark::kMillisecond);

}  // namespace
