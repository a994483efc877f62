// Device choice, stream configuration and the output set-up against the scripted host.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/fake_host.hpp"
#include "audio/output_stream.hpp"
#include "audio/player_parts.hpp"

namespace moravox {
namespace {

// No name stands for a device whose name cannot be read, which the search has to cope with.
FakeDeviceScript device_named(std::optional<std::string> name) {
  FakeDeviceScript s;
  s.name = std::move(name);
  return s;
}

// Passing no buffer range describes a device that does not tell its limits, so a requested size
// cannot be fitted to them.
OutputConfig default_config(std::uint32_t rate, std::optional<BufferRange> buffer = BufferRange{64, 4096},
                            SampleFormat format = SampleFormat::F32, std::uint16_t channels = 2) {
  OutputConfig c;
  c.channels = channels;
  c.sample_rate = rate;
  c.format = format;
  c.buffer = buffer;
  return c;
}

// ---- Device choice --------------------------------------------------------------------------

TEST(FindOutputDevice, NamesAndFailures) {
  struct Case {
    const char* what;
    std::optional<std::string> wanted;
    bool listing_fails;
    std::string expect;  // the device's name, or the error text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"no name takes the default, never listing", std::nullopt, true, "default", true},
      {"a listed name", std::string("hw:1"), false, "hw:1", true},
      {"an unreadable name is skipped, the next one matches", std::string("pulse"), false, "pulse", true},
      {"names compare byte for byte", std::string("Default"), false, "audio output not found: Default", false},
      {"absent", std::string("hw:9"), false, "audio output not found: hw:9", false},
      {"listing fails", std::string("hw:1"), true, "could not enumerate output devices: no hints", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The nameless device stands before "pulse", so finding "pulse" proves that the search steps
    // over a failed name and goes on.
    FakeHost host({device_named("default"), device_named("hw:1"), device_named(std::nullopt), device_named("pulse")});
    if (c.listing_fails) host.fail_listing("no hints");
    auto found = find_output_device(host, c.wanted);
    ASSERT_EQ(found.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ((*found)->name().value(), c.expect);
    } else {
      EXPECT_EQ(found.error(), c.expect);
    }
  }
}

// ---- Stream configuration -------------------------------------------------------------------

TEST(ChooseStreamConfig, RatesAndBufferSizes) {
  // The first two ranges accept 22050 but differ from the default in channels or format, so they
  // must be passed over. `low` and `high` both hold 44100 with different buffer limits, which
  // shows which of them was taken: 1000 frames become 512 under `low` but would become 256 under
  // `high`.
  const OutputConfigRange mono{1, SampleFormat::F32, 8000, 192000, BufferRange{16, 128}};
  const OutputConfigRange as_i16{2, SampleFormat::I16, 8000, 192000, BufferRange{16, 128}};
  const OutputConfigRange low{2, SampleFormat::F32, 8000, 44100, BufferRange{32, 512}};
  const OutputConfigRange high{2, SampleFormat::F32, 8000, 96000, BufferRange{128, 256}};
  const OutputConfigRange no_buffer{2, SampleFormat::F32, 8000, 96000, std::nullopt};
  struct Case {
    const char* what;
    // These limits apply while the rate stays at the default; once a range is chosen for its rate,
    // that range's own limits replace them.
    std::optional<BufferRange> default_buffer;
    std::expected<std::vector<OutputConfigRange>, std::string> ranges;
    AudioConfig config;
    std::uint32_t rate;
    // An empty request leaves the buffer size to the device.
    BufferRequest buffer;
    // Counts how often the device was asked for its ranges, so a needless question fails the test
    // too.
    int range_queries;
  };
  using Ranges = std::vector<OutputConfigRange>;
  // When no range fits, the preferred rate is dropped but the buffer wish is still honoured:
  // 192000 is outside both ranges, so the rate stays 48000 and 10 frames are raised to 64, the
  // default's minimum, not to 32 or 128 from the ranges.
  const std::vector<Case> cases = {
      {"nothing preferred", BufferRange{64, 4096}, Ranges{low}, {}, 48000, {}, 0},
      {"the default's own rate reads no ranges", BufferRange{64, 4096}, Ranges{low}, {48000, std::nullopt}, 48000, {}, 0},
      {"a short buffer is raised to the minimum", BufferRange{64, 4096}, Ranges{}, {std::nullopt, 10}, 48000,
       BufferRequest::fixed(64), 0},
      {"a long buffer is lowered to the maximum", BufferRange{64, 4096}, Ranges{}, {std::nullopt, 100000}, 48000,
       BufferRequest::fixed(4096), 0},
      {"a buffer in range is kept", BufferRange{64, 4096}, Ranges{}, {std::nullopt, 256}, 48000,
       BufferRequest::fixed(256), 0},
      {"no range from the device: its default buffer", std::nullopt, Ranges{}, {std::nullopt, 256}, 48000, {}, 0},
      {"another channel count or format does not count", BufferRange{64, 4096}, Ranges{mono, as_i16},
       {22050, 100}, 48000, BufferRequest::fixed(100), 1},
      {"the first fitting range gives rate and buffer range", BufferRange{64, 4096}, Ranges{mono, low, high},
       {44100, 1000}, 44100, BufferRequest::fixed(512), 1},
      {"both ends of a range are inside it", BufferRange{64, 4096}, Ranges{high}, {96000, 10}, 96000,
       BufferRequest::fixed(128), 1},
      {"past every range the default rate stays", BufferRange{64, 4096}, Ranges{low, high}, {192000, 10}, 48000,
       BufferRequest::fixed(64), 1},
      {"unreadable ranges keep the default", BufferRange{64, 4096}, std::unexpected(std::string("busy")),
       {44100, 10}, 48000, BufferRequest::fixed(64), 1},
      {"a fitting range without buffer range: device default", BufferRange{64, 4096}, Ranges{no_buffer},
       {96000, 300}, 96000, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDeviceScript s;
    // The default rate is 48000 in each case, so an expected 48000 means that the preference was
    // absent, equal or not met.
    s.default_config = default_config(48000, c.default_buffer);
    s.ranges = c.ranges;
    FakeHost host({s});
    auto device = host.default_output_device();
    auto chosen = choose_stream_config(*device, c.config);
    // Asserted for every case, the unreadable ranges included: a preference that cannot be met is
    // never an error here.
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(chosen->sample_rate, c.rate);
    EXPECT_EQ(chosen->buffer, c.buffer);
    // Channels and format come from the default configuration; a preference touches only rate and
    // buffer.
    EXPECT_EQ(chosen->channels, 2);
    EXPECT_EQ(chosen->format, SampleFormat::F32);
    EXPECT_EQ(host.default_device().range_queries.load(), c.range_queries);
  }
}

// Without a default configuration there is no channel count or format to build on, so the choice
// fails and passes on the device's own text behind a prefix.
TEST(ChooseStreamConfig, NoDefaultConfigIsAnError) {
  FakeDeviceScript s;
  s.default_config = std::unexpected(std::string("device busy"));
  FakeHost host({s});
  auto device = host.default_output_device();
  auto chosen = choose_stream_config(*device, {});
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(), "no default output config: device busy");
}

// ---- The set-up -----------------------------------------------------------------------------

struct SetupFixture : ::testing::Test {
  // What the player hook saw during the set-up. The values are copied out because the stack
  // belongs to the stream; `parts` stays empty if the hook has not run.
  struct Seen {
    float live_rate = 0.0f;
    float mix_gain = 0.0f;
    float final_gain = 0.0f;
    std::optional<PlayerParts> parts;
  };

  std::expected<OpenedOutput, std::string> open(FakeHost& host, const SynthParams& params = {},
                                                const AudioConfig& config = {},
                                                std::optional<std::string> device = std::nullopt) {
    auto [sender, receiver] = make_command_channel();
    // Kept in the fixture so a test can send after `open` returns. Each call replaces the sender,
    // so it belongs to the latest attempt and an earlier stream can no longer be reached through
    // it.
    commands.emplace(std::move(sender));
    auto [returns, owner] = make_return_channel();
    OutputSetup setup;
    // The deleter does nothing because the host is a local of the test. The host must therefore be
    // declared before the opened output, so that it is destroyed after it.
    setup.host = std::shared_ptr<AudioHost>(&host, [](AudioHost*) {});
    // The time is fixed at zero and `fetch_add` gives the value before the step, so the first seed
    // uses 0 and the next one step. The counter runs on over several opens in one test.
    setup.clock_seed = [this] { return clock_seed(clock_bits({0, 0}), counter.fetch_add(kSeedCounterStep)); };
    setup.install_players = [this](EngineStack& stack, PlayerParts parts) {
      seen.live_rate = stack.sample_rate();
      seen.mix_gain = stack.mix_gain();
      seen.final_gain = stack.final_gain();
      seen.parts = std::move(parts);
    };
    // The restart flag is shared with the stream, which is how a test sees what a stream error did
    // to it.
    return open_output_stream(device, config, params, WavetableMap{},
                              OutputChannels{std::move(receiver), returns, std::make_shared<AudioBlocks>(), restart},
                              setup);
  }

  std::optional<CommandSender> commands;
  std::shared_ptr<std::atomic<bool>> restart = std::make_shared<std::atomic<bool>>(false);
  std::atomic<std::uint32_t> counter{0};
  Seen seen;
};

TEST_F(SetupFixture, OnlyTheCallbackFormatsOpen) {
  struct Case {
    SampleFormat format;
    bool ok;
  };
  const std::vector<Case> cases = {
      {SampleFormat::F32, true},  {SampleFormat::I16, true},  {SampleFormat::U16, true},
      {SampleFormat::I8, false},  {SampleFormat::I32, false}, {SampleFormat::I64, false},
      {SampleFormat::U8, false},  {SampleFormat::U32, false}, {SampleFormat::U64, false},
      {SampleFormat::F64, false},
  };
  for (const Case& c : cases) {
    const std::string name(sample_format_name(c.format));
    SCOPED_TRACE(name);
    FakeDeviceScript s;
    s.default_config = default_config(48000, BufferRange{64, 4096}, c.format);
    FakeHost host({s});
    auto opened = open(host);
    ASSERT_EQ(opened.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(opened.error(), "unsupported output sample format: " + name);
      // An unsupported format is turned down before the device is asked to build anything.
      EXPECT_EQ(host.default_device().builds.load(), 0);
      continue;
    }
    EXPECT_EQ(host.default_device().last_config()->format, c.format);
    // The stream's callback writes that format: a played note comes out non-silent.
    ASSERT_TRUE(opened->stream->play().has_value());
    commands->send(cmd::NoteOn{1.0f, 60});
    float peak = 0.0f;
    // The peak is gathered over twenty blocks, so a sound that begins quietly still counts.
    for (int i = 0; i < 20; ++i) {
      for (float v : host.default_device().pump(256)) peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LE(peak, 1.0f);
  }
}

TEST_F(SetupFixture, BuildFailurePassesTheLibraryText) {
  FakeDeviceScript s;
  // The text is the device's own; the set-up only puts its prefix in front, so the cause stays
  // readable.
  s.build_error = "Device or resource busy";
  FakeHost host({s});
  auto opened = open(host);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "could not open the output stream: Device or resource busy");
}

TEST_F(SetupFixture, KeepsTheDevicesOwnNameAndTheChosenFacts) {
  FakeDeviceScript named = device_named("hw:1");
  // Each value differs from the helper's defaults, so a fact taken from the wrong device or from a
  // constant would show.
  named.default_config = default_config(44100, BufferRange{32, 2048}, SampleFormat::I16, 6);
  FakeHost host({device_named("default"), named});
  // Only the buffer is preferred: the rate stays the device's 44100, and 100 is kept because it
  // lies within 32 to 2048.
  auto opened = open(host, {}, AudioConfig{std::nullopt, 100}, std::string("hw:1"));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(opened->device_name, "hw:1");
  EXPECT_EQ(opened->sample_rate, 44100u);
  EXPECT_EQ(opened->channels, 6);
  EXPECT_EQ(opened->buffer, BufferRequest::fixed(100));
  EXPECT_EQ(host.device(1).builds.load(), 1);
  EXPECT_EQ(host.device(0).builds.load(), 0);
  // The stream is built, not started.
  EXPECT_EQ(host.device(1).plays.load(), 0);

  // An absent name fails instead of falling back to the default device, and the search's message
  // arrives without an added prefix.
  auto missing = open(host, {}, {}, std::string("hw:7"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "audio output not found: hw:7");
}

TEST_F(SetupFixture, StackGainsAndPlayerRates) {
  struct Case {
    float final_gain_in;
    std::uint32_t rate;
    float final_gain;
    double player_rate;
  };
  // The final gain is held within 0 to 2, so 3 becomes 2 and -1 becomes 0. The players' rate has a
  // floor of 8000: a 4000 device gives them 8000, while 8000 itself passes unchanged.
  const std::vector<Case> cases = {
      {3.0f, 48000, 2.0f, 48000.0}, {-1.0f, 48000, 0.0f, 48000.0}, {0.5f, 4000, 0.5f, 8000.0},
      {1.0f, 8000, 1.0f, 8000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    FakeDeviceScript s;
    s.default_config = default_config(c.rate);
    FakeHost host({s});
    SynthParams params;
    params.finalGain = c.final_gain_in;
    // The opened output is a temporary and is gone after this line; the checks below read only the
    // copies in `seen`.
    ASSERT_TRUE(open(host, params).has_value());
    // The stack keeps the device's true rate, 4000 included; the floor applies to the players'
    // parts alone.
    EXPECT_EQ(seen.live_rate, static_cast<float>(c.rate));
    EXPECT_EQ(seen.mix_gain, 1.24f);
    EXPECT_EQ(seen.final_gain, c.final_gain);
    ASSERT_TRUE(seen.parts.has_value());
    EXPECT_EQ(seen.parts->ambient.rate, c.player_rate);
    EXPECT_EQ(seen.parts->classical.rate, c.player_rate);
    // Three seconds of noise at the players' rate: 24000 values for the 4000 device, not 12000.
    EXPECT_EQ(seen.parts->ambient.noise.size(), static_cast<std::size_t>(3.0 * c.player_rate));
  }
}

TEST_F(SetupFixture, StreamErrorsSetTheRestartFlagOnlyForALostDevice) {
  FakeHost host({FakeDeviceScript{}});
  auto opened = open(host);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->stream->play().has_value());
  // The underrun comes first on purpose of order: nothing here clears the flag, so after the lost
  // device it could no longer show that an underrun leaves it alone.
  ASSERT_TRUE(host.default_device().raise_error({"output underrun", false}));
  EXPECT_FALSE(restart->load());
  ASSERT_TRUE(host.default_device().raise_error({"No such device", true}));
  EXPECT_TRUE(restart->load());
}

// ---- The players' seeds and noise -----------------------------------------------------------

TEST(PlayerParts, SeedsFollowTheClockAndCounter) {
  struct Case {
    WallTime now;
    std::uint32_t first, second;  // the seeds with the counter at 0, then advanced once
  };
  // In every row the second seed is the first combined with 0x0215d8ff by exclusive or, for
  // example 0x658aaed0 with 0x0215d8ff gives 0x679f762f. For a time before 1970 the nanoseconds
  // are dropped too: {-5, 999} gives 0, not 999.
  const std::vector<Case> cases = {
      {{0, 0}, 0x0u, 0x0215d8ffu},
      {{1700000000, 123456789}, 0x658aaed0u, 0x679f762fu},
      {{-5, 999}, 0x0u, 0x0215d8ffu},  // before 1970 counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.seconds);
    EXPECT_EQ(clock_seed(clock_bits(c.now), 0), c.first);
    EXPECT_EQ(clock_seed(clock_bits(c.now), kSeedCounterStep), c.second);
  }
  // A seed of zero still gives a state other than zero.
  EXPECT_EQ(ambient_random_state(0x0u), 0x9e3779b8u);
  // The seed is the second one of the 1700000000 row, so the same state must turn up in the
  // classical part made below under that time.
  EXPECT_EQ(classical_random_state(0x679f762fu), 0x55d4e20fu);

  // Two set-ups under the same fixed clock and counter start make the same parts; the
  // ambient player takes the first seed, the classical player the next.
  const auto seeds_from = [](std::uint32_t& counter) {
    // Holds a reference to the caller's counter, so the counter must outlive the returned
    // function. The old value is read before the step, as the fixture's `fetch_add` does.
    return [&counter] {
      const std::uint32_t c = counter;
      counter += kSeedCounterStep;
      return clock_seed(clock_bits({1700000000, 123456789}), c);
    };
  };
  // Two separate counters, both from 0: sharing one would give the second set-up later seeds, and
  // the parts would differ.
  std::uint32_t a = 0, b = 0;
  const PlayerParts one = make_player_parts(44100, seeds_from(a));
  const PlayerParts two = make_player_parts(44100, seeds_from(b));
  EXPECT_EQ(one.ambient.random_state, 0x4ae80d68u);
  EXPECT_EQ(one.classical.random_state, 0x55d4e20fu);
  EXPECT_EQ(one.ambient.random_state, two.ambient.random_state);
  EXPECT_EQ(one.classical.random_state, two.classical.random_state);
  EXPECT_EQ(one.ambient.noise, two.ambient.noise);
  // A further set-up takes other seeds, and so do two in a row from the process's counter.
  const PlayerParts three = make_player_parts(44100, seeds_from(a));
  EXPECT_NE(three.ambient.random_state, one.ambient.random_state);
  EXPECT_NE(process_clock_seed(), process_clock_seed());
}

TEST(PlayerParts, NoiseTable) {
  // The table depends on the rate alone and takes no seed, which is why its first values can be
  // compared exactly.
  const std::vector<float> table = ambient_noise_table(8000.0);
  ASSERT_EQ(table.size(), 24000u);
  // Three seconds again: 3 times 44100 is 132300.
  EXPECT_EQ(ambient_noise_table(44100.0).size(), 132300u);
  EXPECT_EQ(table[0], -0.06880569458007812f);
  EXPECT_EQ(table[1], -0.22263449430465698f);
  EXPECT_EQ(table[2], 0.3531724512577057f);
  double sum = 0.0;
  for (float v : table) {
    // The range is half open: -1 may occur, 1 may not.
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
    sum += v;
  }
  // For 24000 values spread evenly over that range the mean typically strays by about 0.004, so
  // 0.02 leaves ample room while a constant offset would still be caught.
  EXPECT_LT(std::fabs(sum / table.size()), 0.02);  // centred noise, not a constant
}

}  // namespace
}  // namespace moravox
