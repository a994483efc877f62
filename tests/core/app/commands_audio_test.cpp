// The audio device, configuration, status, meter and scope commands through the dispatcher,
// over the fake host (and, for the device options, over the real ALSA layer on the null and
// a file device).
#include "app/commands_audio.hpp"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_status.hpp"
#include "audio/audio_thread.hpp"
#include "audio/fake_host.hpp"
#include "audio/restart.hpp"
#include "classical/plan.hpp"
#include "command_harness.hpp"
#include "genmusic/seed.hpp"
#include "json/json_number.hpp"

namespace moravox {
namespace {

using test::call;

// Scripts a stereo F32 device. An empty range list is replaced by one wide range, so a test that
// wants no ranges, or ranges that fail to read, has to assign s.ranges afterwards. The buffer
// argument goes into the default configuration and does not alter that replacement range.
FakeDeviceScript device(std::string name, std::uint32_t rate, std::vector<OutputConfigRange> ranges = {},
                        std::optional<BufferRange> buffer = BufferRange{64, 4096}) {
  FakeDeviceScript s;
  s.name = std::move(name);
  s.default_config = OutputConfig{2, rate, SampleFormat::F32, buffer};
  if (ranges.empty()) ranges = {{2, SampleFormat::F32, 8000, 192000, BufferRange{64, 4096}}};
  s.ranges = std::move(ranges);
  return s;
}

// Start options that put the fake host in place of the real audio layer. The seed callback returns
// a constant, so nothing drawn from it differs between runs.
AudioStartOptions options_for(std::shared_ptr<FakeHost> host) {
  AudioStartOptions o;
  o.output.host = std::move(host);
  o.output.clock_seed = [] { return 7u; };
  return o;
}

// Each test gets its own application state, but the start options are set without naming a state
// and so outlive the test unless they are reset. Commands go through the pool and the dispatcher;
// the helpers below reach into the state directly to prepare or check what a command did.
class AudioCommands : public ::testing::Test {
 protected:
  // The two devices differ in default rate, which lets a reply show which one was used. Their
  // order matters too: host->device(0) is "default" and host->device(1) is "usb".
  void SetUp() override { use(std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{
                              device("default", 48000), device("usb", 96000)})); }
  // The output is released before the options are cleared, so the runtime goes while its fake host
  // is still installed. Clearing the options keeps the host from leaking into the next test.
  void TearDown() override {
    (**state->audio.lock()).reset();
    set_audio_start_options({});
  }
  // Swaps the host for later calls. It does not restart anything, so the new script matters from
  // the next command or start that consults the options.
  void use(std::shared_ptr<FakeHost> h) {
    host = h;
    set_audio_start_options(options_for(h));
  }
  // Starts through restart_audio_engine() itself rather than a command, so tests of the commands
  // begin from an output they did not open. Without a name the choice is left to the engine.
  void start_output(std::optional<std::string> name = std::nullopt) {
    ASSERT_TRUE(restart_audio_engine(*state, std::move(name)).has_value());
  }
  // Null while no output runs. Tests that keep a reference to the runtime's blocks rely on the
  // state still owning the runtime, because the pointer returned here is a temporary; a restart
  // would end that.
  std::shared_ptr<AudioRuntime> running() { return **state->audio.lock(); }
  // An empty slot reads as a default AudioConfig, so this cannot tell "nothing stored" from
  // "stored with both values unset".
  AudioConfig stored_config() {
    const auto& c = **state->audio_config.lock();
    return c ? *c : AudioConfig{};
  }
  std::optional<std::string> stored_device() { return **state->output_device.lock(); }

  std::shared_ptr<FakeHost> host;
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{2};
};

TEST_F(AudioCommands, OptionsListTheCandidateRatesTheRangesCover) {
  // The ranges decide the rates, while the buffer limits in the reply come from the default
  // configuration: the ranges in these cases carry no buffer limits of their own.
  struct Case {
    const char* what;
    std::vector<OutputConfigRange> ranges;
    std::optional<BufferRange> buffer;
    std::string reply;
  };
  // In the second case 48000 to 96000 covers three candidates and the mono range adds 44100, yet
  // the reply is ascending whatever the range order. In the third, 44101 to 47999 stops one short
  // of a candidate at both ends, so the list is empty while defaultRate still says 44100. In the
  // last, 176400 and 192000 lie in both ranges and are listed once.
  const std::vector<Case> cases = {
      {"up to 48 kHz", {{2, SampleFormat::F32, 8000, 48000, {}}}, BufferRange{32, 8192},
       R"({"rates":[44100,48000],"defaultRate":44100,"bufferMin":32,"bufferMax":8192})"},
      {"two ranges, other channel counts too",
       {{2, SampleFormat::F32, 48000, 96000, {}}, {1, SampleFormat::I16, 44100, 44100, {}}},
       BufferRange{64, 64},
       R"({"rates":[44100,48000,88200,96000],"defaultRate":44100,"bufferMin":64,"bufferMax":64})"},
      {"nothing at a candidate rate", {{2, SampleFormat::F32, 8000, 32000, {}}, {2, SampleFormat::F32, 44101, 47999, {}}},
       std::nullopt, R"({"rates":[],"defaultRate":44100,"bufferMin":null,"bufferMax":null})"},
      {"every rate, twice",
       {{2, SampleFormat::F32, 100000, 192000, {}}, {2, SampleFormat::I32, 8000, 192000, {}}},
       std::nullopt,
       R"({"rates":[44100,48000,88200,96000,176400,192000],"defaultRate":44100,"bufferMin":null,"bufferMax":null})"},
  };
  for (const Case& c : cases) {
    use(std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{device("card", 44100, c.ranges, c.buffer)}));
    const auto out = call(pool, state, "audio_options", R"({"device":"card"})");
    EXPECT_TRUE(out.resolved) << c.what << ": " << out.text;
    EXPECT_EQ(out.text, c.reply) << c.what;
  }

  // Ranges that cannot be read: no rates, and still an answer.
  FakeDeviceScript unreadable = device("card", 44100);
  // Only the ranges fail here. The default configuration is still readable, which is why the reply
  // keeps its rate and the 64 to 4096 buffer limits.
  unreadable.ranges = std::unexpected(std::string("busy"));
  use(std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{unreadable}));
  EXPECT_EQ(call(pool, state, "audio_options", R"({"device":"card"})").text,
            R"({"rates":[],"defaultRate":44100,"bufferMin":64,"bufferMax":4096})");
}

TEST_F(AudioCommands, OptionsNameTheDeviceOrFallBackToTheStoredOneThenTheDefault) {
  // Gives 0 for a rejected or unreadable reply, a rate no device here has, so a failed call shows
  // up as a failed comparison.
  auto rate_of = [&](const char* args) {
    const auto out = call(pool, state, "audio_options", args);
    auto v = json::parse_json(out.text);
    return out.resolved && v ? (*v)["defaultRate"].get<std::uint64_t>() : 0;
  };
  EXPECT_EQ(rate_of("{}"), 48000u) << "no name and nothing stored: the default device";
  // An explicit null counts as no name, the same as leaving the argument out.
  EXPECT_EQ(rate_of(R"({"device":null})"), 48000u);
  **state->output_device.lock() = "usb";
  EXPECT_EQ(rate_of("{}"), 96000u) << "the stored device";
  // A name in the call wins over the stored "usb".
  EXPECT_EQ(rate_of(R"({"device":"default"})"), 48000u);

  EXPECT_EQ(call(pool, state, "audio_options", R"({"device":"gone"})").error(), "audio output not found: gone");
  // The three rejections come from different stages: a name missing from the listing, a listed
  // device whose default configuration cannot be read, and a listing that fails as a whole. Each
  // has its own wording, and the last two carry the host's reason.
  FakeDeviceScript no_default = device("default", 48000);
  no_default.default_config = std::unexpected(std::string("device is busy"));
  use(std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{no_default}));
  EXPECT_EQ(call(pool, state, "audio_options", R"({"device":"default"})").error(),
            "no default output config: device is busy");
  host->fail_listing("no host");
  EXPECT_EQ(call(pool, state, "audio_options", R"({"device":"default"})").error(),
            "could not enumerate output devices: no host");
}

TEST_F(AudioCommands, ConfigIsStoredThenTheOutputReopensOnTheStoredDevice) {
  start_output(std::string("usb"));
  struct Case {
    const char* args;
    AudioConfig stored;
    std::string rate_in_reply;
    std::string buffer_in_reply;
  };
  // Stored and opened values can differ. The first case gets the 48000 it asks for, as the device
  // covers 8000 to 192000. The nulls then clear both settings and the output returns to the
  // device's own 96000. A rate of 1 is stored as given, but no range covers it, so the stream
  // again opens at 96000.
  for (const Case& c : {
           Case{R"({"sampleRate":48000,"bufferFrames":256})", {48000, 256}, R"("sampleRate":48000)",
                R"("bufferFrames":256)"},
           Case{R"({"sampleRate":null,"bufferFrames":null})", {}, R"("sampleRate":96000)", R"("bufferFrames":null)"},
           Case{R"({"sampleRate":1})", {1, std::nullopt}, R"("sampleRate":96000)", R"("bufferFrames":null)"},
       }) {
    // Read afresh in each round, since the count keeps growing. Exactly one more build means that
    // the command reopened the stream once, and looking at device(1) shows that it stayed on
    // "usb".
    const int builds = host->device(1).builds.load();
    const auto out = call(pool, state, "set_audio_config", c.args);
    ASSERT_TRUE(out.resolved) << c.args << ": " << out.text;
    EXPECT_EQ(stored_config(), c.stored) << c.args;
    EXPECT_EQ(host->device(1).builds.load(), builds + 1) << c.args << ": reopened on the stored device";
    EXPECT_NE(out.text.find(R"("device":"usb")"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(c.rate_in_reply), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(c.buffer_in_reply), std::string::npos) << out.text;
  }
}

TEST_F(AudioCommands, ConfigValuesThatAreNotWhole32BitCountsAreRefusedBeforeAnythingChanges) {
  start_output();
  // A valid configuration goes in first, so "unchanged" below means these two values and cannot be
  // confused with an empty slot. The build count is taken after this call because the call itself
  // restarts the output.
  ASSERT_TRUE(call(pool, state, "set_audio_config", R"({"sampleRate":44100,"bufferFrames":128})").resolved);
  const int builds = host->device(0).builds.load();
  // 48000.0 is refused although it is a whole number, since it is written as a fraction.
  // 4294967296 is 2 to the power 32, one more than 32 bits can hold.
  for (const char* args : {R"({"bufferFrames":256.5})", R"({"bufferFrames":-1})", R"({"sampleRate":48000.0})",
                           R"({"sampleRate":4294967296})", R"({"sampleRate":"48000"})"}) {
    const auto out = call(pool, state, "set_audio_config", args);
    EXPECT_FALSE(out.resolved) << args;
    // rfind with position 0 can match only at the start, so this is a prefix test. The reason
    // inside the backquotes is left open.
    EXPECT_EQ(out.error().rfind("invalid args `", 0), 0u) << out.error();
    EXPECT_NE(out.error().find("for command `set_audio_config`"), std::string::npos) << out.error();
    EXPECT_EQ(stored_config(), (AudioConfig{44100, 128})) << args;
  }
  EXPECT_EQ(host->device(0).builds.load(), builds) << "nothing restarted";
}

TEST_F(AudioCommands, ChangingTheDeviceMovesTheOutputOrLeavesItPlaying) {
  start_output();
  // Kept for its address alone: finding the same runtime after the refused calls shows that the
  // output was not replaced.
  const AudioRuntime* first = running().get();
  EXPECT_EQ(call(pool, state, "set_audio_device", R"({"name":"gone"})").error(), "audio output not found: gone");
  // An empty name is looked up like any other and not taken as "use the default".
  EXPECT_EQ(call(pool, state, "set_audio_device", R"({"name":""})").error(), "audio output not found: ");
  EXPECT_EQ(running().get(), first);
  EXPECT_EQ(stored_device(), std::nullopt);
  // The fake device yields samples only on request, so a non-empty result shows that its stream is
  // still alive after the refusals.
  EXPECT_FALSE(host->device(0).pump(64).empty()) << "the previous output keeps playing";

  const auto out = call(pool, state, "set_audio_device", R"({"name":"usb"})");
  ASSERT_TRUE(out.resolved) << out.text;
  // Compares the start of the reply and leaves out the fields that follow the channel count.
  EXPECT_EQ(out.text.rfind(R"({"running":true,"device":"usb","sampleRate":96000,"channels":2,)", 0), 0u) << out.text;
  EXPECT_EQ(stored_device(), "usb");
}

TEST_F(AudioCommands, StatusWithoutAnOutput) {
  EXPECT_EQ(call(pool, state, "audio_status", "{}").text,
            R"({"running":false,"device":null,"sampleRate":0,"channels":0,"bufferFrames":null,"error":null,)"
            R"("frames":0,"peak":0.0,"midi":{"device":null,"inputs":[]}})");
  **state->audio_start_error.lock() = "no \"default\" card";
  // With no output running, the stored start failure is what explains the silence. The quotes in
  // the text also check that it is escaped in the reply.
  EXPECT_EQ(call(pool, state, "audio_status", "{}").text,
            R"({"running":false,"device":null,"sampleRate":0,"channels":0,"bufferFrames":null,)"
            R"("error":"no \"default\" card","frames":0,"peak":0.0,"midi":{"device":null,"inputs":[]}})");
}

TEST_F(AudioCommands, StatusOfARunningOutput) {
  **state->audio_start_error.lock() = "an old start failure";
  start_output();
  // The start failure stored above must not show once an output runs: "error" is null here.
  EXPECT_EQ(call(pool, state, "audio_status", "{}").text,
            R"({"running":true,"device":"default","sampleRate":48000,"channels":2,"bufferFrames":null,)"
            R"("error":null,"frames":0,"peak":0.0,"midi":{"device":null,"inputs":[]}})");
  {
    // The scope block is filled by hand under its mutex. The loudest sample is negative, so a peak
    // taken without the magnitude would come out as 0 and not 0.75, and the NaN checks that one
    // bad sample cannot spoil the result.
    AudioBlocks& blocks = *running()->blocks;
    std::lock_guard<std::mutex> held(blocks.scope_mutex);
    blocks.scope[7] = -0.75f;
    blocks.scope[9] = std::numeric_limits<float>::quiet_NaN();
    blocks.scope_frames = 300;
  }
  const AudioStatus status = snapshot_audio_status(*state);
  EXPECT_EQ(status.frames, 300u);
  EXPECT_EQ(status.peak, 0.75f) << "the largest magnitude, NaN skipped";

  // The buffer size has to show in a later status call as well, not just in the reply of the
  // command that set it.
  ASSERT_TRUE(call(pool, state, "set_audio_config", R"({"bufferFrames":256})").resolved);
  EXPECT_NE(call(pool, state, "audio_status", "{}").text.find(R"("bufferFrames":256,)"), std::string::npos);

  // Feeds the writer directly, with values the state would not readily produce. JSON has no
  // infinity, so the peak is written as null, and the MIDI names fill the two fields that are
  // empty in the cases above.
  AudioStatus odd;
  odd.peak = std::numeric_limits<float>::infinity();
  odd.midi.device = "Keys";
  odd.midi.inputs = {"Keys", "Pads"};
  EXPECT_EQ(write_audio_status_json(odd),
            R"({"running":false,"device":null,"sampleRate":0,"channels":0,"bufferFrames":null,"error":null,)"
            R"("frames":0,"peak":null,"midi":{"device":"Keys","inputs":["Keys","Pads"]}})");
}

// The idle player statuses as the meters write them, from the settings.
std::string idle_gen_json(std::uint32_t seed) {
  // Root, mode and tempo are derived from the seed through the generator itself, so the expected
  // text follows any change to how pieces are made.
  const genmusic::GenPiece piece = genmusic::piece_from_seed(seed);
  std::string out = R"({"seed":)" + std::to_string(seed) + R"(,"root":)" + std::to_string(piece.root) +
                    R"(,"mode":)" + std::to_string(piece.mode) + R"(,"bpm":)";
  // The tempo is narrowed to float and written by the project's own number writer; formatting it
  // as a double could give other digits than the meters do.
  json::append_f32(out, static_cast<float>(piece.tempo));
  out += R"(,"playing":false,"beat":0,"levels":[-99.0,-99.0,-99.0,-99.0,-99.0,-99.0,-99.0,-99.0,-99.0]})";
  return out;
}

TEST_F(AudioCommands, IdleMetersWithoutAnOutput) {
  // Three different numbers, so that swapping loadDone, loadTotal and ready in the reply would be
  // noticed.
  state->sound_set_done = 3;
  state->sound_set_total = 10;
  state->sound_set_ready = 1;
  // 2024 and 1 reappear below as the seed and style of an untouched state. The plan has to be made
  // from the same values, or tonic, mode, kind and tempo would not match.
  const classical::MovementPlan plan = classical::plan_movement(2024, 1, 0);
  // Nothing has been played, so the local key repeats the movement's own key and the bar, section
  // and tick counters stay at zero.
  std::string cls = R"({"seed":2024,"style":1,"ensemble":0,"tonic":)" + std::to_string(plan.tonic) +
                    R"(,"minor":)" + (plan.minor ? "true" : "false") + R"(,"localTonic":)" +
                    std::to_string(plan.tonic) + R"(,"localMinor":)" + (plan.minor ? "true" : "false") +
                    R"(,"kind":")" + std::string(movement_kind_name(1, plan.movement_kind)) +
                    R"(","movement":0,"section":0,"chord":"","bar":0,"bars":0,"bpm":)";
  json::append_f32(cls, static_cast<float>(plan.tempo));
  cls += R"(,"tick":0,"playing":false,"level":-99.0,"levels":[],"loadDone":3,"loadTotal":10,"ready":1})";
  // The whole reply is compared, so a new, renamed or reordered field fails here. Each of the
  // eight sequencer entries reads 255 when there is no output.
  EXPECT_EQ(call(pool, state, "meters", "{}").text,
            R"({"osc":[],"voices":[],"vu":[0.0,0.0],"seq":[255,255,255,255,255,255,255,255],)"
            R"("drum":{"running":false,"fillIn":false,"fillIndex":-1,"step":0,"totalSteps":64,"beat":0.0,"bpm":0.0,)"
            R"("hits":0,"pattern":0},"gen":)" +
                idle_gen_json(12345) + R"(,"cls":)" + cls + "}");
  EXPECT_EQ(call(pool, state, "osc_levels", "{}").text, "[]");
  EXPECT_EQ(call(pool, state, "voice_levels", "{}").text, "[]");
  EXPECT_EQ(call(pool, state, "master_vu", "{}").text, "[0.0,0.0]");

  (**state->gen_settings.lock()).seed = 4242;
  // A changed setting reaches the idle status at once, without an output or a restart.
  EXPECT_EQ(read_gen_status(*state).seed, 4242u);
  // Broken settings locks: the generator's seed falls back, the composer's status is empty.
  state->gen_settings.lock()->poison();
  state->cls_settings.lock()->poison();
  // The seed set to 4242 above can no longer be read, so the reply must show 12345 again. The call
  // as a whole still answers.
  const std::string text = call(pool, state, "meters", "{}").text;
  EXPECT_NE(text.find(R"("gen":)" + idle_gen_json(12345)), std::string::npos) << text;
  // An empty composer status differs from an idle one: the seed is 0 and the level 0.0, where the
  // idle text has 2024 and -99.0. loadDone is still 3 because the load counters are separate from
  // the settings lock.
  EXPECT_NE(text.find(R"("cls":{"seed":0,"style":0,"ensemble":0,"tonic":0,"minor":false,"localTonic":0,)"
                      R"("localMinor":false,"kind":"","movement":0,"section":0,"chord":"","bar":0,"bars":0,)"
                      R"("bpm":0.0,"tick":0,"playing":false,"level":0.0,"levels":[],"loadDone":3,)"),
            std::string::npos)
      << text;
}

TEST_F(AudioCommands, MovementNamesByStyleAndKind) {
  struct Case {
    std::uint32_t style;
    std::uint64_t kind;
    std::string_view name;
  };
  // The kind has a meaning only together with the style: kind 0 is "Allegro" in style 0 but "Epic"
  // in style 3, and kind 1 is "Largo" in style 0 but "Andante espressivo" in style 2.
  for (const Case& c : {Case{0, 0, "Allegro"}, Case{0, 1, "Largo"}, Case{1, 2, "Menuetto"},
                        Case{2, 1, "Andante espressivo"}, Case{3, 0, "Epic"}, Case{5, 7, "Adventure"}}) {
    EXPECT_EQ(movement_kind_name(c.style, c.kind), c.name) << c.style << " " << c.kind;
  }
}

TEST_F(AudioCommands, MetersReadTheRunningOutputsBlocks) {
  start_output();
  AudioBlocks& blocks = *running()->blocks;
  {
    std::lock_guard<std::mutex> held(blocks.voice_mutex);
    // Each level equals its index, so the reply shows both the order and where the list was cut.
    for (std::size_t i = 0; i < blocks.voice_levels.size(); ++i) blocks.voice_levels[i] = static_cast<float>(i);
    blocks.voice_count = 40;
  }
  {
    std::lock_guard<std::mutex> held(blocks.vu_mutex);
    blocks.vu = {0.5f, std::numeric_limits<float>::quiet_NaN()};
  }
  // One byte for each of eight entries, lowest byte first: 00, 02 and 07 give 0, 2 and 7, and the
  // five FF bytes give 255. The expected "seq" array below spells out the same order.
  blocks.sequencer_steps = 0xFF'FF'FF'FF'FF'07'02'00ull;
  {
    std::lock_guard<std::mutex> held(blocks.drum_mutex);
    blocks.drum.running = true;
    blocks.drum.step = 5;
    blocks.drum.bpm = 120.0f;
  }

  EXPECT_EQ(read_voice_levels(*state).size(), 32u) << "a count above the list is held to it";
  blocks.voice_count = 3;
  EXPECT_EQ(call(pool, state, "voice_levels", "{}").text, "[0.0,1.0,2.0]");
  // The NaN written to the right channel becomes null, as JSON cannot carry it.
  EXPECT_EQ(call(pool, state, "master_vu", "{}").text, "[0.5,null]");
  // A running output answers ten zeros, while the call without an output answers an empty list.
  EXPECT_EQ(call(pool, state, "osc_levels", "{}").text, "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");

  const std::string live = call(pool, state, "meters", "{}").text;
  EXPECT_NE(live.find(R"("seq":[0,2,7,255,255,255,255,255])"), std::string::npos) << live;
  EXPECT_NE(live.find(R"("drum":{"running":true,"fillIn":false,"fillIndex":-1,"step":5,"totalSteps":64,)"
                      R"("beat":0.0,"bpm":120.0,)"),
            std::string::npos)
      << live;

  // While the callback holds the drum block, this call shows the idle drum values.
  std::string held_text;
  {
    // A reader that waited for this mutex could not finish inside the block, so the reply also
    // shows that the meters do not wait. The drum values must be the idle ones, not the running
    // state and step 5 stored above.
    std::lock_guard<std::mutex> held(blocks.drum_mutex);
    held_text = call(pool, state, "meters", "{}").text;
  }
  EXPECT_NE(held_text.find(R"("drum":{"running":false,"fillIn":false,"fillIndex":-1,"step":0,"totalSteps":64,)"),
            std::string::npos)
      << held_text;
}

TEST_F(AudioCommands, ScopeAnswersTheNewestFramesOfTheRing) {
  // Without an output even the sample rate is 0, and the call still resolves.
  EXPECT_EQ(call(pool, state, "audio_scope", "{}").text, R"({"samples":[],"frames":0,"sampleRate":0})");
  start_output();
  AudioBlocks& blocks = *running()->blocks;
  constexpr std::uint64_t kCounter = 10000;
  {
    std::lock_guard<std::mutex> held(blocks.scope_mutex);
    // Each sample holds its own index in the ring, so a value in the reply tells which slot it
    // came from. Frames are stereo pairs: frame n fills slots 2n and 2n + 1.
    for (std::size_t i = 0; i < blocks.scope.size(); ++i) blocks.scope[i] = static_cast<float>(i);
    blocks.scope_frames = kCounter;
  }
  // The ring's newest frame is frame (counter - 1) mod 8192: samples 3614 and 3615.
  constexpr float kNewestRight = 3615.0f;
  struct Case {
    const char* args;
    std::size_t samples;
  };
  // The ring holds 8192 frames, or 16384 samples, so a request for 20000 frames is cut to that. A
  // "since" equal to the counter means nothing new and gives no samples. Any other value does not
  // shorten the reply: 9999 is one frame behind and 99999999 is ahead, yet both get the full ring.
  for (const Case& c : {Case{"{}", 16384}, Case{R"({"frames":4096})", 8192}, Case{R"({"frames":20000})", 16384},
                        Case{R"({"frames":0})", 0}, Case{R"({"frames":null,"since":10000})", 0},
                        Case{R"({"frames":4096,"since":10000})", 0}, Case{R"({"since":9999})", 16384},
                        Case{R"({"since":99999999})", 16384}}) {
    const auto out = call(pool, state, "audio_scope", c.args);
    auto v = json::parse_json(out.text);
    ASSERT_TRUE(out.resolved && v) << c.args << ": " << out.text;
    const auto& samples = (*v)["samples"];
    EXPECT_EQ(samples.size(), c.samples) << c.args;
    // The counter comes back even when no samples do, so a caller has a value for its next
    // "since".
    EXPECT_EQ((*v)["frames"].get<std::uint64_t>(), kCounter) << c.args;
    EXPECT_EQ((*v)["sampleRate"].get<std::uint64_t>(), 48000u) << c.args;
    if (c.samples == 0) continue;
    // Left comes before right, so the last sample is the newest frame's right channel.
    EXPECT_EQ(samples[samples.size() - 1].get<double>(), kNewestRight) << c.args;
    EXPECT_EQ(samples[samples.size() - 2].get<double>(), kNewestRight - 1.0f) << c.args;
  }
  const auto oldest = json::parse_json(call(pool, state, "audio_scope", "{}").text);
  // 10000 mod 8192 is 1808, the slot the next frame would overwrite and thus the oldest one held.
  // Its left sample is 2 * 1808 = 3616.
  EXPECT_EQ((*oldest)["samples"][0].get<double>(), 2.0 * (kCounter % 8192)) << "oldest frame first";

  for (const char* bad : {R"({"frames":-1})", R"({"frames":1.5})", R"({"since":"3"})"}) {
    EXPECT_EQ(call(pool, state, "audio_scope", bad).error().rfind("invalid args `", 0), 0u) << bad;
  }
}

TEST_F(AudioCommands, DeviceListKeepsDevicesThatReportConfigurations) {
  // Two ways to have no configurations: reading them fails, or it succeeds with an empty list.
  // Both devices must be left out, and the others keep the host's order.
  FakeDeviceScript silent = device("hdmi", 48000);
  silent.ranges = std::unexpected(std::string("no configurations"));
  FakeDeviceScript empty = device("spdif", 48000);
  empty.ranges = std::vector<OutputConfigRange>{};
  use(std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{device("default", 48000), silent, empty,
                                                               device("usb", 44100)}));
  EXPECT_EQ(call(pool, state, "list_audio_devices", "{}").text, R"(["default","usb"])");
  // A failed listing gives an empty list here, whereas audio_options rejects the call for the same
  // failure.
  host->fail_listing("no host");
  EXPECT_EQ(call(pool, state, "list_audio_devices", "{}").text, "[]");
}

// The real ALSA layer: the null device and a file device of the test's own configuration.
class AlsaAudioOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears any fake host, so the commands below reach the real ALSA layer.
    set_audio_start_options({});
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("moravox-options-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    // saved_ stays empty if the variable was unset, which tells TearDown to remove it again.
    if (const char* old = std::getenv("ALSA_CONFIG_PATH")) saved_ = old;
    const auto conf = dir_ / "asound.conf";
    // "capture" converts to 16-bit samples and passes them to a file device layered over the null
    // device, so no sound card is needed. The stream is a temporary: it is closed at the end of
    // this statement, and the file is complete before ALSA reads it.
    std::ofstream(conf) << "pcm.capture {\n  type plug\n  slave { pcm \"wavfile\" format S16_LE }\n}\n"
                        << "pcm.wavfile {\n  type file\n  slave.pcm \"null\"\n  file \"" << (dir_ / "out.wav").string()
                        << "\"\n  format \"wav\"\n}\n";
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf.string()).c_str(), 1);
    // alsa-lib keeps its parsed configuration in a global cache. Dropping it makes the next open
    // read the new path.
    snd_config_update_free_global();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("ALSA_CONFIG_PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("ALSA_CONFIG_PATH");
    }
    // Has to follow the restored variable; otherwise later tests could go on using the cached
    // configuration that names this directory.
    snd_config_update_free_global();
    std::error_code ec;
    // The error_code overload reports a failure through ec, so a file that cannot be removed does
    // not throw out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{1};
};

TEST_F(AlsaAudioOptions, NullAndFileDevicesAnswerTheirRatesAndBuffers) {
  // The exact rates depend on the ALSA layer, so the checks are about the form of the answer: at
  // least one rate, each a candidate, in rising order.
  for (const char* name : {"null", "capture"}) {
    const auto out = call(pool, state, "audio_options", std::string(R"({"device":")") + name + "\"}");
    ASSERT_TRUE(out.resolved) << name << ": " << out.text;
    auto v = json::parse_json(out.text);
    ASSERT_TRUE(v.has_value()) << out.text;
    EXPECT_GT((*v)["defaultRate"].get<std::uint64_t>(), 0u) << out.text;
    const auto& rates = (*v)["rates"];
    ASSERT_FALSE(rates.empty()) << out.text;
    std::uint64_t previous = 0;
    for (const auto& r : rates) {
      const std::uint64_t rate = r.get<std::uint64_t>();
      // Strictly greater than the one before, which rules out duplicates as well as disorder.
      EXPECT_GT(rate, previous) << out.text;
      EXPECT_NE(std::find(kCandidateRates.begin(), kCandidateRates.end(), rate), kCandidateRates.end()) << rate;
      previous = rate;
    }
    // A device may report no buffer limits, and then there is nothing to compare.
    if (!(*v)["bufferMin"].is_null()) {
      EXPECT_LE((*v)["bufferMin"].get<std::uint64_t>(), (*v)["bufferMax"].get<std::uint64_t>()) << out.text;
    }
  }
  // The real layer has to refuse an unknown name with the same text as the fake host does.
  EXPECT_EQ(call(pool, state, "audio_options", R"({"device":"no-such-pcm"})").error(),
            "audio output not found: no-such-pcm");
}

}  // namespace
}  // namespace moravox
