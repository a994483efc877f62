// A full sound-set load of MuseScore_General_Lite.sf3 (decoding, the measurement renders and
// the engine builds of all 38 slots) on 8 and on 15 threads: wall time and the process's
// peak resident memory during the load (reset before each one).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/audio_thread.hpp"
#include "params/build_instrument.hpp"
#include "sources/sound_set.hpp"
#include "sources/soundfont_service.hpp"

namespace {

namespace fs = std::filesystem;
const char* const kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// VmHWM of /proc/self/status in MiB; 0 when it cannot be read.
double peak_resident_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_SoundSetLoad(benchmark::State& state) {
  if (!fs::exists(kMuse)) {
    state.SkipWithError("musescore-general-soundfont-small is not installed");
    return;
  }
  moravox::install_soundfont_loader();
  moravox::set_sound_set_threads(static_cast<std::size_t>(state.range(0)));
  auto app = moravox::make_app_state();
  auto [tx, rx] = moravox::make_command_channel();
  auto [returns, owner] = moravox::make_return_channel();
  auto runtime = std::make_shared<moravox::AudioRuntime>(tx, returns);
  runtime->sample_rate = 48000;
  **app->audio.lock() = runtime;  // a rate to build at; no link, so the engines stay here
  double peak = 0.0;
  for (auto _ : state) {
    reset_peak_resident();
    const std::uint32_t generation = app->sound_set_generation.fetch_add(1) + 1;
    moravox::load_sound_set({kMuse, app, generation});
    peak = std::max(peak, peak_resident_mib());
  }
  state.counters["peak_rss_mib"] = peak;
  (**app->audio.lock()).reset();
}
BENCHMARK(BM_SoundSetLoad)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
