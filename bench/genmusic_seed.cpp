// The piece from a seed (sessions call it on the audio thread at every start and for the
// idle status every 60 ms) and the construction of a session at 48 kHz, with the memory
// its pools and echoes hold.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "genmusic/seed.hpp"
#include "genmusic/session.hpp"

namespace {

using namespace moravox::genmusic;

void BM_PieceFromSeed(benchmark::State& state) {
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    GenPiece p = piece_from_seed(seed);
    benchmark::DoNotOptimize(p);
    // A new seed for each iteration, so that the time covers many pieces rather than one; the
    // unsigned product wraps modulo 2^32.
    seed = seed * 1664525u + 1013904223u;
  }
}
BENCHMARK(BM_PieceFromSeed);

template <class T>
double vector_bytes(const std::vector<T>& v) {
  // Capacity rather than size, as that is what the vector has allocated. Memory that the elements
  // own themselves is not included.
  return static_cast<double>(v.capacity() * sizeof(T));
}

double line_bytes(const DelayLine& l) { return vector_bytes(l.buffer); }

void BM_GenSessionMake48k(benchmark::State& state) {
  double echoes = 0, pools = 0, total = 0;
  for (auto _ : state) {
    auto s = GenSession::make(48000.0);
    benchmark::DoNotOptimize(s.get());
    // The counting below and the destructor stay out of the time: s.reset() frees the session
    // before the clock resumes.
    state.PauseTiming();
    // Cleared in each iteration, so the counter describes one session and not the sum of them.
    echoes = 0;
    for (const StereoDelay* e : {&s->echo_a, &s->echo_b, &s->echo_c}) {
      echoes += line_bytes(e->stage1_left) + line_bytes(e->stage1_right) +
                line_bytes(e->stage2_left) + line_bytes(e->stage2_right);
    }
    pools = vector_bytes(s->pad_pool) + vector_bytes(s->formant_pool) +
            vector_bytes(s->bell_pool) + vector_bytes(s->pluck_pool) +
            vector_bytes(s->glass_pool) + vector_bytes(s->metal_pool) +
            vector_bytes(s->bass_pool) + vector_bytes(s->gust_pool) + vector_bytes(s->glide_pool);
    // Pad voices own delay lines, whose buffers the size of the pool itself leaves out.
    for (const GenVoice& v : s->pad_pool) pools += line_bytes(v.line_a) + line_bytes(v.line_b);
    total = static_cast<double>(sizeof(GenSession)) + echoes + pools + vector_bytes(s->mix_bus);
    s.reset();
    state.ResumeTiming();
  }
  state.counters["echo_bytes"] = echoes;
  state.counters["pool_bytes"] = pools;
  state.counters["total_bytes"] = total;
}
BENCHMARK(BM_GenSessionMake48k)->Unit(benchmark::kMillisecond);

void BM_GenSessionStart(benchmark::State& state) {
  auto s = GenSession::make(48000.0);
  StepContext ctx;
  ctx.layer_gain.fill(1.0);
  ctx.send_on.fill(true);
  std::uint32_t seed = 1;
  for (auto _ : state) {
    // Restarts the same session with the next seed, so construction is not part of the time.
    s->start(ctx, seed++, 0.0, 0.3, 4.0, 1.0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GenSessionStart);

}  // namespace
