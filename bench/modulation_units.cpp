// Cost per sample of the modulators through their per-sample and block entry points, as the
// voice runs them: free LFOs over 64-sample chunks (render, or advance when nothing reads
// them), and envelopes over 64-sample runs. The "time/sample" counter compares the paths.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kChunk = 64;
constexpr float kRate = 48000.0f;

void per_sample_counter(benchmark::State& state) {
  state.counters["time/sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

Lfo make_lfo(int wave, bool smooth) {
  Lfo l;
  l.wave = static_cast<std::uint8_t>(wave);
  l.rate = 3.0f;
  l.smooth = smooth ? 0.2f : 0.0f;
  l.start(0.1f, kRate);
  l.level = 0.8f;
  return l;
}

// The voice's per-sample loop over a chunk: out[i] = scaled(step()).
void BM_LfoStepChunk(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      for (std::size_t i = 0; i < kChunk; ++i) out[base + i] = l.scaled(l.step());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoStepChunk)->ArgNames({"wave", "smooth"})->ArgsProduct({{0, 1, 7, 9, 10}, {0, 1}});

void BM_LfoRenderChunk(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(static_cast<int>(state.range(0)), state.range(1) != 0);
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t base = 0; base < kBlock; base += kChunk) l.render(out.data() + base, kChunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoRenderChunk)->ArgNames({"wave", "smooth"})->ArgsProduct({{0, 1, 7, 9, 10}, {0, 1}});

void BM_LfoAdvanceChunk(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(Lfo::kSine, false);
  const bool block = state.range(0) != 0;
  for (auto _ : state) {
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      if (block) {
        l.advance(kChunk);
      } else {
        for (std::size_t i = 0; i < kChunk; ++i) l.advance();
      }
    }
    benchmark::DoNotOptimize(l.phase);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoAdvanceChunk)->ArgName("block")->Arg(0)->Arg(1);

// A controlled LFO as the voice runs it: step, then the route sums (moving) set its rate.
void BM_LfoControlledStep(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(Lfo::kSine, false);
  std::array<float, kBlock> out{};
  float sum = 0.0f;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      const float v = l.scaled(l.step());
      out[i] = v;
      sum = 0.05f * v + 0.01f;
      l.apply_control(sum, 0.0f, 0.0f, false);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoControlledStep);

// A controlled LFO as the voice runs it when the route sums are columns ready before the
// LFO: per sample (step, then the control), and through render_controlled, over 64-sample
// chunks with a rate sum that moves every sample.
struct ControlColumns {
  std::array<float, kBlock> rate{}, level{}, depth{};
  ControlColumns() {
    for (std::size_t i = 0; i < kBlock; ++i) {
      rate[i] = 0.5f * static_cast<float>(i % 97) / 97.0f;
      level[i] = -0.1f;
      depth[i] = 0.8f;
    }
  }
};

void BM_LfoControlledStepColumns(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(static_cast<int>(state.range(0)), state.range(1) != 0);
  const ControlColumns c;
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      out[i] = l.scaled(l.step());
      l.apply_control(c.rate[i], c.level[i], c.depth[i], true);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoControlledStepColumns)->ArgNames({"wave", "smooth"})->ArgsProduct({{0, 1, 7, 9, 10}, {0, 1}});

void BM_LfoControlledRender(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l = make_lfo(static_cast<int>(state.range(0)), state.range(1) != 0);
  const ControlColumns c;
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; i += kChunk) {
      l.render_controlled(out.data() + i, kChunk, c.rate.data() + i, c.level.data() + i, c.depth.data() + i, true);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoControlledRender)->ArgNames({"wave", "smooth"})->ArgsProduct({{0, 1, 7, 9, 10}, {0, 1}});

// Envelope stages as the voice's units see them: a long linear decay (the six-operator
// sources' envelopes after the attack) stepped per sample and read from `value`, and the
// same through render.
Envelope decaying_envelope() {
  Envelope e;
  e.attack = 0.0f;
  e.decay = 1e6f;
  e.sustain = 0.0f;
  e.start(1.0f, kRate);
  e.step();
  return e;
}

void BM_EnvelopeDecayStepValue(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e = decaying_envelope();
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      e.step();
      out[i] = e.value;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeDecayStepValue);

void BM_EnvelopeDecayRender(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e = decaying_envelope();
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t base = 0; base < kBlock; base += kChunk) e.render(out.data() + base, kChunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeDecayRender);

void BM_EnvelopeDecayRenderValues(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e = decaying_envelope();
  std::array<float, kBlock> out{};
  for (auto _ : state) {
    for (std::size_t base = 0; base < kBlock; base += kChunk) e.render_values(out.data() + base, kChunk);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeDecayRenderValues);

}  // namespace
}  // namespace moravox
