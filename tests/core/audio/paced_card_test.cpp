// The live output on the paced test card, which plays at the pace of a sound card, allows one
// open at a time like a hw device, and fails on request: how long a key takes to be heard,
// restarts on a device that refuses a second open, and the output coming back after a write
// error or a lost device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "audio/alsa_host.hpp"
#include "audio/audio_status.hpp"
#include "audio/audio_thread.hpp"
#include "audio/engine_link.hpp"
#include "audio/restart.hpp"
#include "audio/paced_card.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::monotonic_ns;
using test::PacedCardFixture;

constexpr float kMinus60Db = 0.001f;

class PacedCard : public PacedCardFixture {
 protected:
  void SetUp() override {
    PacedCardFixture::SetUp();
    set_audio_start_options({});  // the ALSA host
    state_ = make_app_state();
  }
  void TearDown() override {
    if (auto slot = state_->audio.lock()) (**slot).reset();
    PacedCardFixture::TearDown();
  }

  std::shared_ptr<AudioRuntime> running() { return **state_->audio.lock(); }
  void prefer(AudioConfig config) { **state_->audio_config.lock() = std::make_shared<const AudioConfig>(config); }

  // Plays a note on the running output once it has been heard for a moment, and answers
  // how long after the send its first sample above -60 dBFS was heard.
  std::optional<double> key_to_sound_ms() {
    const auto rt = running();
    if (!rt) return std::nullopt;
    EXPECT_TRUE(wait_for([&] { return !segments().empty(); }));
    std::this_thread::sleep_for(100ms);  // the card is in its steady pace
    const std::int64_t sent = monotonic_ns();
    EXPECT_TRUE(send_engine_command(*state_->engine_tx, cmd::NoteOn{1.0f, 60}));
    std::optional<std::int64_t> heard;
    EXPECT_TRUE(wait_for([&] { return (heard = first_sound_ns(kMinus60Db, sent)).has_value(); }));
    if (!heard) return std::nullopt;
    return static_cast<double>(*heard - sent) / 1e6;
  }

  std::shared_ptr<AppState> state_;
};

// The delay from a note's command to its sound: a few milliseconds, with the device's own
// choice as with a small fixed buffer (the limits leave room for a loaded machine; an output
// left to the device's largest buffer, or to a tenth of a second, is far above them).
// Printed, so a run shows the figures.
TEST_F(PacedCard, AKeyIsHeardWithinAFewMilliseconds) {
  struct Case {
    std::optional<std::uint32_t> buffer;
    double limit_ms;
  };
  for (const Case c : {Case{std::nullopt, 20.0}, {64, 10.0}, {128, 15.0}, {256, 30.0}}) {
    SCOPED_TRACE(c.buffer.value_or(0));
    fs::remove(wav_);
    fs::remove(wav_.string() + ".segments");
    prefer({48000, c.buffer});
    ASSERT_TRUE(restart_audio_engine(*state_, std::nullopt).has_value());
    const AudioStatus status = snapshot_audio_status(*state_);
    EXPECT_EQ(status.buffer_frames, c.buffer) << "the status tells only a fixed request";
    // The best of three notes, each on a fresh stream (so its sound is found from the
    // stream's start on): one preempted send on a loaded machine says nothing of the
    // output's own delay.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        ASSERT_TRUE(restart_audio_engine(*state_, std::nullopt).has_value());
      }
      auto ms = key_to_sound_ms();
      ASSERT_TRUE(ms.has_value());
      best = std::min(best, *ms);
    }
    std::printf("key-to-sound delay, buffer %s: %.2f ms\n",
                c.buffer ? std::to_string(*c.buffer).c_str() : "default", best);
    EXPECT_LE(best, c.limit_ms);
  }
}

// The card allows one open at a time: a change of buffer size or rate must close the running
// stream before it opens the new one, and questions about the card are answered while it
// plays.
TEST_F(PacedCard, ChangesOnASingleOpenDeviceKeepPlaying) {
  ASSERT_TRUE(restart_audio_engine(*state_, std::string("card")).has_value());
  {
    auto again = make_alsa_device("card")->build_output_stream(
        StreamConfig{2, 48000, BufferRequest::fixed(256), SampleFormat::I16},
        std::function<void(std::span<std::int16_t>)>([](std::span<std::int16_t>) {}), [](const StreamError&) {});
    ASSERT_FALSE(again.has_value()) << "the card refuses a second open";
    EXPECT_NE(again.error().find("Device or resource busy"), std::string::npos) << again.error();
  }
  struct Case {
    AudioConfig config;
    std::uint32_t rate;
  };
  for (const Case& c : {Case{{std::nullopt, 128}, 48000}, Case{{44100, 256}, 44100}, Case{{}, 48000}}) {
    SCOPED_TRACE(c.rate);
    prefer(c.config);
    const auto result = restart_audio_engine(*state_, std::string("card"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(running()->sample_rate, c.rate);
    EXPECT_EQ(running()->buffer.frames, c.config.buffer_size);
    EXPECT_TRUE(wait_for([&] { return snapshot_audio_status(*state_).frames > 0; })) << "it plays";

    // The card in use is still listed and still tells its options.
    AlsaHost host;
    auto devices = host.output_devices();
    ASSERT_TRUE(devices.has_value());
    bool listed = false;
    for (const auto& d : *devices) {
      if (d->name().value_or("") != "card") continue;
      auto ranges = d->supported_output_configs();
      listed = ranges.has_value() && !ranges->empty();
      auto def = d->default_output_config();
      ASSERT_TRUE(def.has_value()) << def.error();
      EXPECT_EQ(def->format, SampleFormat::I16);
      EXPECT_TRUE(def->buffer.has_value());
    }
    EXPECT_TRUE(listed) << "the card vanished from the list while it plays";
  }
}

// A write error the stream cannot get over, or the card going away: the status says the
// output stopped and why, and the watchdog's next round opens it again.
TEST_F(PacedCard, AfterAFailedWriteTheOutputComesBack) {
  struct Case {
    const char* marker;
    const char* why;
  };
  for (const Case c : {Case{"eio", "Input/output error"}, Case{"gone", "No such device"}}) {
    SCOPED_TRACE(c.marker);
    ASSERT_TRUE(restart_audio_engine(*state_, std::string("card")).has_value());
    // Only the flag is held: the card allows one open, so the runtime must go when the
    // restart drops it.
    const AudioRuntime* first = running().get();
    const std::shared_ptr<std::atomic<bool>> flag = running()->restart_flag;
    ASSERT_TRUE(wait_for([&] { return snapshot_audio_status(*state_).frames > 0; }));
    mark(c.marker);
    ASSERT_TRUE(wait_for([&] { return flag->load(); }, 3000ms));
    const AudioStatus stopped = snapshot_audio_status(*state_);
    EXPECT_FALSE(stopped.running);
    ASSERT_TRUE(stopped.error.has_value());
    EXPECT_NE(stopped.error->find(c.why), std::string::npos) << *stopped.error;

    unmark(c.marker);
    bool lost_reported = false;
    const auto message = audio_watchdog_check(*state_, lost_reported, audio_start_options());
    EXPECT_EQ(message, std::string(kAudioReopenedText));
    ASSERT_NE(running().get(), first);
    EXPECT_EQ(running()->device_name, "card");
    EXPECT_TRUE(wait_for([&] {
      const AudioStatus s = snapshot_audio_status(*state_);
      return s.running && s.frames > 0;
    }, 3000ms)) << "sound again";
  }
}

}  // namespace
}  // namespace moravox
