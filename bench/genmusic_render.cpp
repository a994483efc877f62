// One generative session's sub-block render at 48 kHz (voices, mix bus and the per-sample
// mix), for the densest of a sweep of seeds with every voice pool busy. The real-time
// budget of a 128-frame sub-block is 2.67 ms; the target is a quarter of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/seeded.hpp"
#include "genmusic/session.hpp"

namespace {

using namespace moravox::genmusic;

constexpr double kRate = 48000.0;

// now counts seconds of output from 0. block() moves it on; a caller that renders without block()
// has to do so itself.
struct Rig {
  std::vector<float> noise;
  std::unique_ptr<GenSession> session;
  StepContext ctx;
  std::array<float, kSubBlock> ramp{};
  std::array<float, kSubBlock> dl{}, dr{}, sl{}, sr{};
  double now = 0.0;

  explicit Rig(std::uint32_t seed) : session(GenSession::make(kRate)) {
    noise.resize(static_cast<std::size_t>(3.0 * kRate));
    moravox::Mulberry32 g(0x0A15E5EAu);
    // The factor 2^-32 brings the 32-bit draw into [0, 1), and 2x - 1 spreads that over -1 to 1:
    // 0x80000000 gives 0.5, then 0.0.
    for (float& x : noise) x = static_cast<float>(2.0 * (g.next_u32() * 0x1p-32) - 1.0);
    ctx.noise = noise;
    ctx.sample_rate = kRate;
    ctx.mood = 1.0;  // the busiest mood
    ctx.layer_gain = {1.1, 1.2, 0.9, 1.5, 0.1, 0.1, 0.2, 0.02, 0.4, 1.2, 0.45};
    ctx.tables = &init_bandlimited_tables();
    ctx.send_on.fill(true);
    ramp.fill(1.2f);
    // The last argument is the length of a beat in seconds, from the same seed's piece: a tempo of
    // 120 gives 0.5.
    session->start(ctx, seed, 0.0, 0.0, 4.0, 60.0 / piece_from_seed(seed).tempo);
  }
  // Schedules before it renders: beats that start within the next 4 s are stepped first, then one
  // sub-block is rendered at now.
  void block() {
    ctx.now = now;
    while (session->next_beat_time < now + 4.0) session->step(ctx);
    session->render_block(dl, dr, sl, sr, kRate, now, noise, *ctx.tables, ramp);
    now += kSubBlock / kRate;
  }
  std::size_t busy() const {
    std::size_t n = 0;
    auto count = [&](const auto& pool) {
      for (const auto& v : pool) n += v.active ? 1 : 0;
    };
    count(session->pad_pool);
    count(session->formant_pool);
    count(session->bell_pool);
    count(session->pluck_pool);
    count(session->glass_pool);
    count(session->metal_pool);
    count(session->bass_pool);
    count(session->gust_pool);
    count(session->glide_pool);
    return n;
  }
};

// Of a sweep of seeds, the one with the most voices sounding after 40 s.
std::uint32_t densest_seed() {
  // Only strictly more voices replace the best, so a tie keeps the earlier seed; 0 comes back if
  // no seed has a voice sounding.
  std::uint32_t best = 0;
  std::size_t most = 0;
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    Rig r(seed * 7919u);
    // 20 s of output, 20 * 48000 / 128 = 7500 sub-blocks, on a new Rig for each seed so that
    // nothing carries over.
    for (int k = 0; k < static_cast<int>(20.0 * kRate / kSubBlock); ++k) r.block();
    if (r.busy() > most) {
      most = r.busy();
      best = seed * 7919u;
    }
  }
  return best;
}

// Every voice of every pool sounding: each pool's idle voices become copies of the first
// voice seen sounding in that pool during the warm-up, their ends moved out of reach.
struct Models {
  std::optional<GenVoice> pad;
  std::optional<FormantVoice> formant;
  std::optional<BellVoice> bell;
  std::optional<PluckVoice> pluck;
  std::optional<GlassVoice> glass;
  std::optional<MetalVoice> metal;
  std::optional<BassVoice> bass;
  std::optional<GustVoice> gust;
  std::optional<GlideVoice> glide;

  // The first call that finds an active voice copies it; later calls return at once, so the model
  // keeps the state it was first seen in.
  template <typename Voice>
  static void watch(std::optional<Voice>& model, const std::vector<Voice>& pool) {
    if (model) return;
    for (const Voice& v : pool) {
      if (v.active) {
        model = v;
        return;
      }
    }
  }
  void watch(const GenSession& s) {
    watch(pad, s.pad_pool);
    watch(formant, s.formant_pool);
    watch(bell, s.bell_pool);
    watch(pluck, s.pluck_pool);
    watch(glass, s.glass_pool);
    watch(metal, s.metal_pool);
    watch(bass, s.bass_pool);
    watch(gust, s.gust_pool);
    watch(glide, s.glide_pool);
  }
  // Sounding voices are left alone and a pool without a model is skipped. end_of returns a
  // reference to the end time, as the voice types name that member differently (end_time, end or
  // stop).
  template <typename Voice, typename End>
  static void fill(const std::optional<Voice>& model, std::vector<Voice>& pool, End end_of) {
    if (!model) return;
    for (Voice& v : pool) {
      if (!v.active) {
        v = *model;
        end_of(v) = 1e9;
      }
    }
  }
  void fill(GenSession& s) const {
    fill(pad, s.pad_pool, [](GenVoice& v) -> double& { return v.end_time; });
    fill(formant, s.formant_pool, [](FormantVoice& v) -> double& { return v.end; });
    fill(bell, s.bell_pool, [](BellVoice& v) -> double& { return v.end; });
    fill(pluck, s.pluck_pool, [](PluckVoice& v) -> double& { return v.end; });
    fill(glass, s.glass_pool, [](GlassVoice& v) -> double& { return v.end; });
    fill(metal, s.metal_pool, [](MetalVoice& v) -> double& { return v.end; });
    fill(bass, s.bass_pool, [](BassVoice& v) -> double& { return v.stop; });
    fill(gust, s.gust_pool, [](GustVoice& v) -> double& { return v.end; });
    fill(glide, s.glide_pool, [](GlideVoice& v) -> double& { return v.end; });
  }
};

void BM_RenderDensestSeed(benchmark::State& state) {
  // Static, so the sweep runs once even if the framework calls this function several times; the
  // Rig is rebuilt and warmed up in each call.
  static const std::uint32_t seed = densest_seed();
  Rig r(seed);
  for (int k = 0; k < static_cast<int>(20.0 * kRate / kSubBlock); ++k) r.block();
  state.counters["seed"] = seed;
  state.counters["voices"] = static_cast<double>(r.busy());
  // block() also steps the beats that come due, so their cost is part of the time.
  for (auto _ : state) r.block();
}
BENCHMARK(BM_RenderDensestSeed)->Unit(benchmark::kMicrosecond);

void BM_RenderEveryPoolBusy(benchmark::State& state) {
  static const std::uint32_t seed = densest_seed();
  Rig r(seed);
  Models models;
  // 60 s, or 22500 sub-blocks, with the pools looked at after each one so that a short note can
  // still serve as a model.
  for (int k = 0; k < static_cast<int>(60.0 * kRate / kSubBlock); ++k) {
    r.block();
    models.watch(*r.session);
  }
  models.fill(*r.session);
  state.counters["voices"] = static_cast<double>(r.busy());
  // Calls render_block directly, not block(): no beat is stepped, so only rendering is timed and
  // the clock has to be moved here.
  for (auto _ : state) {
    r.session->render_block(r.dl, r.dr, r.sl, r.sr, kRate, r.now, r.noise, *r.ctx.tables, r.ramp);
    r.now += kSubBlock / kRate;
  }
}
BENCHMARK(BM_RenderEveryPoolBusy)->Unit(benchmark::kMicrosecond);

}  // namespace
