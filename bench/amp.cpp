// Cost of the amplifier rig with its heaviest settings (four-stage model, pedal, cabinet).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fx/amp.hpp"

namespace {

void BM_AmpRigHeaviest(benchmark::State& state) {
  moravox::AmpRig rig(48000.0);
  moravox::AmpParams p;
  p.model = 11;
  p.pedal = 4;
  p.cabinet = 6;
  p.ampGate = 32;
  p.ampPresence = 20;
  const int n = 128;
  std::vector<float> l(n), r(n);
  for (int i = 0; i < n; ++i) l[i] = r[i] = 0.3f * std::sin(0.05f * i);
  for (auto _ : state) {
    rig.process(l.data(), r.data(), n, p, 100.0f);
    benchmark::DoNotOptimize(l.data());
  }
  state.SetItemsProcessed(state.iterations() * n);  // stereo samples
}
BENCHMARK(BM_AmpRigHeaviest);

}  // namespace
