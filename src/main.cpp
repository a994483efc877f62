// Moravox entry point. The window and live audio arrive with the shell and the audio
// layer; until then the program renders the demo phrase headless on request and otherwise
// says what this build can do. The headless render stays for machines without a display.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio/demo_render.hpp"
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

  print_line(stdout, std::string("moravox ") + std::string(moravox::program_version()) + ": software synthesizer");
  print_line(stdout, "This build has no window, live ALSA output or MIDI input yet.");
  print_line(stdout, "To hear the current sound, render the demo phrase to a WAV file:");
  print_line(stdout, std::string("  ") + std::string(kUsage));
  return 0;
}
