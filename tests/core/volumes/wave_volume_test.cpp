/*
 * Checks the generated WAVE voices as data, without rendering a note. The voices are built once,
 * with a level meter that reports the target, and the tests share that table read-only. Oscillator
 * sources are turned into table indices and compared with index formulas and a few fixed values;
 * names and the wavetable map are checked separately.
 */
#include "volumes/wave_volume.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "patch/synth_params.hpp"

namespace moravox {
namespace {

// The table without renders: every voice measures in the band, so its final gain stays 1.
const std::vector<GeneratedVoice>& unlevelled_table() {
  static const std::vector<GeneratedVoice> table =
      build_wave_voices([](const SynthParams&, float) { return kVoiceLevelTargetDb; });
  return table;
}

// The table index an oscillator plays, or -1 for anything but a WAVE table.
int table_of(const OscDto& o) {
  std::uint64_t id = 0;
  if (o.source.rfind("wt:", 0) != 0) return -1;
  // A failed parse leaves id at 0 for the range test to judge. The prefix test has to come first
  // because it guarantees the three characters skipped here.
  std::from_chars(o.source.data() + 3, o.source.data() + o.source.size(), id);
  if (id < kWaveFirstWavetableId || id >= kWaveFirstWavetableId + kWaveTableCount) return -1;
  return static_cast<int>(id - kWaveFirstWavetableId);
}

TEST(WaveTable, OscillatorsOfBothCategories) {
  const std::vector<GeneratedVoice>& table = unlevelled_table();
  ASSERT_EQ(table.size(), kWaveVoiceCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const GeneratedVoice& v = table[i];
    const auto& o = v.params.oscs;
    ASSERT_GE(o.size(), 5u);
    EXPECT_EQ(v.category, i / kWaveVoicesPerCategory) << v.name;
    EXPECT_FALSE(o[2].on) << v.name << ": oscillator 3 is never used";
    EXPECT_TRUE(o[0].on && o[3].on) << v.name;
    EXPECT_EQ(table_of(o[0]), -1) << v.name << ": oscillator 1 plays a basic wave";
    EXPECT_TRUE(o[0].wtName.empty()) << v.name;
    // Voice 100 gives 0 + 7 + 26 = 33, voice 1 gives 41 and voice 2 gives 82 % 52 = 30. Since 41
    // and 52 share no factor, the first 52 voices of a category get 52 different tables.
    const int expected_first = static_cast<int>((41 * (i % 100) + 7 * v.category + (v.category == 0 ? 0 : 26)) % 52);
    EXPECT_EQ(table_of(o[3]), expected_first) << v.name;
    EXPECT_EQ(o[3].wtName, wave_table_names()[expected_first]) << v.name;
    if (v.category == 0) {
      EXPECT_TRUE(o[1].on) << v.name;
      EXPECT_EQ(table_of(o[1]), 3) << v.name;
      EXPECT_EQ(o[1].wtName, "WW 04 Sqr-Sweep");
      EXPECT_EQ(o[1].octave, -1) << v.name;
      EXPECT_FALSE(o[4].on) << v.name;
    } else {
      EXPECT_TRUE(o[4].on) << v.name;
      EXPECT_EQ(table_of(o[4]), static_cast<int>((64 * (i % 100) + 26 + 13) % 52)) << v.name;
      if (o[1].on) {
        EXPECT_EQ(o[1].octave, -1) << v.name;
      }
    }
    for (std::size_t n = 5; n < o.size(); ++n) EXPECT_FALSE(o[n].on) << v.name << " oscillator " << n + 1;
  }
  EXPECT_EQ(table_of(table[0].params.oscs[3]), 0);
  EXPECT_EQ(table_of(table[100].params.oscs[3]), 33);
  // The index is not the number in the name less one: index 33 is WW 39, and index 39 is WW 51.
  EXPECT_EQ(table[100].params.oscs[3].wtName, "WW 39 Sinsync1");
  EXPECT_EQ(table_of(table[100].params.oscs[4]), 39);
  EXPECT_EQ(table[100].params.oscs[4].wtName, "WW 51 1-2-3-4-5");
}

TEST(WaveTable, ShortNamesAndUniqueThreeWordNames) {
  const struct {
    std::string_view table, short_name;
  } cases[] = {
      {"WW 01 Resonant", "Resonant"},  {"WW 26 2 Echoes", "2 Echoes"}, {"WW 51 1-2-3-4-5", "1-2-3-4-5"},
      {"WW 11 Reso3 HP", "Reso3 Hp"},  {"WW WW 07 Saw", "Saw"},       {"WW 64 Chorus 2", "Chorus 2"},
  };
  // The leading WW, doubled or not, and its number go; later digits stay, as in 2 Echoes, and HP
  // becomes Hp.
  for (const auto& c : cases) EXPECT_EQ(wave_short_name(c.table), c.short_name) << c.table;

  std::set<std::string> names;
  for (const GeneratedVoice& v : unlevelled_table()) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    // Two spaces make three words; more are allowed because a short name can itself hold a space.
    EXPECT_GE(std::count(v.name.begin(), v.name.end(), ' '), 2) << v.name;
  }
  EXPECT_TRUE(unlevelled_table()[0].name.ends_with(" Resonant")) << unlevelled_table()[0].name;
}

TEST(WaveTable, WavetableMapHoldsTheFiftyTwoTables) {
  const WavetableMap& map = wave_wavetable_map();
  // With the size equal to the count, finding each id below also rules out extra entries.
  EXPECT_EQ(map.size(), kWaveTableCount);
  for (std::uint64_t id = kWaveFirstWavetableId; id < kWaveFirstWavetableId + kWaveTableCount; ++id)
    EXPECT_TRUE(map.contains(id)) << id;
}

}  // namespace
}  // namespace moravox
