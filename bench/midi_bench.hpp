// What the MIDI benchmarks share: a data folder of their own for the run, and the measure
// of how long a note-on waits in the MIDI callback while a map edit runs back to back on
// another thread with every map write slowed by 50 ms.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/engine_link.hpp"
#include "midi/map_commands.hpp"
#include "midi/midi_context.hpp"
#include "midi/midi_message.hpp"

namespace moravox::bench {

struct DataFolder {
  std::filesystem::path path;
  DataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moravox-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("MORAVOX_DATA_DIR", path.c_str(), 1);
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    ::unsetenv("MORAVOX_DATA_DIR");
  }
};

// Sends note-on/off pairs to `ctx` for 600 ms a benchmark iteration while `edit` runs back
// to back, draining what reaches `rx`; sets the counters p99_ms, max_ms, notes, and
// `edits_counter` (how many edits ran).
template <class Edit>
void note_on_waits_during(benchmark::State& state, MidiContext& ctx, CommandReceiver& rx,
                          const char* edits_counter, Edit edit) {
  set_map_write_hook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  std::atomic<bool> stop{false};
  std::atomic<int> edits{0};
  std::thread editor([&] {
    while (!stop.load()) {
      edit();
      edits.fetch_add(1);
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
      on_midi_message(ctx, on);
      waits.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      on_midi_message(ctx, off);
      while (EngineCommand* c = rx.front()) {
        EngineCommand dropped = std::move(*c);
        rx.pop();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  stop = true;
  editor.join();
  set_map_write_hook(nullptr);
  std::sort(waits.begin(), waits.end());
  state.counters["p99_ms"] = waits.empty() ? 0.0 : waits[waits.size() * 99 / 100];
  state.counters["max_ms"] = waits.empty() ? 0.0 : waits.back();
  state.counters["notes"] = static_cast<double>(waits.size());
  state.counters[edits_counter] = edits.load();
}

}  // namespace moravox::bench
