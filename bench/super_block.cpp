// The super wave as the heavy voice runs it: 64-sample chunks, the three super oscillators of
// one voice (saw, pulse, triangle) one after the other, their frequency columns moving with a
// pitch route (a slow vibrato within the retune band) and the detune columns steady or moving.
// "time/sample" is per voice sample (all three sources).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"

namespace moravox {
namespace {

constexpr std::size_t kChunk = 64;
constexpr std::size_t kVoices = 32;
constexpr std::size_t kSources = 3;
constexpr std::size_t kInputSets = 16;
constexpr float kRate = 48000.0f;
constexpr std::uint8_t kWaves[kSources] = {2, 3, 1};  // saw, pulse, triangle

struct Columns {
  std::array<float, kChunk> f{};
  std::array<float, kChunk> d{};
};

struct VoiceSet {
  std::array<SuperSourceState, kSources> s{};
  std::array<SuperVoiceGains, kSources> gains{};
  std::vector<std::array<Columns, kSources>> inputs;
};

std::vector<VoiceSet> make_voices(bool moving_detune, std::size_t notes) {
  const SharedMipTablesHandle tables = get_shared_mip_tables(kRate);
  std::vector<VoiceSet> voices(kVoices);
  for (std::size_t v = 0; v < kVoices; ++v) {
    VoiceSet& vs = voices[v];
    const float note_hz = 65.4f * std::exp2(static_cast<float>(2 * (v % notes)) / 12.0f);
    for (std::size_t o = 0; o < kSources; ++o) {
      SuperSourceState& s = vs.s[o];
      s.tables = tables;
      s.wave = kWaves[o];
      s.sample_rate = kRate;
      for (std::size_t j = 0; j < kSuperVoiceCount; ++j) {
        s.phases[j] = std::fmod(0.137f * static_cast<float>(j + 3 * o + v), 1.0f);
      }
      vs.gains[o] = super_voice_gains(0.6f);
    }
    vs.inputs.resize(kInputSets);
    for (std::size_t c = 0; c < kInputSets; ++c) {
      for (std::size_t o = 0; o < kSources; ++o) {
        Columns& col = vs.inputs[c][o];
        const float inc = note_hz * std::exp2(static_cast<float>(7 * o) / 12.0f) / kRate;
        for (std::size_t i = 0; i < kChunk; ++i) {
          const float t = static_cast<float>(c * kChunk + i) / kRate;
          col.f[i] = inc * (1.0f + 0.003f * std::sin(18.0f * t + static_cast<float>(v)));
          col.d[i] = super_detune_spread(moving_detune ? 0.5f + 0.1f * std::sin(9.0f * t) : 0.5f);
        }
      }
    }
  }
  return voices;
}

// range(0): 1 moving detune; range(1): the number of different notes (1: every voice reads
// the same tables, which stay in the first-level cache).
void BM_SuperHeavyVoices(benchmark::State& state) {
  DenormalGuard ftz;
  std::vector<VoiceSet> voices = make_voices(state.range(0) != 0, static_cast<std::size_t>(state.range(1)));
  std::array<std::array<float, kChunk>, kSources> l{}, r{};
  std::size_t c = 0;
  for (auto _ : state) {
    const std::size_t set = c++ % kInputSets;
    for (VoiceSet& vs : voices) {
      for (std::size_t o = 0; o < kSources; ++o) {
        const Columns& col = vs.inputs[set][o];
        render_super_block(vs.s[o], col.f.data(), col.d.data(), vs.gains[o], 0.0f, l[o].data(), r[o].data(),
                           kChunk);
      }
      benchmark::DoNotOptimize(l.data());
      benchmark::DoNotOptimize(r.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["time/sample"] = benchmark::Counter(static_cast<double>(kChunk * kVoices),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SuperHeavyVoices)->ArgNames({"moving_detune", "notes"})->ArgsProduct({{0, 1}, {32, 1}});

}  // namespace
}  // namespace moravox
