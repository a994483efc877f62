// Moravox entry point. The window and live audio arrive with the shell and the audio
// layer; until then the program says what this build can do and exits cleanly.
#include <cstdio>
#include <string>
#include <string_view>

#include "util/version.hpp"

namespace {

void print_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--version") {
      print_line(std::string("moravox ") + std::string(moravox::program_version()));
      return 0;
    }
  }
  print_line(std::string("moravox ") + std::string(moravox::program_version()) +
             ": software synthesizer");
  print_line("This build has the synthesis engine library and its tests;");
  print_line("the window, live ALSA output and MIDI input are not part of it yet.");
  std::fflush(stdout);
  return 0;
}
