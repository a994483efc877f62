// Cost of a voice group's digital filters: eight stereo voices of one kind through
// process_block_pair one after the other against one process_block_pairs call, in 64-sample
// chunks as the voice renders them. The settings follow the heavy voice: the resonance moves
// every sample, the cutoff now and then, no drive. "ns/pair-frame" is the time one voice's
// pair takes per output frame. The mono cases run the left records alone (process_block one
// after the other against one process_block_monos call), as a mono voice filters.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "filters/filters.hpp"

namespace moravox {
namespace {

// Builds eight noise-fed voices, then times the same filter work as one call per voice or as a
// single call for the group. Every timed iteration first restores the noise in all voices, then
// walks the block chunk by chunk, with the voices as the inner loop in both forms. The filters are
// built once per benchmark and not reset between iterations, so their state runs on. The block
// length must be a multiple of the chunk length, or the last chunk would reach past the voice's
// arrays.
constexpr std::size_t kBlock = 128;
constexpr std::size_t kChunk = 64;
constexpr std::size_t kVoices = 8;
constexpr float kRate = 48000.0f;

// The filters work on xl and xr, while in_l and in_r keep the untouched noise that refill copies
// back. The order of the first two members matters: right is copied from left in the constructor,
// so left must be declared first.
struct PairVoice {
  DigitalFilter left, right;
  std::array<float, kBlock> in_l{}, in_r{}, xl{}, xr{};
  std::array<float, kBlock> hz{}, reso{}, morph{}, drive{}, level{};

  // The seed sets the noise, the resonance phase and the starting cutoff, so no two voices of a
  // group carry the same data, yet each run of the benchmark gets the same input.
  PairVoice(std::uint8_t kind, std::uint32_t seed, float drive_amount)
      : left(kind, false, kRate), right(left) {
    std::uint32_t s = seed;
    const float phase = 0.37f * static_cast<float>(seed);
    float cut = 900.0f + 100.0f * static_cast<float>(seed);
    for (std::size_t i = 0; i < kBlock; ++i) {
      s = s * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly, and the scaling maps them to -1 up to just below 1: 0
      // gives -1, 8388608 gives 0.
      in_l[i] = static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
      s = s * 1664525u + 1013904223u;
      in_r[i] = static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
      // Also fires at sample 0, so seed 1 starts at 1010 Hz rather than 1000 and, after seven
      // steps, ends the block near 1072 Hz.
      if (i % 20 == 0) cut *= 1.01f;
      hz[i] = cut;
      // Stays between 0.2 and 0.8.
      reso[i] = 0.5f + 0.3f * std::sin(phase + 0.02f * static_cast<float>(i));
      morph[i] = 0.0f;
      drive[i] = drive_amount;
      level[i] = 1.0f;
    }
  }
  void refill() {
    xl = in_l;
    xr = in_r;
  }
  // The record only points into this voice, so the voice must stay alive and in place while it is
  // used. The caller passes the chunk length separately; base plus that length must not exceed
  // kBlock.
  DigitalFilter::PairRun run(std::size_t base) {
    return {&left,          &right,          xl.data() + base,    xr.data() + base,    hz.data() + base,
            reso.data() + base, morph.data() + base, drive.data() + base, level.data() + base};
  }
};

struct Group {
  std::array<PairVoice, kVoices> v;
  // PairVoice has no default constructor, so all kVoices elements must be listed here; changing
  // kVoices means changing this list too. Starting cutoffs run from 1000 Hz for seed 1 to 1700 Hz
  // for seed 8.
  Group(std::uint8_t kind, float drive)
      : v{PairVoice(kind, 1, drive), PairVoice(kind, 2, drive), PairVoice(kind, 3, drive), PairVoice(kind, 4, drive),
          PairVoice(kind, 5, drive), PairVoice(kind, 6, drive), PairVoice(kind, 7, drive), PairVoice(kind, 8, drive)} {}
};

void per_pair_frame(benchmark::State& state) {
  // One iteration covers 128 * 8 = 1024 pair-frames. The inverted rate is time divided by frames,
  // in seconds: an iteration of 10.24 us shows as 10n.
  state.counters["ns/pair-frame"] = benchmark::Counter(static_cast<double>(kBlock * kVoices),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void one_by_one(benchmark::State& state, std::uint8_t kind, float drive) {
  DenormalGuard ftz;
  Group g(kind, drive);
  for (auto _ : state) {
    // The refill is inside the timed loop, but the grouped form pays for the same copies.
    for (PairVoice& p : g.v) p.refill();
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      for (PairVoice& p : g.v) {
        const DigitalFilter::PairRun r = p.run(base);
        DigitalFilter::process_block_pair(*r.left, *r.right, r.xl, r.xr, kChunk, r.hz, r.reso, r.morph, r.drive,
                                          r.level);
      }
    }
    benchmark::DoNotOptimize(g.v[0].xl.data());
  }
  per_pair_frame(state);
}

void grouped(benchmark::State& state, std::uint8_t kind, float drive) {
  DenormalGuard ftz;
  Group g(kind, drive);
  std::array<DigitalFilter::PairRun, kVoices> runs;
  for (auto _ : state) {
    for (PairVoice& p : g.v) p.refill();
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      // The pointers move with base, so the records are rebuilt for every chunk, and that work
      // counts towards the grouped time.
      for (std::size_t j = 0; j < kVoices; ++j) runs[j] = g.v[j].run(base);
      DigitalFilter::process_block_pairs(runs.data(), kVoices, kChunk);
    }
    benchmark::DoNotOptimize(g.v[0].xl.data());
  }
  per_pair_frame(state);
}

void mono_one_by_one(benchmark::State& state, std::uint8_t kind) {
  DenormalGuard ftz;
  Group g(kind, 0.0f);
  for (auto _ : state) {
    for (PairVoice& p : g.v) p.refill();
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      for (PairVoice& p : g.v) {
        const DigitalFilter::PairRun r = p.run(base);
        r.left->process_block(r.xl, kChunk, r.hz, r.reso, r.morph, r.drive, r.level);
      }
    }
    benchmark::DoNotOptimize(g.v[0].xl.data());
  }
  // Here a frame is one sample of one left filter, so the figure is not directly comparable with
  // the stereo ones.
  per_pair_frame(state);
}

void mono_grouped(benchmark::State& state, std::uint8_t kind) {
  DenormalGuard ftz;
  Group g(kind, 0.0f);
  std::array<DigitalFilter::PairRun, kVoices> runs;
  for (auto _ : state) {
    for (PairVoice& p : g.v) p.refill();
    for (std::size_t base = 0; base < kBlock; base += kChunk) {
      for (std::size_t j = 0; j < kVoices; ++j) runs[j] = g.v[j].run(base);
      DigitalFilter::process_block_monos(runs.data(), kVoices, kChunk);
    }
    benchmark::DoNotOptimize(g.v[0].xl.data());
  }
  per_pair_frame(state);
}

void BM_Lp12Monos_OneByOne(benchmark::State& state) { mono_one_by_one(state, DigitalFilter::kLpStn12); }
void BM_Lp12Monos_Grouped(benchmark::State& state) { mono_grouped(state, DigitalFilter::kLpStn12); }
void BM_Lp12Pairs_OneByOne(benchmark::State& state) { one_by_one(state, DigitalFilter::kLpStn12, 0.0f); }
void BM_Lp12Pairs_Grouped(benchmark::State& state) { grouped(state, DigitalFilter::kLpStn12, 0.0f); }
void BM_Lp12DrivenPairs_OneByOne(benchmark::State& state) { one_by_one(state, DigitalFilter::kLpStn12, 0.3f); }
void BM_Lp12DrivenPairs_Grouped(benchmark::State& state) { grouped(state, DigitalFilter::kLpStn12, 0.3f); }
void BM_SemPairs_OneByOne(benchmark::State& state) { one_by_one(state, DigitalFilter::kSemLpBpHp, 0.0f); }
void BM_SemPairs_Grouped(benchmark::State& state) { grouped(state, DigitalFilter::kSemLpBpHp, 0.0f); }

BENCHMARK(BM_Lp12Pairs_OneByOne);
BENCHMARK(BM_Lp12Pairs_Grouped);
BENCHMARK(BM_Lp12DrivenPairs_OneByOne);
BENCHMARK(BM_Lp12DrivenPairs_Grouped);
BENCHMARK(BM_SemPairs_OneByOne);
BENCHMARK(BM_SemPairs_Grouped);
BENCHMARK(BM_Lp12Monos_OneByOne);
BENCHMARK(BM_Lp12Monos_Grouped);

}  // namespace
}  // namespace moravox
