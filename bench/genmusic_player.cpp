// The generative player's render per 128-frame sub-block at 44.1 and 48 kHz, as a share of
// the sub-block's real-time budget: mean, p99 and max over a stretch of timed sub-blocks.
// Steady: seed 12345 playing (target: mean below 20 %). Crossfade: two sessions sounding
// while the reverb rebuilds a new length (target: worst below 60 %).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "genmusic/mod.hpp"

namespace {

using namespace moravox;
using namespace moravox::genmusic;

constexpr std::size_t kTimed = 4000;

void report(benchmark::State& state, std::vector<double>& seconds, double rate) {
  std::sort(seconds.begin(), seconds.end());
  double sum = 0.0;
  for (double s : seconds) sum += s;
  const double budget = 128.0 / rate;
  state.counters["mean_%"] = 100.0 * sum / static_cast<double>(seconds.size()) / budget;
  state.counters["p99_%"] = 100.0 * seconds[seconds.size() * 99 / 100] / budget;
  state.counters["max_%"] = 100.0 * seconds.back() / budget;
}

// Times each of kTimed sub-blocks (host blocks of 128 frames line up with them).
template <typename Before>
void timed_blocks(benchmark::State& state, GenMusic& g, double rate, Before before) {
  std::array<float, 128> l{}, r{};
  std::vector<double> seconds;
  seconds.reserve(kTimed);
  for (auto _ : state) {
    seconds.clear();
    for (std::size_t k = 0; k < kTimed; ++k) {
      before(k);
      const auto t0 = std::chrono::steady_clock::now();
      g.render(l, r);
      const auto t1 = std::chrono::steady_clock::now();
      seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
      benchmark::DoNotOptimize(l.data());
    }
  }
  report(state, seconds, rate);
}

std::unique_ptr<GenMusic> playing(double rate, std::uint32_t seed) {
  auto g = GenMusic::make(rate, 0x1234u);
  GenMusicSettings s;
  s.on = true;
  s.seed = seed;
  g->apply_settings(s);
  g->set_playing(true);
  std::array<float, 512> l{}, r{};
  for (int k = 0; k < static_cast<int>(20.0 * rate / 512.0); ++k) g->render(l, r);  // into the piece
  return g;
}

void BM_Steady(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  auto g = playing(rate, 12345);
  timed_blocks(state, *g, rate, [](std::size_t) {});
}
BENCHMARK(BM_Steady)->Arg(44100)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CrossfadeInReverbRebuild(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  auto g = playing(rate, 12345);
  GenMusicSettings s = g->settings();
  timed_blocks(state, *g, rate, [&](std::size_t k) {
    // A new seed and a new reverb length every 6 s: the old session fades over the new.
    if (k % 2000 == 0) {
      s.seed += 1;
      s.reverb_ms = s.reverb_ms == 12000 ? 8000 : 12000;
      g->apply_settings(s);
    }
  });
}
BENCHMARK(BM_CrossfadeInReverbRebuild)->Arg(44100)->Arg(48000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
