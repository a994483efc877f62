// The audio callback's own cost per block, with 4,096 commands waiting and 256 MIDI notes
// placed across the block, less the engine stack's render of the same block length:
// commands taken and applied, the timed queue sorted and split into stretches, the blocks
// published, the conversion. Reported as microseconds and as a percentage of the block's
// real-time budget at 48 kHz (counters own_us and own_pct).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_callback.hpp"
#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"

namespace moravox {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kQueued = 4096;
constexpr std::size_t kTimed = 256;

std::unique_ptr<EngineStack> make_stack() {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(SynthParams{}, WavetableMap{}, static_cast<float>(kRate))));
  return std::make_unique<EngineStack>(std::move(engines));
}

MonoTime after(MonoTime t, std::int64_t ns) {
  const std::int64_t total = static_cast<std::int64_t>(t.nanoseconds) + ns;
  return {t.seconds + total / 1'000'000'000, static_cast<std::uint32_t>(total % 1'000'000'000)};
}

// The stack's render alone, split at the same frames as the timed notes split the block in
// the callback, so that what remains of the callback's time is its own.
double render_only_seconds(std::size_t frames, const std::vector<std::size_t>& cuts) {
  auto stack = make_stack();
  std::vector<float> l(frames), r(frames);
  const auto run = [&] {
    std::size_t pos = 0;
    for (const std::size_t cut : cuts) {
      if (cut > pos) {
        stack->render(std::span<float>(l.data() + pos, cut - pos), std::span<float>(r.data() + pos, cut - pos));
        pos = cut;
      }
    }
    if (pos < frames) stack->render(std::span<float>(l.data() + pos, frames - pos), std::span<float>(r.data() + pos, frames - pos));
  };
  for (int i = 0; i < 50; ++i) run();
  constexpr int kRuns = 400;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) run();
  const auto t1 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(l.data());
  return std::chrono::duration<double>(t1 - t0).count() / kRuns;
}

void BM_CallbackOwnCost(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto queued = static_cast<std::size_t>(state.range(1));
  const auto timed = static_cast<std::size_t>(state.range(2));
  auto [sender, receiver] = make_command_channel();
  auto [returns, owner] = make_return_channel();
  MonoTime now{1000, 0};
  RenderState::Setup setup;
  setup.sample_rate = kRate;
  setup.channels = 2;
  setup.clock = [&now] { return now; };
  RenderState rs(std::move(receiver), returns, std::make_shared<AudioBlocks>(), make_stack(), std::move(setup));
  std::vector<float> out(frames * 2);
  const std::int64_t block_ns = static_cast<std::int64_t>(frames) * 1'000'000'000LL / kRate;

  audio_callback(rs, std::span<float>(out));  // sets the previous block time
  double total = 0.0;
  for (auto _ : state) {
    const MonoTime previous = now;
    for (std::size_t i = 0; i < queued - timed; ++i) {
      switch (i % 8) {
        case 0: sender.send(cmd::ControlChange{static_cast<std::uint8_t>(i % 120), static_cast<std::uint8_t>(i % 128)}); break;
        case 1: sender.send(cmd::PolyPressure{0.5f, static_cast<std::uint8_t>(i % 128)}); break;
        case 2: sender.send(cmd::PitchBend{0.25f}); break;
        case 3: sender.send(cmd::ChannelPressure{0.4f}); break;
        case 4: sender.send(cmd::FinalGain{1.0f}); break;
        case 5: sender.send(cmd::ExternalTempo{121.0f}); break;
        case 6: sender.send(cmd::MpeExpression{0.1f, 0.5f, static_cast<std::uint8_t>(i % 16)}); break;
        default: sender.send(cmd::DrumFillIn{9}); break;
      }
    }
    // Note-offs (no voice to start) spread over the block in reverse arrival order, so the
    // sort does real work.
    for (std::size_t i = 0; i < timed; ++i) {
      const std::int64_t at = block_ns * static_cast<std::int64_t>(timed - 1 - i) / static_cast<std::int64_t>(timed);
      sender.send(cmd::MidiNoteOff{after(previous, at), false, static_cast<std::uint8_t>(i % 128), 0});
    }
    now = after(now, block_ns);
    const auto t0 = std::chrono::steady_clock::now();
    audio_callback(rs, std::span<float>(out));
    const auto t1 = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(t1 - t0).count();
    total += s;
    state.SetIterationTime(s);
    owner.drain();
  }
  const double per_block = total / static_cast<double>(state.iterations());
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < timed; ++i) {
    const std::int64_t at = block_ns * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(timed);
    cuts.push_back(std::min(frames - 1, static_cast<std::size_t>(static_cast<double>(at) * 1e-9 * kRate)));
  }
  const double render = render_only_seconds(frames, cuts);
  const double own = per_block > render ? per_block - render : 0.0;
  const double budget = static_cast<double>(frames) / kRate;
  state.counters["callback_us"] = per_block * 1e6;
  state.counters["render_us"] = render * 1e6;
  state.counters["own_us"] = own * 1e6;
  state.counters["own_pct"] = 100.0 * own / budget;
}

// {frames, commands waiting, of them timed MIDI notes}; the first three rows are the
// measure, the others show where the time goes.
BENCHMARK(BM_CallbackOwnCost)
    ->ArgNames({"frames", "commands", "timed"})
    ->Args({64, kQueued, kTimed})
    ->Args({256, kQueued, kTimed})
    ->Args({1024, kQueued, kTimed})
    ->Args({256, kQueued, 0})
    ->Args({256, kTimed, kTimed})
    ->Args({256, 0, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moravox
