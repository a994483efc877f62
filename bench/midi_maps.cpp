// The controller-map commands' cost: listing the 83 built-in maps and 100 user maps with
// the active one marked (target under 50 ms), and how long a note-on waits in the MIDI
// callback while `save_midi_map` runs back to back with every write slowed by 50 ms. The
// save writes with the learn lock released, so the p99 stays far under 1 ms (holding the
// lock across the write it would be about 50 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/engine_link.hpp"
#include "midi/factory_maps.hpp"
#include "midi/map_commands.hpp"
#include "midi/midi_context.hpp"
#include "midi/midi_message.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

struct DataFolder {
  fs::path path;
  DataFolder() {
    std::string pattern = (fs::temp_directory_path() / "moravox-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("MORAVOX_DATA_DIR", path.c_str(), 1);
  }
  ~DataFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
    ::unsetenv("MORAVOX_DATA_DIR");
  }
};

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
  set_map_write_hook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};
  std::thread saver([&] {
    while (!stop.load()) {
      (void)save_midi_map(*ctx->learn, "Bench copy");
      saves.fetch_add(1);
    }
  });
  std::vector<double> waits;
  for (auto _ : state) {
    waits.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) {
      const std::uint8_t on[] = {0x90, 60, 100};
      const std::uint8_t off[] = {0x80, 60, 0};
      const auto t0 = std::chrono::steady_clock::now();
      on_midi_message(*ctx, on);
      waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      on_midi_message(*ctx, off);
      while (EngineCommand* c = rx.front()) {
        EngineCommand dropped = std::move(*c);
        rx.pop();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  stop = true;
  saver.join();
  set_map_write_hook(nullptr);
  std::sort(waits.begin(), waits.end());
  state.counters["p99_ms"] = waits.empty() ? 0.0 : waits[waits.size() * 99 / 100];
  state.counters["max_ms"] = waits.empty() ? 0.0 : waits.back();
  state.counters["notes"] = static_cast<double>(waits.size());
  state.counters["saves"] = saves.load();
}
BENCHMARK(BM_NoteOnDuringSaves)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
