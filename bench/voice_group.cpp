// Voices rendered one after the other against the same voices as one group render, for
// stereo voices through both filters (the analog ladder shares lanes across the group) and
// mono ones. The "ns/voice-frame" counter is one voice's render per output frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "modulation/modmatrix.hpp"
#include "voice/voice.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 128;
constexpr float kRate = 48000.0f;

// A saw (and a detuned pulse) through the digital low-pass and the analog ladder, its
// cutoff moved by envelope 2; `stereo` pans the two oscillators apart.
std::unique_ptr<Voice> group_bench_voice(float hz, bool stereo) {
  auto v = std::make_unique<Voice>();
  v->sample_rate = kRate;
  v->tables = get_shared_mip_tables(kRate);
  v->routes.routes[0] = kBuiltinEnvRoute;
  v->routes.count = 1;
  for (Envelope& e : v->envs) {
    e.attack = 0.01f;
    e.decay = 0.3f;
    e.sustain = 0.7f;
    e.release = 0.3f;
    e.start(0.8f, kRate);
  }
  for (Lfo& l : v->lfos) l.start(0.0f, kRate);
  for (std::size_t k = 0; k < kVoiceOscCount; ++k) {
    VoiceOsc& o = v->oscs[k];
    o.on = k < 2;
    o.wave = k == 0 ? OscWave::Saw : OscWave::Pulse;
    o.env_level = 128.0f;
    o.increment = (k == 0 ? hz : 1.003f * hz) / kRate;
    o.pan = stereo ? (k == 0 ? -0.6f : 0.6f) : 0.0f;
    o.env.start(0.8f, kRate);
  }
  v->amp.oscs_level = 128.0f;
  v->amp.vca_level = 128.0f;
  v->dfilter.bypass = false;
  v->afilter.bypass = false;
  v->afilter.cutoff = 80.0f;
  v->afilter.reso = 60.0f;
  v->afilter.pre_drive = 30.0f;
  v->afilter.env_amt = 30.0f;
  v->dfilters = {DigitalFilter(DigitalFilter::kLpStn12, false, kRate),
                 DigitalFilter(DigitalFilter::kLpStn12, false, kRate)};
  v->afilters = {AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f),
                 AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f)};
  v->layout = build_fm_layout(0);
  v->smoothing.coeff = 1.0f - std::exp(-1.0f / (0.005f * kRate));
  v->settle_smoothing();
  return v;
}

void run_voices(benchmark::State& state, bool stereo, bool grouped) {
  DenormalGuard ftz;
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<Voice>> voices;
  std::vector<Voice*> group;
  for (std::size_t k = 0; k < count; ++k) {
    voices.push_back(group_bench_voice(110.0f * std::exp2(static_cast<float>(k) / 5.0f), stereo));
    group.push_back(voices.back().get());
  }
  std::vector<float> l(kBlock), r(kBlock);
  for (auto _ : state) {
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    if (grouped) {
      Voice::render_group(group.data(), count, l.data(), r.data(), kBlock, 1.0f);
    } else {
      for (Voice* v : group) v->render(l.data(), r.data(), kBlock, 1.0f);
    }
    benchmark::DoNotOptimize(l.data());
  }
  state.counters["ns/voice-frame"] = benchmark::Counter(
      static_cast<double>(kBlock * count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_StereoVoices_OneByOne(benchmark::State& state) { run_voices(state, true, false); }
void BM_StereoVoices_Group(benchmark::State& state) { run_voices(state, true, true); }
void BM_MonoVoices_OneByOne(benchmark::State& state) { run_voices(state, false, false); }
void BM_MonoVoices_Group(benchmark::State& state) { run_voices(state, false, true); }

BENCHMARK(BM_StereoVoices_OneByOne)->Arg(8);
BENCHMARK(BM_StereoVoices_Group)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_MonoVoices_OneByOne)->Arg(8);
BENCHMARK(BM_MonoVoices_Group)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
}  // namespace moravox
