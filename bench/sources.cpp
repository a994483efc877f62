// Per-sample cost of the oscillator sources that do real work: the plucked string (piano,
// two lines, four allpass stages), a struck body, and a zone bank with eight filtered zones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "oscillators/pluck.hpp"
#include "soundfont/zonebank.hpp"

namespace {

constexpr float kRate = 48000.0f;

// The string is excited once, before the loop, and every iteration goes on from where the last one
// stopped, so the timing holds rendering only, without setup or the pluck.
void run_pluck(benchmark::State& state, moravox::PluckExciter exciter, float frequency) {
  moravox::PluckString p(moravox::kPluckMaxSampleRate);
  moravox::PluckSettings s;
  s.exciter = exciter;
  s.dispersion = 1.0f;
  s.decay = 1.0f;
  p.restart(kRate, frequency);
  moravox::setup_pluck(p, s, kRate);
  moravox::excite_pluck(p);
  moravox::DenormalGuard guard;  // as in the engine's block render
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < 128; ++i) sum += moravox::render_pluck(p, frequency);
    // Using the sum keeps the compiler from dropping the render calls.
    benchmark::DoNotOptimize(sum);
  }
  // One item is one sample, so items per second reads as samples per second.
  state.SetItemsProcessed(state.iterations() * 128);
}

void BM_PluckPiano(benchmark::State& state) { run_pluck(state, moravox::PluckExciter::Piano, 110.0f); }
void BM_PluckMetal(benchmark::State& state) { run_pluck(state, moravox::PluckExciter::Metal, 440.0f); }
BENCHMARK(BM_PluckPiano);
BENCHMARK(BM_PluckMetal);

void BM_ZoneBankEightFilteredZones(benchmark::State& state) {
  auto preset = std::make_shared<moravox::SoundFontPreset>();
  std::vector<std::int16_t> samples(48000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // 0.0628 radians a sample is a period of about 100 samples, or 480 Hz at 48 kHz; the peak of
    // 12000 fits in 16 bits.
    samples[i] = static_cast<std::int16_t>(12000.0 * std::sin(0.0628 * static_cast<double>(i)));
  }
  preset->shared_samples = {moravox::make_sample_data(std::move(samples))};
  moravox::SoundFontZone z;
  z.sample_end = 48000;
  z.loop_start = 1000;
  z.loop_end = 48000;
  // Mode 1 loops continuously, here over samples 1000 to 48000, so the zones do not run out of
  // data during a long measurement.
  z.generators[moravox::sf2gen::kSampleModes] = 1;
  // In SoundFont units 7000 absolute cents is about 466 Hz and a Q of 60 is 6 dB. The modulation
  // LFO, at about 26 Hz, swings the cutoff by up to 2000 cents, so the filter is not left at a
  // fixed setting.
  z.generators[moravox::sf2gen::kInitialFilterFc] = 7000;
  z.generators[moravox::sf2gen::kInitialFilterQ] = 60;
  z.generators[moravox::sf2gen::kModLfoToFilterFc] = 2000;
  z.generators[moravox::sf2gen::kFreqModLfo] = 2000;
  // Eight identical zones answer the same note together, so one rendered sample carries the cost
  // of all eight.
  preset->zones.assign(8, z);
  moravox::ZoneBank bank;
  bank.reset(preset, kRate);
  bank.start(60.0f, 0.8f);
  moravox::DenormalGuard guard;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < 128; ++i) sum += bank.render(261.63f).left;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_ZoneBankEightFilteredZones);

}  // namespace
