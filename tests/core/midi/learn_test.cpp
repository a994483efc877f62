/*
 * Covers the table of learnable targets, the commands that report and switch learn mode, and the
 * capture step. The command tests place a learn state under its lock, call a command by name and
 * compare the answer, in places as exact text so that the order of keys counts too. The last test
 * sends controller messages through a fake back end and follows one sweep into the midi-learn
 * events and the status.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <thread>

#include "midi/fake_midi_backend.hpp"
#include "midi/midi_scan.hpp"
#include "midi_commands_fixture.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "patch/synth_params.hpp"
#include "rig_midi_context.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::CommandRig;
using midi_test::DataFolder;
using midi_test::TempDir;

// Compared as text, so key order is part of the check. With no path there is nothing foreign to
// protect, and owned is true.
constexpr std::string_view kStartStatus =
    R"({"on":false,"armed":null,"capture":null,"active":null,"path":null,"owned":true,"dirty":false,"mappings":[]})";

TEST(LearnTargets, TheTableHoldsItsGroupsInOrderAndEveryParameterExists) {
  const auto table = learn_target_table();
  // The group sizes below add up to this: 9 + 16 + 7 + 6 + 12 + 6 + 34 + 5 + 4 = 99. A new target
  // changes both.
  ASSERT_EQ(table.size(), 99u);
  EXPECT_EQ(table.front().id, "level");
  EXPECT_EQ(table.back().id, "action:redo");
  // Groups come in one run each, in this order and size.
  const std::vector<std::pair<std::string_view, int>> groups = {
      {"Performance", 9}, {"Oscillators", 16}, {"Digital Filter", 7}, {"Analog Filter", 6}, {"Envelopes", 12},
      {"LFO", 6},         {"Effects", 34},     {"Arp", 5},            {"Actions", 4}};
  std::vector<std::pair<std::string_view, int>> runs;
  std::set<std::string> ids;
  for (const LearnTarget& row : table) {
    // A new run starts whenever the group differs from the previous row's. A group split in two
    // would give an extra run and fail the comparison at the end.
    if (runs.empty() || runs.back().first != row.group) runs.emplace_back(row.group, 0);
    ++runs.back().second;
    // Lookup ignores case, so two ids that differ only in case would hide one another. Folding
    // before the insert catches that.
    std::string folded(row.id);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ids.insert(folded).second) << row.id;
    EXPECT_LT(row.lo, row.hi) << row.id;
    const bool action = row.id.starts_with("action:");
    // Holds in both directions: an action without the prefix fails, and so does a parameter that
    // carries it.
    EXPECT_EQ(action, row.kind == LearnKind::Action) << row.id;
    if (row.kind != LearnKind::Num) {
      EXPECT_TRUE(row.lo == 0.0f && row.hi == 1.0f) << row.id;
    }
    // Actions name no parameter, so the patch check below does not apply to them.
    if (action) continue;
    // Every other id names a parameter of the patch: a renamed parameter fails here.
    SynthParams copy = init_patch();
    // A row passes if the patch takes its upper end as a number. A switch may instead pass by
    // taking the text "on", for parameters that are not set by number.
    const bool numeric = set_param_value(copy, row.id, row.hi).has_value();
    const bool text = row.kind == LearnKind::Switch && set_param_text(copy, row.id, "on").has_value();
    EXPECT_TRUE(numeric || text) << row.id;
  }
  EXPECT_EQ(runs, groups);
}

TEST(LearnTargets, FindFoldsOnlyAsciiLettersAndNeedsTheSameLength) {
  // An empty second string means no row. The byte 0x1A differs from a colon, 0x3A, only in the bit
  // that separates upper from lower case, so a fold that set this bit on every byte would wrongly
  // match "action:undo". The accented capital takes two bytes, which makes that name six long
  // against the five of "level".
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"level", "level"},          {"LEVEL", "level"},         {"DFILTERCUTOFF", "dFilterCutoff"},
      {"ACTION:PANIC", "action:panic"}, {"level ", ""},        {"leve", ""},
      {"", ""},                    {"action\x1aundo", ""},     {"fxChorusDepth", ""},
      {"L\xc3\x89VEL", ""}};
  for (const auto& [id, want] : cases) {
    const LearnTarget* row = find_learn_target(id);
    EXPECT_EQ(row ? row->id : std::string_view(), want) << id;
  }
}

TEST(LearnCommands, TheStatusRightAfterStart) {
  CommandRig rig;
  const test::Outcome out = rig.call("midi_learn_status");
  ASSERT_TRUE(out.resolved);
  EXPECT_EQ(out.text, kStartStatus);
}

TEST(LearnCommands, TargetsAnswerTheTableWithKeysInOrderAndExactFloats) {
  CommandRig rig;
  const test::Outcome out = rig.call("midi_targets");
  ASSERT_TRUE(out.resolved);
  EXPECT_TRUE(out.text.starts_with(R"([{"id":"level","label":"Patch Level","group":"Performance","kind":"num","lo":)"))
      << out.text.substr(0, 120);
  auto value = json::parse_json(out.text);
  ASSERT_TRUE(value && value->is_array());
  // Stops here on a wrong size, before the fixed indexes into the array.
  ASSERT_EQ(value->size(), 99u);
  const auto table = learn_target_table();
  std::set<std::string> kinds;
  // Carried across rows and never moved back. Each search starts at the last hit, so keys out of
  // order push it into later rows until one is not found.
  std::size_t at = 0;
  for (std::size_t i = 0; i < 99; ++i) {
    const json::Json& o = (*value)[i];
    EXPECT_EQ(o["id"].get<std::string>(), table[i].id);
    kinds.insert(o["kind"].get<std::string>());
    // The keys in order, read from the text itself.
    for (const char* key : {"\"id\":", "\"label\":", "\"group\":", "\"kind\":", "\"lo\":", "\"hi\":"}) {
      const std::size_t found = out.text.find(key, at);
      ASSERT_NE(found, std::string::npos);
      at = found;
    }
    // Each number, narrowed to a 32-bit float as a reader of the text does, is the table's.
    for (const auto& [key, want] : {std::pair{"lo", table[i].lo}, std::pair{"hi", table[i].hi}})
      EXPECT_EQ(static_cast<float>(o[key].get<double>()), want) << table[i].id << " " << key;
  }
  EXPECT_EQ((*value)[98]["id"].get<std::string>(), "action:redo");
  EXPECT_EQ(kinds, (std::set<std::string>{"num", "switch", "action"}));
  // The short decimal forms are required. The 32-bit 0.001 widened to a double would print as
  // 0.0010000000474974513.
  for (std::string_view text : {"\"lo\":0.001,", "\"lo\":0.02,", "\"lo\":0.05,", "\"lo\":0.12,"})
    EXPECT_NE(out.text.find(text), std::string::npos) << text;
}

// The last three values are the lowest, highest and latest position: 3, 90 and 44.
CaptureInfo captured(std::string target) { return CaptureInfo{std::move(target), "cc", 21, 0, 3, 90, 44}; }

TEST(LearnCommands, SwitchingAndCancellingKeepWhatTheyShould) {
  CommandRig rig;
  rig.with_learn([](LearnState& s) {
    s.on = true;
    s.armed = ArmedTarget{"level", "any", true};
    s.capture = captured("level");
    // Present so that the test can show the map outliving the switch to off, which clears the
    // arming and the capture.
    s.active_map = make_map_doc("M", "B", "", {}, {make_mapping("level", 7)});
  });
  // On while on: arming and capture stay.
  json::Json status = rig.ok("midi_learn_set", R"({"on":true})");
  EXPECT_EQ(status["armed"]["target"], "level");
  EXPECT_EQ(status["capture"]["max"], 90);
  // Off while captured: both go, the map stays.
  status = rig.ok("midi_learn_set", R"({"on":false})");
  EXPECT_EQ(status["on"], false);
  EXPECT_TRUE(status["armed"].is_null() && status["capture"].is_null());
  EXPECT_EQ(status["active"], "M");
  EXPECT_EQ(status["mappings"].size(), 1u);
  // Cancel while off changes nothing.
  const std::string before = rig.call("midi_learn_status").text;
  // Compares the whole answer, so a cancel that touched any reported field would fail.
  EXPECT_EQ(rig.call("midi_learn_cancel").text, before);
  // Cancel while armed keeps learn mode on.
  rig.with_learn([](LearnState& s) {
    s.on = true;
    s.armed = ArmedTarget{"pan", "cc", true};
    s.capture = captured("pan");
  });
  status = rig.ok("midi_learn_cancel");
  EXPECT_EQ(status["on"], true);
  EXPECT_TRUE(status["armed"].is_null() && status["capture"].is_null());
}

TEST(LearnCommands, MappingsAreReportedWithTheirTableRows) {
  CommandRig rig;
  // Found in the table despite its case: the status takes label and group from the row but repeats
  // the target as the map spells it.
  Mapping level = make_mapping("LEVEL", 7);
  level.channel = 3;
  // Has no row in the table, so its own name serves as the label, the group reads "Unknown" and
  // known is false. Its channel is unset and is reported as null.
  Mapping unknown = make_mapping("fxChorusDepth", 12);
  unknown.kind = "note";
  unknown.ccMin = 5;
  unknown.ccMax = 100;
  unknown.mode = "rel2";
  rig.with_learn([&](LearnState& s) { s.active_map = make_map_doc("M", "B", "", {}, {level, unknown}); });
  const test::Outcome out = rig.call("midi_learn_status");
  EXPECT_EQ(out.text,
            R"({"on":false,"armed":null,"capture":null,"active":"M","path":null,"owned":true,"dirty":false,"mappings":[)"
            R"({"target":"LEVEL","label":"Patch Level","group":"Performance","kind":"cc","number":7,"channel":3,"ccMin":0,"ccMax":127,"mode":"abs","known":true},)"
            R"({"target":"fxChorusDepth","label":"fxChorusDepth","group":"Unknown","kind":"note","number":12,"channel":null,"ccMin":5,"ccMax":100,"mode":"rel2","known":false}]})");
}

// Ownership decides whether an edit may write the active file, so it has to come out the same
// however the path to the Users folder is spelt.
TEST(LearnCommands, OwnedFollowsTheUsersFolderAlsoThroughALinkedDataFolder) {
  TempDir tmp;
  const fs::path real = tmp.path() / "real";
  fs::create_directories(real);
  fs::create_symlink(real, tmp.path() / "link");
  // The same folder twice, once directly and once through the symbolic link. user_map_dir and
  // factory_map_dir follow the DataFolder set in each turn.
  for (const fs::path& data : {real, tmp.path() / "link"}) {
    DataFolder folder(data);
    auto users = write_midi_map_file(user_map_dir(), make_map_doc("Mine", "Users", "", {}, {}), "");
    auto factory = write_midi_map_file(factory_map_dir(), make_map_doc("Theirs", "B", "", {}, {}), "B");
    ASSERT_TRUE(users && factory);
    // In the second turn this differs from *users as text, since canonical resolves the link,
    // though both name the same file.
    const std::string canonical_users = fs::canonical(*users).string();
    struct Case {
      std::optional<std::string> path;
      bool owned;
    };
    // "Users-old" begins with the same letters as "Users", so a plain text prefix test would
    // wrongly count it as owned. "Later.mvmidi" does not exist, so the answer cannot depend on
    // resolving the file itself; fs::canonical fails on a missing path.
    const Case cases[] = {{std::nullopt, true},
                          {*users, true},
                          {canonical_users, true},
                          {*factory, false},
                          {fs::canonical(*factory).string(), false},
                          {(user_map_dir() / "Later.mvmidi").string(), true},  // not written yet
                          {(user_map_dir().parent_path() / "Users-old" / "x.mvmidi").string(), false}};
    for (const Case& c : cases) {
      LearnState s;
      s.active_path = c.path;
      EXPECT_EQ(learn_status(s).owned, c.owned) << data << " " << c.path.value_or("none");
    }
    // The same through the command, as load_midi_map records canonical paths.
    CommandRig rig(data);
    rig.with_learn([&](LearnState& s) {
      set_active_map(s, *read_map_file(canonical_users), canonical_users, true);
    });
    EXPECT_EQ(rig.ok("midi_learn_status")["owned"], true) << data;
  }
}

TEST(LearnCommands, APoisonedLockIsReportedByEachCommand) {
  for (const char* name : {"midi_learn_status", "midi_learn_set", "midi_learn_cancel"}) {
    // A new rig for each command, so each one meets a lock poisoned in its own state and not the
    // effects of the command before.
    CommandRig rig;
    rig.poison_learn();
    EXPECT_EQ(rig.fails(name, R"({"on":true})"), "poisoned lock: another task failed inside") << name;
    EXPECT_TRUE(rig.call("midi_targets").resolved);  // takes no lock
  }
}

// The capture step through a connection of the fake back end, with the state's own holders.
TEST(LearnCapture, ASweepFillsTheCaptureAndTheStatusShowsIt) {
  CommandRig rig;
  auto sink = std::make_shared<midi_test::RecordingSink>();
  auto ctx = midi_test::rig_midi_context(rig, sink);
  FakeMidiBackend backend;
  // Set before the pass, which connects to what it finds. The assertion after the pass guards the
  // injections below, which need that connection.
  backend.set_ports({FakeMidiPort{{20, 0}, "Knobs", "Port 1", false}});
  MidiScanner scanner(backend, ctx, rig.state->midi_ports, [](std::string_view) {}, [] { return std::vector<MapInfo>{}; });
  scanner.pass();
  ASSERT_TRUE(backend.connected_address());
  rig.with_learn([](LearnState& s) {
    s.on = true;
    s.armed = ArmedTarget{"dFilterCutoff", "cc", true};
    // Planted only so that the end of the test can see set_active_map clear it.
    s.relative_positions["pan"] = 9;
  });
  // 0xB3 is a control change with channel value 3. The first message fixes CC 74: 40 sets both
  // ends, 20 lowers the minimum, CC 75 is ignored and 100 raises the maximum. The last, on channel
  // value 0, still updates the latest position to 60 but leaves the channel at 3. Five messages
  // thus give four events.
  const std::uint8_t sweep[][3] = {{0xB3, 74, 40}, {0xB3, 74, 20}, {0xB3, 75, 1}, {0xB3, 74, 100}, {0xB0, 74, 60}};
  for (const auto& m : sweep) ASSERT_TRUE(backend.inject(m));
  std::vector<std::string> payloads;
  for (const auto& e : sink->take())
    if (e.name == "midi-learn") payloads.push_back(e.payload);
  const std::string head = R"({"target":"dFilterCutoff","kind":"cc","number":74,"channel":3,)";
  EXPECT_EQ(payloads, (std::vector<std::string>{head + R"("min":40,"max":40,"last":40})",
                                                head + R"("min":20,"max":40,"last":20})",
                                                head + R"("min":20,"max":100,"last":100})",
                                                head + R"("min":20,"max":100,"last":60})"}));
  json::Json status = rig.ok("midi_learn_status");
  EXPECT_EQ(status["capture"]["min"], 20);
  EXPECT_EQ(status["capture"]["last"], 60);
  EXPECT_EQ(status["capture"]["channel"], 3);

  rig.with_learn([](LearnState& s) {
    // A new active map drops the remembered encoder positions, the arming and the capture, which
    // belonged to the old one, but leaves learn mode on.
    set_active_map(s, make_map_doc("Other", "B", "", {}, {}), "/x.mvmidi", false);
    EXPECT_TRUE(s.relative_positions.empty());
    EXPECT_TRUE(s.on);
    EXPECT_FALSE(s.armed || s.capture);
  });
}

}  // namespace
}  // namespace moravox
