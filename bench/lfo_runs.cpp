// A route-controlled plain sine LFO at 3 Hz over 64-sample chunks, as the voice's heavy
// patch runs it, for the kinds of rate sum the run tells apart: held over the chunk (a block
// constant source), moving by more than the rate's change step every sample (another LFO),
// and creeping by less (so the rate moves on some samples only). Per sample (step, then the
// control) and through render_controlled; "time/sample" compares the paths.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kChunk = 64;
constexpr float kRate = 48000.0f;

struct Columns {
  std::array<float, kBlock> rate{}, level{}, depth{};
  explicit Columns(int kind) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const float s = std::sin(static_cast<float>(i) * 0.0004f);
      rate[i] = kind == 0 ? 0.15f : (kind == 1 ? 0.05f * (0.5f * s + 0.5f) : 0.15f + static_cast<float>(i) * 3e-7f);
    }
  }
};

Lfo make_lfo() {
  Lfo l;
  l.rate = 3.0f;
  l.start(0.1f, kRate);
  return l;
}

void per_sample_counter(benchmark::State& state) {
  state.counters["time/sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ControlledSineStep(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo();
  const Columns c(static_cast<int>(state.range(0)));
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      out[i] = l.scaled(l.step());
      l.apply_control(c.rate[i], c.level[i], c.depth[i], false);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_ControlledSineStep)->ArgName("sums")->Arg(0)->Arg(1)->Arg(2);

void BM_ControlledSineRender(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo();
  const Columns c(static_cast<int>(state.range(0)));
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; i += kChunk) {
      l.render_controlled(out.data() + i, kChunk, c.rate.data() + i, c.level.data() + i, c.depth.data() + i, false);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_ControlledSineRender)->ArgName("sums")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace moravox
