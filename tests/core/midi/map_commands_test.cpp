/*
 * Calls the map commands by name with JSON arguments and checks both their answers and the files
 * they leave behind. The map folders follow the rig's data folder, so a test builds its CommandRig
 * before it writes a map with user_map. Many tests call list_midi_maps first, because that call
 * writes the built-in library into an empty data folder. Loading and saving set the shared
 * LearnState, which midi_learn_status reports and which decides the entry marked active in the
 * listing. The last tests drive the same state from the other side, through a MidiScanner that
 * picks a map for a connected device.
 */
#include "midi/map_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "midi/factory_maps.hpp"
#include "midi/fake_midi_backend.hpp"
#include "midi/map_files.hpp"
#include "midi/midi_scan.hpp"
#include "midi_commands_fixture.hpp"
#include "rig_midi_context.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::CommandRig;
using midi_test::read_text;
using midi_test::TempDir;

// Compared as a whole, dash included, so a change of wording in the commands has to be made here
// as well.
constexpr std::string_view kLocked = "factory controller maps cannot be changed \u2014 save your own copy first";

// The file is named after the map, so "aaa" becomes aaa.mvmidi. A failed write is reported here
// and gives an empty path, and the test carries on with that.
std::string user_map(const std::string& name, std::vector<Mapping> mappings = {}, std::string brand = "Users") {
  auto path = write_midi_map_file(user_map_dir(), make_map_doc(name, brand, "", {}, std::move(mappings)), "");
  EXPECT_TRUE(path.has_value());
  return path.value_or("");
}

// Building the object and dumping it leaves the escaping of paths and names to the JSON library.
// Values are strings throughout, and a repeated key keeps its last value.
std::string args(std::initializer_list<std::pair<const char*, std::string>> kv) {
  json::Json o = json::Json::object();
  for (const auto& [k, v] : kv) o[k] = v;
  return o.dump();
}

// Returns the names and not a count, so a wrong entry or a second marked one shows up in the
// comparison.
std::vector<std::string> active_entries(const json::Json& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    if (m["active"].get<bool>()) out.push_back(m["name"].get<std::string>());
  return out;
}

TEST(MapCommands, AnEmptyDataFolderListsTheInstalledLibrary) {
  CommandRig rig;
  const test::Outcome out = rig.call("list_midi_maps");
  ASSERT_TRUE(out.resolved);
  auto list = json::parse_json(out.text);
  ASSERT_TRUE(list && list->is_array());
  // 83 is the size of the built-in library. The 86 of the next test and the counts in the rebuild
  // test rest on it, so they change together when a map is added.
  EXPECT_EQ(list->size(), 83u);
  EXPECT_EQ(read_text(factory_map_dir() / "factory-version.txt"), "1\n");
  // By name alone "A-49" would come before "Q49 MKII"; it does not lead the list because the brand
  // is compared first.
  EXPECT_TRUE(out.text.starts_with(R"([{"name":"A-49","brand":"Roland")") == false);
  const json::Json& first = (*list)[0];
  EXPECT_EQ(first["brand"], "Alesis");  // sorted by brand, then name, case folded
  EXPECT_EQ(first["name"], "Q49 MKII");
  EXPECT_EQ(first["folder"], "Alesis");
  EXPECT_EQ(first["owned"], false);
  // The keys in their order.
  EXPECT_NE(out.text.find(R"({"name":"Q49 MKII","brand":"Alesis","folder":"Alesis","path":")"), std::string::npos);
  // The path in between depends on the data folder, so the entry is checked in two pieces, one on
  // either side of it.
  EXPECT_NE(out.text.find(R"(","owned":false,"note":"Best effort: assign the controls to CC 21-28 in the edit mode.","mappings":8,"device":["Q49"],"active":false})"),
            std::string::npos);
  int empty = 0;
  for (const auto& m : *list) empty += m["mappings"] == 0;
  // Nine built-in maps hold no mappings and are listed all the same; an empty map is not a broken
  // one.
  EXPECT_EQ(empty, 9);
}

TEST(MapCommands, ListingOrderTiesAndFilesLeftOut) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  // Same name and brand as a built-in map, to force a tie between a factory file and a user file.
  // The lower-case "novation" below shows that case plays no part in the order.
  user_map("Launchkey MK4 49", {}, "Novation");
  user_map("aaa", {}, "novation");
  fs::create_directories(user_map_dir() / "deep");
  { std::ofstream(user_map_dir() / "deep" / "Shout.MVMIDI") << read_text(user_map_dir() / "aaa.mvmidi"); }
  { std::ofstream(user_map_dir() / "junk.mvmidi") << "{not json"; }
  { std::ofstream(factory_map_dir() / "Loose.mvmidi") << read_text(user_map_dir() / "aaa.mvmidi"); }
  const json::Json list = rig.ok("list_midi_maps");
  // 83 built-in maps, the two user maps and the loose factory file make 86. The unreadable junk
  // file and Shout.MVMIDI in the deeper folder add nothing and do not fail the listing.
  ASSERT_EQ(list.size(), 86u);
  std::vector<std::string> novation;
  for (const auto& m : list)
    if (m["brand"] == "Novation" || m["brand"] == "novation")
      novation.push_back(m["name"].get<std::string>() + (m["owned"].get<bool>() ? "/user" : "/factory"));
  EXPECT_EQ(novation.front(), "aaa/factory");  // the loose factory file, "Unsorted"
  EXPECT_EQ(novation[1], "aaa/user");
  const auto at = std::find(novation.begin(), novation.end(), "Launchkey MK4 49/factory");
  ASSERT_NE(at, novation.end());
  // On a tie of brand and name the factory entry comes directly before the user's.
  EXPECT_EQ(*(at + 1), "Launchkey MK4 49/user");
  // The folder tells where a file lies, not its brand: a file directly in the factory folder is
  // "Unsorted", and a user map is under "Users" even with the brand Novation.
  for (const auto& m : list) {
    if (m["name"] == "aaa" && !m["owned"].get<bool>()) {
      EXPECT_EQ(m["folder"], "Unsorted");
    }
    if (m["owned"].get<bool>()) {
      EXPECT_EQ(m["folder"], "Users");
    }
  }
}

TEST(MapCommands, LoadChecksThePathAndMakesTheMapActive) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  const std::string mine = user_map("Mine", {make_mapping("pan", 10)});
  const fs::path root = user_map_dir().parent_path();
  TempDir outside;
  const auto outside_map = write_midi_map_file(outside.path(), make_map_doc("Out", "B", "", {}, {}), "");
  // The link has the right ending and lies in the right folder, but it leads outside; the refusal
  // shows that the resolved path is what counts.
  fs::create_symlink(*outside_map, user_map_dir() / "Link.mvmidi");
  { std::ofstream(user_map_dir() / "Caps.MVMIDI") << read_text(mine); }
  { std::ofstream(user_map_dir() / "bad.mvmidi") << "[]"; }
  const std::string dotdot = (user_map_dir() / ".." / ".." / ".." / fs::path(*outside_map).filename()).string();
  // Puts a real map where the dotted path can lead, so that path is refused for its place and not
  // because the file is missing.
  fs::copy_file(*outside_map, rig.data.path().parent_path() / fs::path(*outside_map).filename());
  const std::string missing = (user_map_dir() / "nope.mvmidi").string();
  // Caps.MVMIDI holds a valid map, so its ending alone is at fault, while bad.mvmidi is valid JSON
  // that is no map object. The messages repeat the path as it was given, not as it resolves.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {(user_map_dir() / "Caps.MVMIDI").string(), "not a MIDI map: " + (user_map_dir() / "Caps.MVMIDI").string()},
      {user_map_dir().string() + "/", "not a MIDI map: " + user_map_dir().string() + "/"},
      {(user_map_dir() / "Link.mvmidi").string(), (user_map_dir() / "Link.mvmidi").string() + " is outside the MIDI map folder"},
      {dotdot, dotdot + " is outside the MIDI map folder"},
      {missing, missing + ": No such file or directory (os error 2)"},
      {(user_map_dir() / "bad.mvmidi").string(), (user_map_dir() / "bad.mvmidi").string() + " is not a MIDI map"}};
  for (const auto& [path, text] : refusals) EXPECT_EQ(rig.fails("load_midi_map", args({{"path", path}})), text);
  // None of the refusals may have touched the learn state on the way.
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], nullptr);

  // Sets up what a load has to clear, the armed target and the relative positions, next to what it
  // must keep, the learn mode itself.
  rig.with_learn([](LearnState& s) {
    s.on = true;
    s.armed = ArmedTarget{"pan", "cc", true};
    s.relative_positions["pan"] = 3;
  });
  const json::Json status = rig.ok("load_midi_map", args({{"path", mine}}));
  EXPECT_EQ(status["active"], "Mine");
  EXPECT_EQ(status["path"], fs::canonical(mine).string());
  EXPECT_EQ(status["on"], true);
  EXPECT_EQ(status["armed"], nullptr);
  rig.with_learn([](LearnState& s) {
    EXPECT_TRUE(s.pinned);
    EXPECT_TRUE(s.relative_positions.empty());
  });
  EXPECT_EQ(active_entries(rig.ok("list_midi_maps")), (std::vector<std::string>{"Mine"}));
}

TEST(MapCommands, AFactoryMapLoadsButIsNeverChanged) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  const fs::path file = factory_map_dir() / "Korg" / "nanoKONTROL2.mvmidi";
  const std::string before = read_text(file);
  const json::Json status = rig.ok("load_midi_map", args({{"path", file.string()}}));
  EXPECT_EQ(status["active"], "nanoKONTROL2");
  EXPECT_EQ(status["owned"], false);
  EXPECT_EQ(rig.fails("rename_midi_map", args({{"path", file.string()}, {"name", "Mine"}})), kLocked);
  EXPECT_EQ(rig.fails("delete_midi_map", args({{"path", file.string()}})), kLocked);
  // The equal text shows that neither command wrote to the file before it refused.
  EXPECT_EQ(read_text(file), before);
}

TEST(MapCommands, SaveWritesTheActiveMapIntoTheUsersFolder) {
  CommandRig rig;
  // U+3000 is the ideographic space, so trimming goes beyond ASCII blanks. No map is active yet at
  // this point, which also shows that the name is checked before the map.
  EXPECT_EQ(rig.fails("save_midi_map", args({{"name", " \t\u3000"}})), "a map needs a name");
  EXPECT_EQ(rig.fails("save_midi_map", args({{"name", "X"}})), "there is no map to save");
  rig.with_learn([](LearnState& s) {
    s.active_map = make_map_doc("Old", "B", "note", {"Dev"}, {make_mapping("pan", 9)});
    s.active_map->format = "moravox-midi-map";
    s.active_map->version = 7;
    s.armed = ArmedTarget{"level", "any", true};
    s.on = true;
    s.dirty = true;
  });
  // An empty map already holds the target name. The one mapping found in the file after the save
  // therefore has to come from the active map.
  const std::string existing = user_map("Kept Name");
  const json::Json status = rig.ok("save_midi_map", args({{"name", "  Kept Name "}}));
  EXPECT_EQ(status["active"], "Kept Name");
  EXPECT_EQ(status["path"], existing);  // formed from the data folder, replacing the file
  EXPECT_EQ(status["owned"], true);
  EXPECT_EQ(status["dirty"], false);
  EXPECT_EQ(status["armed"]["target"], "level");  // arming stays
  auto doc = read_map_file(existing);
  ASSERT_TRUE(doc);
  // The active map said version 7; saving stamps the current format version instead of passing the
  // old one on.
  EXPECT_EQ(doc->version, 1u);
  EXPECT_EQ(doc->mappings.size(), 1u);
  rig.with_learn([](LearnState& s) { EXPECT_TRUE(s.pinned); });

  // After this, commands that must have the learn state report the poisoned lock. The listing
  // needs it just for the active mark, so it still answers, with no entry marked.
  rig.poison_learn();
  EXPECT_EQ(rig.fails("save_midi_map", args({{"name", "X"}})), "poisoned lock: another task failed inside");
  EXPECT_EQ(rig.fails("load_midi_map", args({{"path", existing}})), "poisoned lock: another task failed inside");
  const json::Json list = rig.ok("list_midi_maps");
  EXPECT_TRUE(active_entries(list).empty());
}

TEST(MapCommands, RenameChoosesTheFirstFreeNameAndReplacesNothing) {
  CommandRig rig;
  fs::create_directories(user_map_dir());
  const std::string foo = user_map("Foo");
  const std::string foo2 = user_map("Foo 2", {make_mapping("pan", 1)});
  // Foo 2 → Foo while Foo exists: it keeps its file and its name.
  const test::Outcome kept = rig.call("rename_midi_map", args({{"path", foo2}, {"name", "Foo"}}));
  ASSERT_TRUE(kept.resolved) << kept.text;
  // "Foo" is taken, and the next candidate, "Foo 2", is the map's own file. The search stops
  // there, so the answer is the old path and neither file changes.
  EXPECT_EQ(json::parse_json(kept.text)->get<std::string>(), foo2);
  EXPECT_EQ(read_map_file(foo2)->name, "Foo 2");
  EXPECT_EQ(read_map_file(foo)->name, "Foo");
  // A rename to the own name rewrites the file.
  {
    // The document inside is named "x" while its file is Foo 2.mvmidi, so the name read back can
    // only come from the rename.
    MapDoc odd = make_map_doc("x", "Users", "", {}, {make_mapping("pan", 1)});
    odd.version = 3;
    std::ofstream(foo2, std::ios::trunc) << *write_map_doc_json(odd);
  }
  EXPECT_EQ(rig.ok("rename_midi_map", args({{"path", foo2}, {"name", " Foo 2 "}})), foo2);
  EXPECT_EQ(read_map_file(foo2)->name, "Foo 2");
  EXPECT_EQ(read_map_file(foo2)->version, 3u);  // the format tag and version stay as read
  EXPECT_NE(read_text(foo2).find("\n"), std::string::npos);  // the pretty form
  // A plain move: the old file goes.
  const std::string bar = (user_map_dir() / "Bar.mvmidi").string();
  EXPECT_EQ(rig.ok("rename_midi_map", args({{"path", foo2}, {"name", "Bar"}})), bar);
  EXPECT_FALSE(fs::exists(foo2));
  EXPECT_EQ(read_map_file(bar)->name, "Bar");
  // A rename carries the content along: the single pan mapping is in the file under its new name.
  EXPECT_EQ(read_map_file(bar)->mappings.size(), 1u);

  EXPECT_EQ(rig.fails("rename_midi_map", args({{"path", bar}, {"name", "  "}})), "a map needs a name");
  { std::ofstream(user_map_dir() / "not.mvmidi") << "nope"; }
  EXPECT_EQ(rig.fails("rename_midi_map", args({{"path", (user_map_dir() / "not.mvmidi").string()}, {"name", "Y"}})),
            "that file is not a MIDI map");
}

TEST(MapCommands, RenameGivesUpAfter998) {
  CommandRig rig;
  fs::create_directories(user_map_dir());
  const std::string text = read_text(user_map("Foo"));
  // With Foo itself this takes 998 names. The files share one text that says "Foo" inside, so it
  // is the file name that makes a number count as taken.
  for (int i = 2; i <= 998; ++i) std::ofstream(user_map_dir() / ("Foo " + std::to_string(i) + ".mvmidi")) << text;
  const std::string bar = user_map("Bar");
  const std::string bar_text = read_text(bar);
  EXPECT_EQ(rig.fails("rename_midi_map", args({{"path", bar}, {"name", "Foo"}})), "too many maps with that name");
  EXPECT_EQ(read_text(bar), bar_text);
  EXPECT_FALSE(fs::exists(user_map_dir() / "Foo 999.mvmidi"));
  // Frees the last candidate to pin the limit from the other side: 998 is still tried, 999 never
  // is.
  fs::remove(user_map_dir() / "Foo 998.mvmidi");
  EXPECT_EQ(rig.ok("rename_midi_map", args({{"path", bar}, {"name", "Foo"}})), (user_map_dir() / "Foo 998.mvmidi").string());
}

TEST(MapFiles, ANewFileNeverReplacesOne) {
  TempDir tmp;
  const fs::path file = tmp.path() / "a.mvmidi";
  ASSERT_TRUE(create_file_noreplace(file, "first").has_value());
  auto again = create_file_noreplace(file, "second");
  ASSERT_FALSE(again.has_value());
  // The error is the plain errno value, so a caller can tell "already there" from other failures
  // and go on to the next number.
  EXPECT_EQ(again.error(), EEXIST);
  EXPECT_EQ(read_text(file), "first");
  int entries = 0;
  // The condition holds for any directory entry, so this simply counts them.
  for (const auto& e : fs::directory_iterator(tmp.path())) entries += !e.path().empty();
  EXPECT_EQ(entries, 1);  // no temporary file is left behind
  // A name that appears after the check is numbered past, not replaced.
  const MapDoc doc = make_map_doc("N", "B", "", {}, {});
  auto placed = place_map_file(tmp.path(), doc, "N");
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->name, "N");
  auto next = place_map_file(tmp.path(), doc, "N");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name, "N 2");
  // The number goes into the document as well as the file name, so the listing shows two different
  // names.
  EXPECT_EQ(read_map_file(next->path)->name, "N 2");
}

TEST(MapCommands, DeleteRemovesAUserMapAndTheActiveOneStaysActive) {
  CommandRig rig;
  const std::string mine = user_map("Mine");
  (void)rig.ok("load_midi_map", args({{"path", mine}}));
  EXPECT_EQ(rig.ok("delete_midi_map", args({{"path", mine}})), nullptr);
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], "Mine");
  // The learn state still holds the deleted map, but its file is gone from the listing, so there
  // is no entry left to mark.
  EXPECT_TRUE(active_entries(rig.ok("list_midi_maps")).empty());
  EXPECT_EQ(rig.fails("delete_midi_map", args({{"path", mine}})), mine + ": No such file or directory (os error 2)");
}

TEST(MapCommands, ALinkedDataFolderStillMarksTheLoadedMap) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "real");
  fs::create_symlink(tmp.path() / "real", tmp.path() / "link");
  // user_map forms its paths through the link, while a load stores the resolved path. The active
  // mark therefore has to compare resolved paths; comparing the texts would mark nothing here.
  CommandRig rig(tmp.path() / "link");
  const std::string mine = user_map("Mine");
  const json::Json status = rig.ok("load_midi_map", args({{"path", mine}}));
  EXPECT_EQ(status["owned"], true);
  EXPECT_NE(status["path"].get<std::string>(), mine);  // canonical
  EXPECT_EQ(active_entries(rig.ok("list_midi_maps")), (std::vector<std::string>{"Mine"}));
}

TEST(MapCommands, RebuildWritesTheWholeLibraryAgain) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  { std::ofstream(factory_map_dir() / "Novation" / "Users own.mvmidi") << "x"; }
  // One foreign file added and one built-in file removed: the listing must leave both as they are,
  // and the rebuild must undo both.
  fs::remove(factory_map_dir() / "Korg" / "nanoKONTROL2.mvmidi");
  (void)rig.ok("list_midi_maps");  // current: nothing is written
  EXPECT_FALSE(fs::exists(factory_map_dir() / "Korg" / "nanoKONTROL2.mvmidi"));
  const test::Outcome out = rig.call("rebuild_factory_maps");
  ASSERT_TRUE(out.resolved);
  EXPECT_EQ(out.text, "83");
  // The rebuild clears out what does not belong to the library, so a file a user puts into the
  // factory folder does not survive it.
  EXPECT_FALSE(fs::exists(factory_map_dir() / "Novation" / "Users own.mvmidi"));
  EXPECT_TRUE(fs::exists(factory_map_dir() / "Korg" / "nanoKONTROL2.mvmidi"));

  // Rebuilds and listings at once take turns and leave the library whole.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> runs;
    for (int i = 0; i < 3; ++i) runs.emplace_back([&] { (void)rig.call("list_midi_maps"); });
    runs.emplace_back([&] { EXPECT_EQ(rig.call("rebuild_factory_maps").text, "83"); });
    // The threads are joined before the files are counted, so the count sees a finished state; a
    // listing that met a half-written library could leave it short of 83.
    for (auto& t : runs) t.join();
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(factory_map_dir()))
      files += e.path().extension() == ".mvmidi";
    EXPECT_EQ(files, 83);
  }
}

TEST(MapCommands, AConnectedDeviceMakesItsBuiltInMapActive) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  auto sink = std::make_shared<midi_test::RecordingSink>();
  auto ctx = midi_test::rig_midi_context(rig, sink);
  FakeMidiBackend backend;
  backend.set_ports({FakeMidiPort{{24, 0}, "Launchkey MK4 49", "Launchkey MK4 49 MIDI In", false}});
  MidiScanner scanner(backend, ctx, rig.state->midi_ports, [](std::string_view) {});
  scanner.pass();
  // The second pass finds the same device and the same map and must stay silent, so one "midi-map"
  // event is expected and not two.
  scanner.pass();
  int maps = 0;
  for (const auto& e : sink->take()) maps += e.name == "midi-map";
  EXPECT_EQ(maps, 1);
  const json::Json status = rig.ok("midi_learn_status");
  EXPECT_EQ(status["active"], "Launchkey MK4 49");
  EXPECT_EQ(status["owned"], false);
  EXPECT_EQ(status["mappings"].size(), 25u);
}

// A first start: the device connects before the built-in maps are written; its map becomes
// active at a later pass, without a replug.
TEST(MapCommands, BuiltInMapsWrittenAfterTheDeviceConnectedAreFoundAtALaterPass) {
  CommandRig rig;
  auto sink = std::make_shared<midi_test::RecordingSink>();
  auto ctx = midi_test::rig_midi_context(rig, sink);
  FakeMidiBackend backend;
  backend.set_ports({FakeMidiPort{{24, 0}, "Launchkey MK4 49", "Launchkey MK4 49 MIDI In", false}});
  bool written = false;
  // The flag is captured by reference: the scanner is given no maps until the test sets it,
  // whatever is on disk.
  MidiScanner scanner(backend, ctx, rig.state->midi_ports, [](std::string_view) {}, [&] {
    return written ? load_all_maps() : std::vector<MapInfo>{};
  });
  scanner.pass();
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], nullptr);
  (void)rig.ok("list_midi_maps");  // writes the built-in library
  written = true;
  scanner.pass();
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], "Launchkey MK4 49");
  // The map arrived without a reconnect, which would have broken off notes being played.
  EXPECT_EQ(backend.connections_made(), 1) << "the connection stays";
}

// Once the library is there, a device that no map names does not make every pass read it.
TEST(MapCommands, ADeviceNoMapNamesDoesNotMakeEveryPassReadTheLibrary) {
  CommandRig rig;
  (void)rig.ok("list_midi_maps");
  auto sink = std::make_shared<midi_test::RecordingSink>();
  auto ctx = midi_test::rig_midi_context(rig, sink);
  FakeMidiBackend backend;
  backend.set_ports({FakeMidiPort{{24, 0}, "Unknown Keys", "Unknown Keys MIDI 1", false}});
  int listings = 0;
  MidiScanner scanner(backend, ctx, rig.state->midi_ports, [](std::string_view) {}, [&] {
    ++listings;
    return load_all_maps();
  });
  for (int i = 0; i < 4; ++i) scanner.pass();
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], nullptr);
  // Four passes, one reading: a library that was there and had no match is not asked again, unlike
  // the empty one in the test before.
  EXPECT_EQ(listings, 1);
}

}  // namespace
}  // namespace moravox
