// Moravox entry point: start-up and the program window, or the demo phrase rendered headless
// on request (for machines without a display). --automation lets a WebDriver session drive
// the window; tests start the program with it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "audio/demo_render.hpp"
#include "shell/shell.hpp"
#include "store/data_dir.hpp"
#include "util/version.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: moravox [--automation] | moravox --render-demo OUT.wav [--patch FILE.json]";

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
    auto read = moravox::read_params_json_file(*patch_file);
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

// Start-up, then the window's event loop on this thread. The process ends here with
// _Exit once the loop is over: the audio, MIDI and watchdog threads are still running, and
// destructors of the shared state must not run under them.
[[noreturn]] void run(bool automation, bool self_check) {
  const auto started_at = std::chrono::steady_clock::now();
  moravox::StartUp started = moravox::start_up(moravox::default_audio_starter(), stderr);
  auto* pool = new moravox::TaskPool();  // lives until the process ends
  moravox::ShellOptions options;
  options.state = started.state;
  options.pool = pool;
  options.storage_dir = moravox::data_dir() / "webview";
  options.automation = automation;
  options.self_check = self_check;
  options.started_at = started_at;
  options.setup_hook = [slot = started.app_handle_slot, error = started.start_error](
                           std::shared_ptr<moravox::EventSink> handle) {
    moravox::setup_hook(*slot, error, std::move(handle));
  };
  auto status = moravox::run_shell(std::move(options));
  if (!status) print_line(stderr, "error while running Moravox: " + status.error());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status ? *status : 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> render_out;
  std::optional<std::filesystem::path> patch_file;
  bool automation = false;
  bool self_check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      print_line(stdout, std::string("moravox ") + std::string(moravox::program_version()));
      return 0;
    }
    if (arg == "--automation" || arg == "--self-check") {
      (arg == "--automation" ? automation : self_check) = true;
      continue;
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

  run(automation, self_check);
}
