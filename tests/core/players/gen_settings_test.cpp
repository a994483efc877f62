// The ambient generator's settings from the page's record: short and long lists, the
// percent units and the clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "players/gen_settings.hpp"

namespace moravox {
namespace {

TEST(GenSettingsFromDto, ShortListsTakeTheLayerDefaults) {
  GenDto dto;
  dto.mix = {50, 50, 50};
  dto.mute = {true, true, true};
  dto.norev = {false, true};
  const GenMusicSettings s = genmusic_settings_from_dto(dto);
  // The first three levels come from the record, the other eight are the defaults of layers 3 to
  // 10.
  const std::array<float, 11> levels{50, 50, 50, 150, 10, 10, 20, 2, 40, 120, 45};
  EXPECT_EQ(s.levels, levels);
  // Flags missing from a short list read as false, so only the second layer is without reverb.
  for (std::size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(s.mute[k], k < 3) << k;
    EXPECT_EQ(s.no_reverb[k], k == 1) << k;
  }

  // Entries after the eleventh are ignored.
  dto.mix.assign(14, 70.0f);
  dto.mute.assign(14, true);
  const GenMusicSettings t = genmusic_settings_from_dto(dto);
  for (float l : t.levels) EXPECT_EQ(l, 70.0f);
  for (bool m : t.mute) EXPECT_TRUE(m);
}

TEST(GenSettingsFromDto, PercentsBecomeFractionsAndEverythingIsClamped) {
  const GenMusicSettings d = genmusic_settings_from_dto(GenDto{});
  EXPECT_FLOAT_EQ(d.volume, 0.6f);
  EXPECT_FLOAT_EQ(d.mood, 0.1f);
  EXPECT_EQ(d.seed, 12345u);
  EXPECT_EQ(d.reverb_ms, 5000u);
  EXPECT_TRUE(d.sea);
  EXPECT_FALSE(d.on);

  GenDto dto;
  // 150 percent would be 1.5 and is clamped to 1.
  dto.volume = 150.0f;
  dto.mood = std::numeric_limits<float>::quiet_NaN();
  // NaN fails every comparison, so an ordinary clamp would let it through. It needs a fallback: 0
  // for the mood, 100 for this level.
  dto.mix = {1e9f, -5.0f, std::numeric_limits<float>::quiet_NaN()};
  dto.revMs = 0;
  dto.tempoRatio = -1.0f;
  dto.autoMinutes = 1000.0f;
  // The largest 32-bit seed must arrive exactly. A detour through float would round it to
  // 4294967296.
  dto.seed = 4294967295u;
  dto.on = dto.syncTempo = dto.syncDaw = dto.light = true;
  dto.sea = false;
  const GenMusicSettings s = genmusic_settings_from_dto(dto);
  EXPECT_EQ(s.volume, 1.0f);
  EXPECT_EQ(s.mood, 0.0f);
  EXPECT_EQ(s.levels[0], 300.0f);
  EXPECT_EQ(s.levels[1], 0.0f);
  EXPECT_EQ(s.levels[2], 100.0f);
  EXPECT_EQ(s.reverb_ms, 500u);
  // A negative ratio becomes 0.5, not the lower limit of 0.125 that the small positive 0.01 gets
  // below.
  EXPECT_EQ(s.tempo_ratio, 0.5f);
  EXPECT_EQ(s.auto_minutes, 240.0f);
  EXPECT_EQ(s.seed, 4294967295u);
  EXPECT_TRUE(s.on && s.sync_tempo && s.sync_daw && s.light);
  EXPECT_FALSE(s.sea);

  // Above the upper limit this time: 20000 ends at 12000, as 0 ended at 500.
  dto.revMs = 20000;
  dto.tempoRatio = 0.01f;
  EXPECT_EQ(genmusic_settings_from_dto(dto).reverb_ms, 12000u);
  EXPECT_EQ(genmusic_settings_from_dto(dto).tempo_ratio, 0.125f);
  dto.tempoRatio = 100.0f;
  EXPECT_EQ(genmusic_settings_from_dto(dto).tempo_ratio, 8.0f);
}

}  // namespace
}  // namespace moravox
