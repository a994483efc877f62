// The voice's per-sample oscillator loop: plain waves under FM layout 2 (oscillator 2
// modulating the others' frequencies), filters bypassed, a few routes, with the loop in its
// lane form (second argument 1) or the general one (0). First argument: how many of the
// eight oscillators are plain waves (saw, pulse, triangle in turn); the others are off.
// The "time/sample" counter is nanoseconds per voice-sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "modulation/modmatrix.hpp"
#include "voice/voice.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 128;
constexpr float kRate = 48000.0f;

void BM_VoiceFrontPlainWaves(benchmark::State& state) {
  Voice v;
  v.sample_rate = kRate;
  v.tables = get_shared_mip_tables(kRate);
  v.routes.routes[0] = kBuiltinEnvRoute;
  v.routes.count = 1;
  for (Envelope& e : v.envs) {
    e.sustain = 1.0f;
    e.start(0.8f, kRate);
  }
  for (Lfo& l : v.lfos) {
    l.rate = 3.0f;
    l.start(0.0f, kRate);
  }
  const OscWave waves[] = {OscWave::Saw, OscWave::Pulse, OscWave::Triangle};
  const auto wave_count = static_cast<std::size_t>(state.range(0));
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    VoiceOsc& os = v.oscs[o];
    os.on = o < wave_count;
    os.wave = waves[o % 3];
    os.level = 0.3f;
    os.env_level = 64.0f;
    os.increment = 110.0f * (1.0f + 0.5f * static_cast<float>(o % 3)) / kRate;
    os.env.start(0.8f, kRate);
  }
  v.dfilters = {DigitalFilter(DigitalFilter::kLpStn12, false, kRate),
                DigitalFilter(DigitalFilter::kLpStn12, false, kRate)};
  v.afilters = {AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f),
                AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f)};
  v.amp.oscs_level = 128.0f;
  v.amp.vca_level = 128.0f;
  v.layout = build_fm_layout(1);
  v.fm_depth = 1.0f;
  v.routes.routes[v.routes.count++] = *make_mod_route("lfo1", "pitch", 0.05f);
  v.routes.routes[v.routes.count++] = *make_mod_route("lfo2", "osc2Width", 0.05f);
  v.routes.routes[v.routes.count++] = *make_mod_route("velocity", "osc3Ratio", 0.05f);
  v.smoothing.coeff = 1.0f - std::exp(-1.0f / (0.005f * kRate));
  v.settle_smoothing();
  v.front_lanes = state.range(1) != 0;

  DenormalGuard ftz;
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    v.render(left.data(), right.data(), kBlock, 1.0f);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
  }
  state.counters["time/sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoiceFrontPlainWaves)->Args({3, 0})->Args({3, 1})->Args({8, 0})->Args({8, 1});

}  // namespace
}  // namespace moravox
