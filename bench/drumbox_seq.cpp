// Cost of clocking one drum box block: four patterns at once, with the voice work left out
// (the sink only counts), so the figure is the sequencer's share of a drum box block.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "drums/drumbox_seq.hpp"
#include "fx/fx.hpp"

namespace {

struct NullSink {
  std::size_t triggers = 0;
  std::size_t chunks = 0;
  void trigger(int, float) { ++triggers; }
  void render(std::size_t, std::size_t) { ++chunks; }
};

void BM_DrumSequencerBlock(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  moravox::FxParams p;
  p.drumboxEnabled = 1;
  p.drumboxMulti = 1;
  p.drumboxButtons = 0x0F0F;
  p.drumTempo = 140.0f;
  moravox::DrumSequencer seq(48000.0);
  seq.set_transport(true);
  NullSink sink;
  for (auto _ : state) {
    seq.clock_block(p, n, sink);
    benchmark::DoNotOptimize(sink.chunks);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(BM_DrumSequencerBlock)->Arg(64)->Arg(512)->Arg(8192);
