// The audio thread's start, its report, the time-out and the drop of a runtime, against
// the scripted host.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "audio/audio_thread.hpp"
#include "audio/fake_host.hpp"
#include "audio/thread_name.hpp"
#include "audio_harness.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;

// How many threads of this process carry the name (as the system keeps it). A joined
// thread leaves the list a moment after the join returns, so counts are awaited.
int threads_named(std::string_view name) {
  const std::string kept(kept_thread_name(name));
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == kept) ++n;
  }
  return n;
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// The count once the threads of earlier tests have left.
int settled_threads_named(std::string_view name) {
  int n = threads_named(name);
  for (int same = 0; same < 10;) {
    std::this_thread::sleep_for(2ms);
    const int now = threads_named(name);
    same = now == n ? same + 1 : 0;
    n = now;
  }
  return n;
}

AudioStartOptions options_for(const std::shared_ptr<FakeHost>& host) {
  AudioStartOptions o;
  o.output.host = host;
  o.output.clock_seed = [] { return 7u; };
  return o;
}

TEST(AudioThread, StartsPlaysAndStopsOnDrop) {
  FakeDeviceScript s;
  s.default_config = OutputConfig{2, 44100, SampleFormat::I16, BufferRange{64, 4096}};
  auto host = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{s});
  FakeDevice& device = host->default_device();
  const int before = settled_threads_named(kAudioThreadName);

  auto runtime = start_audio_thread(std::nullopt, AudioConfig{std::nullopt, 128}, SynthParams{}, WavetableMap{},
                                    options_for(host));
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  AudioRuntime& rt = **runtime;
  EXPECT_EQ(rt.device_name, "default");
  EXPECT_EQ(rt.sample_rate, 44100u);
  EXPECT_EQ(rt.channels, 2);
  EXPECT_EQ(rt.buffer, BufferRequest::fixed(128));
  EXPECT_FALSE(rt.restart_flag->load());
  EXPECT_EQ(device.plays.load(), 1);
  EXPECT_EQ(threads_named(kAudioThreadName), before + 1);

  // A note sent through the link sounds in the next periods, and the meters see it.
  EngineLink link;
  link.set(rt.commands);
  ASSERT_TRUE(send_engine_command(link, cmd::NoteOn{1.0f, 64}));
  float peak = 0.0f;
  for (int i = 0; i < 40; ++i) {
    for (float v : device.pump(128)) peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.01f);
  EXPECT_GT(rt.blocks->scope_frames.load(), 0u);

  // An instrument swap hands the old one back to the audio thread, which keeps serving.
  EnginePatch patch = test::default_engine_patch(44100.0f);
  ASSERT_TRUE(send_engine_command(link, make_apply_patch(std::move(patch))));
  for (int i = 0; i < 4; ++i) device.pump(128);

  runtime->reset();
  EXPECT_EQ(device.streams_alive.load(), 0);
  EXPECT_EQ(device.streams_closed.load(), 1);
  EXPECT_TRUE(eventually([&] { return threads_named(kAudioThreadName) == before; }));
  // The runtime's sender outlives it in the link; what it sends now is lost, not queued.
  EXPECT_TRUE(send_engine_command(link, cmd::NoteOff{64}));
}

TEST(AudioThread, SetUpErrorsPassThroughWithTheThreadGone) {
  struct Case {
    FakeDeviceScript script;
    std::optional<std::string> device;
    std::string error;
  };
  FakeDeviceScript build_fails;
  build_fails.build_error = "Device or resource busy";
  FakeDeviceScript wrong_format;
  wrong_format.default_config = OutputConfig{2, 48000, SampleFormat::I32, std::nullopt};
  const std::vector<Case> cases = {
      {build_fails, std::nullopt, "could not open the output stream: Device or resource busy"},
      {wrong_format, std::nullopt, "unsupported output sample format: I32"},
      {FakeDeviceScript{}, std::string("X"), "audio output not found: X"},
  };
  const int before = settled_threads_named(kAudioThreadName);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto host = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{c.script});
    auto runtime = start_audio_thread(c.device, {}, SynthParams{}, WavetableMap{}, options_for(host));
    ASSERT_FALSE(runtime.has_value());
    EXPECT_EQ(runtime.error(), c.error);
    EXPECT_TRUE(eventually([&] { return threads_named(kAudioThreadName) == before; }));
    EXPECT_EQ(host->default_device().streams_alive.load(), 0);
  }
}

TEST(AudioThread, AHangingDeviceTimesOutAndTheLateThreadNeverStarts) {
  FakeDeviceScript s;
  s.hang_in_build = true;
  auto host = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{s});
  FakeDevice& device = host->default_device();
  const int before = settled_threads_named(kAudioThreadName);

  AudioStartOptions options = options_for(host);
  options.start_deadline = 150ms;
  const auto t0 = std::chrono::steady_clock::now();
  auto runtime = start_audio_thread(std::nullopt, {}, SynthParams{}, WavetableMap{}, options);
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(runtime.has_value());
  EXPECT_EQ(runtime.error(), "the audio device did not start in time");
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 3s);
  // On a busy machine the thread may reach the device only after the deadline has passed.
  EXPECT_TRUE(eventually([&] { return device.hanging.load(); }));
  EXPECT_EQ(threads_named(kAudioThreadName), before + 1);

  // The device answers late: the stream is built, closed unstarted, and the thread ends.
  device.release_hang();
  EXPECT_TRUE(eventually([&] { return device.streams_closed.load() == 1; }));
  EXPECT_TRUE(eventually([&] { return threads_named(kAudioThreadName) == before; }));
  EXPECT_EQ(device.builds.load(), 1);
  EXPECT_EQ(device.plays.load(), 0);
  EXPECT_EQ(device.streams_alive.load(), 0);
}

// A player whose own worker thread lives exactly as long as the player, as the composer's
// does: started when the set-up installs it, joined when the stream's state goes.
struct ThreadedPlayer : test::FakeClassical {
  explicit ThreadedPlayer(std::shared_ptr<std::atomic<int>> joined) : joined_(std::move(joined)) {
    worker_ = std::thread([this] {
      name_this_thread("moravox-composer");
      while (!stop_.load()) std::this_thread::sleep_for(1ms);
    });
  }
  ~ThreadedPlayer() override {
    stop_.store(true);
    worker_.join();
    joined_->fetch_add(1);
  }
  std::shared_ptr<std::atomic<int>> joined_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

TEST(AudioThread, APlayerThreadIsJoinedWhenTheRuntimeDrops) {
  auto host = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{FakeDeviceScript{}});
  auto joined = std::make_shared<std::atomic<int>>(0);
  AudioStartOptions options = options_for(host);
  options.output.install_players = [joined](EngineStack& stack, PlayerParts) {
    stack.install_classical(std::make_unique<ThreadedPlayer>(joined));
  };
  const int before = settled_threads_named("moravox-composer");
  auto runtime = start_audio_thread(std::nullopt, {}, SynthParams{}, WavetableMap{}, options);
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  EXPECT_TRUE(eventually([&] { return threads_named("moravox-composer") == before + 1; }));
  EXPECT_EQ(joined->load(), 0);
  host->default_device().pump(64);
  runtime->reset();
  EXPECT_EQ(joined->load(), 1);
  EXPECT_TRUE(eventually([&] { return threads_named("moravox-composer") == before; }));
}

TEST(ThreadName, CutToTheSystemsLimit) {
  EXPECT_EQ(kept_thread_name("moravox-audio"), "moravox-audio");
  EXPECT_EQ(kept_thread_name("moravox-audio-watchdog"), "moravox-audio-w");
  std::string seen;
  std::thread([&] {
    EXPECT_TRUE(name_this_thread("moravox-factory-bank"));
    seen = this_thread_name();
  }).join();
  EXPECT_EQ(seen, "moravox-factory");
}

}  // namespace
}  // namespace moravox
