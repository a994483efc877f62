// MIDI as a musician meets it: a plugged-in keyboard is found among the system's own ports,
// found again after a replug gives it new numbers, a learned controller takes over from the
// map's earlier mapping and is still learned in the next run, and a missing sequencer is
// told once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "midi/fake_midi_backend.hpp"
#include "midi/learn_edits.hpp"
#include "midi/map_commands.hpp"
#include "midi/midi_scan.hpp"
#include "midi/midi_settings.hpp"
#include "midi_commands_fixture.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// The name is built before the two strings are moved into info; the other way round it would be
// formatted from moved-from strings. For client 24, port 0, "Keys" and "Keys MIDI 1" it comes to
// "Keys:Keys MIDI 1 24:0".
ScannedPort scanned(int client, int port, std::string client_name, std::string port_name, bool music = true) {
  ScannedPort p;
  p.address = {client, port};
  p.name = format_midi_port_name(client_name, port_name, p.address);
  p.info = MidiPortInfo{std::move(client_name), std::move(port_name), music};
  return p;
}

// Timer and Announce carry music = false, but Midi Through counts as music, so the choice has to
// pass it over on some other ground than that flag. The test below reads its name by index 2, so
// the order matters.
const std::vector<ScannedPort> kSystemPorts = {scanned(0, 0, "System", "Timer", false),
                                               scanned(0, 1, "System", "Announce", false),
                                               scanned(14, 0, "Midi Through", "Midi Through Port-0")};

TEST(MidiPortChoice, TheKeyboardIsChosenOverTheSystemsOwnPorts) {
  struct Case {
    std::vector<ScannedPort> extra;
    // Empty wanted means the user has named no port; empty chosen means that no port may be
    // picked.
    std::optional<std::string> wanted;
    std::optional<std::string> chosen;
  };
  const ScannedPort keys = scanned(24, 0, "Keys", "Keys MIDI 1");
  const ScannedPort app = scanned(128, 0, "Some App", "out", false);
  const Case cases[] = {
      {{keys}, std::nullopt, keys.name},
      {{}, std::nullopt, std::nullopt},              // nothing but the system's ports
      {{app}, std::nullopt, std::nullopt},           // an application's own port is no device
      {{app, keys}, std::nullopt, keys.name},
      {{keys}, "Midi Through:Midi Through Port-0 14:0", kSystemPorts[2].name},  // named by the user
      {{keys}, "Keys:Keys MIDI 1 20:0", keys.name},  // the same device under other numbers
      {{keys}, "Keys:Keys MIDI 2 24:1", keys.name},  // not listed: the automatic choice
  };
  for (const Case& c : cases) {
    std::vector<ScannedPort> ports = kSystemPorts;
    // The extra ports go behind the system's, so a keyboard that wins does not win by standing
    // first. The result is a pointer, and the local vector stays alive until its name has been
    // compared.
    ports.insert(ports.end(), c.extra.begin(), c.extra.end());
    const ScannedPort* target = choose_midi_target(ports, c.wanted, {});
    // A null target becomes an empty optional, so "nothing chosen" compares like any other
    // outcome.
    EXPECT_EQ(target ? std::optional<std::string>(target->name) : std::nullopt, c.chosen) << c.wanted.value_or("-");
  }
}

TEST(MidiPortChoice, PortKeysLeaveOutOnlyTheNumbers) {
  // The tail is cut where it is a space, a number, a colon and a number. "1:x" lacks the second
  // number and ":1" the first, so both names stay whole, as does a name without a tail.
  const std::pair<const char*, const char*> cases[] = {
      {"Keys:Keys MIDI 1 24:0", "Keys:Keys MIDI 1"},
      {"Keys:Keys MIDI 1", "Keys:Keys MIDI 1"},
      {"A:B 1:x", "A:B 1:x"},
      {"A:B :1", "A:B :1"},
      {"", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(midi_port_key(name), key) << name;
}

// A scanner over the fake back end with an empty map list and null holders, so a pass has nothing
// but ports to decide on. The scanner is initialised from backend, ctx and ports and must stay
// declared after them.
struct PortRig {
  std::shared_ptr<MidiContext> ctx =
      make_midi_context(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  FakeMidiBackend backend;
  std::shared_ptr<Guarded<MidiPorts>> ports = std::make_shared<Guarded<MidiPorts>>();
  MidiScanner scanner{backend, ctx, ports, [](std::string_view) {}, [] { return std::vector<MapInfo>{}; }};
  // The string is copied into the return value before the temporaries of lock() end, so the caller
  // holds nothing of the shared state.
  std::optional<std::string> connected() { return (*ports->lock())->connected; }
};

FakeMidiPort fake(int client, int port, std::string client_name, std::string port_name, bool music = true) {
  return FakeMidiPort{{client, port}, std::move(client_name), std::move(port_name), false, music};
}

TEST(MidiPortChoice, UnpluggedAndPluggedInAgainTheKeyboardIsKept) {
  const std::vector<FakeMidiPort> system = {fake(0, 0, "System", "Timer", false), fake(0, 1, "System", "Announce", false),
                                            fake(14, 0, "Midi Through", "Midi Through Port-0")};
  // Builds the whole port list anew on each call, so a device left out of extra is unplugged as
  // far as the next pass can tell.
  auto with = [&](std::vector<FakeMidiPort> extra) {
    std::vector<FakeMidiPort> all = system;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  PortRig rig;
  rig.backend.set_ports(with({fake(20, 0, "Pads", "Pads MIDI 1")}));
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Pads:Pads MIDI 1 20:0");

  // A keyboard plugged in later does not take the playing device's place; once that goes,
  // the keyboard (the port plugged in most recently) is the one chosen.
  rig.backend.set_ports(with({fake(20, 0, "Pads", "Pads MIDI 1"), fake(24, 0, "Keys", "Keys MIDI 1")}));
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Pads:Pads MIDI 1 20:0");
  rig.backend.set_ports(with({fake(24, 0, "Keys", "Keys MIDI 1")}));
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Keys:Keys MIDI 1 24:0");
  rig.backend.set_ports(with({fake(20, 0, "Pads", "Pads MIDI 1"), fake(24, 0, "Keys", "Keys MIDI 1")}));
  rig.scanner.pass();
  // The pads are back and listed first, yet the keyboard keeps the connection: a device that is
  // playing is not displaced by one that returns.
  EXPECT_EQ(rig.connected(), "Keys:Keys MIDI 1 24:0");

  // The user chooses the pads; unplugged, the pads come back under another number.
  set_midi_input(*rig.ctx->wanted, "Pads:Pads MIDI 1 20:0");
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Pads:Pads MIDI 1 20:0");
  rig.backend.set_ports(with({fake(24, 0, "Keys", "Keys MIDI 1")}));
  rig.scanner.pass();
  // With the wanted pads gone the scanner falls back to the keyboard but leaves the user's wish as
  // it was. That is why the pads win again below, although the keyboard is then playing.
  EXPECT_EQ(rig.connected(), "Keys:Keys MIDI 1 24:0");
  rig.backend.set_ports(with({fake(24, 0, "Keys", "Keys MIDI 1"), fake(28, 0, "Pads", "Pads MIDI 1")}));
  rig.scanner.pass();
  // The wish still says 20:0 and the port is now 28:0; they match on the name without its numbers,
  // "Pads:Pads MIDI 1".
  EXPECT_EQ(rig.connected(), "Pads:Pads MIDI 1 28:0");
  // The address is asked of the back end itself, so a name that was updated without a reconnect
  // would not pass.
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{28, 0}));
}

TEST(MidiSettings, WrittenAndReadBackAndBadFilesGiveNothing) {
  midi_test::TempDir dir;
  // Nothing here creates the "sub" folder, so the write has to make it. The read before it shows
  // that a missing file gives default settings rather than an error.
  const fs::path file = dir.path() / "sub" / "midi.json";
  EXPECT_EQ(read_midi_settings(file), MidiSettings{});
  // The quotes in the path have to be escaped on writing and undone on reading for the two
  // settings to compare equal.
  const MidiSettings s{"Keys:Keys MIDI 1", "/maps/a \"b\".mvmidi"};
  ASSERT_TRUE(write_midi_settings(file, s).has_value());
  EXPECT_EQ(read_midi_settings(file), s);
  // In turn: an empty file, JSON that is no object, an input of the wrong type beside a good map,
  // and an object cut short.
  for (const char* text : {"", "[1]", "{\"input\": 3, \"map\": \"m\"}", "{\"input\": \"x\""}) {
    std::ofstream(file) << text;
    const MidiSettings read = read_midi_settings(file);
    EXPECT_FALSE(read.input.has_value()) << text;
    // Just the third text contains "m"}, so just there a map is expected: a bad input field does
    // not cost the map field next to it, while broken JSON costs both.
    EXPECT_EQ(read.map.has_value(), std::string(text).find("\"m\"}") != std::string::npos) << text;
  }
}

// A command rig with a connection of the fake back end feeding the state's own holders.
struct LearnRig : midi_test::CommandRig {
  std::shared_ptr<midi_test::RecordingSink> sink = std::make_shared<midi_test::RecordingSink>();
  std::shared_ptr<AppHandleSlot> slot = std::make_shared<AppHandleSlot>();
  std::shared_ptr<MidiContext> ctx;
  FakeMidiBackend backend;
  // Optional because the scanner needs ctx, which exists only once the constructor body has run,
  // and because a test can drop it to let another scanner take the device.
  std::optional<MidiScanner> scanner;

  // The order counts: the sink goes into the slot, the context is made from the slot and the
  // state's holders, and the scanner is built on that context. The closing pass connects the
  // device, so send() works from the start.
  LearnRig() {
    slot->install(sink);
    ctx = make_midi_context(state->params, state->engine_tx, state->midi_wanted, state->wavetables, state->sample_rate,
                            state->learn, slot);
    backend.set_ports({fake(20, 0, "Knobs", "Port 1")});
    scanner.emplace(backend, ctx, state->midi_ports, [](std::string_view) {}, [] { return std::vector<MapInfo>{}; });
    scanner->pass();
  }
  void send(std::uint8_t status, std::uint8_t a, std::uint8_t b) {
    const std::uint8_t m[] = {status, a, b};
    // A refused message fails here, at its cause, and not later as a missing event.
    EXPECT_TRUE(backend.inject(m));
  }
  // The "midi-param" events since the last call.
  std::vector<std::string> params_told() {
    std::vector<std::string> out;
    // Taking empties the sink, so events with other names are dropped along with those returned.
    for (const auto& e : sink->take())
      if (e.name == "midi-param") out.push_back(e.payload);
    return out;
  }
};

Mapping cc(std::string target, std::uint8_t number, std::optional<std::uint8_t> channel) {
  Mapping m = make_mapping(std::move(target), number);
  m.channel = channel;
  return m;
}

TEST(LearnCommit, ALearnedControllerTakesOverAndIsStillLearnedInTheNextRun) {
  struct Case {
    std::optional<std::uint8_t> earlier_channel;  // of the map's mapping of controller 21
    bool earlier_stays;
  };
  // The learned control is controller 21 on channel index 0. An earlier mapping without a channel,
  // or on channel 0, covers the same messages and has to go; one on channel 5 does not and stays.
  for (const Case c : {Case{std::nullopt, false}, Case{0, false}, Case{5, true}}) {
    SCOPED_TRACE(c.earlier_channel.value_or(255));
    LearnRig rig;
    rig.with_learn([&](LearnState& s) {
      set_active_map(s, make_map_doc("Knobs", "Users", "", {"Knobs"}, {cc("dFilterCutoff", 21, c.earlier_channel)}), "",
                     false);
      s.active_path.reset();  // never written yet
      s.on = true;
      s.armed = ArmedTarget{"pan", "cc", true};
      s.capture = CaptureInfo{"pan", "cc", 21, 0, 0, 127, 127};
    });
    auto status = learn_commit(*rig.state->learn, CommitArgs{});
    ASSERT_TRUE(status.has_value()) << status.error();
    // Two mappings are left when the earlier one is on channel 5, otherwise one. The learned
    // mapping stands last in either case.
    ASSERT_EQ(status->mappings.size(), c.earlier_stays ? 2u : 1u);
    EXPECT_EQ(status->mappings.back().target, "pan");
    // Learning is switched off first, so the message below tests how the map plays and not how a
    // control is captured.
    rig.with_learn([](LearnState& s) { s.on = false; });

    (void)rig.sink->take();
    rig.send(0xB0, 21, 127);  // channel 1 (index 0)
    // 127 is the top of the captured range and gives 1.0. The comparison covers the whole list, so
    // a cutoff event from the earlier mapping would fail it too.
    EXPECT_EQ(rig.params_told(), std::vector<std::string>{R"({"name":"pan","value":1.0})"});

    // The next run: the map the edit wrote is the one in use again, held as the user's.
    const MidiSettings stored = read_midi_settings(midi_settings_path());
    ASSERT_TRUE(stored.map.has_value());
    EXPECT_EQ(stored.map, status->path);
    LearnRig next;
    // Clears whatever the new rig's first pass may have put there, so the map can come back
    // through the stored settings alone.
    next.with_learn([](LearnState& s) { s = LearnState{}; });
    restore_midi_settings(*next.state->midi_wanted, *next.state->learn, stored);
    next.with_learn([&](LearnState& s) {
      ASSERT_TRUE(s.active_map.has_value());
      EXPECT_TRUE(s.pinned);
      EXPECT_EQ(s.active_map->mappings.back().target, "pan");
    });
    (void)next.sink->take();
    next.send(0xB0, 21, 127);
    EXPECT_EQ(next.params_told(), std::vector<std::string>{R"({"name":"pan","value":1.0})"});
  }
}

TEST(LearnCommit, ALearnedUserMapIsNotReplacedWhenTheDeviceConnectsAgain) {
  LearnRig rig;
  rig.with_learn([&](LearnState& s) {
    set_active_map(s, make_map_doc("Knobs", "Users", "", {"Knobs"}, {}), "", false);
    s.active_path.reset();
    s.on = true;
    s.armed = ArmedTarget{"pan", "cc", true};
    s.capture = CaptureInfo{"pan", "cc", 21, 0, 0, 127, 127};
  });
  ASSERT_TRUE(learn_commit(*rig.state->learn, CommitArgs{}).has_value());
  // A built-in map that fits the device better than nothing.
  const fs::path factory = rig.data.scratch() / "factory.mvmidi";
  std::ofstream(factory) << *write_map_doc_json(make_map_doc("Knobs built-in", "K", "", {"Knobs"}, {}));
  MapInfo info;
  info.name = "Knobs built-in";
  info.path = factory.string();
  MidiScanner again(rig.backend, rig.ctx, rig.state->midi_ports, [](std::string_view) {},
                    [&] { return std::vector<MapInfo>{info}; });
  // The first scanner goes before the second one's first pass, which therefore meets the device as
  // newly connected, the moment at which a built-in map would be picked.
  rig.scanner.reset();
  again.pass();
  rig.with_learn([](LearnState& s) { EXPECT_EQ(s.active_map->name, "Knobs"); });
}

TEST(MidiSequencer, AMissingSequencerIsToldOnce) {
  auto backend = make_alsa_midi_backend();
  testing::internal::CaptureStderr();
  int failed = 0;
  // Three tries on one back end object: the "told once" rule has to hold across repeated calls, as
  // a scanner that keeps trying would make them.
  for (int i = 0; i < 3; ++i) failed += backend->open_client("moravox-scan").has_value() ? 0 : 1;
  // The capture ends before the skip can return, since gtest allows one stderr capture at a time
  // and a later one would abort.
  const std::string err = testing::internal::GetCapturedStderr();
  if (failed == 0) GTEST_SKIP() << "this machine has a sequencer";
  // ALSA's own library prints lines that begin with "ALSA lib"; they must be kept off stderr,
  // leaving the single line checked next.
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test;
  // the reason after the colon is left open.
  EXPECT_EQ(err.rfind("moravox: no ALSA sequencer, MIDI input is off: ", 0), 0u) << err;
}

}  // namespace
}  // namespace moravox
