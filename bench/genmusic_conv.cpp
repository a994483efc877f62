// The generative DSP's one-time and per-block costs: building the band-limited tables,
// building the two stream reverbs to completion (against the 10 s audio start deadline), and
// the convolution reverb per 128-frame block at 48 kHz with a 12 s impulse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "genmusic/conv.hpp"
#include "genmusic/dsp/wave_tables.hpp"

namespace {

using moravox::genmusic::ConvReverb;
using moravox::genmusic::ImpulseShape;
using moravox::genmusic::kConvBlock;

void BM_BuildBandLimitedTables(benchmark::State& state) {
  for (auto _ : state) {
    auto t = moravox::genmusic::build_bandlimited_tables();
    benchmark::DoNotOptimize(t.saw.tables.data());
  }
}
BENCHMARK(BM_BuildBandLimitedTables)->Unit(benchmark::kMillisecond);

// Both stream reverbs (5,000 ms plain, 5,100 ms room) made and built to completion.
void BM_BuildStreamReverbs(benchmark::State& state) {
  const double sr = static_cast<double>(state.range(0));
  for (auto _ : state) {
    ConvReverb plain = ConvReverb::make(sr, 5000.0, ImpulseShape::Plain);
    plain.build_to_completion();
    ConvReverb room = ConvReverb::make(sr, 5100.0, ImpulseShape::Room);
    room.build_to_completion();
    benchmark::DoNotOptimize(plain.tail_partitions_active());
    benchmark::DoNotOptimize(room.tail_partitions_active());
  }
}
BENCHMARK(BM_BuildStreamReverbs)->Arg(48000)->Arg(96000)->Arg(192000)->Unit(benchmark::kMillisecond);

// Cost per impulse sample of each shape's generator (what measuring spends its budget on).
void BM_ImpulseGenerator(benchmark::State& state) {
  const auto shape = static_cast<ImpulseShape>(state.range(0));
  for (auto _ : state) {
    auto g = moravox::genmusic::ImpulseGenerator::start(shape, 480000, 48000.0);
    double e = 0.0;
    for (int i = 0; i < 16385; ++i) {
      const auto p = g.next();
      e += p.left * p.left + p.right * p.right;
    }
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations() * 16385);
}
BENCHMARK(BM_ImpulseGenerator)->Arg(0)->Arg(1)->ArgName("room")->Unit(benchmark::kMicrosecond);

std::array<float, kConvBlock> noise_block(unsigned seed) {
  std::array<float, kConvBlock> b{};
  std::uint32_t s = seed;
  for (float& v : b) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
  }
  return b;
}

// Per-block time of a plain reverb at 48 kHz (12 s, and 1 s for comparison). Reports the mean over whole 16-block
// periods, the mean of the sixteenth (tail transform) block and, with rebuild set, the
// worst block (and the 99th percentile) while a new impulse of the same length is being
// measured and built; as fractions of the block's 2.67 ms too.
void BM_ConvProcess(benchmark::State& state) {
  const bool rebuild = state.range(0) != 0;
  const double ms = static_cast<double>(state.range(1));
  const auto samples = static_cast<std::uint64_t>(ms * 48.0);
  ConvReverb rv = ConvReverb::make(48000.0, ms, ImpulseShape::Plain);
  rv.build_to_completion();
  const auto il = noise_block(1), ir = noise_block(2);
  std::array<float, kConvBlock> ol{}, orr{};
  using clock = std::chrono::steady_clock;
  double total = 0.0, spike = 0.0, worst = 0.0;
  std::vector<double> times;
  times.reserve(1 << 20);
  std::size_t blocks = 0, spikes = 0;
  std::uint64_t request = 0;
  for (auto _ : state) {
    if (rebuild && rv.build_phase() == moravox::genmusic::BuildPhase::Finished &&
        !rv.start_pending()) {
      rv.request_length(samples - (request++ % 2));
    }
    for (int b = 0; b < 16; ++b) {
      const auto t0 = clock::now();
      rv.process(il, ir, ol, orr);
      const double dt = std::chrono::duration<double>(clock::now() - t0).count();
      total += dt;
      worst = std::max(worst, dt);
      if (times.size() < times.capacity()) times.push_back(dt);
      ++blocks;
      if (b == 15) {
        spike += dt;
        ++spikes;
      }
    }
    benchmark::DoNotOptimize(ol.data());
  }
  constexpr double kBlockSeconds = 128.0 / 48000.0;
  const double mean = total / static_cast<double>(blocks);
  state.counters["mean_us"] = mean * 1e6;
  state.counters["mean_pct"] = 100.0 * mean / kBlockSeconds;
  state.counters["block16_us"] = spike / static_cast<double>(spikes) * 1e6;
  state.counters["worst_us"] = worst * 1e6;
  state.counters["worst_pct"] = 100.0 * worst / kBlockSeconds;
  // The 99th percentile: the worst blocks without the scheduler's preemptions.
  if (!times.empty()) {
    const auto at = times.begin() + static_cast<std::ptrdiff_t>(times.size() * 99 / 100);
    std::nth_element(times.begin(), at, times.end());
    state.counters["p99_pct"] = 100.0 * *at / kBlockSeconds;
  }
}
BENCHMARK(BM_ConvProcess)
    ->Args({0, 12000})
    ->Args({1, 12000})
    ->Args({0, 1000})
    ->ArgNames({"rebuild", "ms"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
