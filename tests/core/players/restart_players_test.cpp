// The players' part of an output restart over the fake host: the stored settings, the play
// flags and the layer patches reach the new output's players, in that order.
#include "audio/restart.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/fake_host.hpp"
#include "audio/audio_harness.hpp"
#include "audio/player_log.hpp"
#include "ensemble_fixture.hpp"

namespace moravox {
namespace {

using Log = test::PlayerLog;

// The shared logging players, also logging the patches a restart hands over.
struct LoggingGenerative : test::LoggingGenerative {
  using test::LoggingGenerative::LoggingGenerative;
  std::unique_ptr<Engine> swap_layer_patch(std::uint64_t slot, std::unique_ptr<Engine> e) override {
    log->add("gen layer " + std::to_string(slot) + (e ? " engine" : " none"));
    return test::FakeGenerative::swap_layer_patch(slot, std::move(e));
  }
};

struct LoggingClassical : test::LoggingClassical {
  using test::LoggingClassical::LoggingClassical;
  std::unique_ptr<Engine> swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> e) override {
    log->add("cls part " + std::to_string(slot) + (e ? " engine" : " none"));
    return test::FakeClassical::swap_part_patch(slot, std::move(e));
  }
};

class RestartPlayersTest : public test::EnsembleTest {
 protected:
  AudioStartOptions options() {
    FakeDeviceScript s;
    s.name = "default";
    s.default_config = OutputConfig{2, 48000, SampleFormat::F32, BufferRange{64, 4096}};
    s.ranges = std::vector<OutputConfigRange>{{2, SampleFormat::F32, 8000, 192000, BufferRange{64, 4096}}};
    host_ = std::make_shared<FakeHost>(std::vector<FakeDeviceScript>{s});
    AudioStartOptions o;
    o.output.host = host_;
    o.output.clock_seed = [] { return 7u; };
    o.output.install_players = [log = log_](EngineStack& stack, PlayerParts) {
      stack.install_generative(std::make_unique<LoggingGenerative>(log));
      stack.install_classical(std::make_unique<LoggingClassical>(log));
    };
    return o;
  }
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::shared_ptr<FakeHost> host_;
};

TEST_F(RestartPlayersTest, AFlagStoredWithNoStreamAndTheLayerPatchesReachTheNewOutput) {
  const std::string pad = user_patch("pad");
  // No output yet: only the state changes.
  TaskPool pool(1);
  ASSERT_EQ(test::call(pool, state_, "gen_play", R"({"play":true})").text, "null");
  const std::string args = R"({"settings":{"seed":31,"patches":["",")" + pad + R"("]}})";
  ASSERT_EQ(test::call(pool, state_, "gen_set", args).text, "null");
  EXPECT_TRUE(loaded(kGeneratorPlayer).empty());

  const auto opts = options();
  ASSERT_TRUE(restart_audio_engine(*state_, std::nullopt, opts).has_value());
  host_->device(0).pump(64);
  // The composer's play command comes last, after every part patch.
  EXPECT_EQ(log_->take(), (std::vector<std::string>{"gen settings seed 31", "gen play on", "cls settings seed 2024",
                                                    "gen layer 1 engine", "cls play off"}));
  std::vector<std::string> expected(11);
  expected[1] = pad;
  EXPECT_EQ(loaded(kGeneratorPlayer), expected);

  // A second restart empties the names and loads the layer again into the new player; the
  // composer's six stored part names are widened to eight slots.
  (**state_->cls_settings.lock()).patches = {pad, "", pad, "", "", pad};
  ASSERT_TRUE(restart_audio_engine(*state_, std::nullopt, opts).has_value());
  host_->device(0).pump(64);
  EXPECT_EQ(log_->take(), (std::vector<std::string>{"gen settings seed 31", "gen play on", "cls settings seed 2024",
                                                    "gen layer 1 engine", "cls part 0 engine", "cls part 3 engine",
                                                    "cls part 7 engine", "cls play off"}));
}

}  // namespace
}  // namespace moravox
