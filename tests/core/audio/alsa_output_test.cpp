// The real host over alsa-lib. This machine has no sound card, so each test writes its own
// ALSA configuration (through ALSA_CONFIG_PATH) whose "default" is a file PCM over the null
// device, behind a plug that converts to 16 bits; the program's output lands in a WAV file
// that sox measures. The device list is checked against `aplay -L` under the same file.
#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_capture_fixture.hpp"
#include "audio/alsa_host.hpp"
#include "audio/audio_thread.hpp"
#include "audio/engine_link.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::AlsaConfigFixture;
using test::have_program;
using test::run;

TEST_F(AlsaConfigFixture, DeviceListMatchesAplay) {
  if (!have_program("aplay")) GTEST_SKIP() << "aplay (alsa-utils) is not installed";
  for (int with_capture = 0; with_capture < 2; ++with_capture) {
    SCOPED_TRACE(with_capture);
    with_capture ? use_capture_config() : use_no_device_config();
    std::vector<std::string> aplay;
    const std::string listed = run("aplay -L 2>/dev/null");
    std::size_t pos = 0;
    while (pos < listed.size()) {
      const std::size_t end = listed.find('\n', pos);
      const std::string line = listed.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (!line.empty() && line[0] != ' ' && line[0] != '\t') aplay.push_back(line);
      pos = end == std::string::npos ? listed.size() : end + 1;
    }
    ASSERT_FALSE(aplay.empty());
    AlsaHost host;
    auto devices = host.output_devices();
    ASSERT_TRUE(devices.has_value()) << devices.error();
    std::vector<std::string> ours;
    for (const auto& d : *devices) ours.push_back(d->name().value());
    EXPECT_EQ(ours, aplay);
  }
}

TEST_F(AlsaConfigFixture, DefaultConfigPrefersFloatAndKnowsThePeriodRange) {
  use_capture_config();
  AlsaHost host;
  auto device = host.default_output_device();
  EXPECT_EQ(device->name().value(), "default");
  auto def = device->default_output_config();
  ASSERT_TRUE(def.has_value()) << def.error();
  EXPECT_EQ(def->format, SampleFormat::F32);  // the plug converts, so float is on offer
  EXPECT_EQ(def->channels, 2);
  EXPECT_EQ(def->sample_rate, 48000u);
  ASSERT_TRUE(def->buffer.has_value());
  EXPECT_LE(def->buffer->min, def->buffer->max);

  auto ranges = device->supported_output_configs();
  ASSERT_TRUE(ranges.has_value()) << ranges.error();
  bool stereo_float_44k = false;
  for (const auto& r : *ranges) {
    if (r.channels == 2 && r.format == SampleFormat::F32 && r.min_rate <= 44100 && 44100 <= r.max_rate)
      stereo_float_44k = true;
  }
  EXPECT_TRUE(stereo_float_44k);
}

TEST_F(AlsaConfigFixture, NamedDevicesAndMissingOnes) {
  use_capture_config();
  AlsaHost host;
  auto found = find_output_device(host, std::string("capture"));
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ((*found)->name().value(), "capture");
  auto missing = find_output_device(host, std::string("no-such-pcm"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "audio output not found: no-such-pcm");
}

// Left to the device's default, alsa-lib would take the largest buffer the device allows
// (millions of frames on the file device): the output caps it at 100 ms, so a key is heard
// at once. Each callback fills one period, which lies within the buffer.
TEST_F(AlsaConfigFixture, TheDefaultBufferIsNeverLongerThanATenthOfASecond) {
  use_capture_config();
  AlsaHost host;
  auto device = find_output_device(host, std::string("capture"));
  ASSERT_TRUE(device.has_value()) << device.error();
  StreamConfig config;
  config.sample_rate = 48000;
  config.format = SampleFormat::I16;
  std::atomic<std::size_t> frames{0};
  DataCallback data = std::function<void(std::span<std::int16_t>)>([&](std::span<std::int16_t> out) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    frames.store(out.size() / config.channels);
  });
  auto stream = (*device)->build_output_stream(config, std::move(data), [](const StreamError&) {});
  ASSERT_TRUE(stream.has_value()) << stream.error();
  ASSERT_TRUE((*stream)->play().has_value());
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (frames.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  stream->reset();
  EXPECT_GT(frames.load(), 0u);
  EXPECT_LE(frames.load(), 4800u);
}

// Starts the live output on the file device, plays a note until the file holds a fifth of a
// second more than when the note was sent (the file device is not paced: how much it writes
// in a given time depends on the machine's load), stops, and measures the file.
TEST_F(AlsaConfigFixture, ANoteReachesTheCapturedFile) {
  if (!have_program("sox") || !have_program("soxi")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    AudioConfig config;
    std::uint32_t rate;
  };
  const std::vector<Case> cases = {{{}, 48000}, {{44100, 256}, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    use_capture_config();
    fs::remove(wav_);
    const auto t0 = std::chrono::steady_clock::now();
    auto runtime = start_audio_thread(std::nullopt, c.config, SynthParams{}, WavetableMap{});
    ASSERT_TRUE(runtime.has_value()) << runtime.error();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ((*runtime)->device_name, "default");
    EXPECT_EQ((*runtime)->sample_rate, c.rate);
    EXPECT_EQ((*runtime)->buffer.frames, c.config.buffer_size);

    EngineLink link;
    link.set((*runtime)->commands);
    // Counted from what the file holds when the note is sent: the silence before it may
    // already be longer than the wait.
    const std::uintmax_t before_note = std::max<std::uintmax_t>(test::captured_bytes(wav_), 44);
    ASSERT_TRUE(send_engine_command(link, cmd::NoteOn{1.0f, 60}));
    EXPECT_TRUE(test::wait_for_captured_seconds(wav_, 0.2, before_note));
    runtime->reset();  // closes the device, which finishes the file

    ASSERT_TRUE(fs::exists(wav_));
    const std::string quoted = "'" + wav_.string() + "'";
    EXPECT_EQ(run("soxi -r " + quoted + " 2>/dev/null"), std::to_string(c.rate) + "\n");
    EXPECT_EQ(run("soxi -c " + quoted + " 2>/dev/null"), "2\n");
    const std::string stats = run("sox " + quoted + " -n stats 2>&1");
    const std::size_t at = stats.find("RMS lev dB");
    ASSERT_NE(at, std::string::npos) << stats;
    const double rms_db = std::strtod(stats.c_str() + at + 10, nullptr);
    EXPECT_GT(rms_db, -40.0) << stats;
  }
}

TEST_F(AlsaConfigFixture, WithoutAnyDeviceTheStartFailsWithTheOpenError) {
  use_no_device_config();
  auto runtime = start_audio_thread(std::nullopt, {}, SynthParams{}, WavetableMap{});
  ASSERT_FALSE(runtime.has_value());
  EXPECT_EQ(runtime.error().rfind("no default output config: snd_pcm_open 'default' failed: ", 0), 0u)
      << runtime.error();
}

// The program itself: one line about the missing output, then on to the window (which,
// with no display here, is the shell's own failure).
TEST_F(AlsaConfigFixture, TheProgramCarriesOnWithoutLiveAudio) {
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "moravox";
  if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
  use_no_device_config();
  const std::string out = run("env -u DISPLAY -u WAYLAND_DISPLAY '" + program.string() + "' 2>&1; echo \"rc=$?\"");
  const std::string line = "moravox: live audio unavailable: no default output config: ";
  const std::size_t first = out.find(line);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
  EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;  // alsa-lib's own noise stays out
  EXPECT_NE(out.find("error while running Moravox: cannot open a display", first), std::string::npos) << out;
  EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

TEST(AlsaWriteErrors, WhatEachErrorMeans) {
  struct Case {
    int error;
    WriteErrorAction action;
  };
  const std::vector<Case> cases = {
      {-EPIPE, WriteErrorAction::RecoverUnderrun}, {-ESTRPIPE, WriteErrorAction::Resume},
      {-EAGAIN, WriteErrorAction::Retry},          {-EINTR, WriteErrorAction::Retry},
      {-ENODEV, WriteErrorAction::DeviceGone},     {-EBADFD, WriteErrorAction::DeviceGone},
      {-ENXIO, WriteErrorAction::DeviceGone},      {-EIO, WriteErrorAction::Fail},
      {-EINVAL, WriteErrorAction::Fail},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_write_error(c.error), c.action) << c.error;
}

}  // namespace
}  // namespace moravox
