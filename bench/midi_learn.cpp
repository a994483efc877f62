// The learn edits' cost: the time of one commit (the status, the document and its atomic
// write), and how long a note-on waits in the MIDI callback while commits run back to
// back with every write slowed by 50 ms. The edits write with the learn lock released, so
// the p99 stays far under 1 ms (holding the lock across the write it would be about 50 ms).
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
#include "midi/learn_edits.hpp"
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

void arm_and_capture(Guarded<LearnState>& learn, int n) {
  if (auto held = learn.lock()) {
    (*held)->on = true;
    (*held)->armed = ArmedTarget{"dFilterCutoff", "cc", true};
    (*held)->capture = CaptureInfo{"dFilterCutoff", "cc", static_cast<std::uint8_t>(n & 0x7F), 0, 0, 127, 64};
  }
}

void BM_Commit(benchmark::State& state) {
  DataFolder data;
  Guarded<LearnState> learn;
  CommitArgs args;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    arm_and_capture(learn, n++);
    state.ResumeTiming();
    auto status = learn_commit(learn, args);
    benchmark::DoNotOptimize(status);
  }
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);

void BM_NoteOnDuringCommits(benchmark::State& state) {
  DataFolder data;
  auto ctx = make_midi_context(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  auto [tx, rx] = make_command_channel();
  ctx->engine->set(std::move(tx));
  set_map_write_hook([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread editor([&] {
    int n = 0;
    while (!stop.load()) {
      arm_and_capture(*ctx->learn, n++);
      (void)learn_commit(*ctx->learn, CommitArgs{});
      commits.fetch_add(1);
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
  editor.join();
  set_map_write_hook(nullptr);
  std::sort(waits.begin(), waits.end());
  state.counters["p99_ms"] = waits.empty() ? 0.0 : waits[waits.size() * 99 / 100];
  state.counters["max_ms"] = waits.empty() ? 0.0 : waits.back();
  state.counters["notes"] = static_cast<double>(waits.size());
  state.counters["commits"] = commits.load();
}
BENCHMARK(BM_NoteOnDuringCommits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
