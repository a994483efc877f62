// The "cls" status from the published record and the stored settings.
#include <gtest/gtest.h>

#include "classical/compose.hpp"
#include "players/classical_player.hpp"
#include "players/classical_score.hpp"

namespace moravox {
namespace {

ClsStatus record(bool playing, std::uint32_t seed) {
  ClsStatus r;
  r.playing = playing;
  r.seed = seed;
  r.style = 2;
  r.kind = 1;
  r.tick = 3840;
  r.bar = 3;
  r.level = -12.5f;
  r.tempo = 60.0f;
  r.part_levels[4] = 0.5f;
  r.chord = classical::make_label("V7/IV");
  return r;
}

TEST(ClassicalMeterStatus, PlayingRecordStoppedRecordAndIdle) {
  Guarded<ClsDto> settings;
  const ClsMeterStatus live = classical_meter_status(record(true, 77), settings);
  EXPECT_EQ(live.seed, 77u);
  EXPECT_EQ(live.kind, "Andante espressivo");
  EXPECT_EQ(live.chord, "V7/IV");
  EXPECT_EQ(live.bar, 3u);
  EXPECT_EQ(live.tick, 3840);
  EXPECT_TRUE(live.playing);
  ASSERT_EQ(live.levels.size(), 10u);
  EXPECT_EQ(live.levels[4], 0.5f);

  // Stopped: the settings' piece with the record's fading levels.
  const ClsMeterStatus stopped = classical_meter_status(record(false, 77), settings);
  const ClsMeterStatus idle = idle_classical_status(ClsDto{});
  EXPECT_EQ(stopped.seed, 2024u);
  EXPECT_EQ(stopped.kind, idle.kind);
  EXPECT_EQ(stopped.level, -12.5f);
  ASSERT_EQ(stopped.levels.size(), 10u);
  EXPECT_FALSE(stopped.playing);

  // A record with seed 0 and no record at all: the idle status.
  for (const std::optional<ClsStatus>& r : {std::optional<ClsStatus>(record(false, 0)), std::optional<ClsStatus>()}) {
    const ClsMeterStatus s = classical_meter_status(r, settings);
    EXPECT_EQ(s.level, -99.0f);
    EXPECT_TRUE(s.levels.empty());
    EXPECT_EQ(s.kind, idle.kind);
  }

  // Broken settings: a stopped record is shown as it is, no record gives all zero.
  settings.lock()->poison();
  EXPECT_EQ(classical_meter_status(record(false, 77), settings).seed, 77u);
  const ClsMeterStatus zero = classical_meter_status(std::nullopt, settings);
  EXPECT_EQ(zero.seed, 0u);
  EXPECT_TRUE(zero.kind.empty());
  EXPECT_EQ(zero.level, 0.0f);
}

}  // namespace
}  // namespace moravox
