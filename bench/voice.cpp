// Cost of one voice per rendered sample, the figure the polyphony budget is made from:
//  - a single saw through the digital low-pass (the cheapest useful voice);
//  - all eight oscillators (plain waves, super, pluck and six-operator) and both filters
//    with 32 modulation routes (the dearest one).
// The "time/sample" counter is nanoseconds per voice-sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "modulation/modmatrix.hpp"
#include "oscillators/osc_source.hpp"
#include "voice/voice.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 256;
constexpr float kRate = 48000.0f;

void per_sample_counter(benchmark::State& state) {
  state.counters["time/sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A voice as voice start leaves it: one saw at 220 Hz, envelope 1 on the amplitude,
// filters bypassed, layout 1.
std::unique_ptr<Voice> base_voice() {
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
  for (VoiceOsc& o : v->oscs) {
    o.on = false;
    o.env.attack = 0.02f;
    o.env.decay = 0.5f;
    o.env.sustain = 0.5f;
    o.env.start(0.8f, kRate);
  }
  VoiceOsc& o = v->oscs[0];
  o.on = true;
  o.wave = OscWave::Saw;
  o.env_level = 128.0f;
  o.increment = 220.0f / kRate;
  v->amp.oscs_level = 128.0f;
  v->amp.vca_level = 128.0f;
  v->dfilters = {DigitalFilter(DigitalFilter::kLpStn12, false, kRate),
                 DigitalFilter(DigitalFilter::kLpStn12, false, kRate)};
  v->afilters = {AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f),
                 AnalogFilter(AnalogFilter::kLadder, kRate, 0.0f, 1000.0f, 0.0f)};
  v->dfilter.bypass = true;
  v->afilter.bypass = true;
  v->layout = build_fm_layout(0);
  v->smoothing.coeff = 1.0f - std::exp(-1.0f / (0.005f * kRate));
  v->settle_smoothing();
  v->smoothing.target[VoiceSmoothing::kPatchLevel] = std::nanf("");
  return v;
}

void run(benchmark::State& state, Voice& v) {
  DenormalGuard ftz;
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    v.render(left.data(), right.data(), kBlock, 1.0f);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}

void BM_VoiceSawDigitalLowPass(benchmark::State& state) {
  auto v = base_voice();
  v->dfilter.bypass = false;
  v->dfilter.kind = DigitalFilter::kLpStn12;
  v->dfilter.cutoff = 70.0f;
  v->dfilter.reso = 40.0f;
  v->dfilter.env_amt = 20.0f;
  v->settle_smoothing();
  run(state, *v);
}
BENCHMARK(BM_VoiceSawDigitalLowPass);

// The dearest voice; `layout` the FM layout (0 = none) with the FM depth at 1.
std::unique_ptr<Voice> eight_oscillator_voice(int layout) {
  auto v = base_voice();
  const SharedMipTablesHandle& tables = v->tables;
  const OscWave waves[] = {OscWave::Saw, OscWave::Pulse, OscWave::Triangle};
  for (std::size_t i = 0; i < kVoiceOscCount; ++i) {
    VoiceOsc& o = v->oscs[i];
    o.on = true;
    o.level = 0.5f;
    o.env_level = 100.0f;
    o.env_source = i % 2 ? EnvSource::Self : EnvSource::Env1;
    o.pan = i % 3 ? 0.3f : -0.3f;
    const float hz = 110.0f * (1.0f + 0.25f * static_cast<float>(i));
    o.increment = hz / kRate;
    OscSourceTemplate t;
    if (i < 3) {
      o.wave = waves[i];
      t.kind = static_cast<std::uint8_t>(OscSource::Wave);
    } else if (i < 6) {
      o.wave = OscWave::Saw;
      t.kind = static_cast<std::uint8_t>(OscSource::Super);
    } else if (i == 6) {
      o.source = OscSourceState(kPluckMaxSampleRate);
      t.kind = static_cast<std::uint8_t>(OscSource::Pluck);
      t.pluck.decay = 1.0f;  // keeps ringing for the whole measurement
    } else {
      t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
      for (SixOpOperatorTemplate& op : t.six_op.operators) op.sustain = 0.8f;
    }
    start_osc_source(o.source, t, OscWaveSelection{nullptr, static_cast<std::uint8_t>(o.wave)},
                     tables, hz, kRate);
    if (o.source.kind == OscSource::Super) {
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        o.source.super_source.phases[j] = 0.137f * static_cast<float>(j);
      }
    }
    if (o.source.kind == OscSource::SixOp) restart_six_op_envelopes(*o.source.six_op, *o.op_envs, kRate);
  }
  v->dfilter.bypass = false;
  v->afilter.bypass = false;
  v->dfilter.cutoff = 80.0f;
  v->dfilter.reso = 50.0f;
  v->afilter.cutoff = 90.0f;
  v->afilter.reso = 30.0f;
  v->afilter.env_amt = 20.0f;
  for (Lfo& l : v->lfos) {
    l.rate = 2.5f;
    l.start(0.1f, kRate);
  }
  // 31 routes beside the built-in one: moving and block-constant sources, many destinations.
  const char* const sources[] = {"lfo1", "lfo2", "lfo3+", "env2", "env3", "oscenv2", "velocity",
                                 "modwheel", "cc74", "keytrack", "lfo4", "env4", "voicemod",
                                 "lfo5+", "env5", "oscenv9"};
  const char* const dests[] = {"cutoff", "aCutoff", "pitch", "osc2Width", "osc4Detune",
                               "osc1Ratio", "dReso", "aReso", "pan", "allOscLevel", "osc3Feedback",
                               "lfo1Rate", "lfo2Depth", "ring", "scan", "vcaLevel", "osc5InitialLevel",
                               "dMorph", "aPreDrive", "osc6EnvLevel", "noise1Level", "lfo3Level",
                               "dLevel", "dDrive", "osc8Ratio", "allOscRatio", "osc2Ratio",
                               "aEnvAmt", "dLfoAmt", "vcaLfo3", "osc7Ratio"};
  for (std::size_t r = 0; r < 31; ++r) {
    v->routes.routes[v->routes.count++] =
        *make_mod_route(sources[r % std::size(sources)], dests[r], 0.05f);
  }
  v->layout = build_fm_layout(layout);
  v->fm_depth = layout ? 1.0f : 0.0f;
  v->settle_smoothing();
  return v;
}

void BM_VoiceEightOscillatorsBothFilters32Routes(benchmark::State& state) {
  auto v = eight_oscillator_voice(0);
  run(state, *v);
}
BENCHMARK(BM_VoiceEightOscillatorsBothFilters32Routes);

// The same voice with oscillator 2 modulating the others' frequencies (layout 2), the
// per-sample oscillator loop in its lane form (1) or the general one (0).
void BM_VoiceEightOscillatorsFmLayout2(benchmark::State& state) {
  auto v = eight_oscillator_voice(2);
  v->front_lanes = state.range(0) != 0;
  run(state, *v);
}
BENCHMARK(BM_VoiceEightOscillatorsFmLayout2)->Arg(0)->Arg(1);

}  // namespace
}  // namespace moravox
