// The player's scheduling tick as the session steps it runs: every 0.1 s of output the
// player steps each beat due within a 4 s look-ahead. The densest seed of a sweep (most
// notes in one tick, at full mood and every layer on) is replayed and its worst tick timed.
// Target: below 5 % of a 128-frame sub-block at 48 kHz (133 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "genmusic/session.hpp"

#include "../tests/engine/genmusic/step_fixture.hpp"

namespace {

using namespace moravox::genmusic;

constexpr double kRate = test::kStepRate;
constexpr double kTick = 0.1;
constexpr double kLookAhead = 4.0;
constexpr int kTicks = 3000;  // 300 s

StepContext context() { return test::step_context(1.0); }
using test::free_ended;

struct TickStats {
  double worst_seconds = 0.0;
  int worst_steps = 0;
  std::uint32_t most_notes = 0;
};

// Plays `seed` for kTicks ticks; each tick's steps are timed when `timed`.
TickStats play(GenSession& s, std::uint32_t seed, bool timed) {
  StepContext ctx = context();
  s.start(ctx, seed, 0.0, 0.3, 4.0, 60.0 / piece_from_seed(seed).tempo);
  s.engine_mask = 0x1FF;
  TickStats st;
  for (int t = 0; t < kTicks; ++t) {
    ctx.now = t * kTick;
    free_ended(s, ctx.now);
    s.engine_note_count = 0;
    int steps = 0;
    const auto begin = std::chrono::steady_clock::now();
    while (s.next_beat_time < ctx.now + kLookAhead) {
      s.step(ctx);
      ++steps;
    }
    const double took =
        timed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()
              : 0.0;
    st.most_notes = std::max(st.most_notes, s.engine_note_count);
    if (took > st.worst_seconds) {
      st.worst_seconds = took;
      st.worst_steps = steps;
    }
  }
  return st;
}

std::uint32_t densest_seed(GenSession& s) {
  std::uint32_t best = 0, most = 0;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const std::uint32_t notes = play(s, seed * 2654435761u, false).most_notes;
    if (notes > most) {
      most = notes;
      best = seed * 2654435761u;
    }
  }
  return best;
}

void BM_WorstSchedulingTick(benchmark::State& state) {
  auto s = GenSession::make(kRate);
  const std::uint32_t seed = densest_seed(*s);
  TickStats worst;
  for (auto _ : state) {
    const TickStats st = play(*s, seed, true);
    if (st.worst_seconds > worst.worst_seconds) worst = st;
    worst.most_notes = st.most_notes;
  }
  state.counters["seed"] = seed;
  state.counters["worst_tick_us"] = worst.worst_seconds * 1e6;
  state.counters["worst_tick_steps"] = worst.worst_steps;
  state.counters["most_notes_in_tick"] = worst.most_notes;
  state.counters["budget_share_pct"] = worst.worst_seconds / (128.0 / kRate) * 100.0;
}
BENCHMARK(BM_WorstSchedulingTick)->Unit(benchmark::kMillisecond)->Iterations(5);

// One beat of the densest seed, stepped in time.
void BM_Step(benchmark::State& state) {
  auto s = GenSession::make(kRate);
  StepContext ctx = context();
  const std::uint32_t seed = densest_seed(*s);
  s->start(ctx, seed, 0.0, 0.3, 4.0, 60.0 / piece_from_seed(seed).tempo);
  for (auto _ : state) {
    ctx.now = s->next_beat_time - kLookAhead;
    state.PauseTiming();
    free_ended(*s, ctx.now);
    s->engine_note_count = 0;
    state.ResumeTiming();
    s->step(ctx);
  }
}
BENCHMARK(BM_Step);

}  // namespace
