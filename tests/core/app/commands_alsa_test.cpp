// The page's commands heard on the real output: the dispatcher sends into the engine link of
// a stream that alsa-lib opened on the test's file device, and the captured WAV is measured.
// The file PCM over null is not paced, so the stream renders as fast as it can; the tests
// compare stretches of the capture rather than timing it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "audio/alsa_capture_fixture.hpp"
#include "audio/audio_thread.hpp"
#include "command_harness.hpp"
#include "wav_reader.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;

using test::spectral_centroid;

class CommandsOnTheAlsaOutput : public test::AlsaConfigFixture {
 protected:
  // Opens the live output on the capture device and hands it to the application state, as
  // start-up does.
  void start_output() {
    use_capture_config();
    auto runtime = start_audio_thread(std::nullopt, AudioConfig{}, SynthParams{}, WavetableMap{});
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    rate_ = (*runtime)->sample_rate;
    state_->sample_rate->store(rate_);
    state_->engine_tx->set((*runtime)->commands);
    **state_->audio.lock() = std::shared_ptr<AudioRuntime>(std::move(*runtime));
  }
  // Closes the output, which finishes the file, and reads the capture's left channel.
  std::vector<float> stop_and_read() {
    state_->engine_tx->set(std::nullopt);
    (**state_->audio.lock()).reset();
    auto wav = test::read_wav_file(wav_.string());
    EXPECT_TRUE(wav.has_value()) << (wav ? "" : wav.error());
    return wav ? wav->channel(0) : std::vector<float>{};
  }

  TaskPool pool_;
  std::shared_ptr<AppState> state_ = make_app_state();
  std::uint32_t rate_ = 0;
};

TEST_F(CommandsOnTheAlsaOutput, ANoteOnThroughTheDispatcherIsHeard) {
  if (!test::have_program("sox")) GTEST_SKIP() << "sox is not installed";
  start_output();
  ASSERT_TRUE(test::call(pool_, state_, "note_on", R"({"note":60,"velocity":1})").resolved);
  // The file device is not paced: wait for the sound, not for a time.
  EXPECT_TRUE(test::wait_for_captured_seconds(wav_, 0.2, test::captured_bytes(wav_)));
  stop_and_read();
  EXPECT_GT(test::sox_rms_db(wav_), -40.0);
}

TEST_F(CommandsOnTheAlsaOutput, RaisingTheCutoffRaisesTheCapturedCentroid) {
  start_output();
  // The initial patch sweeps the cutoff with LFO 1; hold it still to hear the knob alone.
  ASSERT_TRUE(test::call(pool_, state_, "set_param", R"({"name":"lfo1Amount","value":0})").resolved);
  ASSERT_TRUE(test::call(pool_, state_, "set_param", R"({"name":"dFilterCutoff","value":30})").resolved);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(test::call(pool_, state_, "note_on", R"({"note":48,"velocity":1})").resolved);
  EXPECT_TRUE(test::wait_for_captured_seconds(wav_, 0.2, test::captured_bytes(wav_)));
  ASSERT_TRUE(test::call(pool_, state_, "set_param", R"({"name":"dFilterCutoff","value":110})").resolved);
  EXPECT_TRUE(test::wait_for_captured_seconds(wav_, 0.2, test::captured_bytes(wav_)));
  const std::vector<float> left = stop_and_read();

  // The dark stretch: a tenth of a second after the note starts sounding. The bright one:
  // the end of the capture, long after the new cutoff arrived.
  constexpr std::size_t kStretch = 2048;
  std::size_t onset = 0;
  while (onset < left.size() && std::fabs(left[onset]) < 1e-3f) ++onset;
  const std::size_t dark_at = onset + rate_ / 10;
  ASSERT_GT(left.size(), dark_at + 4 * kStretch) << "the capture is too short";
  const double dark = spectral_centroid(std::span(left).subspan(dark_at, kStretch), rate_);
  const double bright = spectral_centroid(std::span(left).last(kStretch), rate_);
  EXPECT_GT(bright, dark * 1.5) << dark << " -> " << bright;
}

}  // namespace
}  // namespace moravox
