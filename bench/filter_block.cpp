// Cost of the voice filters' block forms against the per-sample loops they replace, for the
// heavy voice's case: stereo ladders with a cutoff an LFO moves every sample. The
// "ns/voice-frame" counter is the time one voice's filter stage takes per output frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "dsp/dsp_common.hpp"
#include "filters/filters.hpp"

namespace moravox {
namespace {

// 128 samples last about 2.67 ms at 48 kHz. The arrays of Run and Voice have this length, and the
// block calls pass it as their sample count, so the two must change together.
constexpr std::size_t kBlock = 128;
constexpr float kRate = 48000.0f;

// One control value per sample for each parameter. The ladder benchmarks read hz, reso and pre;
// the digital ones read hz, reso, morph, drive and level.
struct Run {
  std::array<float, kBlock> hz{}, reso{}, pre{}, drive{}, level{}, morph{};
};

// Noise input, a per-sample LFO sweep of the cutoff and slowly moving resonance and drive.
struct Voice {
  // in_l and in_r keep the generated noise unchanged; xl and xr are the working copies handed to
  // the filters.
  std::array<float, kBlock> in_l{}, in_r{}, xl{}, xr{};
  Run run;
  explicit Voice(std::uint32_t seed, float lfo_phase) {
    std::uint32_t s = seed;
    for (std::size_t i = 0; i < kBlock; ++i) {
      // The generator relies on unsigned wrap-around at 32 bits. The upper 24 bits give 0 to
      // 16777215, which a float holds exactly, so the scaled sample lies from -1 up to just below
      // 1.
      s = s * 1664525u + 1013904223u;
      in_l[i] = static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
      s = s * 1664525u + 1013904223u;
      in_r[i] = static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
      const float ph = lfo_phase + 0.01f * static_cast<float>(i);
      // The sine moves the cutoff by up to two octaves either way, 300 to 4800 Hz. A block covers
      // only 1.27 radians: from phase 0 it rises from 1200 Hz to about 4500 Hz, and the next
      // iteration starts again at 1200 Hz.
      run.hz[i] = 1200.0f * std::exp2(2.0f * std::sin(ph));
      // A tenth of the cutoff's phase speed, within 0.4 to 0.8; from phase 0 it goes from 0.6 to
      // about 0.625 in one block.
      run.reso[i] = 0.6f + 0.2f * std::sin(0.1f * ph);
      run.pre[i] = 0.3f;
      run.drive[i] = 0.2f;
      run.level[i] = 1.0f;
      run.morph[i] = 0.0f;
    }
  }
  // Run before every timed pass, or a filter would be fed its own earlier output. The copy is
  // inside the timing, the same amount for the per-sample and the block form.
  void refill() {
    xl = in_l;
    xr = in_r;
  }
};

// The library multiplies the frames of one iteration by the iteration count, divides by the time
// and inverts the result, which gives seconds per frame. With two voices an iteration is 256
// frames, so 2560 ns per iteration reads as 10n.
void per_frame_counter(benchmark::State& state, std::size_t voices) {
  state.counters["ns/voice-frame"] = benchmark::Counter(
      static_cast<double>(kBlock * voices), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Both channels get the same control values, written into the filters' fields before each sample;
// the block forms take the same values as arrays.
void ladder_pair_per_sample(AnalogFilter& l, AnalogFilter& r, Voice& v) {
  for (std::size_t i = 0; i < kBlock; ++i) {
    l.pre_drive = r.pre_drive = v.run.pre[i];
    l.cutoff = r.cutoff = v.run.hz[i];
    l.resonance = r.resonance = v.run.reso[i];
    AnalogFilter::process_pair(l, r, v.xl[i], v.xr[i]);
  }
}

void BM_LadderStereo_PerSample(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  // The right filter is a copy, so both channels start from the same state. They live outside the
  // loop, so that state carries on from one iteration to the next.
  AnalogFilter l(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f), r = l;
  for (auto _ : state) {
    v.refill();
    ladder_pair_per_sample(l, r, v);
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

void BM_LadderStereo_Block(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  AnalogFilter l(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f), r = l;
  for (auto _ : state) {
    v.refill();
    // The same seed, phase and filter setup as the per-sample version, so the difference between
    // the two results is the cost of the calling form.
    AnalogFilter::process_block_pair(l, r, v.xl.data(), v.xr.data(), kBlock, v.run.hz.data(), v.run.reso.data(),
                                     v.run.pre.data());
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

// The pairs run one after the other with separate filters and inputs. The counter is told two
// voices, so its figure compares directly with the single stereo pair.
void BM_LadderTwoPairs_PerSample(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v0(1, 0.0f), v1(2, 1.3f);
  AnalogFilter l0(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f), r0 = l0, l1 = l0, r1 = l0;
  for (auto _ : state) {
    v0.refill();
    v1.refill();
    ladder_pair_per_sample(l0, r0, v0);
    ladder_pair_per_sample(l1, r1, v1);
    benchmark::DoNotOptimize(v0.xl.data());
    benchmark::DoNotOptimize(v1.xl.data());
  }
  per_frame_counter(state, 2);
}

// One block call per voice: the baseline for BM_LadderGroup_Block with two voices, which hands the
// same four channels over in a single call.
void BM_LadderTwoPairs_TwoBlocks(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v0(1, 0.0f), v1(2, 1.3f);
  AnalogFilter l0(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f), r0 = l0, l1 = l0, r1 = l0;
  for (auto _ : state) {
    v0.refill();
    v1.refill();
    AnalogFilter::process_block_pair(l0, r0, v0.xl.data(), v0.xr.data(), kBlock, v0.run.hz.data(),
                                     v0.run.reso.data(), v0.run.pre.data());
    AnalogFilter::process_block_pair(l1, r1, v1.xl.data(), v1.xr.data(), kBlock, v1.run.hz.data(),
                                     v1.run.reso.data(), v1.run.pre.data());
    benchmark::DoNotOptimize(v0.xl.data());
    benchmark::DoNotOptimize(v1.xl.data());
  }
  per_frame_counter(state, 2);
}

// range(0) stereo voices' ladders in one group run (up to eight: sixteen records); held:
// each voice's cutoff and resonance at rest (the first sample's for the whole block), as a
// patch without routes to them sends them.
void ladder_group(benchmark::State& state, bool held) {
  DenormalGuard ftz;
  // Must not exceed 8: v holds eight voices, f and runs sixteen entries, and the loops below do
  // not check the bound.
  const std::size_t voices = static_cast<std::size_t>(state.range(0));
  std::array<Voice, 8> v{Voice(1, 0.0f), Voice(2, 1.3f), Voice(3, 2.1f), Voice(4, 0.7f),
                         Voice(5, 2.9f), Voice(6, 0.2f), Voice(7, 1.8f), Voice(8, 2.5f)};
  if (held) {
    for (Voice& one : v) {
      // fill takes its value by reference, here to the array's own first element. That is
      // harmless, since this element is only overwritten with itself. For the first voice the
      // whole block becomes 1200 Hz.
      one.run.hz.fill(one.run.hz[0]);
      one.run.reso.fill(one.run.reso[0]);
    }
  }
  std::array<AnalogFilter, 16> f;
  f.fill(AnalogFilter(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f));
  std::array<AnalogFilter::LadderRun, 16> runs;
  for (std::size_t k = 0; k < voices; ++k) {
    const Run& r = v[k].run;
    // Voice k takes records 2k (left) and 2k + 1 (right), which share its control arrays. The
    // records hold pointers into f and v; refill copies into the same storage, so they stay valid
    // and are built once, outside the timing.
    runs[2 * k] = {&f[2 * k], v[k].xl.data(), r.hz.data(), r.reso.data(), r.pre.data()};
    runs[2 * k + 1] = {&f[2 * k + 1], v[k].xr.data(), r.hz.data(), r.reso.data(), r.pre.data()};
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < voices; ++k) v[k].refill();
    // Only the filled records are passed: four voices use the first 8 of 16.
    AnalogFilter::process_block_ladders(runs.data(), 2 * voices, kBlock);
    benchmark::DoNotOptimize(v[0].xl.data());
  }
  per_frame_counter(state, voices);
}
void BM_LadderGroup_Block(benchmark::State& state) { ladder_group(state, false); }
void BM_LadderGroup_Held(benchmark::State& state) { ladder_group(state, true); }

void BM_LadderMono_PerSample(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  AnalogFilter f(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f);
  for (auto _ : state) {
    // Refills both channels although only the left is filtered, so the mono figures include the
    // copy of the unused right one.
    v.refill();
    for (std::size_t i = 0; i < kBlock; ++i) {
      f.pre_drive = v.run.pre[i];
      f.cutoff = v.run.hz[i];
      f.resonance = v.run.reso[i];
      v.xl[i] = f.process(v.xl[i]);
    }
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

void BM_LadderMono_Block(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  AnalogFilter f(AnalogFilter::kLadder, kRate, 0.3f, 1000.0f, 0.6f);
  for (auto _ : state) {
    v.refill();
    f.process_block(v.xl.data(), kBlock, v.run.hz.data(), v.run.reso.data(), v.run.pre.data());
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

void BM_DigitalStereo_PerSample(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  const auto kind = static_cast<std::uint8_t>(state.range(0));
  DigitalFilter l(kind, false, kRate), r = l;
  for (auto _ : state) {
    v.refill();
    for (std::size_t i = 0; i < kBlock; ++i) {
      // Each filter gets its own set_params call for every sample, 256 per iteration; the block
      // version hands over whole arrays instead.
      for (DigitalFilter* f : {&l, &r}) {
        f->drive = v.run.drive[i];
        f->level = v.run.level[i];
        f->set_params(v.run.hz[i], v.run.reso[i], v.run.morph[i]);
      }
      v.xl[i] = l.process(v.xl[i]);
      v.xr[i] = r.process(v.xr[i]);
    }
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

void BM_DigitalStereo_Block(benchmark::State& state) {
  DenormalGuard ftz;
  Voice v(1, 0.0f);
  const auto kind = static_cast<std::uint8_t>(state.range(0));
  DigitalFilter l(kind, false, kRate), r = l;
  for (auto _ : state) {
    v.refill();
    // The control arrays go in the order cutoff, resonance, morph, drive, level. All are float
    // pointers, so the compiler would not notice two of them swapped.
    DigitalFilter::process_block_pair(l, r, v.xl.data(), v.xr.data(), kBlock, v.run.hz.data(), v.run.reso.data(),
                                      v.run.morph.data(), v.run.drive.data(), v.run.level.data());
    benchmark::DoNotOptimize(v.xl.data());
  }
  per_frame_counter(state, 1);
}

BENCHMARK(BM_LadderStereo_PerSample);
BENCHMARK(BM_LadderStereo_Block);
BENCHMARK(BM_LadderTwoPairs_PerSample);
BENCHMARK(BM_LadderTwoPairs_TwoBlocks);
// The argument is the number of stereo voices; 8 fills all sixteen records.
BENCHMARK(BM_LadderGroup_Block)->Arg(1)->Arg(2)->Arg(4)->Arg(8);
BENCHMARK(BM_LadderGroup_Held)->Arg(4)->Arg(8);
BENCHMARK(BM_LadderMono_PerSample);
BENCHMARK(BM_LadderMono_Block);
// Keep these filter kinds the same as in the block registration below, so that each row has its
// counterpart.
BENCHMARK(BM_DigitalStereo_PerSample)->Arg(DigitalFilter::kLpStn12)->Arg(DigitalFilter::kLpLdr24)->Arg(DigitalFilter::kVowel);
BENCHMARK(BM_DigitalStereo_Block)->Arg(DigitalFilter::kLpStn12)->Arg(DigitalFilter::kLpLdr24)->Arg(DigitalFilter::kVowel);

}  // namespace
}  // namespace moravox
