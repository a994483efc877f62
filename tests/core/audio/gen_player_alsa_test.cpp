// The generative player on the real output: the settings and play commands sent on the
// engine link of a stream on the test's file device make the capture audible, and the
// player's status is what `read_gen_status` gives while the stream runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app_state.hpp"
#include "app/commands_audio.hpp"
#include "audio/alsa_capture_fixture.hpp"
#include "audio/audio_thread.hpp"
#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;

class GenPlayerOnTheAlsaOutput : public test::AlsaConfigFixture {
 protected:
  void start_output() {
    use_capture_config();
    auto runtime = start_audio_thread(std::nullopt, AudioConfig{}, SynthParams{}, WavetableMap{});
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    state_->engine_tx->set((*runtime)->commands);
    **state_->audio.lock() = std::shared_ptr<AudioRuntime>(std::move(*runtime));
  }
  void stop() {
    state_->engine_tx->set(std::nullopt);
    (**state_->audio.lock()).reset();
  }

  std::shared_ptr<AppState> state_ = make_app_state();
};

// About what a quiet machine renders in the 300 ms the test once waited.
constexpr double kCapturedSeconds = 4.0;

TEST_F(GenPlayerOnTheAlsaOutput, SettingsAndPlayOnTheLinkAreHeard) {
  if (!test::have_program("sox")) GTEST_SKIP() << "sox is not installed";
  start_output();
  GenMusicSettings s;
  s.on = true;
  s.seed = 4711;
  EXPECT_TRUE(send_engine_command(*state_->engine_tx, make_gen_settings(s)));
  EXPECT_TRUE(send_engine_command(*state_->engine_tx, cmd::GenPlay{true}));
  // The file device is not paced: the stream runs far ahead of the clock.
  GenMeterStatus status;
  for (int i = 0; i < 100 && !status.playing; ++i) {
    std::this_thread::sleep_for(20ms);
    status = read_gen_status(*state_);
  }
  // Measured from the moment the player said it plays: on a loaded machine its first
  // composition can take a while, and the silence before it says nothing of the link.
  EXPECT_TRUE(test::wait_for_captured_seconds(wav_, kCapturedSeconds, test::captured_bytes(wav_)));
  stop();
  EXPECT_TRUE(status.playing);
  EXPECT_EQ(status.seed, 4711u);
  EXPECT_EQ(status.levels.size(), 9u);
  EXPECT_GT(test::sox_rms_db(wav_, kCapturedSeconds), -45.0);
}

}  // namespace
}  // namespace moravox
