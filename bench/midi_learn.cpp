// The learn edits' cost: the time of one commit (the status, the document and its atomic
// write), and how long a note-on waits in the MIDI callback while commits run back to
// back with every write slowed by 50 ms. The edits write with the learn lock released, so
// the p99 stays far under 1 ms (holding the lock across the write it would be about 50 ms).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "midi/learn_edits.hpp"
#include "midi_bench.hpp"

namespace moravox {
namespace {

using bench::DataFolder;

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
  bench::note_on_waits_during(state, *ctx, rx, "commits", [&ctx, n = 0]() mutable {
    arm_and_capture(*ctx->learn, n++);
    (void)learn_commit(*ctx->learn, CommitArgs{});
  });
}
BENCHMARK(BM_NoteOnDuringCommits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace moravox
