/*
 * Checks the complete table of generated SQ-80 voices in two forms. Most tests share a table built
 * with a stub in place of the level measurement, which needs no renders and still shows
 * oscillators, names and routes. It is compared with fixed rules and with a python model that
 * starts from the same init patch. The levelled table, with real gains, is hashed twice in this
 * process and once in a child process, then measured again against the level band. Those last
 * checks render every voice and are skipped under AddressSanitizer.
 */
#include "volumes/sq80_voices.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "params/patch_repair.hpp"
#include "patch/floors.hpp"
#include "patch/synth_params.hpp"
#include "temp_dir.hpp"
#include "util/fnv1a.hpp"
#include "volume_test_util.hpp"

namespace moravox {
namespace {

// The table without renders: every voice measures in the band, so its final gain stays 1.
const std::vector<GeneratedVoice>& unlevelled_table() {
  // Built on first use and then shared, so a test must not depend on being the one that builds it.
  static const std::vector<GeneratedVoice> table =
      build_sq80_voices([](const SynthParams&, float) { return kVoiceLevelTargetDb; });
  return table;
}

// Reads the number after "wt:", so "wt:451" gives 451. Other sources and unreadable numbers give
// 0, which cannot be mistaken for a wave since the ids start at 451.
std::uint64_t wave_id(const OscDto& o) {
  std::uint64_t id = 0;
  if (o.source.rfind("wt:", 0) != 0) return 0;
  std::from_chars(o.source.data() + 3, o.source.data() + o.source.size(), id);
  return id;
}

// Splits at each single blank, so a double, leading or trailing blank yields an empty word. The
// name test relies on that to find stray blanks.
std::vector<std::string> words_of(const std::string& name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t space = name.find(' ', start);
    words.push_back(name.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return words;
}

TEST(Sq80Table, FirstVoicesAndTheWavesInUse) {
  const std::vector<GeneratedVoice>& table = unlevelled_table();
  ASSERT_EQ(table.size(), kSq80VoiceCount);
  // Wave n has the id 451 + n, so 451 is wave 0 and the 492 below is wave 41.
  EXPECT_EQ(table[0].params.oscs[0].source, "wt:451");
  EXPECT_EQ(table[0].params.oscs[0].wtName, "SAW");
  EXPECT_EQ(table[1].params.oscs[0].source, "wt:492");  // T[37] = wave 41
  EXPECT_EQ(table[1].params.oscs[0].wtName, "GLINT 3");
  EXPECT_EQ(words_of(table[1].name).back(), "3");

  const std::set<std::uint64_t> banned = {451 + 5, 451 + 6, 451 + 7, 451 + 13};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const GeneratedVoice& v = table[i];
    // The table runs category by category. With 100 voices in each, voice 160 is number 60 of
    // category 1.
    EXPECT_EQ(v.category, i / kSq80VoicesPerCategory);
    EXPECT_EQ(v.params.finalGain, 1.0f);
    for (std::size_t n = 0; n < v.params.oscs.size(); ++n) {
      const OscDto& o = v.params.oscs[n];
      if (!o.on) {
        // A silent oscillator must also carry level 0, so switching it on by hand does not bring
        // in a leftover level.
        EXPECT_EQ(o.level, 0.0f) << v.name << " osc " << n + 1;
        continue;
      }
      const std::uint64_t id = wave_id(o);
      if (id != 0) {
        EXPECT_FALSE(banned.contains(id)) << v.name << " osc " << n + 1 << " " << o.source;
        // Oscillators draw on waves 0 to 53 only, though the map holds more.
        EXPECT_LT(id, 451u + 54u) << v.name << " osc " << n + 1;
        EXPECT_EQ(o.wtName, sq80_wave_names()[id - 451]);
      } else {
        EXPECT_TRUE(o.wtName.empty());
      }
      if (v.category == 1) {
        EXPECT_GE(n, 3u) << v.name << ": category 1 sounds on oscillators 4 to 6 only";
      }
      EXPECT_LE(n, 5u) << v.name;
    }
    if (v.category == 1) {
      // The loop above accepts a voice with every oscillator off, so the ones that must sound are
      // checked here.
      EXPECT_TRUE(v.params.oscs[3].on) << v.name;
    } else {
      EXPECT_TRUE(v.params.oscs[0].on && v.params.oscs[1].on) << v.name;
    }
    EXPECT_FALSE(v.params.fmOn);
    EXPECT_EQ(v.params.mods.size(), 4u);
    EXPECT_EQ(v.params.mods[3].dest, i % kSq80VoicesPerCategory >= 60 ? "vcaLfo3" : "cutoff") << v.name;
  }
}

TEST(Sq80Table, NamesHaveTwoWordsAndAreUnique) {
  const std::vector<GeneratedVoice>& table = unlevelled_table();
  std::set<std::string> seen;
  std::size_t suffixed = 0;
  for (const GeneratedVoice& v : table) {
    const std::vector<std::string> words = words_of(v.name);
    ASSERT_GE(words.size(), 2u) << v.name;
    for (const std::string& w : words) EXPECT_FALSE(w.empty()) << v.name;
    EXPECT_TRUE(seen.insert(v.name).second) << v.name;
    const std::string& last = words.back();
    // Counts names whose third or later word is a Roman or decimal suffix. A closing "3" is left
    // out because wave names such as GLINT 3 end that way without being repeats.
    if (words.size() >= 3 && (last.find_first_not_of("IVX") == std::string::npos ||
                              last.find_first_not_of("0123456789") == std::string::npos) &&
        last != "3")
      ++suffixed;
  }
  // Shows that repeats really occur, so the uniqueness check above has something to prove.
  EXPECT_GT(suffixed, 0u) << "100 voices over 12 words and 50 waves repeat some names";
}

TEST(Sq80Table, WavetableMapHoldsTheSeventyFiveWaves) {
  const WavetableMap& map = sq80_wavetable_map();
  // Repeated calls must return the same object, not an equal copy.
  EXPECT_EQ(&map, &sq80_wavetable_map());
  EXPECT_EQ(map.size(), kSq80WaveCount);
  // 451 to 525 spans 75 ids and map keys cannot repeat, so a full count within these bounds leaves
  // no id out.
  for (const auto& [id, table] : map) {
    EXPECT_GE(id, 451u);
    EXPECT_LE(id, 525u);
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->levels.empty());
  }
}

// The python model of seeds, stages, oscillator tables and names against the table: the
// model's patch with the shared floors and FM check applied must equal the voice exactly.
TEST(Sq80Table, PythonModelReproducesTheFirstFiveVoicesOfEachCategory) {
  test::TempDir dir;
  const std::filesystem::path init = dir.path() / "init.json";
  // The model receives the program's own init patch, so its defaults need no second copy in the
  // script.
  std::ofstream(init) << params_to_json_text(init_patch());
  const std::string out = test::shell_output("python3 " + test::shell_quoted(test::sq80_model_script()) + " voices " +
                                            test::shell_quoted(init) + " 5");
  // With exceptions off, bad output gives a discarded value that is no array, and the next check
  // prints its beginning.
  const nlohmann::json model = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(model.is_array()) << out.substr(0, 400);
  ASSERT_EQ(model.size(), 15u);
  const std::vector<GeneratedVoice>& table = unlevelled_table();
  for (std::size_t i = 0; i < model.size(); ++i) {
    const nlohmann::json& m = model[i];
    const std::size_t category = m["category"].get<std::size_t>();
    // The model lists five voices per category in a row, so entry 7 is category 1, voice 2, at
    // table index 102.
    const std::size_t index = category * kSq80VoicesPerCategory + i % 5;
    const GeneratedVoice& voice = table[index];
    EXPECT_EQ(m["name"].get<std::string>(), voice.name) << index;
    auto params = read_synth_params_json(m["params"].dump());
    ASSERT_TRUE(params.has_value()) << params.error();
    floor_patch_params(*params);
    fix_fm_algorithm(*params);
    // The model does no levelling, so the gain is taken over from the voice and left out of the
    // comparison.
    params->finalGain = voice.params.finalGain;
    // The texts make a mismatch readable. The comparison after it works on the values themselves
    // and can catch what the text does not show.
    EXPECT_EQ(params_to_json_text(*params), params_to_json_text(voice.params)) << voice.name;
    EXPECT_TRUE(*params == voice.params) << voice.name;
  }
}

// ---- The real table: renders, so the release tree only -----------------------------------

std::uint64_t table_hash(const std::vector<GeneratedVoice>& table) {
  // The line breaks separate the fields, so text that moves from the end of one to the start of
  // the next changes the hash.
  Fnv1a64 h;
  for (const GeneratedVoice& v : table) {
    h.add(v.name);
    h.add("\n");
    h.add(std::to_string(v.category));
    h.add("\n");
    h.add(params_to_json_text(v.params));
    h.add("\n");
  }
  return h.value();
}

constexpr const char* kHashFileVariable = "MORAVOX_SQ80_HASH_FILE";

// Run by the cross-process check in a second process: writes the table's hash.
TEST(Sq80TableChild, WritesTheTableHash) {
  // In an ordinary run the variable is unset and the test skips; only the parent test sets it.
  const char* path = std::getenv(kHashFileVariable);
  if (path == nullptr) GTEST_SKIP() << "run by Sq80LevelledTable.SameInOneProcessAndInTwo";
  std::ofstream(path) << table_hash(sq80_voices());
}

TEST(Sq80LevelledTable, SameInOneProcessAndInTwo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "hundreds of offline renders: the release tree checks this";
#else
  const std::uint64_t first = table_hash(sq80_voices());
  // sq80_voices() would not prove a rebuild, so the builder is called directly for the second
  // hash.
  EXPECT_EQ(table_hash(build_sq80_voices()), first) << "a second build in the same process";

  test::TempDir dir;
  const std::filesystem::path hash_file = dir.path() / "hash";
  // Under popen /proc/self/exe would name the shell: resolve it here.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The assignment in front of the command sets the variable for the child alone, and the filter
  // keeps the child from starting this test again.
  const std::string real = std::string(kHashFileVariable) + "=" + test::shell_quoted(hash_file) + " " +
                           test::shell_quoted(self) + " --gtest_filter=Sq80TableChild.WritesTheTableHash >/dev/null 2>&1";
  (void)test::shell_output(real);
  // If the child fails there is no file to read, other stays 0 and the comparison reports it.
  std::ifstream in(hash_file);
  std::uint64_t other = 0;
  in >> other;
  EXPECT_EQ(other, first) << "a build in a second process";
#endif
}

TEST(Sq80LevelledTable, RemeasuredPeaksLieInTheBandUnlessClamped) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "hundreds of offline renders: the release tree checks this";
#else
  const std::vector<GeneratedVoice>& table = sq80_voices();
  const WavetableMap& map = sq80_wavetable_map();
  std::vector<float> peaks(table.size());
  {
    // The jthreads join when this block ends, so the peaks are complete before the loop below
    // reads them.
    std::vector<std::jthread> workers;
    // hardware_concurrency may return 0, and the lower bound then still gives one worker.
    const std::size_t n = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    for (std::size_t w = 0; w < n; ++w) {
      workers.emplace_back([&, w] {
        // Each worker takes every n-th voice: with n = 4, worker 1 handles 1, 5, 9 and so on. No
        // two write the same element of the presized vector, so no lock is needed.
        for (std::size_t i = w; i < table.size(); i += n) {
          peaks[i] = measure_voice_level(table[i].params, map, voice_level_seconds(table[i].params));
        }
      });
    }
  }
  std::size_t changed = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float gain = table[i].params.finalGain;
    if (gain != 1.0f) ++changed;
    // A gain stopped at a bound could not move the voice all the way, so its peak may lie outside
    // the band.
    if (gain == kVoiceGainMin || gain == kVoiceGainMax) continue;
    EXPECT_GE(peaks[i], -10.0f - 0.01f) << table[i].name << " gain " << gain;
    EXPECT_LE(peaks[i], -4.0f + 0.01f) << table[i].name << " gain " << gain;
  }
  // If no gain had moved, the band check would say nothing about levelling.
  EXPECT_GT(changed, 0u);
#endif
}

}  // namespace
}  // namespace moravox
