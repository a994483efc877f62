// Eight six-operator sources over one 64-sample chunk, as a voice group renders them: one
// after the other through the block entry, or together through the group entry (the
// sources in one layout share vector lanes). Both give the same bits; "time/sample" is per
// source and sample.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "oscillators/osc.hpp"
#include "oscillators/osc_source.hpp"

namespace moravox {
namespace {

constexpr std::size_t kChunk = 64;
constexpr std::size_t kSources = 8;
constexpr float kRate = 48000.0f;

// range(0): algorithm index; range(1): feedback in %; range(2): 1 group entry;
// range(3): how many layouts the eight sources spread over (1, 2 or 8).
void BM_SixOpGroup(benchmark::State& state) {
  DenormalGuard ftz;
  std::array<SixOpSourceState, kSources> src{};
  std::array<SixOpEnvelopes, kSources> envs{};
  std::array<std::array<float, kChunk>, kSources> f{}, out{};
  const auto spread = static_cast<std::uint32_t>(state.range(3));
  for (std::size_t v = 0; v < kSources; ++v) {
    OscSourceState slot;
    OscSourceTemplate t;
    t.kind = static_cast<std::uint8_t>(OscSource::SixOp);
    t.six_op.algorithm = (static_cast<std::uint32_t>(state.range(0)) + static_cast<std::uint32_t>(v) % spread) % 32;
    t.six_op.feedback = static_cast<float>(state.range(1)) / 100.0f;
    t.six_op.operators[1].ratio = 2.0f;
    const float hz = 110.0f * static_cast<float>(v + 2);
    start_osc_source(slot, t, OscWaveSelection{}, nullptr, hz, kRate);
    src[v] = *slot.six_op;
    restart_six_op_envelopes(src[v], envs[v], kRate);
    for (std::size_t i = 0; i < kChunk; ++i) f[v][i] = hz * (1.0f + 0.001f * static_cast<float>(i % 7));
  }
  std::array<SixOpGroupItem, kSources> items{};
  for (std::size_t v = 0; v < kSources; ++v) items[v] = {&src[v], &envs[v], f[v].data(), false, out[v].data()};
  const bool group = state.range(2) != 0;
  for (auto _ : state) {
    if (group) {
      render_six_op_group(items.data(), kSources, kChunk);
    } else {
      for (std::size_t v = 0; v < kSources; ++v) {
        render_six_op_block(src[v], envs[v], f[v].data(), false, out[v].data(), kChunk);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["time/sample"] = benchmark::Counter(static_cast<double>(kChunk * kSources),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SixOpGroup)
    ->ArgNames({"algorithm", "feedback", "group", "layouts"})
    ->ArgsProduct({{4, 0, 31}, {30, 0}, {0, 1}, {1}})
    ->Args({4, 30, 0, 2})
    ->Args({4, 30, 1, 2})
    ->Args({4, 30, 0, 8})
    ->Args({4, 30, 1, 8});

}  // namespace
}  // namespace moravox
