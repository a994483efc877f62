// The built-in orchestral voices render inside the classical player's 128-frame sub-block
// (2.67 ms at 48 kHz). A tutti keeps all 160 voices busy: string sections with their
// unison, brass, choir and piano notes whose partial banks are full. Target: one
// sub-block in under 40 % of its time (1.07 ms).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "classical/compose.hpp"
#include "classical/orch.hpp"

namespace {

using namespace moravox::classical;

// range(0): 0 the whole tutti, 1 its strings alone, 2 its brass and choir, 3 its piano.
void BM_BuiltinVoicesTutti(benchmark::State& state) {
  const auto only = state.range(0);
  BuiltinOrchestra orch(48000.0);
  const std::uint64_t hours = 48000ull * 3600;
  const std::uint8_t strings[] = {kViolins1, kViolins2, kViolas, kCellos, kBasses};
  const std::uint8_t brass[] = {kHorns, kTrumpets, kTrombones, kTuba};
  std::size_t started = 0;
  for (int i = 0; i < 60 && (only == 0 || only == 1); ++i, ++started)
    orch.start_builtin_voice(40 + (i * 5) % 40, 0.8f, 0.8f, strings[i % 5], kNormal, hours, false);
  for (int i = 0; i < 30 && (only == 0 || only == 2); ++i, ++started)
    orch.start_builtin_voice(40 + (i * 7) % 36, 0.8f, 0.8f, brass[i % 4], kNormal, hours, false);
  for (int i = 0; i < 30 && (only == 0 || only == 2); ++i, ++started)
    orch.start_builtin_voice(48 + (i * 5) % 30, 0.8f, 0.8f, kChoir, kNormal, hours, false);
  for (int i = 0; i < 40 && (only == 0 || only == 3); ++i, ++started)
    orch.start_builtin_voice(36 + (i * 3) % 36, 0.9f, 0.9f, kPiano, kNormal, hours, false);
  std::size_t full_banks = 0;
  for (std::size_t i = 0; i < kBuiltinVoiceCount; ++i)
    full_banks += orch.voice(i).bank.size == kMaxResonators ? 1 : 0;

  OrchMix mix;
  std::array<float, kPartCount> peaks{};
  float fl[kOrchSubBlock], fr[kOrchSubBlock], bl[kOrchSubBlock], br[kOrchSubBlock], sl[kOrchSubBlock], sr[kOrchSubBlock];
  const OrchBuses buses{fl, fr, bl, br, sl, sr};
  for (auto _ : state) {
    for (int i = 0; i < kOrchSubBlock; ++i) fl[i] = fr[i] = bl[i] = br[i] = sl[i] = sr[i] = 0;
    orch.render_builtin_voices(mix, buses, kOrchSubBlock, peaks);
    benchmark::DoNotOptimize(fl[0]);
  }
  state.counters["busy"] = static_cast<double>(orch.active_count());
  state.counters["full_banks"] = static_cast<double>(full_banks);
  state.SetLabel(only == 0 ? "160 voices, one 128-frame sub-block" : "part of the tutti");
}
BENCHMARK(BM_BuiltinVoicesTutti)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
