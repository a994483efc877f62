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

std::array<float, kConvBlock> noise_block(unsigned seed) {
  std::array<float, kConvBlock> b{};
  std::uint32_t s = seed;
  for (float& v : b) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
  }
  return b;
}

// Per-block time of a 12 s plain reverb at 48 kHz. Reports the mean over whole 16-block
// periods, the mean of the sixteenth (tail transform) block and, with rebuild set, the
// worst block while a new 12 s impulse is being measured and built; as fractions of the
// block's 2.67 ms too.
void BM_ConvProcess(benchmark::State& state) {
  const bool rebuild = state.range(0) != 0;
  ConvReverb rv = ConvReverb::make(48000.0, 12000.0, ImpulseShape::Plain);
  rv.build_to_completion();
  const auto il = noise_block(1), ir = noise_block(2);
  std::array<float, kConvBlock> ol{}, orr{};
  using clock = std::chrono::steady_clock;
  double total = 0.0, spike = 0.0, worst = 0.0;
  std::size_t blocks = 0, spikes = 0;
  std::uint64_t request = 0;
  for (auto _ : state) {
    if (rebuild && rv.build_phase() == moravox::genmusic::BuildPhase::Finished &&
        !rv.start_pending()) {
      rv.request_length(576000 - (request++ % 2));
    }
    for (int b = 0; b < 16; ++b) {
      const auto t0 = clock::now();
      rv.process(il, ir, ol, orr);
      const double dt = std::chrono::duration<double>(clock::now() - t0).count();
      total += dt;
      worst = std::max(worst, dt);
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
}
BENCHMARK(BM_ConvProcess)->Arg(0)->Arg(1)->ArgName("rebuild")->Unit(benchmark::kMicrosecond);

}  // namespace
