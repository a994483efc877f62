// The classical player through the offline rig at 48 kHz with a fixed humanising seed.
#include "classical/player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "alloc_counter.hpp"
#include "player_rig.hpp"

namespace moravox::classical {
namespace {

using test::PlayerRig;

TEST(ClassicalPlayer, OnAndPlayIsAudibleWhileTickAndBarAdvance) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  rig.run(6.0);
  const moravox::ClsStatus s = rig.player->status();
  EXPECT_TRUE(s.playing);
  EXPECT_GT(s.tick, 0);
  EXPECT_GE(s.bar, 2u);
  EXPECT_GT(PlayerRig::rms_db(rig.left), -40.0);
  EXPECT_GT(s.level, -40.0f);
}

}  // namespace
}  // namespace moravox::classical
