// An ALSA configuration of a test's own for the real output: this machine has no sound card,
// so the "default" device is a file PCM over the null device, behind a plug that converts to
// 16 bits, and the program's output lands in a WAV file that sox measures.
#pragma once

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace moravox::test {

namespace fs = std::filesystem;

inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

inline bool have_program(const char* name) { return run(std::string("command -v ") + name + " 2>/dev/null").size() > 0; }

// An ALSA configuration of the test's own, in force for this process and the programs it
// runs while the fixture lives.
class AlsaConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moravox-alsa-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    wav_ = dir_ / "out.wav";
    const char* old = std::getenv("ALSA_CONFIG_PATH");
    if (old != nullptr) saved_ = std::string(old);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("ALSA_CONFIG_PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    snd_config_update_free_global();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // "default": a plug converting to S16 in front of a file PCM over null.
  void use_capture_config() {
    const fs::path conf = dir_ / "asound.conf";
    std::ofstream(conf) << "pcm.!default {\n  type plug\n  slave { pcm \"capture\" format S16_LE }\n}\n"
                        << "pcm.capture {\n  type file\n  slave.pcm \"null\"\n  file \"" << wav_.string()
                        << "\"\n  format \"wav\"\n}\n";
    use_paths("/usr/share/alsa/alsa.conf:" + conf.string());
  }
  // Only the system's own file: no card, so no default device opens.
  void use_no_device_config() { use_paths("/usr/share/alsa/alsa.conf"); }

  void use_paths(const std::string& paths) {
    ::setenv("ALSA_CONFIG_PATH", paths.c_str(), 1);
    snd_config_update_free_global();  // alsa-lib keeps the configuration it read last
  }

  fs::path dir_;
  fs::path wav_;
  std::optional<std::string> saved_;
};

// The RMS level in dBFS that `sox stats` reports for a WAV file (NaN when it reports none).
// The RMS level of a capture in dB; with last_seconds, of its last stretch only.
// The file device is not paced: how much sound the stream renders in a given time depends
// on the machine's load. So the tests wait until the capture holds a given length of sound
// (16-bit stereo at 44.1 kHz), however long that takes, instead of for a time.
inline std::uintmax_t captured_bytes(const fs::path& wav) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(wav, ec);
  return ec ? 0 : size;
}

// Waits until the capture holds `seconds` more than `from` bytes (the header's 44 by default).
inline bool wait_for_captured_seconds(const fs::path& wav, double seconds, std::uintmax_t from = 44) {
  const auto want = static_cast<std::uintmax_t>(static_cast<double>(from) + seconds * 44100.0 * 4.0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (std::chrono::steady_clock::now() < limit) {
    if (captured_bytes(wav) >= want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The RMS level sox's stats give for the capture, with sox's `trim` arguments applied.
inline double sox_rms_db_trimmed(const fs::path& wav, const std::string& trim) {
  const std::string stats = run("sox '" + wav.string() + "' -n" + trim + " stats 2>&1");
  const std::size_t at = stats.find("RMS lev dB");
  if (at == std::string::npos) return std::nan("");
  return std::strtod(stats.c_str() + at + 10, nullptr);
}

inline double sox_rms_db(const fs::path& wav, double last_seconds = 0.0) {
  return sox_rms_db_trimmed(wav, last_seconds > 0.0 ? " trim -" + std::to_string(last_seconds) : "");
}

// The RMS level of what the capture holds after its first `from` bytes (the header included),
// so that silence rendered before a player started is left out.
inline double sox_rms_db_after(const fs::path& wav, std::uintmax_t from) {
  const double skip = from > 44 ? static_cast<double>(from - 44) / (44100.0 * 4.0) : 0.0;
  return sox_rms_db_trimmed(wav, " trim " + std::to_string(skip));
}

}  // namespace moravox::test
