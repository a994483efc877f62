// Restarts as a musician meets them, over the fake host: a device that allows one open at a
// time, a restart that can open nothing, a stream that stops on an error, the composer's
// play command after its parts, and the MIDI part of the status.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "audio/audio_status.hpp"
#include "audio/engine_command.hpp"
#include "audio/fake_host.hpp"
#include "audio/restart.hpp"
#include "midi/midi_ports.hpp"
#include "audio_harness.hpp"
#include "player_log.hpp"

namespace moravox {
namespace {

using test::LoggingClassical;
using test::LoggingGenerative;
using test::PlayerLog;

// Logs the part patches it is handed too.
struct PartLoggingClassical : LoggingClassical {
  using LoggingClassical::LoggingClassical;
  // Logs the slot and hands the engine straight back, so ownership returns to the caller and
  // nothing is installed. The entry goes into the log shared with the play command, which is what
  // lets a test compare their order.
  std::unique_ptr<Engine> swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) override {
    log->add("cls part " + std::to_string(slot));
    return engine;
  }
};

// A stereo float card that takes rates from 8000 to 192000 and buffers from 64 to 4096. `rate` is
// only its default, used when no preference is set; a preferred 96000 lies inside the range and is
// granted.
FakeDeviceScript card(std::string name, std::uint32_t rate) {
  FakeDeviceScript s;
  s.name = std::move(name);
  s.default_config = OutputConfig{2, rate, SampleFormat::F32, BufferRange{64, 4096}};
  s.ranges = std::vector<OutputConfigRange>{{2, SampleFormat::F32, 8000, 192000, BufferRange{64, 4096}}};
  // With this set, a restart that built the new stream before closing the old one on the same card
  // would be refused.
  s.single_open = true;
  return s;
}

class LiveRestart : public ::testing::Test {
 protected:
  // The host is a parameter so that a test can swap in another set of devices while the player log
  // and the app state stay the same.
  AudioStartOptions options_for(const std::shared_ptr<FakeHost>& h) {
    AudioStartOptions o;
    o.output.host = h;
    o.output.clock_seed = [] { return 7u; };
    // The log pointer is captured by value, so players made later share the log without reaching
    // back into the fixture.
    o.output.install_players = [log = log](EngineStack& stack, PlayerParts) {
      stack.install_generative(std::make_unique<LoggingGenerative>(log));
      stack.install_classical(std::make_unique<PartLoggingClassical>(log));
    };
    return o;
  }
  // The returned pointer shares ownership: kept in a variable, it holds the runtime, and with it
  // the card's single open, past a restart. Use it within one expression where a restart follows.
  std::shared_ptr<AudioRuntime> running() { return **state->audio.lock(); }
  // Replaces the whole preference, and a running stream does not change until the next restart.
  void prefer(AudioConfig c) { **state->audio_config.lock() = std::make_shared<const AudioConfig>(c); }

  std::shared_ptr<PlayerLog> log = std::make_shared<PlayerLog>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(
      std::vector<FakeDeviceScript>{card("default", 48000), card("hw:0", 44100)});
  // Members are initialised in declaration order, and this one reads both `log` and `host`, so it
  // has to stay below them.
  AudioStartOptions options = options_for(host);
  std::shared_ptr<AppState> state = make_app_state();
};

TEST_F(LiveRestart, BufferAndRateChangesOnADeviceThatAllowsOneOpen) {
  ASSERT_TRUE(restart_audio_engine(*state, std::string("hw:0"), options).has_value());
  struct Case {
    AudioConfig config;
    std::uint32_t rate;
  };
  // With no preferred rate the card's own 44100 applies, and 96000 is inside its range. The last,
  // empty case shows that the 96000 before it does not stick.
  for (const Case& c : {Case{{std::nullopt, 128}, 44100}, Case{{96000, 256}, 96000}, Case{{}, 44100}}) {
    prefer(c.config);
    const auto result = restart_audio_engine(*state, std::string("hw:0"), options);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(running()->sample_rate, c.rate);
    // Both sides are optional: an empty preference must come back as an empty request, and 128 and
    // 256 pass unchanged because they lie within 64 to 4096.
    EXPECT_EQ(running()->buffer.frames, c.config.buffer_size);
    // Device 1 is "hw:0", by its place in the host's list. One live stream means that the old one
    // was closed and the new one kept.
    EXPECT_EQ(host->device(1).streams_alive.load(), 1);
    EXPECT_FALSE(host->device(1).pump(64).empty());
  }
  // Moving to another device and back, each allowing one open.
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  ASSERT_TRUE(restart_audio_engine(*state, std::string("hw:0"), options).has_value());
  EXPECT_EQ(host->device(0).streams_alive.load() + host->device(1).streams_alive.load(), 1);
}

TEST_F(LiveRestart, ARestartThatOpensNothingLeavesAStoppedOutputForTheWatchdog) {
  ASSERT_TRUE(restart_audio_engine(*state, std::string("hw:0"), options).has_value());
  // Every device refuses from now on.
  auto refusing = [] {
    // Both cards refuse, so opening the default instead of the named card cannot rescue the
    // restart.
    FakeDeviceScript a = card("default", 48000), b = card("hw:0", 44100);
    a.build_error = b.build_error = std::string("no card");
    return std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{a, b});
  }();
  const auto failed = restart_audio_engine(*state, std::string("hw:0"), options_for(refusing));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not open the output stream: no card");

  const AudioStatus status = snapshot_audio_status(*state);
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, "could not open the output stream: no card");
  // The chosen name outlives the failure; the watchdog needs it to come back to "hw:0" and not to
  // the default.
  EXPECT_EQ(**state->output_device.lock(), std::optional<std::string>("hw:0"));

  // Carried through all three checks: the first failure is reported, the second stays silent
  // because of it, and the third reports the reopening.
  bool lost = false;
  EXPECT_EQ(audio_watchdog_check(*state, lost, options_for(refusing)),
            std::string(kAudioLostPrefix) + "could not open the output stream: no card");
  EXPECT_EQ(audio_watchdog_check(*state, lost, options_for(refusing)), std::nullopt) << "told once";
  // These options lead back to the first host, whose "hw:0" allows one open. Reopening works only
  // because the failed restart had already let go of the first stream.
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::string(kAudioReopenedText));
  EXPECT_TRUE(snapshot_audio_status(*state).running);
  EXPECT_EQ(running()->device_name, "hw:0");
}

TEST_F(LiveRestart, AStreamThatCannotRecoverIsShownStoppedAndReopened) {
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  struct Case {
    StreamError error;
    bool stops;
  };
  // The middle case stops the stream on its last flag alone, so a write error counts even when the
  // device is not marked as lost.
  for (const Case& c : {Case{{"output underrun", false, false}, false},
                        Case{{"snd_pcm_writei 'default' failed: Input/output error", false, true}, true},
                        Case{{"snd_pcm_writei 'default' failed: No such device", true, true}, true}}) {
    SCOPED_TRACE(c.error.description);
    // Only the flag is held: the runtime itself must go when the restart drops it, so the
    // device (which allows one open) is free again.
    const std::shared_ptr<std::atomic<bool>> flag = running()->restart_flag;
    host->device(0).pump(64);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host->device(0).raise_error(c.error));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(flag->load(), c.stops);
    const AudioStatus status = snapshot_audio_status(*state);
    EXPECT_EQ(status.running, !c.stops);
    // An underrun is not kept as an error: the status stays running with no text.
    EXPECT_EQ(status.error, c.stops ? std::optional<std::string>(c.error.description) : std::nullopt);
    bool lost = false;
    // Nothing is reported for a stream that still runs. After a stop the check reopens the output,
    // which also gives the next case a running stream to start from.
    EXPECT_EQ(audio_watchdog_check(*state, lost, options),
              c.stops ? std::optional<std::string>(kAudioReopenedText) : std::nullopt);
    EXPECT_TRUE(snapshot_audio_status(*state).running);
  }
}

TEST_F(LiveRestart, TheComposersPlayCommandComesAfterItsParts) {
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  // Set in the app state, not sent to the engine: the restart has to read it and pass it on to the
  // new players.
  state->cls_playing = true;
  (**state->cls_settings.lock()).patches = {"no-such-part-patch"};
  // Run the old stream and empty the log, so that what is read later comes from the restart.
  host->device(0).pump(64);
  log->take();
  testing::internal::CaptureStderr();  // the part patch does not load: a line says so
  ASSERT_TRUE(restart_audio_engine(*state, std::string("hw:0"), options).has_value());
  testing::internal::GetCapturedStderr();
  // A block is rendered before the log is read, so that commands waiting on the link reach the new
  // players.
  host->device(1).pump(64);
  const std::vector<std::string> told = log->take();
  ASSERT_FALSE(told.empty());
  // Slot 0 is told even though its patch cannot be loaded. The play command must be the very last
  // entry, not merely a later one.
  EXPECT_NE(std::find(told.begin(), told.end(), "cls part 0"), told.end());
  EXPECT_EQ(told.back(), "cls play on");
}

TEST_F(LiveRestart, TheStatusNamesTheConnectedMidiPort) {
  ASSERT_NE(state->midi_ports, nullptr);
  {
    // The lock ends with this block, before the status, which reads the same ports, is taken.
    auto ports = state->midi_ports->lock();
    (*ports)->inputs = {"Midi Through:Midi Through Port-0 14:0", "Keys:Keys MIDI 1 24:0"};
    (*ports)->connected = "Keys:Keys MIDI 1 24:0";
  }
  // The first round has no runtime at all, the second has one; the MIDI part must read the same in
  // both.
  for (const bool playing : {false, true}) {
    if (playing) {
      ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
    }
    const std::string json = write_audio_status_json(snapshot_audio_status(*state));
    EXPECT_NE(json.find(R"("midi":{"device":"Keys:Keys MIDI 1 24:0","inputs":["Midi Through:Midi Through Port-0 14:0",)"
                        R"("Keys:Keys MIDI 1 24:0"]})"),
              std::string::npos)
        << json;
  }
}

}  // namespace
}  // namespace moravox
