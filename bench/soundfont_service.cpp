// The SoundFont service and the cost of playing a SoundFont patch.
//  - BM_LoadPreset/cold: load_soundfont_preset of FluidR3_GM 0:0 when nobody holds it (the
//    file's parse is cached, the samples are read and built again); /reparse: the file's
//    time changes every iteration, so it is parsed again too; BM_LoadPresetHeld: a load
//    while the preset is held (a cache hit).
//  - BM_MeasureLevel: one measure_soundfont_level of FluidR3's piano template patch.
//  - BM_Playback/N: FluidR3's piano template patch holding an N-note chord at 48 kHz, a
//    fixed render of 48,000 frames after a 0.1 s start. The counter voice_samples is the
//    sounding zone voices summed over the frames; the cost of one voice-sample is
//    (time of /8 - time of /0) / voice_samples. For instruction counts run one argument
//    at a time under callgrind with collection only inside the fixed render:
//      valgrind --tool=callgrind --toggle-collect='*bench_render_fixed*'
//        bench_soundfont_service --benchmark_filter='BM_PlaybackOnce/8'
//    and take (Ir of /8 - Ir of /0) / voice_samples (tools/voice_cost.sh does).
//  - BM_PlaybackTim/N, BM_PlaybackTimOnce/N: the same with TimGM6mb's piano.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "sources/soundfont_patch.hpp"
#include "sources/soundfont_service.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr const char* kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr std::size_t kBlock = 512;
constexpr std::size_t kFixedFrames = 48000;

// A data folder whose SoundFont folder links to FluidR3 (made once per process).
bool set_up(benchmark::State& state) {
  static const bool ready = [] {
    if (!fs::exists(kFluid)) return false;
    const fs::path root = fs::temp_directory_path() / ("moravox-bench-sf-" + std::to_string(::getpid()));
    fs::create_directories(root / "SoundFonts");
    std::error_code ec;
    fs::create_symlink(kFluid, root / "SoundFonts" / "FluidR3_GM.sf2", ec);
    if (fs::exists(kTim)) fs::create_symlink(kTim, root / "SoundFonts" / "TimGM6mb.sf2", ec);
    setenv("MORAVOX_DATA_DIR", root.c_str(), 1);
    moravox::install_soundfont_loader();
    return true;
  }();
  if (!ready) state.SkipWithError("FluidR3_GM.sf2 is not installed");
  return ready;
}

void BM_LoadPreset(benchmark::State& state) {
  if (!set_up(state)) return;
  const bool reparse = state.range(0) != 0;
  const fs::path link = fs::path(std::getenv("MORAVOX_DATA_DIR")) / "SoundFonts" / "FluidR3_GM.sf2";
  long tick = 1'600'000'000;
  for (auto _ : state) {
    if (reparse) {
      state.PauseTiming();
      const timespec times[2] = {{tick, 0}, {tick, 0}};
      ++tick;
      utimensat(AT_FDCWD, link.c_str(), times, 0);  // follows the link: the file's own time
      state.ResumeTiming();
    }
    auto preset = moravox::load_soundfont_preset("FluidR3_GM.sf2", 0, 0);
    if (!preset) {
      state.SkipWithError(preset.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(preset->get());
  }
}
BENCHMARK(BM_LoadPreset)->ArgName("reparse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadPresetHeld(benchmark::State& state) {
  if (!set_up(state)) return;
  const auto held = moravox::load_soundfont_preset("FluidR3_GM.sf2", 0, 0);
  if (!held) {
    state.SkipWithError(held.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto preset = moravox::load_soundfont_preset("FluidR3_GM.sf2", 0, 0);
    benchmark::DoNotOptimize(preset->get());
  }
}
BENCHMARK(BM_LoadPresetHeld);

void BM_MeasureLevel(benchmark::State& state) {
  if (!set_up(state)) return;
  const moravox::SynthParams patch = moravox::soundfont_patch("FluidR3_GM.sf2", 0, 0, "Piano");
  const auto held = moravox::load_soundfont_preset("FluidR3_GM.sf2", 0, 0);  // loading apart
  for (auto _ : state) benchmark::DoNotOptimize(moravox::measure_soundfont_level(patch));
}
BENCHMARK(BM_MeasureLevel)->Unit(benchmark::kMillisecond);

std::size_t sounding_zone_voices(const moravox::Engine& engine) {
  const moravox::SoundFontSubEngine* sub = engine.sub_engine();
  if (!sub) return 0;
  std::size_t n = 0;
  for (const moravox::SoundFontSubVoice& v : sub->voices()) {
    if (!v.active) continue;
    for (std::size_t i = 0; i < v.bank.active_count(); ++i) n += v.bank.voice(i).playing ? 1 : 0;
  }
  return n;
}

// The measured render; its name is what callgrind's collection is switched on by.
[[gnu::noinline]] std::size_t bench_render_fixed(moravox::Engine& engine, std::array<float, kBlock>& l,
                                                  std::array<float, kBlock>& r) {
  std::size_t voice_samples = 0;
  for (std::size_t done = 0; done < kFixedFrames; done += kBlock) {
    voice_samples += sounding_zone_voices(engine) * kBlock;
    l.fill(0.0f);  // the engine adds into the buffers
    r.fill(0.0f);
    engine.render(l, r);
  }
  return voice_samples;
}

void run_playback(benchmark::State& state, const char* font) {
  if (!set_up(state)) return;
  if (std::string(font) == "TimGM6mb.sf2" && !fs::exists(kTim)) {
    state.SkipWithError("TimGM6mb.sf2 is not installed");
    return;
  }
  const moravox::SynthParams patch = moravox::soundfont_patch(font, 0, 0, "Piano");
  constexpr std::array<int, 8> kChord = {48, 52, 55, 60, 64, 67, 72, 76};
  const auto notes = static_cast<std::size_t>(state.range(0));
  std::size_t voice_samples = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<moravox::Engine>(moravox::build_instrument(patch, moravox::WavetableMap{}, 48000.0f));
    std::array<float, kBlock> l{}, r{};
    for (std::size_t i = 0; i < notes && i < kChord.size(); ++i) engine->note_on(kChord[i], 0.8f);
    for (std::size_t done = 0; done < 4800; done += kBlock) {
      l.fill(0.0f);
      r.fill(0.0f);
      engine->render(l, r);
    }
    state.ResumeTiming();
    voice_samples = bench_render_fixed(*engine, l, r);
    benchmark::DoNotOptimize(l.data());
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["voice_samples"] = static_cast<double>(voice_samples);
}
void BM_Playback(benchmark::State& state) { run_playback(state, "FluidR3_GM.sf2"); }
void BM_PlaybackTim(benchmark::State& state) { run_playback(state, "TimGM6mb.sf2"); }
BENCHMARK(BM_Playback)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackTim)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);
// One iteration exactly, for counting instructions.
BENCHMARK(BM_Playback)->Name("BM_PlaybackOnce")->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackTim)->Name("BM_PlaybackTimOnce")->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
