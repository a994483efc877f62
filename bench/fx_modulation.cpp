// Cost of the modulation effects per 512-frame stereo block at 48 kHz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "fx/chorus.hpp"
#include "fx/flanger.hpp"
#include "fx/phaser.hpp"
#include "fx/rotary.hpp"
#include "fx/tremolo.hpp"
#include "fx/vibrato.hpp"
#include "fx/wah.hpp"

namespace {

constexpr int kFrames = 512;
constexpr float kRate = 48000.0f;

// The fixed seed gives every effect the same noise on each run, between -0.5 and 0.5, and refill
// puts it in both channels. The vectors already have their size, so refilling copies without
// allocating.
struct Buffers {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> source;
  Buffers() : left(kFrames), right(kFrames), source(kFrames) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& v : source) v = d(gen);
  }
  void refill() {
    left = source;
    right = source;
  }
};

// Works for any unit with prepare(rate) and process_block(left, right, frames, settings). prepare
// runs once before the timing, so the unit's state carries on across iterations while its input is
// renewed.
template <typename Unit, typename Settings>
void run_unit(benchmark::State& state, Unit& unit, const Settings& s) {
  moravox::DenormalGuard guard;
  unit.prepare(kRate);
  Buffers b;
  for (auto _ : state) {
    b.refill();
    unit.process_block(b.left.data(), b.right.data(), kFrames, s);
    benchmark::DoNotOptimize(b.left.data());
    benchmark::DoNotOptimize(b.right.data());
  }
  // Items are stereo frames: 48 million items per second means 1000 times real time.
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Phaser(benchmark::State& state) {
  moravox::Phaser u;
  // The settings are filled by position, so a reordered field in the struct would silently change
  // what is measured.
  run_unit(state, u, moravox::PhaserSettings{3.0f, 100.0f, 90.0f, 40.0f, 12.0f, 50.0f});
}
void BM_Tremolo(benchmark::State& state) {
  moravox::Tremolo u;
  run_unit(state, u, moravox::TremoloSettings{5.0f, 100.0f, 100.0f});
}
void BM_Wah(benchmark::State& state) {
  moravox::Wah u;
  run_unit(state, u, moravox::WahSettings{2.0f, 2.0f, 900.0f, 4.0f, 100.0f, 0});
}
void BM_Chorus(benchmark::State& state) {
  moravox::Chorus u;
  // The cast is needed because braces reject narrowing the 64-bit range value.
  run_unit(state, u,
           moravox::ChorusSettings{0.8f, 80.0f, 90.0f, 20.0f, 50.0f,
                                   static_cast<std::uint8_t>(state.range(0))});
}
void BM_Flanger(benchmark::State& state) {
  moravox::Flanger u;
  run_unit(state, u, moravox::FlangerSettings{0.4f, 90.0f, 45.0f, 50.0f, 50.0f});
}
void BM_Vibrato(benchmark::State& state) {
  moravox::Vibrato u;
  run_unit(state, u, moravox::VibratoSettings{6.0f, 70.0f, 100.0f});
}
void BM_Rotary(benchmark::State& state) {
  moravox::Rotary u;
  run_unit(state, u,
           moravox::RotarySettings{100.0f, 800.0f, 90.0f, 40.0f, 100.0f, 100.0f,
                                   static_cast<std::uint8_t>(state.range(0))});
}

}  // namespace

BENCHMARK(BM_Phaser);
BENCHMARK(BM_Tremolo);
BENCHMARK(BM_Wah);
// Both ends are included: six runs, 0 to 5.
BENCHMARK(BM_Chorus)->DenseRange(0, 5);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_Vibrato);
BENCHMARK(BM_Rotary)->DenseRange(0, 1);
