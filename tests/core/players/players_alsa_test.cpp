// The players' commands end to end: through the dispatcher and the output restart onto
// the real output with the paced test card, measured with sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/commands_audio.hpp"
#include "app/dispatch.hpp"
#include "audio/restart.hpp"
#include "players/players_output_fixture.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;

class PlayersOnTheAlsaOutput : public test::PlayersOutputFixture {
 protected:
  // Opens the output as a device change would, lets the generator play until `seconds` of
  // sound are heard after the restart has handed the players their patches, and measures
  // the last stretch.
  double play_and_measure(double seconds) {
    auto started = restart_audio_engine(*state_, std::nullopt);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (!started) return std::nan("");
    const std::uintmax_t handed_over = std::max<std::uintmax_t>(test::captured_bytes(wav_), 44);
    GenMeterStatus status;
    for (int i = 0; i < 100 && !status.playing; ++i) {
      std::this_thread::sleep_for(20ms);
      status = read_gen_status(*state_);
    }
    EXPECT_TRUE(status.playing);
    EXPECT_TRUE(test::wait_for_captured_seconds(wav_, seconds, handed_over));
    stop();
    return test::sox_rms_db(wav_, 0.25);
  }
};

// Lengths of sound heard after the restart.
constexpr double kBuiltInSeconds = 6.0;
constexpr double kPatchedSeconds = 12.0;
constexpr double kComposerSeconds = 6.0;

TEST_F(PlayersOnTheAlsaOutput, GenSetAndGenPlayAreHeardAndALayerPatchChangesTheSound) {
  if (!test::have_program("sox")) GTEST_SKIP() << "sox is not installed";
  ASSERT_EQ(call("gen_set", R"({"settings":{"on":true,"seed":4711,"sea":false}})").text, "null");
  ASSERT_EQ(call("gen_play", R"({"play":true})").text, "null");
  const double built_in = play_and_measure(kBuiltInSeconds);
  EXPECT_GT(built_in, -45.0) << "the built-in voices are heard";

  // Every layer on a patch that makes no sound: the built-in voices give way to it.
  SynthParams silent;
  silent.level = 0.0f;
  for (auto& osc : silent.oscs) osc.on = false;
  const std::string name = saved_patch("silent", silent);
  std::string patches = "[";
  for (int i = 0; i < 11; ++i) patches += std::string(i ? "," : "") + "\"" + name + "\"";
  patches += "]";
  ASSERT_EQ(call("gen_set", R"({"settings":{"on":true,"seed":4711,"sea":false,"patches":)" + patches + "}}").text,
            "null");
  std::filesystem::remove(wav_);
  // The built-in voices' hall tail rings on after the layers' patches reach the player:
  // this run plays longer before its last stretch is measured.
  const double patched = play_and_measure(kPatchedSeconds);
  EXPECT_TRUE(std::isnan(patched) || patched < built_in - 10.0) << built_in << " then " << patched;
}

TEST_F(PlayersOnTheAlsaOutput, ClsSetAndClsPlayAreHeard) {
  if (!test::have_program("sox")) GTEST_SKIP() << "sox is not installed";
  auto started = restart_audio_engine(*state_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_EQ(call("cls_set", R"({"settings":{"on":true}})").text, "null");
  ASSERT_EQ(call("cls_play", R"({"play":true})").text, "null");
  ClsMeterStatus status;
  for (int i = 0; i < 200 && !status.playing; ++i) {
    std::this_thread::sleep_for(20ms);
    status = read_cls_status(*state_);
  }
  EXPECT_TRUE(status.playing);
  // Only what is heard after the piece has started is measured.
  const std::uintmax_t started_at = std::max<std::uintmax_t>(test::captured_bytes(wav_), 44);
  EXPECT_TRUE(test::wait_for_captured_seconds(wav_, kComposerSeconds, started_at));
  stop();
  EXPECT_GT(test::sox_rms_db_after(wav_, started_at), -50.0);
}

}  // namespace
}  // namespace moravox
