// The classical player in the live output: settings and play sent on the engine link reach
// it through the audio callback, and the captured WAV of the ALSA file device is audible.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "audio/alsa_capture_fixture.hpp"
#include "audio/audio_thread.hpp"
#include "audio/engine_link.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AlsaConfigFixture;
using test::have_program;
using test::run;

TEST_F(AlsaConfigFixture, ClassicalSettingsAndPlayMakeTheCapturedFileAudible) {
  if (!have_program("sox")) GTEST_SKIP() << "sox is not installed";
  use_capture_config();
  fs::remove(wav_);
  auto runtime = start_audio_thread(std::nullopt, AudioConfig{}, SynthParams{}, WavetableMap{});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  EngineLink link;
  link.set((*runtime)->commands);
  auto settings = std::make_unique<ClassicalSettings>();
  settings->on = true;
  ASSERT_TRUE(send_engine_command(link, cmd::ClsSettings{std::move(settings)}));
  ASSERT_TRUE(send_engine_command(link, cmd::ClsPlay{true}));
  std::this_thread::sleep_for(1500ms);
  runtime->reset();

  ASSERT_TRUE(fs::exists(wav_));
  const std::string stats = run("sox '" + wav_.string() + "' -n stats 2>&1");
  const std::size_t at = stats.find("RMS lev dB");
  ASSERT_NE(at, std::string::npos) << stats;
  EXPECT_GT(std::strtod(stats.c_str() + at + 10, nullptr), -40.0) << stats;
}

}  // namespace
}  // namespace moravox
