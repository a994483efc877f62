// The pluck source's block render as the voices drive it: default settings (guitar, two
// dispersion stages, no sub), 48 kHz, 64-sample chunks, a frequency column that moves every
// sample (a slow vibrato). One string alone, and the 32 strings of a 32-note spread (notes 36,
// 38, ... 98) rendered one after another, chunk by chunk, and the same 32 as four groups of
// eight through the group render, as the voice groups run them.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "oscillators/pluck.hpp"

namespace {

constexpr float kRate = 48000.0f;
constexpr std::size_t kChunk = 64;
constexpr std::size_t kBlock = 128;

// One vibrato cycle of 1024 samples (about 47 Hz, so the column moves every sample), shared by
// the strings at different offsets.
constexpr std::size_t kVibrato = 1024;

struct Strings {
  std::vector<std::unique_ptr<moravox::PluckString>> models;
  std::vector<float> base;
  std::array<float, kVibrato> vibrato{};
  std::array<float, kChunk> hz{};
  std::size_t t = 0;

  Strings(int voices, bool sub) {
    moravox::PluckSettings s;
    s.sub = sub;
    for (int k = 0; k < voices; ++k) {
      const float f = 440.0f * std::exp2((static_cast<float>(36 + 2 * k) - 69.0f) / 12.0f);
      auto p = std::make_unique<moravox::PluckString>(moravox::kPluckMaxSampleRate);
      p->restart(kRate, f);
      moravox::setup_pluck(*p, s, kRate);
      moravox::excite_pluck(*p);
      if (moravox::PluckString* sm = p->sub()) moravox::excite_pluck(*sm);
      models.push_back(std::move(p));
      base.push_back(f);
    }
    for (std::size_t i = 0; i < kVibrato; ++i) {
      vibrato[i] = static_cast<float>(1.0 + 0.004 * std::sin(6.283185307179586 * static_cast<double>(i) / kVibrato));
    }
  }

  // String v's frequency column for the chunk at t (into `into`, the shared column by default).
  const float* column(std::size_t v, float* into = nullptr) {
    float* const h = into ? into : hz.data();
    const std::size_t at = (t + 97 * v) % kVibrato;
    for (std::size_t i = 0; i < kChunk; ++i) h[i] = base[v] * vibrato[(at + i) % kVibrato];
    return h;
  }
};

void run_strings(benchmark::State& state, int voices, bool sub) {
  Strings s(voices, sub);
  moravox::DenormalGuard guard;  // as in the engine's block render
  std::array<float, kChunk> out{};
  const auto chunk = [&] {
    for (std::size_t v = 0; v < s.models.size(); ++v) {
      moravox::render_pluck_source_block(*s.models[v], s.column(v), sub, out.data(), kChunk);
      benchmark::DoNotOptimize(out.data());
    }
    s.t = (s.t + kChunk) % kVibrato;
  };
  for (int k = 0; k < 400; ++k) chunk();  // past the lift
  for (auto _ : state) {
    for (std::size_t c = 0; c < kBlock; c += kChunk) chunk();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock) * voices);
}

// The 32 strings in groups of eight through render_pluck_group.
void BM_PluckGroup32Strings(benchmark::State& state) {
  constexpr std::size_t kGroup = 8;
  Strings s(32, false);
  moravox::DenormalGuard guard;
  std::array<std::array<float, kChunk>, kGroup> hz{}, out{};
  std::array<moravox::PluckGroupItem, kGroup> items{};
  const auto chunk = [&] {
    for (std::size_t g = 0; g < s.models.size(); g += kGroup) {
      for (std::size_t j = 0; j < kGroup; ++j) {
        items[j] = {s.models[g + j].get(), s.column(g + j, hz[j].data()), false, out[j].data()};
      }
      moravox::render_pluck_group(items.data(), kGroup, kChunk);
      benchmark::DoNotOptimize(out.data());
    }
    s.t = (s.t + kChunk) % kVibrato;
  };
  for (int k = 0; k < 400; ++k) chunk();  // past the lift
  for (auto _ : state) {
    for (std::size_t c = 0; c < kBlock; c += kChunk) chunk();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock) * 32);
}

void BM_PluckSourceOneString(benchmark::State& state) { run_strings(state, 1, false); }
void BM_PluckSource32Strings(benchmark::State& state) { run_strings(state, 32, false); }
void BM_PluckSource32StringsSub(benchmark::State& state) { run_strings(state, 32, true); }
BENCHMARK(BM_PluckSourceOneString);
BENCHMARK(BM_PluckSource32Strings);
BENCHMARK(BM_PluckGroup32Strings);
BENCHMARK(BM_PluckSource32StringsSub);

}  // namespace
