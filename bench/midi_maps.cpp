// The controller-map commands' cost: listing the 83 built-in maps and 100 user maps with
// the active one marked (target under 50 ms), and how long a note-on waits in the MIDI
// callback while `save_midi_map` runs back to back with every write slowed by 50 ms. The
// save writes with the learn lock released, so the p99 stays far under 1 ms (holding the
// lock across the write it would be about 50 ms).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/factory_maps.hpp"
#include "midi_bench.hpp"

namespace moravox {
namespace {

using bench::DataFolder;

void BM_ListMidiMaps(benchmark::State& state) {
  DataFolder data;
  (void)install_factory_midi_maps(FactoryInstall::IfStale);
  for (int i = 0; i < 100; ++i) {
    std::vector<Mapping> mappings;
    for (std::uint8_t n = 0; n < 16; ++n) mappings.push_back(make_mapping("dFilterCutoff", n));
    (void)write_midi_map_file(user_map_dir(), make_map_doc("User " + std::to_string(i), "Users", "", {}, mappings), "");
  }
  Guarded<LearnState> learn;
  if (auto held = learn.lock())
    (*held)->active_path = (user_map_dir() / "User 50.mvmidi").string();
  std::size_t bytes = 0;
  for (auto _ : state) bytes += list_midi_maps_json(learn).size();
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ListMidiMaps)->Unit(benchmark::kMillisecond);

void BM_NoteOnDuringSaves(benchmark::State& state) {
  DataFolder data;
  auto ctx = make_midi_context(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  auto [tx, rx] = make_command_channel();
  ctx->engine->set(std::move(tx));
  if (auto held = ctx->learn->lock())
    set_active_map(**held, make_map_doc("Bench", "B", "", {}, {make_mapping("dFilterCutoff", 21)}), "", false);
  bench::note_on_waits_during(state, *ctx, rx, "saves",
                              [&ctx] { (void)save_midi_map(*ctx->learn, "Bench copy"); });
}
BENCHMARK(BM_NoteOnDuringSaves)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
