// The audio thread's end-to-end cost against the same render without the host: the live
// output on ALSA's null device (which takes periods as fast as they come) at 48 kHz with a
// 128-frame period, the initial patch holding a 16-note chord. The host's share is what the
// process spends per period beyond the callback called directly on the same stack, given
// as microseconds per period and as a percentage of one core at the period's real-time
// rate (counter overhead_pct). Needs only alsa-lib's own configuration: no sound card.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "audio/audio_thread.hpp"
#include "audio/engine_link.hpp"

namespace moravox {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kPeriod = 128;
constexpr int kChord = 16;

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void send_chord(const CommandSender& sender) {
  for (int i = 0; i < kChord; ++i) sender.send(cmd::NoteOn{0.8f, static_cast<std::uint8_t>(48 + i * 2)});
}

// CPU seconds per period of the callback called directly, `periods` times after a warm-up.
double direct_seconds_per_period(std::uint64_t periods) {
  auto [sender, receiver] = make_command_channel();
  auto [returns, owner] = make_return_channel();
  RenderState::Setup setup;
  setup.sample_rate = kRate;
  setup.channels = 2;
  RenderState rs(std::move(receiver), returns, std::make_shared<AudioBlocks>(),
                 make_live_stack(SynthParams{}, WavetableMap{}, kRate), std::move(setup));
  send_chord(sender);
  std::vector<float> out(kPeriod * 2);
  for (int i = 0; i < 2000; ++i) audio_callback(rs, std::span<float>(out));
  const double t0 = process_cpu_seconds();
  for (std::uint64_t i = 0; i < periods; ++i) audio_callback(rs, std::span<float>(out));
  const double t1 = process_cpu_seconds();
  benchmark::DoNotOptimize(out.data());
  owner.drain();
  return (t1 - t0) / static_cast<double>(periods);
}

void BM_AudioThreadHostOverhead(benchmark::State& state) {
  double host = 0.0, direct = 0.0;
  for (auto _ : state) {
    auto runtime = start_audio_thread(std::string("null"), AudioConfig{kRate, kPeriod}, SynthParams{}, WavetableMap{});
    if (!runtime) {
      state.SkipWithError(runtime.error().c_str());
      return;
    }
    AudioRuntime& rt = **runtime;
    if (rt.sample_rate != kRate || rt.buffer.frames != kPeriod) {
      state.SkipWithError("the null device did not take 48 kHz with 128-frame periods");
      return;
    }
    send_chord(rt.commands);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // warm-up
    const std::uint64_t f0 = rt.blocks->scope_frames.load();
    const double c0 = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::uint64_t f1 = rt.blocks->scope_frames.load();
    const double c1 = process_cpu_seconds();
    runtime->reset();
    const auto periods = (f1 - f0) / kPeriod;
    host = (c1 - c0) / static_cast<double>(periods);
    direct = direct_seconds_per_period(periods);
    state.SetIterationTime(host);
  }
  const double budget = static_cast<double>(kPeriod) / kRate;
  const double overhead = host > direct ? host - direct : 0.0;
  state.counters["host_us"] = host * 1e6;
  state.counters["render_us"] = direct * 1e6;
  state.counters["overhead_us"] = overhead * 1e6;
  state.counters["overhead_pct"] = 100.0 * overhead / budget;
  state.counters["render_pct"] = 100.0 * direct / budget;
}

BENCHMARK(BM_AudioThreadHostOverhead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace moravox
