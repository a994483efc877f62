// The output restart and the watchdog's round, over the fake host: what a restart swaps,
// what it sends to the new output and in which order, what a failure leaves alone, and how
// device losses are reported.
#include "audio/restart.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "audio/engine_command.hpp"
#include "audio/fake_host.hpp"
#include "params/push.hpp"
#include "audio_harness.hpp"
#include "player_log.hpp"

namespace moravox {
namespace {

using test::LoggingClassical;
using test::LoggingGenerative;
using test::PlayerLog;

// Builds a stereo F32 device script. The supported range, 8000 to 192000, contains each default
// rate used below, so a stream build fails only when build_error is set, and then with that text.
FakeDeviceScript device(std::string name, std::uint32_t rate, std::optional<std::string> build_error = {}) {
  FakeDeviceScript s;
  s.name = std::move(name);
  s.default_config = OutputConfig{2, rate, SampleFormat::F32, BufferRange{64, 4096}};
  s.ranges = std::vector<OutputConfigRange>{{2, SampleFormat::F32, 8000, 192000, BufferRange{64, 4096}}};
  s.build_error = std::move(build_error);
  return s;
}

class RestartTest : public ::testing::Test {
 protected:
  // Bundles the given host with logging players, so a test can move to another host and still read
  // the same log.
  AudioStartOptions options_for(const std::shared_ptr<FakeHost>& h) {
    AudioStartOptions o;
    o.output.host = h;
    o.output.clock_seed = [] { return 7u; };
    // The lambda holds its own shared pointer to the log. Each restart runs it again for the new
    // stack, so the players of the old and the new output write to one list.
    o.output.install_players = [log = log](EngineStack& stack, PlayerParts) {
      stack.install_generative(std::make_unique<LoggingGenerative>(log));
      stack.install_classical(std::make_unique<LoggingClassical>(log));
    };
    return o;
  }

  // Returns a shared pointer, not a reference. A caller that keeps it also keeps that runtime
  // alive, so the tests mostly use it as a temporary.
  std::shared_ptr<AudioRuntime> running() { return **state->audio.lock(); }
  std::optional<std::string> stored_device() { return **state->output_device.lock(); }

  // The declaration order matters here: options_for(host) reads both log and host while options is
  // initialized, and members are initialized from top to bottom.
  std::shared_ptr<PlayerLog> log = std::make_shared<PlayerLog>();
  // Tests address these by index: 0 is default, 1 is usb, and 2 is busy, which is listed but
  // refuses its stream.
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(
      std::vector<FakeDeviceScript>{device("default", 48000), device("usb", 96000), device("busy", 44100, "device busy")});
  AudioStartOptions options = options_for(host);
  std::shared_ptr<AppState> state = make_app_state();
};

TEST_F(RestartTest, WithNoOutputARestartFillsTheSlotAndTheLink) {
  ASSERT_FALSE(state->engine_tx->has_sender());
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->device_name, "default");
  EXPECT_EQ(state->sample_rate->load(), 48000u);
  EXPECT_TRUE(state->engine_tx->has_sender());
  EXPECT_EQ(stored_device(), std::nullopt) << "no name given: the default device stays the choice";
  EXPECT_FALSE(host->default_device().pump(64).empty());
}

TEST_F(RestartTest, ARestartSwapsSlotRateLinkAndDeviceAndSendsThePlayersStateAgainInOrder) {
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  // Kept as a bare address for the comparison below. A shared pointer would keep the first runtime
  // alive across the restart.
  const AudioRuntime* first = running().get();
  (**state->gen_settings.lock()).seed = 901;
  (**state->cls_settings.lock()).seed = 77;
  // The two flags differ, and so do the two seeds, so a value sent to the wrong player shows up in
  // the log.
  state->gen_playing = true;
  state->cls_playing = false;
  (**state->loaded_slots[kGeneratorPlayer].lock()) = {"pad"};
  (**state->loaded_slots[kComposerPlayer].lock()) = {"strings", "horns"};
  **state->sound_set.lock() = "Orchestra";
  // The pump delivers what the first restart queued and take() throws those entries away. Without
  // both, they would mix with the entries of the second restart.
  host->device(0).pump(64);
  log->take();

  ASSERT_TRUE(restart_audio_engine(*state, std::string("usb"), options).has_value());
  EXPECT_NE(running().get(), first);
  EXPECT_EQ(running()->device_name, "usb");
  EXPECT_EQ(running()->sample_rate, 96000u);
  EXPECT_EQ(state->sample_rate->load(), 96000u);
  EXPECT_EQ(stored_device(), "usb");
  EXPECT_EQ(host->device(0).streams_closed.load(), 1) << "the old output is closed before the restart returns";
  EXPECT_EQ(host->device(0).streams_alive.load(), 0);
  // Emptied, then filled again from the stored records, which name no patch.
  for (const auto& name : **state->loaded_slots[kGeneratorPlayer].lock()) EXPECT_EQ(name, "");
  for (const auto& name : **state->loaded_slots[kComposerPlayer].lock()) EXPECT_EQ(name, "");
  EXPECT_TRUE((**state->sound_set.lock()).empty());

  // What the restart sent arrives at the new output's players.
  EXPECT_FALSE(host->device(1).pump(64).empty());
  // Comparing the whole list pins the order as well as the content: settings come before the play
  // state for each player, and a stopped player is told "off" explicitly.
  EXPECT_EQ(log->take(), (std::vector<std::string>{"gen settings seed 901", "gen play on", "cls settings seed 77",
                                                   "cls play off"}));
  // Later sends reach the new output too.
  EXPECT_TRUE(send_engine_command(*state->engine_tx, cmd::ClsPlay{true}));
  host->device(1).pump(64);
  EXPECT_EQ(log->take(), std::vector<std::string>{"cls play on"});
}

TEST_F(RestartTest, AFailingRestartLeavesTheOldOutputPlayingAndTheStoredDeviceAlone) {
  ASSERT_TRUE(restart_audio_engine(*state, std::string("default"), options).has_value());
  // A name that is not listed fails before anything is closed; a device that refuses its
  // stream is found only once the running output is closed (a hw device allows one open), so
  // the output is opened again as it was.
  struct Case {
    std::optional<std::string> name;
    std::string error;
    bool reopened;
  };
  // The three cases run against the same output, so each also checks that the failure before it
  // left a working state behind.
  for (const Case& c : {Case{"gone", "audio output not found: gone", false},
                        Case{"busy", "could not open the output stream: device busy", true},
                        Case{"", "audio output not found: ", false}}) {
    const AudioRuntime* before = running().get();  // not held: a restart must be free to close it
    // Counted afresh in each round because the count grows: the busy case takes it from 0 to 1, so
    // the last case starts at 1 and must stay there.
    const int closed = host->device(0).streams_closed.load();
    const auto result = restart_audio_engine(*state, c.name, options);
    ASSERT_FALSE(result.has_value()) << *c.name;
    EXPECT_EQ(result.error(), c.error);
    // For busy the runtime must be a new object although its device name is the same, since the
    // old stream was closed and opened again. In the other cases the very same object must still
    // be running.
    EXPECT_EQ(running().get() == before, !c.reopened);
    EXPECT_EQ(running()->device_name, "default");
    EXPECT_EQ(stored_device(), "default");
    EXPECT_EQ(state->sample_rate->load(), 48000u);
    EXPECT_EQ(host->device(0).streams_closed.load(), closed + (c.reopened ? 1 : 0));
    EXPECT_EQ(host->device(0).streams_alive.load(), 1);
    EXPECT_FALSE(host->device(0).pump(64).empty()) << "the output still plays";
  }
  // Drops what the pumps in the loop delivered, including the player state sent to the reopened
  // output, so only the next command is left to compare.
  log->take();
  EXPECT_TRUE(send_engine_command(*state->engine_tx, cmd::GenPlay{true}));
  host->device(0).pump(64);
  EXPECT_EQ(log->take(), std::vector<std::string>{"gen play on"}) << "the link reaches the output";
}

TEST_F(RestartTest, ABrokenParametersLockFailsBeforeAnythingOpens) {
  {
    // The guard lives in its own block so that the lock is released before the restart takes it.
    // What the restart then meets is a poisoned lock, not a held one.
    auto params = state->params->lock();
    params->poison();
  }
  const auto result = restart_audio_engine(*state, std::nullopt, options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kPoisonedLockText);
  EXPECT_EQ(running(), nullptr);
  // No build was even tried, so the parameters are read before the device is touched.
  EXPECT_EQ(host->device(0).builds.load(), 0);
}

TEST_F(RestartTest, RestartsStartedTogetherEndWithOneStreamThatTheLinkReaches) {
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value because the loop changes it while the threads run. Odd values ask for
    // usb and even ones for default, three each.
    threads.emplace_back([&, i] {
      restart_audio_engine(*state, std::string(i % 2 ? "usb" : "default"), options);
    });
  }
  for (auto& t : threads) t.join();

  // Any of the six may finish last, so the test fixes only the sum. Two live streams would mean
  // that a restart opened its output without closing the one before it.
  EXPECT_EQ(host->device(0).streams_alive.load() + host->device(1).streams_alive.load(), 1);
  const std::shared_ptr<AudioRuntime> now = running();
  ASSERT_NE(now, nullptr);
  FakeDevice& live = now->device_name == "usb" ? host->device(1) : host->device(0);
  EXPECT_EQ(live.streams_alive.load(), 1);
  // Slot, stored name and sample rate must all come from the same restart. If two restarts could
  // interleave, the slot might hold usb while the rate still said 48000.
  EXPECT_EQ(stored_device(), now->device_name);
  EXPECT_EQ(state->sample_rate->load(), now->sample_rate);
  // The first pump and take() clear the state sent by the last restart. The second pump then
  // delivers only the command from this thread.
  live.pump(64);
  log->take();
  EXPECT_TRUE(send_engine_command(*state->engine_tx, cmd::GenPlay{true}));
  live.pump(64);
  EXPECT_EQ(log->take(), std::vector<std::string>{"gen play on"});
}

TEST_F(RestartTest, AnEditPushedWhileTheNewOutputOpensReachesTheNewOutput) {
  auto slow = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{device("default", 48000), [] {
    FakeDeviceScript s = device("usb", 96000);
    s.hang_in_build = true;
    return s;
  }()});
  const AudioStartOptions slow_options = options_for(slow);
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, slow_options).has_value());

  // Runs on its own thread because the usb build blocks until release_hang(), and the edit has to
  // happen during that time.
  std::thread restart([&] { EXPECT_TRUE(restart_audio_engine(*state, std::string("usb"), slow_options).has_value()); });
  // Waits up to about five seconds (5000 sleeps of 1 ms) until the build is really hanging. An
  // edit made earlier could already be part of the patch the new output starts from, and the test
  // would prove nothing.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 5000 && !slow->device(1).hanging.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return slow->device(1).hanging.load();
  }());
  // The new output was made from the patch as it was; this edit goes to the old one.
  (**state->params->lock()).finalGain = 0.0f;
  // This must come before release_hang(). Only then does the push go out while the link still
  // leads to the old output.
  push_params_to_engine(*state);
  slow->device(1).release_hang();
  restart.join();

  // The restart pushed the edited patch again: the new output is silent under a note.
  EXPECT_TRUE(send_engine_command(*state->engine_tx, cmd::NoteOn{1.0f, 60}));
  // With finalGain at 0 each sample must be exactly 0, so there is no tolerance. Had the new
  // output kept the older patch, the note would be heard in these 20 pumps.
  float peak = 0.0f;
  for (int i = 0; i < 20; ++i) {
    for (const float v : slow->device(1).pump(256)) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_EQ(peak, 0.0f);
}

TEST_F(RestartTest, TheWatchdogReopensALostDeviceAndReportsALossOnce) {
  // The caller owns this flag and passes it to each round. It is how the watchdog remembers
  // between calls that a loss has already been reported.
  bool lost = false;
  ASSERT_TRUE(restart_audio_engine(*state, std::string("usb"), options).has_value());
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::nullopt) << "nothing happened";
  // A stream error that does not mean the device is gone is not acted on.
  ASSERT_TRUE(host->device(1).raise_error(StreamError{"output underrun", false}));
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::nullopt);

  ASSERT_TRUE(host->device(1).raise_error(StreamError{"No such device", true}));
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::string(kAudioReopenedText));
  EXPECT_EQ(running()->device_name, "usb") << "the stored device comes first";
  EXPECT_FALSE(running()->restart_flag->load());
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::nullopt) << "the fresh output has a fresh flag";

  // Without any usable device: one message per loss.
  auto dead = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{device("default", 48000, "no card")});
  // This host lists no usb and its default device refuses to open, so both the stored choice and
  // the fallback fail. The message below carries the error of the fallback.
  const AudioStartOptions nowhere = options_for(dead);
  ASSERT_TRUE(host->device(1).raise_error(StreamError{"No such device", true}));
  EXPECT_EQ(audio_watchdog_check(*state, lost, nowhere), std::string(kAudioLostPrefix) + "could not open the output stream: no card");
  EXPECT_TRUE(lost);
  // No new error is raised here. The loss is still open, but lost is already true, so the round
  // stays quiet.
  EXPECT_EQ(audio_watchdog_check(*state, lost, nowhere), std::nullopt);
  EXPECT_EQ(audio_watchdog_check(*state, lost, nowhere), std::nullopt);
  // A failed reopening keeps the stored choice, so usb can be tried first once it is back.
  EXPECT_EQ(stored_device(), "usb");

  // The device comes back: reopened, and the next loss is reported again.
  EXPECT_EQ(audio_watchdog_check(*state, lost, options), std::string(kAudioReopenedText));
  EXPECT_FALSE(lost);
  ASSERT_TRUE(host->device(1).raise_error(StreamError{"No such device", true}));
  // The message appears a second time because the successful reopening set lost back to false.
  EXPECT_EQ(audio_watchdog_check(*state, lost, nowhere), std::string(kAudioLostPrefix) + "could not open the output stream: no card");
}

TEST_F(RestartTest, TheWatchdogFallsBackToTheDefaultDeviceWhenTheStoredOneIsGone) {
  ASSERT_TRUE(restart_audio_engine(*state, std::string("usb"), options).has_value());
  // The default device runs at 44100 here, not 48000, so the rate check below can only pass with
  // the output of this host.
  auto without_usb = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{device("default", 44100)});
  bool lost = false;
  ASSERT_TRUE(host->device(1).raise_error(StreamError{"No such device", true}));
  EXPECT_EQ(audio_watchdog_check(*state, lost, options_for(without_usb)), std::string(kAudioReopenedText));
  EXPECT_EQ(running()->device_name, "default");
  EXPECT_EQ(state->sample_rate->load(), 44100u);
  // The fallback also clears the stored name, so the default device is now the choice.
  EXPECT_EQ(stored_device(), std::nullopt);
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

TEST_F(RestartTest, ARestartAsksForTheComposersSoundSetAgain) {
  ASSERT_TRUE(restart_audio_engine(*state, std::nullopt, options).has_value());
  EXPECT_EQ(state->sound_set_generation.load(), 0u) << "no sound set named: nothing requested";
  (**state->cls_settings.lock()).soundSet = "missing-orchestra.sf2";
  **state->sound_set.lock() = "missing-orchestra.sf2";
  // Capturing starts before the restart because the request made inside it may print its failure
  // at any moment from then on.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(restart_audio_engine(*state, std::string("usb"), options).has_value());
  // Emptied by the restart, then requested again for the new output.
  EXPECT_EQ(**state->sound_set.lock(), "missing-orchestra.sf2");
  EXPECT_EQ(state->sound_set_generation.load(), 1u);
  // The load finishes some time after the restart returns, so the test polls for up to 20 seconds
  // and keeps the output pumped meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (state->sound_set_ready.load() == 0 && std::chrono::steady_clock::now() < end) {
    host->device(1).pump(64);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // The ready counter reaches the requested generation even though the load failed. Waiting for it
  // therefore ends on a failure too, and the failure itself is told on stderr.
  EXPECT_EQ(state->sound_set_ready.load(), 1u);
  EXPECT_EQ(err.rfind("sound set missing-orchestra.sf2: ", 0), 0u) << err;
}

}  // namespace
}  // namespace moravox
