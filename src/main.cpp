// Moravox entry point. The window arrives with the shell; until then the program starts the
// live output as start-up does (carrying on at 44,100 Hz without it), renders the demo
// phrase headless on request and otherwise says what this build can do. The headless render
// stays for machines without a display.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "audio/audio_thread.hpp"
#include "audio/demo_render.hpp"
#include "audio/engine_link.hpp"
#include "audio/restart.hpp"
#include "util/version.hpp"

namespace {

constexpr std::string_view kUsage = "usage: moravox --render-demo OUT.wav [--patch FILE.json]";

void print_line(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

int fail(std::string_view message) {
  print_line(stderr, std::string("moravox: ") + std::string(message));
  return 1;
}

int usage_error(std::string_view message) {
  print_line(stderr, std::string("moravox: ") + std::string(message));
  print_line(stderr, kUsage);
  return 2;
}

// The phrase with the initial patch, or with the patch of a JSON file, into `out`.
int render_demo(const std::filesystem::path& out, const std::optional<std::filesystem::path>& patch_file) {
  moravox::SynthParams params = moravox::init_patch();
  if (patch_file) {
    auto read = moravox::read_patch_file(*patch_file);
    if (!read) return fail(read.error());
    params = std::move(*read);
  }
  // No wavetable has been loaded in a headless run: "wt:" sources play their saw fallback.
  const moravox::WavetableMap no_wavetables;
  if (auto written = moravox::write_demo_wav(params, no_wavetables, out); !written) return fail(written.error());

  std::error_code ec;
  const std::filesystem::path shown = std::filesystem::absolute(out, ec);
  print_line(stdout, std::string("moravox: demo phrase written to ") + (ec ? out : shown).string());
  return 0;
}

// The first start of the live output on the default device with no preferences. A failure
// is printed once and its text kept for the page.
bool start_live_audio(moravox::AppState& state) {
  moravox::SynthParams params;
  if (auto held = state.params->lock()) params = moravox::clone_synth_params(**held);
  // The link exists either way: without an output it holds no sender, and sends are refused.
  if (!state.engine_tx) state.engine_tx = std::make_shared<moravox::EngineLink>();
  auto runtime = moravox::start_audio_thread(std::nullopt, moravox::AudioConfig{}, params, moravox::WavetableMap{});
  if (!runtime) {
    print_line(stderr, "moravox: live audio unavailable: " + runtime.error());
    if (auto kept = state.audio_start_error.lock()) **kept = runtime.error();
    return false;
  }
  state.engine_tx->set((*runtime)->commands);
  state.sample_rate->store((*runtime)->sample_rate);
  if (auto slot = state.audio.lock()) **slot = std::shared_ptr<moravox::AudioRuntime>(std::move(*runtime));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> render_out;
  std::optional<std::filesystem::path> patch_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      print_line(stdout, std::string("moravox ") + std::string(moravox::program_version()));
      return 0;
    }
    if (arg == "--render-demo" || arg == "--patch") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        return usage_error(std::string(arg) + " needs a file name");
      }
      (arg == "--render-demo" ? render_out : patch_file) = std::filesystem::path(argv[++i]);
      continue;
    }
    return usage_error(std::string("unknown option ") + std::string(arg));
  }
  if (patch_file && !render_out) return usage_error("--patch is used with --render-demo");
  if (render_out) return render_demo(*render_out, patch_file);

  const std::shared_ptr<moravox::AppState> state = moravox::make_app_state();
  if (!start_live_audio(*state)) {
    // The program works on without a stream: instruments are built at 44,100 Hz.
    state->sample_rate->store(moravox::kDefaultSampleRate);
  }
  // The watchdog runs for the life of the process; a thread that cannot start is not reported.
  const auto app_handle = std::make_shared<moravox::AppHandleSlot>();
  try {
    std::thread(moravox::audio_watchdog_loop, state, app_handle).detach();
  } catch (const std::system_error&) {
  }

  print_line(stdout, std::string("moravox ") + std::string(moravox::program_version()) + ": software synthesizer");
  print_line(stdout, "This build has no window or MIDI input yet.");
  print_line(stdout, "To hear the current sound, render the demo phrase to a WAV file:");
  print_line(stdout, std::string("  ") + std::string(kUsage));
  return 0;
}
