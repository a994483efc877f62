// Cost per sample of the voice's per-sample units: one envelope, one LFO per wave, each
// digital filter kind and each analog model. The "time/sample" counter is the figure the
// voice budget is made from.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "filters/filters.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

constexpr int kBlock = 1024;
constexpr float kRate = 48000.0f;

const std::array<float, kBlock>& noise_block() {
  static const std::array<float, kBlock> block = [] {
    std::array<float, kBlock> b{};
    std::uint32_t s = 1;
    for (float& x : b) {
      s = s * 1664525u + 1013904223u;
      x = static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
    return b;
  }();
  return block;
}

void per_sample_counter(benchmark::State& state) {
  state.counters["time/sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Envelope(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e;
  e.attack = 0.005f;
  e.decay = 0.01f;
  e.sustain = 0.5f;
  e.attack_curve = static_cast<float>(state.range(0));
  e.decay_curve = static_cast<float>(state.range(0));
  e.velocity_amount = 32.0f;
  e.loop_count = Envelope::kLoopEndless;  // stays in its curved stages
  e.stage_loop = Envelope::kDelayDecay;
  e.start(0.8f, kRate);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) sum += e.step();
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_Envelope)->ArgName("curve")->Arg(0)->Arg(20);

// The same envelope through the block entry point, in the voice's 128-sample runs.
void BM_EnvelopeRender(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e;
  e.attack = 0.005f;
  e.decay = 0.01f;
  e.sustain = 0.5f;
  e.attack_curve = static_cast<float>(state.range(0));
  e.decay_curve = static_cast<float>(state.range(0));
  e.velocity_amount = 32.0f;
  e.loop_count = Envelope::kLoopEndless;
  e.stage_loop = Envelope::kDelayDecay;
  e.start(0.8f, kRate);
  std::array<float, kBlock> out{};
  constexpr std::size_t kRun = 128;
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); i += kRun) e.render(out.data() + i, kRun);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeRender)->ArgName("curve")->Arg(0)->Arg(20);

// A held note: the envelope sits in its sustain (or, released and finished, idle), the state
// most of a voice's envelopes are in; per-sample step and block render.
Envelope steady_envelope(bool idle) {
  Envelope e;
  e.attack = 0.001f;
  e.decay = 0.001f;
  e.sustain = 0.6f;
  e.velocity_amount = 20.0f;
  e.start(0.7f, kRate);
  for (int i = 0; i < 200; ++i) e.step();
  if (idle) {
    e.release_note();
    for (int i = 0; i < 200; ++i) e.step();
  }
  return e;
}

void BM_EnvelopeSteadyStep(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e = steady_envelope(state.range(0) != 0);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) sum += e.step();
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeSteadyStep)->ArgName("idle")->Arg(0)->Arg(1);

void BM_EnvelopeSteadyRender(benchmark::State& state) {
  DenormalGuard ftz;
  Envelope e = steady_envelope(state.range(0) != 0);
  std::array<float, kBlock> out{};
  constexpr std::size_t kRun = 128;
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); i += kRun) e.render(out.data() + i, kRun);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_EnvelopeSteadyRender)->ArgName("idle")->Arg(0)->Arg(1);

void BM_Lfo(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l;
  l.wave = static_cast<std::uint8_t>(state.range(0));
  l.rate = 3.3f;
  l.smooth = 0.2f;
  l.start(0.1f, kRate);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) sum += l.scaled(l.step());
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_Lfo)->ArgName("wave")->DenseRange(0, Lfo::kWaveCount - 1);

// An LFO under route control: the voice applies the route sums after every sample.
void BM_LfoControlled(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l;
  l.wave = static_cast<std::uint8_t>(state.range(0));
  l.rate = 3.3f;
  l.start(0.1f, kRate);
  const auto& in = noise_block();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      sum += l.scaled(l.step());
      l.apply_control(in[static_cast<std::size_t>(i)], 0.0f, 0.5f, false);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoControlled)->ArgName("wave")->Arg(Lfo::kSine)->Arg(Lfo::kSmoothRandom);

// An LFO nothing reads this block: only its time and phase move on.
void BM_LfoAdvance(benchmark::State& state) {
  DenormalGuard ftz;
  Lfo l;
  l.rate = 3.3f;
  l.start(0.1f, kRate);
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) l.advance();
    benchmark::DoNotOptimize(l.phase);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_LfoAdvance);

void BM_DigitalFilter(benchmark::State& state) {
  DenormalGuard ftz;
  DigitalFilter f(static_cast<std::uint8_t>(state.range(0)), false, kRate);
  f.set_params(1200.0f, 0.6f, 0.4f);
  f.drive = static_cast<float>(state.range(1)) / 100.0f;
  const auto& in = noise_block();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) sum += f.process(in[static_cast<std::size_t>(i)]);
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_DigitalFilter)
    ->ArgNames({"kind", "drive%"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, DigitalFilter::kKindCount - 1, 1), {0, 50}});

// The voice sets the cutoff once per block; this one moves it every 64 samples, as a
// modulated cutoff would, to show the cost of the recomputed tangent and exponential.
void BM_DigitalFilterMovingCutoff(benchmark::State& state) {
  DenormalGuard ftz;
  DigitalFilter f(static_cast<std::uint8_t>(state.range(0)), false, kRate);
  const auto& in = noise_block();
  float cutoff = 500.0f;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      if ((i & 63) == 0) {
        cutoff = cutoff > 5000.0f ? 500.0f : cutoff * 1.01f;
        f.set_params(cutoff, 0.6f, 0.4f);
      }
      sum += f.process(in[static_cast<std::size_t>(i)]);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_DigitalFilterMovingCutoff)->ArgName("kind")->Arg(DigitalFilter::kLpLdr24)->Arg(
    DigitalFilter::kVowel);

void BM_AnalogFilter(benchmark::State& state) {
  DenormalGuard ftz;
  AnalogFilter f(static_cast<std::uint8_t>(state.range(0)), kRate, 0.3f, 1200.0f, 0.6f);
  const auto& in = noise_block();
  const bool moving = state.range(1) != 0;
  float cutoff = 500.0f;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      if (moving && (i & 63) == 0) {
        cutoff = cutoff > 5000.0f ? 500.0f : cutoff * 1.01f;
        f.cutoff = cutoff;
      }
      sum += f.process(in[static_cast<std::size_t>(i)]);
    }
    benchmark::DoNotOptimize(sum);
  }
  per_sample_counter(state);
}
BENCHMARK(BM_AnalogFilter)
    ->ArgNames({"model", "moving"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, AnalogFilter::kModelCount - 1, 1), {0, 1}});

}  // namespace
}  // namespace moravox
