// The wavetable commands: the browser's groups (against the committed factory listing and
// with user files), loading an entry into an oscillator, the random pick and the count.
#include "sources/wavetable_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "../app/command_harness.hpp"
#include "json/json_read.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using test::LinkProbe;

// Returns the file's whole content as one string. A file that can't be opened gives an empty
// string instead of an exception, so a missing listing shows up at the caller's check of the
// parsed JSON.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Groups are compared with the committed JSON position by position, so a changed order fails here
// just as a changed name or count does.
TEST(WavetableList, FactoryGroupsAreTheBrowsersListing) {
  const std::vector<WavetableEntry> factory = build_wavetable_catalogue({});
  ASSERT_EQ(factory.size(), 585u);
  const auto groups = list_wavetable_groups(factory);
  const auto want = json::parse_json(read_text(fs::path(MORAVOX_TEST_DATA_DIR) / "core" / "wavetables" / "factory_groups.json"));
  ASSERT_TRUE(want);
  ASSERT_EQ(groups.size(), want->size());
  // Catalogue indexes gathered across the groups. Inserting reports a repeat, and together with
  // the final size of 585 this shows that each factory entry lands in exactly one group.
  std::set<std::uint64_t> seen;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const json::Json& w = (*want)[i];
    const WavetableGroup& g = groups[i];
    EXPECT_EQ(g.origin, w["origin"].get<std::string>()) << i;
    EXPECT_EQ(g.folder, w["folder"].get<std::string>()) << i;
    EXPECT_EQ(g.name, w["name"].get<std::string>()) << i;
    EXPECT_EQ(g.entries.size(), w["count"].get<std::size_t>()) << g.folder << "/" << g.name;
    for (std::size_t k = 0; k < g.entries.size(); ++k) {
      const WavetableListEntry& e = g.entries[k];
      EXPECT_TRUE(seen.insert(e.index).second) << e.index;
      EXPECT_EQ(e.name, factory[e.index].name);
      if (k > 0) {
        EXPECT_LT(g.entries[k - 1].index, e.index);  // catalogue order inside a group
      }
    }
  }
  EXPECT_EQ(seen.size(), 585u);
  // Notes by kind.
  EXPECT_EQ(groups.front().entries.front().note, "Analog");
  EXPECT_EQ(groups.back().entries.front().note, "Waldorf");

  const std::string json = wavetable_groups_json(groups);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // text stops before the first index value, which is therefore left open.
  EXPECT_EQ(json.rfind(R"([{"origin":"Hydra","folder":"Analog","name":"Analog Combo","entries":[{"index":)", 0), 0u) << json.substr(0, 120);
}

TEST(WavetableList, UserFilesJoinTheUserFolder) {
  const fs::path dir = fs::temp_directory_path() / "moravox-wtlist-user";
  // The folder name is fixed, so leftovers of an aborted run are cleared first; they would change
  // the count of 587.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the catalogue is built. The single byte is no valid WAV, which is enough for listing.
  for (const char* name : {"_x.wav", "Saw 2.wav"}) std::ofstream(dir / name) << "x";
  const std::vector<fs::path> folders = {dir};
  const auto catalogue = build_wavetable_catalogue(folders);
  ASSERT_EQ(catalogue.size(), 587u);
  const auto groups = list_wavetable_groups(catalogue);
  std::vector<std::string> order;
  for (const auto& g : groups) {
    // Collapses neighbouring groups of one folder into one name. A folder whose groups were split
    // into two runs would show up twice in this list.
    if (order.empty() || order.back() != g.folder) order.push_back(g.folder);
  }
  // The user entries have the highest indexes, yet their folder is sorted in among the factory
  // folders by name.
  const auto user = std::find(order.begin(), order.end(), "User");
  ASSERT_NE(user, order.end());
  EXPECT_EQ(*(user - 1), "Triangle");
  EXPECT_EQ(*(user + 1), "Wave");
  // Two orders meet here: the groups are sorted by name, Other before Saw, while the indexes
  // follow the catalogue, where "Saw 2" is 585 and "_x" is 586.
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> in_user;
  for (const auto& g : groups) {
    if (g.folder != "User") continue;
    EXPECT_EQ(g.origin, "Other");
    for (const auto& e : g.entries) in_user.emplace_back(g.name, e.note, e.index);
  }
  // Path order: "Saw 2" before "_x".
  EXPECT_EQ(in_user, (std::vector<std::tuple<std::string, std::string, std::uint64_t>>{{"Other", "User", 586},
                                                                                          {"Saw", "User", 585}}));
  fs::remove_all(dir);
}

// In these cases the group is the text before the first digit, underscore or hyphen, trimmed of
// blanks including the no-break space. If nothing remains, as with "2024" or "_lead", the group is
// "Other". Text after the cut is not picked up again: "A-1_b" gives "A".
TEST(WavetableList, UserGroupNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Saw_01", "Saw"}, {"Bright Pad 12", "Bright Pad"}, {"Pad-2 3", "Pad"}, {"_lead", "Other"},
      {"2024", "Other"}, {" Keys\u00a0", "Keys"},        {"", "Other"},     {"A-1_b", "A"}};
  for (const auto& [name, want] : cases) EXPECT_EQ(user_wavetable_group(name), want) << name;
}

// The time is passed in, so the pick can be predicted: the epoch gives seed 0, one step turns it
// into the constant below, and the remainder by the catalogue size is the index.
TEST(WavetableRandom, OneSplitMixStepFromTheClock) {
  EXPECT_EQ(splitmix64_step(0), 0xE220A8397B1DCDAFull);
  // The size is taken from the process catalogue and not written as 585, because user files on the
  // machine may add entries.
  const auto& catalogue = wavetable_catalogue();
  const std::uint64_t index = 0xE220A8397B1DCDAFull % catalogue.size();
  const std::string want = "{\"index\":" + std::to_string(index) + ",\"name\":\"" + catalogue[index].name + "\"}";
  EXPECT_EQ(random_wavetable_json(std::chrono::system_clock::time_point{}), want);
  // Before the epoch counts as zero.
  EXPECT_EQ(random_wavetable_json(std::chrono::system_clock::time_point{} - std::chrono::seconds(5)), want);
  // Seconds XOR nanoseconds.
  const auto t = std::chrono::system_clock::time_point{} + std::chrono::seconds(7) + std::chrono::nanoseconds(3);
  // 7 XOR 3 is 4, so a sum of the two parts, 10, would step from another seed.
  const std::uint64_t other = splitmix64_step(7 ^ 3) % catalogue.size();
  EXPECT_EQ(json::parse_json(random_wavetable_json(t))->operator[]("index").get<std::uint64_t>(), other);
}

// Gives each test a fresh application state and a builder that counts its calls, so a test can
// tell a cached table from a rebuilt one.
class LoadWavetable : public ::testing::Test {
 protected:
  // The guard is a temporary that lives until the full expression ends, so the copy is made under
  // the lock and can be read afterwards without it.
  SynthParams current() { return clone_synth_params(**state->params->lock()); }
  WavetableBuilder counting() {
    // The returned builder captures the fixture by pointer and must not be called after the test
    // ends. It delegates to the real builder, so the tables are genuine.
    return [this](std::uint64_t i) {
      ++builds;
      return build_wavetable(i);
    };
  }
  std::shared_ptr<AppState> state = make_app_state();
  std::atomic<int> builds{0};
};

// Oscillator numbers start at 1, so 0 and 9 are the nearest values outside. A number within 1 to 8
// is also refused when the patch has fewer oscillators, with the same text.
TEST_F(LoadWavetable, RefusesOscillatorsOutsideThePatch) {
  const std::string before = *write_synth_params_json(current());
  for (std::uint64_t osc : {0u, 9u}) {
    const auto r = load_wavetable(*state, osc, 0, counting());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "oscillator " + std::to_string(osc) + " is out of range (1..8)");
  }
  (*state->params->lock())->oscs.resize(2);
  const auto r = load_wavetable(*state, 3, 0, counting());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "oscillator 3 is out of range (1..8)");
  // The refusal must not grow the list to make room for oscillator 3.
  EXPECT_EQ((*state->params->lock())->oscs.size(), 2u);
  (*state->params->lock())->oscs = init_patch().oscs;
  // The shortened list has been put back from the init patch, so equal text shows that the rest of
  // the patch came through the refusals unchanged.
  EXPECT_EQ(*write_synth_params_json(current()), before);
}

TEST_F(LoadWavetable, SetsTheSourceNameAndLevelAndBuildsOnce) {
  {
    // The block ends the lock before the calls below, since current() takes it again. The three
    // levels cover zero, an audible value and a negative one.
    auto p = state->params->lock();
    (*p)->oscs[0].level = 0.0f;
    (*p)->oscs[1].level = 0.3f;
    (*p)->oscs[2].level = -1.0f;
  }
  const auto& catalogue = wavetable_catalogue();
  // Oscillator 2 is oscs[1]: the command counts from 1, the list from 0.
  auto r = load_wavetable(*state, 2, 0, counting());
  ASSERT_TRUE(r) << r.error();
  SynthParams p = current();
  EXPECT_EQ(p.oscs[1].source, "wt:0");
  EXPECT_EQ(p.oscs[1].wtName, catalogue[0].name);
  // A level above zero is kept. The other two oscillators, at 0 and -1, end at 0.7 further down,
  // so a loaded table can be heard.
  EXPECT_EQ(p.oscs[1].level, 0.3f);
  // The command returns the whole patch as JSON, as it stands after the change.
  EXPECT_EQ(*r, *write_synth_params_json(p));
  EXPECT_EQ(builds.load(), 1);
  r = load_wavetable(*state, 1, 0, counting());  // cached: not built again
  ASSERT_TRUE(r);
  r = load_wavetable(*state, 3, 0, counting());
  ASSERT_TRUE(r);
  EXPECT_EQ(builds.load(), 1);
  p = current();
  EXPECT_EQ(p.oscs[0].level, 0.7f);
  EXPECT_EQ(p.oscs[2].level, 0.7f);
  EXPECT_EQ(p.oscs[0].source, "wt:0");
  EXPECT_TRUE(state->wavetables->contains(0));
}

TEST_F(LoadWavetable, ABuildErrorChangesNothing) {
  const std::string before = *write_synth_params_json(current());
  // The size is the first index past the end. No builder is passed here, so the error comes from
  // the default one.
  const std::uint64_t past = wavetable_catalogue().size();
  const auto r = load_wavetable(*state, 1, past);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "wavetable " + std::to_string(past) + " is out of range");
  EXPECT_EQ(*write_synth_params_json(current()), before);
  // A failed build must leave no entry behind, or a later load would find it in the cache.
  EXPECT_FALSE(state->wavetables->contains(past));
}

// Runs the commands by name with JSON arguments. A successful load must send the audio side two
// commands in this order: the patch, then the final gain.
TEST_F(LoadWavetable, PushesThePatchThroughTheDispatcher) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  TaskPool pool{2};
  const test::Outcome out = test::call(pool, state, "load_wavetable", R"({"osc":4,"index":1})");
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(out.text, *write_synth_params_json(current()));
  const auto sent = link.drain();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind(), CommandKind::ApplyPatch);
  EXPECT_EQ(sent[1].kind(), CommandKind::FinalGain);

  const test::Outcome count = test::call(pool, state, "catalog_count", "{}");
  EXPECT_EQ(count.text, std::to_string(wavetable_catalogue().size()));
  const test::Outcome listed = test::call(pool, state, "list_wavetables", "{}");
  EXPECT_EQ(listed.text, wavetable_groups_json(list_wavetable_groups(wavetable_catalogue())));
  const test::Outcome pick = test::call(pool, state, "random_wavetable", "{}");
  const auto v = json::parse_json(pick.text);
  ASSERT_TRUE(v);
  // This pick depends on the clock, so only its consistency is checked: an index in range and the
  // name stored at that index. The range check must stop the test before the name is looked up.
  const std::uint64_t index = (*v)["index"].get<std::uint64_t>();
  ASSERT_LT(index, wavetable_catalogue().size());
  EXPECT_EQ((*v)["name"].get<std::string>(), wavetable_catalogue()[index].name);
  const test::Outcome refused = test::call(pool, state, "load_wavetable", R"({"osc":9,"index":1})");
  EXPECT_EQ(refused.error(), "oscillator 9 is out of range (1..8)");
}

}  // namespace
}  // namespace moravox
