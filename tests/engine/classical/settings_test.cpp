/*
 * Pins the path from the page's record, ClsFields, to ClassicalSettings and on to one gain per
 * part. The tests follow that path: the default record, the conversion with one case's edit at a
 * time, the clamp on its own, and the gains once mute and solo are applied. The conversion has
 * more to do than the clamp: it widens six-entry mixes and mutes, narrows doubles to float, and
 * limits the style and ensemble numbers. Each test and each table row starts from fresh defaults,
 * so the order of the cases doesn't matter.
 */
#include "classical/mod.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"

namespace moravox::classical {
namespace {

using Levels = std::array<float, kPartCount>;

// The defaults exist twice, as page fields in percent and as a default-constructed
// ClassicalSettings. The last check ties the two together: changing a default on one side alone
// makes it fail. The literal values above it also catch a change made to both sides at once.
TEST(ClassicalSettings, DefaultFieldsGiveTheDefaultSettings) {
  const ClsFields d = default_cls_fields();
  EXPECT_EQ(d.mix, (std::vector<double>{55, 130, 70, 55, 170, 35, 160, 55, 80, 100}));
  EXPECT_EQ(d.pan, std::vector<double>(10, 0.5));
  EXPECT_EQ(d.volume, 70.0);
  EXPECT_EQ(d.reverb, 100.0);
  EXPECT_TRUE(d.reverb_on);
  EXPECT_EQ(d.seed, 2024u);
  EXPECT_EQ(d.style, 1u);
  EXPECT_EQ(classical_settings_from_dto(d), ClassicalSettings{});
}

// One field of the page's record changed from the defaults, and what the settings become.
TEST(ClassicalSettings, ConversionCases) {
  // Each row edits a fresh default record and judges only the fields it names. The lambdas capture
  // nothing, so they convert to plain function pointers. When a value isn't finite as a float, the
  // expected result is a fixed default rather than the nearest limit: level 3 becomes 100,
  // although its entry in the default mix is 55. Finite values outside the range do go to the
  // nearest limit, so 250 gives 200.
  struct Case {
    const char* name;
    void (*edit)(ClsFields&);
    bool (*check)(const ClassicalSettings&);
  } cases[] = {
      {"six-entry mix widens to eight",
       [](ClsFields& f) { f.mix = {10, 20, 30, 40, 50, 60}; },
       [](const ClassicalSettings& s) { return s.levels == Levels{10, 10, 20, 30, 100, 40, 50, 60, 100, 100}; }},
      {"seven-entry mix is kept",
       [](ClsFields& f) { f.mix = {10, 20, 30, 40, 50, 60, 70}; },
       [](const ClassicalSettings& s) { return s.levels == Levels{10, 20, 30, 40, 50, 60, 70, 100, 100, 100}; }},
      {"surplus entries ignored",
       [](ClsFields& f) { f.mix = std::vector<double>(14, 5.0); },
       [](const ClassicalSettings& s) { return s.levels == Levels{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}; }},
      {"empty mix",
       [](ClsFields& f) { f.mix.clear(); },
       [](const ClassicalSettings& s) { return s.levels == Levels{100, 100, 100, 100, 100, 100, 100, 100, 100, 100}; }},
      {"six mutes widen with part 1 copying part 0",
       [](ClsFields& f) { f.mute = {true, false, true, false, false, true}; },
       [](const ClassicalSettings& s) {
         // Old entry 0 fills slots 0 and 1, entries 1 and 2 move to slots 2 and 3, slot 4 stays
         // unmuted, and entries 3 to 5 move to slots 5 to 7. So the true at entry 2 lands in slot
         // 3 and the one at entry 5 in slot 7.
         return s.mute == std::array<bool, 10>{true, true, false, true, false, false, false, true, false, false};
       }},
      {"six solos do not widen",
       [](ClsFields& f) { f.solo = {true, false, true, false, false, true}; },
       [](const ClassicalSettings& s) {
         // The same six values as in the mute case, but here each keeps its index and the
         // remaining slots are false. Only the mix and the mutes go through the widening.
         return s.solo == std::array<bool, 10>{true, false, true, false, false, true, false, false, false, false};
       }},
      {"six pans do not widen",
       [](ClsFields& f) { f.pan = {0, 0.1, 0.2, 0.3, 0.4, 0.6}; },
       [](const ClassicalSettings& s) { return s.pans == Levels{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.5f, 0.5f, 0.5f, 0.5f}; }},
      {"volume 70", [](ClsFields& f) { f.volume = 70; }, [](const ClassicalSettings& s) { return s.volume == 0.7f; }},
      {"volume 250", [](ClsFields& f) { f.volume = 250; }, [](const ClassicalSettings& s) { return s.volume == 1.0f; }},
      {"volume -5", [](ClsFields& f) { f.volume = -5; }, [](const ClassicalSettings& s) { return s.volume == 0.0f; }},
      {"reverb 250", [](ClsFields& f) { f.reverb = 250; }, [](const ClassicalSettings& s) { return s.hall == 200.0f; }},
      {"tempo ratio 0", [](ClsFields& f) { f.tempo_ratio = 0; },
       [](const ClassicalSettings& s) { return s.tempo_ratio == 0.25f; }},
      {"tempo ratio 9", [](ClsFields& f) { f.tempo_ratio = 9; },
       [](const ClassicalSettings& s) { return s.tempo_ratio == 4.0f; }},
      {"auto minutes 1000", [](ClsFields& f) { f.auto_minutes = 1000; },
       [](const ClassicalSettings& s) { return s.auto_minutes == 240.0f; }},
      {"level 1e39 is not finite: the default 100, not the top 200",
       [](ClsFields& f) { f.mix[3] = 1e39; },
       [](const ClassicalSettings& s) { return s.levels[3] == 100.0f; }},
      {"level -1e39", [](ClsFields& f) { f.mix[3] = -1e39; },
       [](const ClassicalSettings& s) { return s.levels[3] == 100.0f; }},
      {"level NaN", [](ClsFields& f) { f.mix[0] = std::numeric_limits<double>::quiet_NaN(); },
       [](const ClassicalSettings& s) { return s.levels[0] == 100.0f; }},
      {"level 250 and -3", [](ClsFields& f) { f.mix[0] = 250; f.mix[1] = -3; },
       [](const ClassicalSettings& s) { return s.levels[0] == 200.0f && s.levels[1] == 0.0f; }},
      {"largest float is finite: the top", [](ClsFields& f) { f.mix[0] = std::numeric_limits<float>::max(); },
       [](const ClassicalSettings& s) { return s.levels[0] == 200.0f; }},
      {"pan 1e39 is 0.5, not 1", [](ClsFields& f) { f.pan[2] = 1e39; },
       [](const ClassicalSettings& s) { return s.pans[2] == 0.5f; }},
      {"pan 3", [](ClsFields& f) { f.pan[2] = 3; }, [](const ClassicalSettings& s) { return s.pans[2] == 1.0f; }},
      {"volume 1e39", [](ClsFields& f) { f.volume = 1e39; }, [](const ClassicalSettings& s) { return s.volume == 0.7f; }},
      {"reverb inf", [](ClsFields& f) { f.reverb = std::numeric_limits<double>::infinity(); },
       [](const ClassicalSettings& s) { return s.hall == 100.0f; }},
      {"tempo ratio NaN", [](ClsFields& f) { f.tempo_ratio = std::numeric_limits<double>::quiet_NaN(); },
       [](const ClassicalSettings& s) { return s.tempo_ratio == 1.0f; }},
      {"auto minutes -inf", [](ClsFields& f) { f.auto_minutes = -std::numeric_limits<double>::infinity(); },
       [](const ClassicalSettings& s) { return s.auto_minutes == 0.0f; }},
      {"style 7", [](ClsFields& f) { f.style = 7; }, [](const ClassicalSettings& s) { return s.style == 3; }},
      {"style 4294967295", [](ClsFields& f) { f.style = 4294967295u; },
       [](const ClassicalSettings& s) { return s.style == 3; }},
      {"style 2", [](ClsFields& f) { f.style = 2; }, [](const ClassicalSettings& s) { return s.style == 2; }},
      {"ensemble 5", [](ClsFields& f) { f.ensemble = 5; }, [](const ClassicalSettings& s) { return s.ensemble == 0; }},
      {"ensemble 258 is not 2", [](ClsFields& f) { f.ensemble = 258; },
       [](const ClassicalSettings& s) { return s.ensemble == 0; }},
      {"ensemble 2", [](ClsFields& f) { f.ensemble = 2; }, [](const ClassicalSettings& s) { return s.ensemble == 2; }},
      {"switches", [](ClsFields& f) { f.on = true; f.sync_tempo = true; f.sync_daw = true; f.reverb_on = false; },
       [](const ClassicalSettings& s) { return s.on && s.sync_tempo && s.sync_host && !s.hall_on; }},
      {"seed passes", [](ClsFields& f) { f.seed = 4294967295u; },
       [](const ClassicalSettings& s) { return s.seed == 4294967295u; }},
  };
  // The record is rebuilt for every row, so an edit can't leak into the next case. A check returns
  // just true or false, which is why the row's name is the only clue in a failure message. The row
  // with ensemble 258 guards the order of steps: cut to eight bits before the range test, 258
  // would become 2 and pass as valid.
  for (const Case& c : cases) {
    ClsFields f = default_cls_fields();
    c.edit(f);
    EXPECT_TRUE(c.check(classical_settings_from_dto(f))) << c.name;
  }
  // 1e39 is beyond the float range: the explicit narrowing makes it infinite.
  EXPECT_TRUE(std::isinf(narrow_to_float(1e39)));
}

// Calls the clamp without the conversion. Settings already in range must come back equal, so
// applying it again changes nothing. Infinity takes the default level 100, while finite values
// such as 201 for the hall stop at the limit.
TEST(ClassicalSettings, ClampKeepsInRangeValuesAndFixesTheRest) {
  ClassicalSettings s;
  EXPECT_EQ(clamp_classical_settings(s), s);
  s.levels[9] = std::numeric_limits<float>::infinity();
  s.pans[0] = -0.25f;
  s.hall = 201.0f;
  s.style = 9;  // passes unchanged: the conversion limits it
  const ClassicalSettings c = clamp_classical_settings(s);
  EXPECT_EQ(c.levels[9], 100.0f);
  EXPECT_EQ(c.pans[0], 0.0f);
  EXPECT_EQ(c.hall, 200.0f);
  EXPECT_EQ(c.style, 9);
}

// The slots match those of the six-entry mix, with one difference: slot 1 gets an empty name
// instead of a copy of slot 0, and slot 4 is empty as well. The length alone decides, so lists of
// 0, 1, 7 or 10 names pass through untouched.
TEST(ExpandPartPatchNames, SixNamesWidenAnyOtherListIsKept) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(expand_part_patch_names({"a", "b", "c", "d", "e", "f"}), (Names{"a", "", "b", "c", "", "d", "e", "f"}));
  for (const Names& n : {Names{}, Names{"a"}, Names{"a", "b", "c", "d", "e", "f", "g"},
                         Names{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}})
    EXPECT_EQ(expand_part_patch_names(n), n);
}

// A gain is the level divided by 100, so 55 gives 0.55. A mute zeroes its own part only. As soon
// as one part is soloed, the parts without solo go to 0, and several solos sound together.
TEST(PartGainTargets, SoloWinsOverMuteAndSilencesTheOthers) {
  ClassicalSettings s;
  EXPECT_EQ(part_gain_targets(s), (Levels{0.55f, 1.3f, 0.7f, 0.55f, 1.7f, 0.35f, 1.6f, 0.55f, 0.8f, 1.0f}));
  s.mute[2] = true;
  Levels want = {0.55f, 1.3f, 0.0f, 0.55f, 1.7f, 0.35f, 1.6f, 0.55f, 0.8f, 1.0f};
  EXPECT_EQ(part_gain_targets(s), want);
  // Part 2 is still muted from the step above, yet its 0.7 returns, which shows that solo is
  // looked at before mute.
  s.solo[2] = true;
  EXPECT_EQ(part_gain_targets(s), (Levels{0, 0, 0.7f, 0, 0, 0, 0, 0, 0, 0}));
  s.solo[5] = true;
  EXPECT_EQ(part_gain_targets(s), (Levels{0, 0, 0.7f, 0, 0, 0.35f, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace moravox::classical
