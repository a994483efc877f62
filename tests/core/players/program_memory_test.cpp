// The program's resident size (all but its window) with both players loaded and playing: the
// composer with a General MIDI sound set and a patch on every part, the generator with a
// patch on every layer, through the commands onto the real output with the paced test card.
// The patches are the dearest kind for memory: every effect with lines on, the echo at its
// longest, the shimmer reverb, the particle layer on (the amplifier, which holds no lines
// but is the dearest unit to render, stays off).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/commands_audio.hpp"
#include "audio/restart.hpp"
#include "players/players_output_fixture.hpp"
#include "sources/soundfont_service.hpp"

namespace moravox {
namespace {

using namespace std::chrono_literals;

// The small set, and the large one Debian installs as its General MIDI default, whose string,
// choir and drum presets share many samples.
const char* const kSmallSet = "/usr/share/sounds/sf2/TimGM6mb.sf2";  // timgm6mb-soundfont
const char* const kLargeSet = "/usr/share/sounds/sf2/FluidR3_GM.sf2";  // fluid-soundfont-gm

// VmRSS of /proc/self/status in MiB; 0 when it cannot be read.
double resident_mib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

SynthParams dearest_params() {
  SynthParams p;
  FxDto& fx = p.fx;
  fx.chorusOn = fx.flangerOn = fx.phaserOn = fx.distOn = fx.lofiOn = fx.delayOn = fx.bbdOn = true;
  fx.reverbOn = fx.rotaryOn = fx.tremoloOn = fx.vibratoOn = fx.eqOn = fx.wahOn = true;
  fx.delayTime = 2.9f;
  fx.reverbType = "shimmer";
  p.particle.on = true;
  p.particle.mix = 0.5f;
  return p;
}

class ProgramMemory : public test::PlayersOutputFixture {
 protected:
  // `count` copies of one patch under names of their own, as a JSON list of their paths.
  std::string saved_patches(const std::string& stem, const SynthParams& params, int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
      list += std::string(i ? "," : "") + "\"" + saved_patch(stem + std::to_string(i), params) + "\"";
    }
    return list + "]";
  }

  // Loads and plays both players, the composer's sound set from `sound_set`, and expects
  // the program under 300 MiB resident.
  void expect_under_300_megabytes(const char* sound_set);
};

void ProgramMemory::expect_under_300_megabytes(const char* const kSoundSet) {
  ASSERT_TRUE(std::filesystem::exists(kSoundSet)) << kSoundSet << " is missing: run tools/install-deps.sh";
  install_soundfont_loader();
  testing::internal::CaptureStderr();  // a slot that fails to load says so there
  const SynthParams dear = dearest_params();
  const std::string layers = saved_patches("layer", dear, 11);
  const std::string parts = saved_patches("part", dear, 10);

  auto started = restart_audio_engine(*state_, std::nullopt);
  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_EQ(call("gen_set", R"({"settings":{"on":true,"seed":4711,"patches":)" + layers + "}}").text, "null");
  ASSERT_EQ(call("gen_play", R"({"play":true})").text, "null");
  ASSERT_EQ(call("cls_set", std::string(R"({"settings":{"on":true,"soundSet":")") + kSoundSet +
                                R"(","patches":)" + parts + "}}")
                .text,
            "null");
  ASSERT_EQ(call("cls_play", R"({"play":true})").text, "null");
  const auto limit = std::chrono::steady_clock::now() + 3min;
  while (state_->sound_set_ready.load() == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(state_->sound_set_ready.load(), 1u) << "the sound set loads";
  // The lines are written through when they are built; a second of playing starts the
  // voices and their zones. (Twenty-one such patches are more than one core renders in
  // real time: the card waits for them.)
  const std::uintmax_t loaded_at = std::max<std::uintmax_t>(test::captured_bytes(wav_), 44);
  ASSERT_TRUE(test::wait_for_captured_seconds(wav_, 1.0, loaded_at));
  EXPECT_TRUE(read_gen_status(*state_).playing);
  EXPECT_TRUE(read_cls_status(*state_).playing);
  const double resident = resident_mib();
  const std::string complaints = testing::internal::GetCapturedStderr();
  EXPECT_EQ(complaints.find("generator patch"), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find("sound set "), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find("SoundFont"), std::string::npos) << complaints;
  std::printf("resident with both players loaded and playing (%s): %.1f MiB\n", kSoundSet, resident);
  EXPECT_LT(resident, 300.0);
}

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "the sanitizer's shadow and guard zones multiply what is resident"
#else
#define SKIP_UNDER_SANITIZER() (void)0
#endif

TEST_F(ProgramMemory, BothPlayersLoadedAndPlayingStayUnder300Megabytes) {
  SKIP_UNDER_SANITIZER();
  expect_under_300_megabytes(kSmallSet);
}

TEST_F(ProgramMemory, ALargeSoundSetStillStaysUnder300Megabytes) {
  SKIP_UNDER_SANITIZER();
  expect_under_300_megabytes(kLargeSet);
}

}  // namespace
}  // namespace moravox
