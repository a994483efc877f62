// The instrument build runs on every parameter edit; these measure one build of the initial
// patch and of a heavy one (every oscillator and noise source on, a wavetable attached,
// every effect switched on, a full route list, a sequence on every track).
#include <benchmark/benchmark.h>

#include <memory>

#include "params/build_instrument.hpp"

namespace {

using namespace moravox;

// Returns a map with one table under key 7, the number that the "wt:7" source in heavy_patch
// names; change the two together.
WavetableMap one_wavetable() {
  Wavetable w;
  w.frame_length = 2048;
  w.frame_count = 4;
  w.samples.resize(2048 * 4);
  // The modulo restarts the square in each frame: samples 0 to 1023 are 0.8, 1024 to 2047 are
  // -0.8, and sample 2048 opens the second frame at 0.8 again.
  for (std::size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = (i % 2048) < 1024 ? 0.8f : -0.8f;
  WavetableMap map;
  map[7] = std::make_shared<const WavetableMips>(build_wavetable_mips(w));
  return map;
}

SynthParams heavy_patch() {
  SynthParams p = init_patch();
  // Indexed by oscillator number below, so it needs at least as many entries as p.oscs has
  // elements.
  const char* sources[] = {"saw", "wt:7", "square", "triangle", "saw", "square", "saw", "sine"};
  for (std::size_t i = 0; i < p.oscs.size(); ++i) {
    p.oscs[i].on = true;
    p.oscs[i].level = 0.5f;
    p.oscs[i].source = sources[i];
    p.oscs[i].env.envLoop = "4";
  }
  for (NoiseDto& n : p.noise) n.on = true;
  FxDto& fx = p.fx;
  fx.drumboxEnabled = fx.chorusOn = fx.flangerOn = fx.phaserOn = fx.distOn = fx.lofiOn = fx.delayOn = true;
  fx.bbdOn = fx.reverbOn = fx.rotaryOn = fx.tremoloOn = fx.vibratoOn = fx.eqOn = fx.wahOn = fx.ampOn = true;
  fx.order = {"reverb", "rig", "delay", "chorus", "eq"};
  // Drops the initial patch's own routes so that the list ends up with exactly 31.
  p.mods.clear();
  const char* sources_words[] = {"env2", "lfo1+", "cc74", "oscenv3", "velocity", "modwheel"};
  const char* dests[] = {"cutoff", "osc3Ratio", "lfo2Depth", "osc9Level", "pan", "osc5Detune"};
  // Both arrays are read at the same index, so only six distinct pairs occur: route 6 is env2 to
  // cutoff again, as route 0 was.
  for (int i = 0; i < 31; ++i) p.mods.push_back(ModDto{sources_words[i % 6], dests[i % 6], 0.5f});
  for (SeqTrackDto& track : p.seq.tracks) {
    track.on = true;
    for (SeqStepDto& step : track.steps) step.on = true;
  }
  for (LfoDto& lfo : p.lfos) lfo.stepValues.assign(64, 32.0f);
  return p;
}

void BM_BuildInitialPatch(benchmark::State& state) {
  const SynthParams params = init_patch();
  const WavetableMap none;
  for (auto _ : state) {
    // The patch is local to the loop body, so its destruction is timed along with the build.
    EnginePatch patch = build_instrument(params, none, 48000.0f);
    benchmark::DoNotOptimize(patch);
  }
}
BENCHMARK(BM_BuildInitialPatch)->Unit(benchmark::kMicrosecond);

void BM_BuildHeavyPatch(benchmark::State& state) {
  // Inputs are made once before the loop, which keeps their cost out of the measurement.
  const SynthParams params = heavy_patch();
  const WavetableMap map = one_wavetable();
  for (auto _ : state) {
    EnginePatch patch = build_instrument(params, map, 48000.0f);
    benchmark::DoNotOptimize(patch);
  }
}
BENCHMARK(BM_BuildHeavyPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
