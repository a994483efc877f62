/*
 * Drives the learn commands by name and checks both the status they answer and the map files they
 * leave on disk. A fake back end feeds MIDI bytes into the same learn state, parameters and engine
 * link that the commands use, so one test can go from arming through sweep and commit to a played
 * controller. Commit and remove write straight to a map in the Users folder, copy a factory map
 * there first, and start "My Controller" when no map is active. Many tests skip the sweep and
 * place a finished capture in the learn state under its lock.
 */
#include "midi/learn_edits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "midi/fake_midi_backend.hpp"
#include "midi/map_commands.hpp"
#include "midi/midi_scan.hpp"
#include "midi_commands_fixture.hpp"
#include "util/sanitize.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::read_text;
using K = CommandKind;

// The last three values are the lowest, highest and latest position seen: 5, 90 and 40. Commit
// takes its travel from its own arguments, so these do not reach the saved mapping.
CaptureInfo cc_capture(std::string target, std::uint8_t number = 21, std::uint8_t channel = 2) {
  return CaptureInfo{std::move(target), "cc", number, channel, 5, 90, 40};
}

// A command rig with a connection of the fake back end feeding the state's own holders.
struct LearnRig : midi_test::CommandRig {
  std::shared_ptr<midi_test::RecordingSink> sink = std::make_shared<midi_test::RecordingSink>();
  std::shared_ptr<AppHandleSlot> slot = std::make_shared<AppHandleSlot>();
  std::shared_ptr<MidiContext> ctx;
  FakeMidiBackend backend;
  // Optional because the scanner and the link are built in the constructor body, once the objects
  // they need are ready. Members are destroyed in reverse order, so the scanner goes before the
  // back end and the context it was given.
  std::optional<MidiScanner> scanner;
  std::optional<test::LinkProbe> link;

  LearnRig() {
    slot->install(sink);
    link.emplace(*state);
    ctx = make_midi_context(state->params, state->engine_tx, state->midi_wanted, state->wavetables, state->sample_rate,
                            state->learn, slot);
    // The port has to be listed before the pass below, which finds it and opens the connection
    // that send relies on.
    backend.set_ports({FakeMidiPort{{20, 0}, "Knobs", "Port 1", false}});
    scanner.emplace(backend, ctx, state->midi_ports, [](std::string_view) {}, [] { return std::vector<MapInfo>{}; });
    scanner->pass();
  }
  // Expects the injection to succeed, so a message that reaches no connection fails the test
  // instead of passing as silence.
  void send(std::uint8_t status, std::uint8_t a, std::uint8_t b) {
    const std::uint8_t m[] = {status, a, b};
    EXPECT_TRUE(backend.inject(m));
  }
  // Leaves the state as a real arm and sweep would, without sending MIDI. The armed target copies
  // its strings from c before c is moved into the capture; swapping those two lines would arm an
  // empty target.
  void capture(CaptureInfo c) {
    with_learn([&](LearnState& s) {
      s.on = true;
      s.armed = ArmedTarget{c.target, c.kind, true};
      s.capture = std::move(c);
    });
  }
  json::Json commit(std::string_view args) { return ok("midi_learn_commit", args); }
  // The listing is called for its side effect: callers read or load the factory file at this path
  // straight afterwards.
  fs::path factory_file() {
    (void)ok("list_midi_maps");
    return factory_map_dir() / "Korg" / "nanoKONTROL2.mvmidi";
  }
};

// Gives a JSON string without its quotes, so that it can serve as a path; other values come back
// as JSON text.
std::string str(const json::Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

TEST(LearnArm, TargetsAndKinds) {
  LearnRig rig;
  // "LEVEL" is accepted although the table spells it "level", and the armed target keeps the
  // caller's spelling.
  json::Json s = rig.ok("midi_learn_arm", R"({"target":"LEVEL","kind":"note"})");
  EXPECT_EQ(s["on"], true);
  EXPECT_EQ(s["armed"].dump(), R"({"fromPanel":true,"kind":"note","target":"LEVEL"})");
  // Kinds are matched exactly, unlike target names. "any" and "note" stay as they are and
  // everything else becomes "cc", so "ANY" arms for controllers only.
  for (const auto& [kind, want] : std::vector<std::pair<std::string, std::string>>{
           {"any", "any"}, {"note", "note"}, {"cc", "cc"}, {"CC", "cc"}, {"ANY", "cc"}, {"", "cc"}, {"Note", "cc"}}) {
    s = rig.ok("midi_learn_arm", R"({"target":"pan","kind":")" + kind + "\"}");
    EXPECT_EQ(s["armed"]["kind"], want) << kind;
  }
  // A page control outside the table that the patch knows.
  EXPECT_EQ(rig.ok("midi_learn_arm", R"({"target":"fxChorusDepth","kind":"cc"})")["armed"]["target"], "fxChorusDepth");
  // An unknown name leaves learn mode as it was.
  (void)rig.ok("midi_learn_set", R"({"on":false})");
  EXPECT_EQ(rig.fails("midi_learn_arm", R"({"target":"noSuchKnob","kind":"cc"})"),
            "noSuchKnob is not a control this build knows");
  EXPECT_EQ(rig.ok("midi_learn_status")["on"], false);
  // Arming discards a capture.
  rig.capture(cc_capture("pan"));
  s = rig.ok("midi_learn_arm", R"({"target":"level","kind":"any"})");
  EXPECT_TRUE(s["capture"].is_null());
  // "note" admits notes only.
  (void)rig.ok("midi_learn_arm", R"({"target":"arpOn","kind":"note"})");
  // 0xB0 is a control change, so an arm for notes ignores it. The 0x90 message below is a note-on
  // and fills the capture with note 48.
  rig.send(0xB0, 30, 64);
  EXPECT_TRUE(rig.ok("midi_learn_status")["capture"].is_null());
  rig.send(0x90, 48, 99);
  s = rig.ok("midi_learn_status")["capture"];
  EXPECT_EQ(s["kind"], "note");
  EXPECT_EQ(s["number"], 48);
  // A poisoned parameters lock matters only for names outside the table.
  {
    // The exception unwinds while the guard is held, and that is what poisons the lock. Afterwards
    // fxChorusDepth fails, because only the patch can confirm it, while "level" is found in the
    // table without touching the parameters.
    try {
      auto held = rig.state->params->lock();
      throw std::runtime_error("injected");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(rig.fails("midi_learn_arm", R"({"target":"fxChorusDepth","kind":"cc"})"), std::string(kPoisonedLockText));
  EXPECT_TRUE(rig.call("midi_learn_arm", R"({"target":"level","kind":"cc"})").resolved);
}

TEST(LearnCommit, WithNoMapMakesMyControllerInTheUsersFolder) {
  LearnRig rig;
  EXPECT_EQ(rig.fails("midi_learn_commit", R"({"ccMin":0,"ccMax":127,"mode":""})"), "nothing has been captured yet");
  rig.capture(cc_capture("dFilterCutoff"));
  // The ends arrive as 120 and 10 and are stored as 10 and 120, and the empty mode becomes "abs".
  // The lo, hi and switch arguments are dropped because dFilterCutoff has a row in the table.
  json::Json s = rig.commit(R"({"ccMin":120,"ccMax":10,"mode":"","lo":1,"hi":2,"switch":true})");
  EXPECT_EQ(s["active"], "My Controller");
  EXPECT_EQ(s["owned"], true);
  EXPECT_EQ(s["dirty"], false);
  EXPECT_EQ(s["path"], (user_map_dir() / "My Controller.mvmidi").string());
  EXPECT_TRUE(s["armed"].is_null() && s["capture"].is_null());
  // Learn mode stays on after a commit, so the next control can be armed at once; only the arming
  // and the capture are cleared.
  EXPECT_EQ(s["on"], true);
  auto doc = read_map_file(user_map_dir() / "My Controller.mvmidi");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->brand, "Users");
  ASSERT_EQ(doc->mappings.size(), 1u);
  const Mapping& m = doc->mappings[0];
  EXPECT_EQ(m.ccMin, 10);
  EXPECT_EQ(m.ccMax, 120);
  EXPECT_EQ(m.mode, "abs");
  EXPECT_EQ(m.channel, 2);
  EXPECT_FALSE(m.lo || m.hi || m.switch_);  // the table supplies them

  // A target outside the table keeps the given range; rel2 is kept; the second commit of a
  // target replaces the first at the end of the list.
  rig.capture(cc_capture("fxChorusDepth", 30));
  (void)rig.commit(R"({"ccMin":0,"ccMax":127,"mode":"rel2","lo":0.25,"hi":0.75,"switch":false})");
  // The same target again, now on CC 22. Its CC 21 entry goes and the new one is appended, which
  // moves fxChorusDepth to index 0 and leaves two mappings, not three.
  rig.capture(cc_capture("dFilterCutoff", 22));
  s = rig.commit(R"({"ccMin":0,"ccMax":127,"mode":"rel1"})");
  doc = read_map_file(user_map_dir() / "My Controller.mvmidi");
  ASSERT_EQ(doc->mappings.size(), 2u);
  EXPECT_EQ(doc->mappings[0].target, "fxChorusDepth");
  EXPECT_EQ(doc->mappings[0].mode, "rel2");
  // 0.25 and 0.75 are exact in binary, so plain equality holds after the trip through the file.
  EXPECT_EQ(doc->mappings[0].lo, 0.25f);
  EXPECT_EQ(doc->mappings[0].hi, 0.75f);
  EXPECT_EQ(doc->mappings[0].switch_, false);
  EXPECT_EQ(doc->mappings[1].number, 22);
  EXPECT_EQ(s["mappings"].size(), 2u);
  // After cancel there is nothing to commit.
  rig.capture(cc_capture("pan"));
  (void)rig.ok("midi_learn_cancel");
  EXPECT_EQ(rig.fails("midi_learn_commit", R"({"ccMin":0,"ccMax":127,"mode":""})"), "nothing has been captured yet");
}

TEST(LearnCommit, AnExistingMyControllerIsNeverReplaced) {
  LearnRig rig;
  fs::create_directories(user_map_dir());
  // A file of the user's takes the name first, so the commit has to pick "My Controller 2" and
  // leave this one's text unchanged.
  auto theirs = write_midi_map_file(user_map_dir(), make_map_doc("My Controller", "Users", "", {}, {make_mapping("pan", 1)}), "");
  const std::string before = read_text(*theirs);
  rig.capture(cc_capture("level"));
  const json::Json s = rig.commit(R"({"ccMin":0,"ccMax":127,"mode":""})");
  EXPECT_EQ(s["active"], "My Controller 2");
  EXPECT_EQ(s["path"], (user_map_dir() / "My Controller 2.mvmidi").string());
  EXPECT_EQ(read_text(*theirs), before);
}

TEST(LearnCommit, AFactoryMapIsCopiedAndNeverWritten) {
  LearnRig rig;
  const fs::path file = rig.factory_file();
  const std::string before = read_text(file);
  // Each round loads the factory map afresh, so each edit makes a new copy. The second finds
  // "(mine)" taken and adds " 2".
  for (int round = 0; round < 2; ++round) {
    (void)rig.ok("load_midi_map", json::Json{{"path", file.string()}}.dump());
    rig.capture(cc_capture("pan", 100));
    const json::Json s = rig.commit(R"({"ccMin":0,"ccMax":127,"mode":""})");
    const std::string name = round == 0 ? "nanoKONTROL2 (mine)" : "nanoKONTROL2 (mine) 2";
    EXPECT_EQ(s["active"], name);
    EXPECT_EQ(s["owned"], true);
    // The map keeps its parentheses in the name it shows, while the file name has them replaced,
    // giving "_mine_".
    EXPECT_EQ(s["path"], (user_map_dir() / (sanitize_file_name(name) + ".mvmidi")).string());
    // The factory map's 22 controllers plus "pan", which it does not map.
    EXPECT_EQ(s["mappings"].size(), 23u);
  }
  EXPECT_EQ(read_text(file), before);
  EXPECT_EQ(read_map_file(user_map_dir() / "nanoKONTROL2 _mine_.mvmidi")->name, "nanoKONTROL2 (mine)");
  EXPECT_EQ(read_map_file(user_map_dir() / "nanoKONTROL2 _mine_ 2.mvmidi")->name, "nanoKONTROL2 (mine) 2");
  // Later edits write the copy.
  EXPECT_EQ(rig.ok("midi_learn_remove", R"({"target":"pan"})")["mappings"].size(), 22u);
  EXPECT_EQ(read_map_file(user_map_dir() / "nanoKONTROL2 _mine_ 2.mvmidi")->mappings.size(), 22u);
}

TEST(LearnRemoveAndRetravel, EditsOfTheActiveUserMap) {
  LearnRig rig;
  // Remove with no map makes and writes "My Controller".
  json::Json s = rig.ok("midi_learn_remove", R"({"target":"pan"})");
  EXPECT_EQ(s["active"], "My Controller");
  const std::string path = str(s["path"]);
  EXPECT_TRUE(fs::exists(path));
  rig.capture(cc_capture("pan"));
  (void)rig.commit(R"({"ccMin":0,"ccMax":127,"mode":"rel1"})");
  // A note capture, committed second, so "level" lands at index 1 and "pan" stays at index 0 for
  // the checks below.
  rig.capture(CaptureInfo{"level", "note", 40, 0, 90, 90, 90});
  (void)rig.commit(R"({"ccMin":0,"ccMax":127,"mode":""})");
  // Remove of an unmapped target still writes.
  fs::remove(path);
  s = rig.ok("midi_learn_remove", R"({"target":"nothing"})");
  EXPECT_EQ(s["mappings"].size(), 2u);
  EXPECT_TRUE(fs::exists(path));
  // Retravel orders the ends; an empty mode keeps the mode.
  rig.capture(cc_capture("level"));
  s = rig.ok("midi_learn_retravel", R"({"target":"pan","ccMin":120,"ccMax":10,"mode":""})");
  EXPECT_EQ(s["mappings"][0]["ccMin"], 10);
  EXPECT_EQ(s["mappings"][0]["ccMax"], 120);
  EXPECT_EQ(s["mappings"][0]["mode"], "rel1");
  EXPECT_FALSE(s["capture"].is_null());  // arming and capture stay
  s = rig.ok("midi_learn_retravel", R"({"target":"pan","ccMin":1,"ccMax":2,"mode":"abs"})");
  EXPECT_EQ(s["mappings"][0]["mode"], "abs");
  EXPECT_EQ(read_map_file(path)->mappings[0].ccMax, 2);
  // Mappings are looked up by exact spelling, unlike the table's targets, so "PAN" does not find
  // "pan".
  EXPECT_EQ(rig.fails("midi_learn_retravel", R"({"target":"PAN","ccMin":1,"ccMax":2,"mode":""})"),
            "that control has no mapping");
  // A renamed active file is written again at its old path.
  const std::string moved = rig.ok("rename_midi_map", json::Json{{"path", path}, {"name", "Elsewhere"}}.dump());
  EXPECT_FALSE(fs::exists(path));
  s = rig.ok("midi_learn_remove", R"({"target":"level"})");
  EXPECT_EQ(s["path"], path);
  EXPECT_TRUE(fs::exists(path) && fs::exists(moved));
  EXPECT_EQ(read_map_file(path)->mappings.size(), 1u);
}

TEST(LearnRetravel, AnUnmappedTargetOnAFactoryMapChangesNothing) {
  LearnRig rig;
  const fs::path file = rig.factory_file();
  // Loading answers with the learn status, kept here as the baseline for showing that the failed
  // edit changed nothing.
  const json::Json before = rig.ok("load_midi_map", json::Json{{"path", file.string()}}.dump());
  EXPECT_EQ(rig.fails("midi_learn_retravel", R"({"target":"pan","ccMin":0,"ccMax":9,"mode":""})"),
            "that control has no mapping");
  EXPECT_EQ(rig.ok("midi_learn_status"), before);
  // No Users folder means no copy was started: the missing mapping is noticed before the factory
  // map is copied.
  EXPECT_FALSE(fs::exists(user_map_dir()));
  // With no map at all, likewise: no "My Controller".
  rig.with_learn([](LearnState& s) { s.active_map.reset(), s.active_path.reset(); });
  EXPECT_EQ(rig.fails("midi_learn_retravel", R"({"target":"pan","ccMin":0,"ccMax":9,"mode":""})"),
            "that control has no mapping");
  EXPECT_EQ(rig.ok("midi_learn_status")["active"], nullptr);
}

// The two halves differ on purpose. A failed write to the user's own map keeps the edit in memory,
// marked dirty, whereas a failed copy of a factory map leaves the whole status as it was.
TEST(LearnCommit, AFailedWriteKeepsTheEditDirtyAndTheCapture) {
  LearnRig rig;
  rig.capture(cc_capture("pan"));
  (void)rig.commit(R"({"ccMin":0,"ccMax":127,"mode":""})");
  // The Users folder becomes a file: no write can succeed, even as root.
  fs::remove_all(user_map_dir());
  { std::ofstream(user_map_dir()) << "blocked"; }
  rig.capture(cc_capture("level", 7));
  const std::string error = rig.fails("midi_learn_commit", R"({"ccMin":0,"ccMax":127,"mode":""})");
  EXPECT_TRUE(error.starts_with((user_map_dir() / "My Controller.mvmidi").string() + ": ")) << error;
  const json::Json s = rig.ok("midi_learn_status");
  EXPECT_EQ(s["dirty"], true);
  EXPECT_EQ(s["mappings"].size(), 2u);
  // The arming and the capture survive the failure, so the user can commit again without repeating
  // the sweep.
  EXPECT_EQ(s["armed"]["target"], "level");
  EXPECT_EQ(s["capture"]["number"], 7);
  // A factory copy that cannot be written changes nothing.
  rig.with_learn([](LearnState& s) {
    // Makes a map under the factory folder active, so the remove below must first copy it into the
    // Users folder, which is still blocked.
    set_active_map(s, make_map_doc("F", "B", "", {}, {}), (factory_map_dir() / "B" / "F.mvmidi").string(), false);
  });
  const json::Json factory = rig.ok("midi_learn_status");
  EXPECT_FALSE(rig.call("midi_learn_remove", R"({"target":"x"})").resolved);
  EXPECT_EQ(rig.ok("midi_learn_status"), factory);
}

// The hook below is a lambda without captures, so it reaches the counter and the state through
// these globals.
std::atomic<int> g_hook_calls{0};
std::shared_ptr<AppState> g_hook_state;

TEST(LearnCommit, AMapMadeActiveDuringTheWriteStands) {
  LearnRig rig;
  rig.capture(cc_capture("pan"));
  g_hook_calls = 0;
  g_hook_state = rig.state;
  // Stands in for a user who loads another map while the file is being written. The hook takes the
  // learn lock itself, so a commit that held that lock through the write would block here.
  set_map_write_hook([] {
    ++g_hook_calls;
    auto held = g_hook_state->learn->lock();
    set_active_map(**held, make_map_doc("Newer", "B", "", {}, {}), "/elsewhere/Newer.mvmidi", false);
  });
  const json::Json s = rig.commit(R"({"ccMin":0,"ccMax":127,"mode":""})");
  set_map_write_hook(nullptr);
  // Lets go of the shared state; otherwise the global would keep it alive after the rig is gone.
  g_hook_state.reset();
  EXPECT_EQ(g_hook_calls.load(), 1);
  // The commit must see that the active map has changed and leave the newer one in place, without
  // putting its own result over it.
  EXPECT_EQ(s["active"], "Newer");
  EXPECT_TRUE(fs::exists(user_map_dir() / "My Controller.mvmidi"));  // the file stays written
}

TEST(LearnEndToEnd, ArmSweepCommitAndPlay) {
  LearnRig rig;
  (void)rig.link->drain();
  (void)rig.sink->take();
  (void)rig.ok("midi_learn_arm", R"({"target":"dFilterCutoff","kind":"cc"})");
  int learned = 0;
  // The values 10, 20 and so on up to 120 make twelve messages, and each has to raise one
  // midi-learn event.
  for (int v = 10; v <= 120; v += 10) {
    rig.send(0xB0, 74, static_cast<std::uint8_t>(v));
    for (const auto& e : rig.sink->take()) learned += e.name == "midi-learn";
  }
  EXPECT_EQ(learned, 12);
  const json::Json cap = rig.ok("midi_learn_status")["capture"];
  EXPECT_EQ(cap["min"], 10);
  EXPECT_EQ(cap["max"], 120);
  const json::Json s = rig.commit(R"({"ccMin":10,"ccMax":120,"mode":"abs"})");
  (void)rig.ok("midi_learn_set", R"({"on":false})");
  rig.with_learn([](LearnState&) {});
  { (*rig.state->params->lock())->dfilter.cutoff = 20.0f; }
  (void)rig.link->drain();
  // 120 is the top of the learned travel, not 127, so it must give the top of the cutoff range,
  // 128. The cutoff was set to 20 beforehand so that the change can be seen.
  rig.send(0xB0, 74, 120);
  bool applied = false;
  for (auto& c : rig.link->drain()) applied = applied || c.kind() == K::ApplyPatch;
  EXPECT_TRUE(applied);
  EXPECT_EQ((*rig.state->params->lock())->dfilter.cutoff, 128.0f);
  bool param = false;
  for (const auto& e : rig.sink->take())
    if (e.name == "midi-param") param = e.payload == R"({"name":"dFilterCutoff","value":128.0})";
  EXPECT_TRUE(param);
  // Python's json reads the written file.
  const std::string file = str(s["path"]);
  const std::string command = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                              "sys.exit(0 if d[\"mappings\"][0][\"ccMax\"]==120 else 1)' '" + file + "'";
  // Where python3 cannot be run, this last check is skipped and the test still passes.
  if (std::system("python3 -c '' 2>/dev/null") == 0) {
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

// The callback floods notes and controllers while the edits write; meant for
// ThreadSanitizer as well. No note may be lost.
TEST(LearnEdits, TheCallbackRunsThroughEditsAndLosesNoNote) {
  LearnRig rig;
  (void)rig.link->drain();
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  // Each turn sends exactly one note-on, and sent is raised only after the whole turn, so after
  // the join it equals the number of notes played. The mask keeps v within the 0 to 127 of a MIDI
  // data byte.
  std::thread input([&] {
    std::uint8_t v = 0;
    while (!stop.load()) {
      rig.send(0x90, 60, 100);
      rig.send(0x80, 60, 0);
      rig.send(0xB0, 21, v);
      rig.send(0xB0, 74, v);
      sent.fetch_add(1);
      v = static_cast<std::uint8_t>((v + 1) & 0x7F);
    }
  });
  int received = 0;
  for (int n = 0; n < 30; ++n) {
    // Even rounds learn "pan" on CC 21 and odd rounds dFilterCutoff on CC 22.
    rig.capture(cc_capture(n % 2 ? "dFilterCutoff" : "pan", static_cast<std::uint8_t>(21 + n % 2)));
    EXPECT_TRUE(rig.call("midi_learn_commit", R"({"ccMin":0,"ccMax":127,"mode":""})").resolved);
    // On an odd round "pan" was mapped by the round before, so the retravel has to succeed; on an
    // even round either outcome is accepted.
    EXPECT_TRUE(rig.call("midi_learn_retravel", R"({"target":"pan","ccMin":3,"ccMax":100,"mode":""})").resolved ||
                n % 2 == 0);
    EXPECT_TRUE(rig.call("midi_learn_remove", R"({"target":"other"})").resolved);
    for (auto& c : rig.link->drain()) received += c.kind() == K::MidiNoteOn;
  }
  // The order matters: stop, then join, then drain. Draining before the join could miss notes
  // still being sent and leave received below sent.
  stop = true;
  input.join();
  for (auto& c : rig.link->drain()) received += c.kind() == K::MidiNoteOn;
  EXPECT_EQ(received, sent.load());
}

}  // namespace
}  // namespace moravox
