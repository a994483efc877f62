/*
 * Checks how JSON text turns into classical settings. The text is parsed, read into a ClsDto and
 * converted, and settings_of runs these three steps for the tests. One test holds the defaults of
 * the record and of the settings together; the other runs a table of texts, each with its own
 * check on the result.
 */
#include "players/classical_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json_read.hpp"

namespace moravox {
namespace {

// Uses EXPECT because ASSERT needs a void function; the value_or fallbacks let the conversion go
// on after a failed step.
classical::ClassicalSettings settings_of(std::string_view text) {
  auto value = json::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  auto dto = cls_dto_from_value(value.value_or(json::Json()));
  EXPECT_TRUE(dto.has_value()) << text;
  return classical_settings_from_dto(dto.value_or(ClsDto{}));
}

// The page's default record and the engine's default settings are one set of values.
TEST(ClassicalSettingsFromDto, DefaultRecordIsTheDefaultSettings) {
  EXPECT_EQ(default_cls_dto(), ClsDto{});
  EXPECT_EQ(classical_settings_from_dto(default_cls_dto()), classical::ClassicalSettings{});
  EXPECT_EQ(settings_of("{}"), classical::ClassicalSettings{});
}

TEST(ClassicalSettingsFromDto, PageValuesReachTheSettings) {
  struct Case {
    const char* json;
    bool (*check)(const classical::ClassicalSettings&);
  } cases[] = {
      // A number beyond the float range reads as infinite, which is not finite: defaults.
      {R"({"mix":[1e39,1e39,1e39,1e39,1e39,1e39,1e39,1e39,1e39,1e39],"pan":[1e39]})",
       [](const classical::ClassicalSettings& s) { return s.levels[0] == 100.0f && s.levels[9] == 100.0f && s.pans[0] == 0.5f; }},
      {R"({"mix":[10,20,30,40,50,60]})",
       [](const classical::ClassicalSettings& s) {
         // Six values skip slots 4, 8 and 9, which keep 100, and the first value fills both slots
         // 0 and 1.
         return s.levels == std::array<float, 10>{10, 10, 20, 30, 100, 40, 50, 60, 100, 100};
       }},
      {R"({"volume":250,"reverb":250,"tempoRatio":0,"autoMinutes":1000})",
       [](const classical::ClassicalSettings& s) {
         // Each value lands on its nearest limit.
         return s.volume == 1.0f && s.hall == 200.0f && s.tempo_ratio == 0.25f && s.auto_minutes == 240.0f;
       }},
      {R"({"style":7,"ensemble":5,"seed":4294967295,"syncDaw":true})",
       [](const classical::ClassicalSettings& s) { return s.style == 3 && s.ensemble == 0 && s.seed == 4294967295u && s.sync_host; }},
      {R"({"solo":[false,false,true],"mute":[false,false,true]})",
       [](const classical::ClassicalSettings& s) {
         // Part 2 is both soloed and muted and still sounds: solo wins over mute.
         return classical::part_gain_targets(s) == std::array<float, 10>{0, 0, 0.7f, 0, 0, 0, 0, 0, 0, 0};
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(settings_of(c.json))) << c.json;
}

}  // namespace
}  // namespace moravox
