// Cost per sample of the super, six-operator and pluck sources: the per-sample calls the
// voice made one by one against the block entry points it now runs over a whole segment.
// Both forms give the same bits; "time/sample" is the figure to compare.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/mip.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"
#include "oscillators/pluck.hpp"
#include "wavetables/wavetable.hpp"

namespace moravox {
namespace {

constexpr std::size_t kBlock = 128;
constexpr float kRate = 48000.0f;

void per_sample_counter(benchmark::State& state) {
  state.counters["time/sample"] = benchmark::Counter(
      static_cast<double>(kBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A four-frame wavetable of saw-like frames for the super wave's wavetable case.
const WavetableMipsHandle& bench_wavetable() {
  static const WavetableMipsHandle mips = [] {
    Wavetable w;
    w.frame_length = 2048;
    w.frame_count = 4;
    w.samples.resize(2048 * 4);
    for (std::size_t g = 0; g < 4; ++g) {
      for (std::size_t i = 0; i < 2048; ++i) {
        const float x = static_cast<float>(i) / 2048.0f;
        w.samples[g * 2048 + i] = (2.0f * x - 1.0f) * (1.0f - 0.2f * static_cast<float>(g));
      }
    }
    return std::make_shared<const WavetableMips>(build_wavetable_mips(w));
  }();
  return mips;
}

// Frequencies and detune spreads of one block: steady (no route moves them) or moving by a
// slow vibrato and a detune sweep, as pitch and detune routes make them.
struct SuperInputs {
  std::array<float, kBlock> f{};
  std::array<float, kBlock> d{};
};

SuperInputs super_inputs(bool moving, std::size_t block_index) {
  SuperInputs in;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const float t = static_cast<float>(block_index * kBlock + i) / kRate;
    const float vib = moving ? 1.0f + 0.004f * std::sin(6.0f * t) : 1.0f;
    in.f[i] = 440.0f / kRate * vib;
    in.d[i] = super_detune_spread(moving ? 0.5f + 0.2f * std::sin(2.0f * t) : 0.5f);
  }
  return in;
}

// range(0): wave 0..3, 4 the wavetable; range(1): 1 moving inputs; range(2): 1 block entry.
void BM_Super(benchmark::State& state) {
  DenormalGuard ftz;
  SuperSourceState s;
  s.tables = get_shared_mip_tables(kRate);
  const auto wave = static_cast<std::uint8_t>(state.range(0));
  if (wave == 4) {
    s.wavetable = bench_wavetable();
  } else {
    s.wave = wave;
  }
  s.sample_rate = kRate;
  for (std::size_t j = 0; j < kSuperVoiceCount; ++j) s.phases[j] = 0.13f * static_cast<float>(j);
  const SuperVoiceGains gains = super_voice_gains(0.6f);
  std::vector<SuperInputs> inputs;
  for (std::size_t b = 0; b < 16; ++b) inputs.push_back(super_inputs(state.range(1) != 0, b));
  std::array<float, kBlock> l{}, r{};
  const bool block = state.range(2) != 0;
  std::size_t b = 0;
  for (auto _ : state) {
    const SuperInputs& in = inputs[b++ & 15];
    if (block) {
      render_super_block(s, in.f.data(), in.d.data(), gains, 127.5f, l.data(), r.data(), kBlock);
    } else {
      for (std::size_t i = 0; i < kBlock; ++i) {
        const StereoSample st = render_super(s, in.f[i], in.d[i], gains, 127.5f);
        l[i] = st.left;
        r[i] = st.right;
      }
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_Super)
    ->ArgNames({"wave", "moving", "block"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {0, 1}});

// The detune curve as the voice evaluates it per sample while a route moves the detune.
void BM_SuperDetuneSpread(benchmark::State& state) {
  std::array<float, kBlock> x{}, d{};
  for (std::size_t i = 0; i < kBlock; ++i) x[i] = static_cast<float>(i) / static_cast<float>(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) d[i] = super_detune_spread(x[i]);
    benchmark::DoNotOptimize(d.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_SuperDetuneSpread);

// range(0): algorithm index; range(1): feedback in %; range(2): 1 block entry.
void BM_SixOp(benchmark::State& state) {
  DenormalGuard ftz;
  OscSourceState slot;
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
  t.six_op.algorithm = static_cast<std::uint32_t>(state.range(0));
  t.six_op.feedback = static_cast<float>(state.range(1)) / 100.0f;
  t.six_op.operators[1].ratio = 2.0f;
  start_osc_source(slot, t, OscWaveSelection{}, nullptr, 440.0f, kRate);
  SixOpEnvelopes envs;
  restart_six_op_envelopes(*slot.six_op, envs, kRate);
  std::array<float, kBlock> f{}, out{};
  for (std::size_t i = 0; i < kBlock; ++i) f[i] = 440.0f * (1.0f + 0.001f * static_cast<float>(i % 7));
  const bool block = state.range(2) != 0;
  for (auto _ : state) {
    if (block) {
      render_six_op_block(*slot.six_op, envs, f.data(), false, out.data(), kBlock);
    } else {
      for (std::size_t i = 0; i < kBlock; ++i) out[i] = render_six_op(*slot.six_op, envs, f[i], false);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_SixOp)
    ->ArgNames({"algorithm", "feedback", "block"})
    ->ArgsProduct({{4, 0, 31}, {30}, {0, 1}});

// range(0): exciter code; range(1): sub flag; range(2): 1 moving frequency; range(3): block.
void BM_Pluck(benchmark::State& state) {
  DenormalGuard ftz;
  OscSourceState slot(kPluckMaxSampleRate);
  OscSourceTemplate t;
  t.kind = static_cast<std::uint8_t>(OscSource::Pluck);
  t.pluck.exciter = pluck_exciter_from_code(static_cast<std::uint32_t>(state.range(0)));
  t.pluck.sub = state.range(1) != 0;
  start_osc_source(slot, t, OscWaveSelection{}, nullptr, 220.0f, kRate);
  const bool sub = state.range(1) != 0;
  std::array<float, kBlock> f{}, out{};
  for (std::size_t i = 0; i < kBlock; ++i) {
    f[i] = state.range(2) != 0 ? 220.0f * (1.0f + 0.01f * std::sin(0.05f * static_cast<float>(i))) : 220.0f;
  }
  const bool block = state.range(3) != 0;
  for (auto _ : state) {
    if (block) {
      render_pluck_source_block(*slot.pluck, f.data(), sub, out.data(), kBlock);
    } else {
      for (std::size_t i = 0; i < kBlock; ++i) out[i] = render_pluck_source(*slot.pluck, f[i], sub);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_Pluck)
    ->ArgNames({"exciter", "sub", "moving", "block"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}, {0, 1}});

// The plain wave's readers as the voice calls them per sample.
void BM_WaveReaders(benchmark::State& state) {
  const SharedMipTablesHandle tables = get_shared_mip_tables(kRate);
  // The level a 440 Hz note reads.
  const std::vector<float>& saw = tables->saw.levels[mip_level_for_increment(tables->saw, 440.0f / kRate)].table;
  const float* const sine_tab = sine_table().data();
  const int which = static_cast<int>(state.range(0));
  std::array<float, kBlock> out{};
  float phase = 0.0f;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      phase += 0.0123f;
      if (phase >= 1.0f) phase -= 1.0f;
      out[i] = which == 0   ? sine_read(sine_tab, phase)
               : which == 1 ? table_read(saw.data(), saw.size(), phase)
                            : pulse_read(saw.data(), saw.size(), phase, 0.3f);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  per_sample_counter(state);
}
BENCHMARK(BM_WaveReaders)->ArgName("sine_table_pulse")->DenseRange(0, 2);

}  // namespace
}  // namespace moravox
