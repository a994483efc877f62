/*
 * Drives the MIDI port scanner over a scripted back end and checks the port list, the connection,
 * the active controller map and the error lines. A pass lists the ports, picks the wanted one or a
 * fallback, opens it if it is not connected yet, and then looks for a built-in map that fits the
 * device. Most tests call pass() by hand, so they script the ports first and read the results
 * right after. The last tests run the passes on the MIDI thread and have to wait for them. Reading
 * commands or events empties their queues, so a check sees what happened since the previous one.
 */
#include "midi/midi_scan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "params/build_instrument.hpp"
#include "midi/fake_midi_backend.hpp"
#include "midi/midi_message.hpp"
#include "midi_fixture.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::MidiRig;
using midi_test::TempDir;
using K = CommandKind;

// The listed name joins both names and the address, so port(20, "Keys") appears as "Keys:Port 1
// 20:0". The last field marks a port whose names cannot be read.
FakeMidiPort port(int client, std::string client_name, std::string port_name = "Port 1") {
  return FakeMidiPort{{client, 0}, std::move(client_name), std::move(port_name), false};
}

// The scanner is declared last because its initialiser uses the members above it; it is also
// destroyed first, while they still exist. Its callbacks capture this, so a rig must stay where it
// was built.
struct ScanRig : MidiRig {
  FakeMidiBackend backend;
  std::shared_ptr<Guarded<MidiPorts>> ports = std::make_shared<Guarded<MidiPorts>>();
  std::vector<std::string> errors;
  // Returned afresh at each request of the scanner, so a test may fill it after construction and
  // before a pass.
  std::vector<MapInfo> maps;
  MidiScanner scanner{backend, ctx, ports, [this](std::string_view line) { errors.emplace_back(line); },
                      [this] { return maps; }};

  std::vector<std::string> inputs() { return list_midi_inputs(*ports); }
  // Dereferences the lock unchecked, so it must not be used once the ports lock is poisoned.
  std::optional<std::string> connected() { return (*ports->lock())->connected; }
  void want(std::string name) { set_midi_input(*ctx->wanted, std::move(name)); }
};

TEST(MidiScan, ConnectsTheFirstPortThenTheWantedOne) {
  ScanRig rig;
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads"), port(28, "Knobs")});
  rig.scanner.pass();
  EXPECT_EQ(rig.inputs(), (std::vector<std::string>{"Keys:Port 1 20:0", "Pads:Port 1 24:0", "Knobs:Port 1 28:0"}));
  EXPECT_EQ(rig.connected(), "Keys:Port 1 20:0");
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{20, 0}));
  // Nothing was connected before, so there are no held notes to end and no AllNotesOff is sent.
  EXPECT_TRUE(rig.kinds().empty());

  rig.scanner.pass();  // nothing changed: the connection stays
  EXPECT_EQ(rig.backend.connections_made(), 1);
  EXPECT_EQ(rig.backend.live_clients(), 1);  // the scanning clients are released

  // Only the stored name changes here; the connection moves in the next pass. Leaving the old port
  // sends AllNotesOff, since the note-offs of keys still held there would no longer arrive.
  rig.want("Knobs:Port 1 28:0");
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Knobs:Port 1 28:0");
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{28, 0}));
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::AllNotesOff}));
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-notes-off"}));
  EXPECT_TRUE(rig.errors.empty());

  // Messages of the open connection reach the callback.
  const std::uint8_t note[] = {0x90, 60, 100};
  EXPECT_TRUE(rig.backend.inject(note));
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::MidiNoteOn}));
}

TEST(MidiScan, AWantedPortNotListedFallsBackToTheFirst) {
  // The last name differs from a listed port in case alone, so the comparison is exact.
  for (const char* wanted : {"Nope:Port 1 99:0", "", "keys:port 1 20:0"}) {
    ScanRig rig;
    rig.backend.set_ports({port(20, "Keys"), port(24, "Pads")});
    rig.want(wanted);
    rig.scanner.pass();
    EXPECT_EQ(rig.connected(), "Keys:Port 1 20:0") << wanted;
  }
}

TEST(MidiScan, NewGoneAndLaterAppearingPorts) {
  ScanRig rig;
  rig.want("Late:Port 1 30:0");
  rig.backend.set_ports({port(20, "Keys")});
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Keys:Port 1 20:0");

  // A new port that is not the wanted one changes nothing but the list.
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads")});
  // The wanted port is still absent, but a working fallback connection is not given up for another
  // fallback.
  rig.scanner.pass();
  EXPECT_EQ(rig.inputs().size(), 2u);
  EXPECT_EQ(rig.backend.connections_made(), 1);

  // The wanted port appears: the connection moves to it.
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads"), port(30, "Late")});
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Late:Port 1 30:0");
  // Drops the AllNotesOff of the move to "Late", so the next check sees that of the unplugging
  // alone.
  rig.clear();

  // The connected port unplugged: released in the same pass, the port plugged in most
  // recently taken instead.
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads")});
  // "Keys" came in the first pass and "Pads" in the second, so "Pads" is the newest port left.
  // Ports that appear in the same pass are taken in list order, which is why the very first pass
  // of a rig picks the first one.
  rig.scanner.pass();
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::AllNotesOff}));
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-notes-off"}));
  EXPECT_EQ(rig.connected(), "Pads:Port 1 24:0");

  // Back again: connected again.
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads"), port(30, "Late")});
  // The wanted name outlives the loss of its port, so the return needs no new choice by the user.
  rig.scanner.pass();
  EXPECT_EQ(rig.connected(), "Late:Port 1 30:0");

  // No port left: empty list, connection closed.
  rig.clear();
  rig.backend.set_ports({});
  rig.scanner.pass();
  EXPECT_TRUE(rig.inputs().empty());
  EXPECT_FALSE(rig.connected().has_value());
  EXPECT_FALSE(rig.scanner.connection_open());
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-notes-off"}));
  EXPECT_TRUE(rig.errors.empty());
}

TEST(MidiScan, AFailedScanIsSilentAndDisconnects) {
  ScanRig rig;
  rig.backend.set_ports({port(20, "Keys"), FakeMidiPort{{22, 1}, "Hidden", "x", true}});
  rig.scanner.pass();
  EXPECT_EQ(rig.inputs(), (std::vector<std::string>{"Keys:Port 1 20:0"}));  // unreadable names left out
  rig.clear();
  // Makes the listing client fail. The pass treats this like an empty port list: the stored list
  // is cleared and the connection closed with AllNotesOff, without an error line.
  rig.backend.fail_open(std::string(kScanClientName), true);
  rig.scanner.pass();
  EXPECT_TRUE(rig.inputs().empty());
  EXPECT_FALSE(rig.connected().has_value());
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::AllNotesOff}));
  EXPECT_TRUE(rig.errors.empty());
}

TEST(MidiScan, ConnectFailuresAreReportedOncePerPass) {
  struct Case {
    std::function<void(FakeMidiBackend&)> setup;
    std::string line;
  };
  // The scan itself succeeds in these cases; the fault hits the second client, which opens the
  // connection. That client must find the same address with the same name, so both a missing port
  // and another device at 20:0 count as disappeared.
  const Case cases[] = {
      {[](FakeMidiBackend& b) { b.fail_open(std::string(kInputClientName), true); },
       "moravox: could not open MIDI input: MIDI support could not be initialized\n"},
      {[](FakeMidiBackend& b) { b.fail_connect("invalid port"); },
       "moravox: could not open MIDI input: Keys:Port 1 20:0: invalid port\n"},
      // The connecting client no longer sees the scanned port at its address.
      {[](FakeMidiBackend& b) { b.set_ports_for(std::string(kInputClientName), {port(24, "Pads")}); },
       "moravox: could not open MIDI input: port disappeared\n"},
      // Another device took the address between the two lists: never connect the wrong one.
      {[](FakeMidiBackend& b) { b.set_ports_for(std::string(kInputClientName), {port(20, "Other")}); },
       "moravox: could not open MIDI input: port disappeared\n"},
  };
  for (const Case& c : cases) {
    ScanRig rig;
    rig.backend.set_ports({port(20, "Keys")});
    c.setup(rig.backend);
    rig.scanner.pass();
    rig.scanner.pass();
    // One line per pass shows that a failure is not remembered: the next pass tries again and
    // reports again.
    EXPECT_EQ(rig.errors, (std::vector<std::string>{c.line, c.line})) << c.line;
    EXPECT_FALSE(rig.connected().has_value());
    // A failed attempt must also release the client it opened, or clients would pile up with every
    // pass.
    EXPECT_EQ(rig.backend.live_clients(), 0);
    EXPECT_TRUE(rig.events().empty());
  }
}

TEST(MidiScan, TheConnectingClientIsFoundByAddressNotPosition) {
  ScanRig rig;
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads")});
  // The connecting client sees one more port in front: a position would pick "New".
  rig.backend.set_ports_for(std::string(kInputClientName), {port(14, "New"), port(20, "Keys"), port(24, "Pads")});
  rig.want("Pads:Port 1 24:0");
  rig.scanner.pass();
  // "Pads" has index 1 in the scanner's list but index 2 in the connecting client's, where index 1
  // is "Keys". An index carried over from one list to the other would open the wrong device.
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{24, 0}));
  EXPECT_EQ(rig.connected(), "Pads:Port 1 24:0");
}

// Writes real map files into a temporary folder and describes them as the scanner's map source
// does. Keep it alive while passes run, since the paths lead into its folder.
struct MapFiles {
  TempDir dir;
  MapInfo add(std::string name, std::vector<std::string> device, bool owned = false) {
    auto path = write_midi_map_file(dir.path(), make_map_doc(name, "B", "", std::move(device), {}), owned ? "u" : "f");
    MapInfo info;
    info.name = name;
    info.path = *path;
    info.owned = owned;
    return info;
  }
};

std::optional<std::string> active_name(ScanRig& rig) {
  std::optional<std::string> name;
  rig.with_learn([&](LearnState& s) {
    if (s.active_map) name = s.active_map->name;
  });
  return name;
}

TEST(MidiScan, TheBestFittingBuiltInMapBecomesActive) {
  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> maps;
    std::optional<std::string> chosen;
  };
  // Device texts match anywhere in the port's name, ignoring case, and the longest match wins:
  // "Launchkey Mini" with 14 characters beats "Launch" with 6. "NCHK" and "mini" both have 4, so
  // list order decides.
  const Case cases[] = {
      {{{"short", {"Launch"}}, {"long", {"Launchkey Mini"}}}, "long"},
      {{{"first", {"NCHK"}}, {"second", {"mini"}}}, "first"},  // equal lengths: the earlier wins
      {{{"empty", {""}}, {"none", {"Nothing"}}}, std::nullopt},
      {{{"case", {"lAUNCHKEY"}}}, "case"},
  };
  for (const Case& c : cases) {
    ScanRig rig;
    MapFiles files;
    for (const auto& [name, device] : c.maps) rig.maps.push_back(files.add(name, device));
    rig.backend.set_ports({port(20, "Launchkey Mini", "MIDI 1")});
    rig.scanner.pass();
    EXPECT_EQ(active_name(rig), c.chosen);
    auto ev = rig.events();
    ASSERT_EQ(ev.size(), c.chosen ? 1u : 0u);
    if (!c.chosen) continue;
    EXPECT_EQ(ev[0].name, "midi-map");
    // rfind with position 0 can match at the start alone, so this checks a prefix and leaves the
    // rest of the payload open.
    EXPECT_EQ(ev[0].payload.rfind("{\"on\":false,\"armed\":null,\"capture\":null,\"active\":\"" + *c.chosen + "\"", 0), 0u)
        << ev[0].payload;
  }
}

TEST(MidiScan, UserMapsPinningAndTheSameMapAgain) {
  ScanRig rig;
  MapFiles files;
  // The user's map comes first and matches with the same length, so it would win the tie if owned
  // maps were considered.
  rig.maps = {files.add("mine", {"Keys"}, true), files.add("built-in", {"Keys"})};
  rig.backend.set_ports({port(20, "Keys"), port(24, "Keys Two")});
  rig.scanner.pass();
  EXPECT_EQ(active_name(rig), "built-in");  // user maps never take part
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-map"}));

  // Reconnecting (here: to another device whose best map is the same one): no second event.
  rig.want("Keys Two:Port 1 24:0");
  rig.scanner.pass();
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-notes-off"}));

  // Pinned by the user: a new device leaves it alone.
  rig.with_learn([&](LearnState& s) { set_active_map(s, make_map_doc("chosen", "B", "", {}, {}), "/x", true); });
  rig.want("Keys:Port 1 20:0");
  rig.scanner.pass();
  EXPECT_EQ(active_name(rig), "chosen");
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-notes-off"}));
}

TEST(MidiScan, TheActiveMapIsRecognisedThroughALinkedDataFolder) {
  ScanRig rig;
  MapFiles files;
  rig.maps = {files.add("m", {"Keys"})};
  // The link lies inside the folder and points back to it, so the same map file can be reached by
  // two different paths.
  const fs::path link = files.dir.path() / "link";
  fs::create_directory_symlink(files.dir.path(), link);
  const std::string via_link = (link / fs::path(rig.maps[0].path).lexically_relative(files.dir.path())).string();
  // Set unpinned, so pinning cannot explain the missing event below; the scanner has to see that
  // both paths name one file.
  rig.with_learn([&](LearnState& s) { set_active_map(s, *read_map_file(via_link), via_link, false); });
  rig.backend.set_ports({port(20, "Keys")});
  rig.scanner.pass();
  EXPECT_TRUE(rig.events().empty());
  EXPECT_TRUE(same_map_path(via_link, rig.maps[0].path));
  EXPECT_FALSE(same_map_path(via_link, files.dir.path().string()));
}

TEST(MidiScan, TheRealBackEndFailsCleanlyWithoutASequencer) {
  auto backend = make_alsa_midi_backend();
  auto client = backend->open_client(kScanClientName);
  // The outcome depends on the machine: with a sequencer the real connection is tried, otherwise
  // the error path below is checked.
  if (client) {
    // A machine with a sequencer (for example with snd-seq-dummy loaded): connect through
    // its first readable port and close again.
    auto ports = (*client)->input_ports();
    if (ports.empty()) GTEST_SKIP() << "a sequencer without readable ports";
    auto name = (*client)->port_name(ports[0]);
    ASSERT_TRUE(name.has_value());
    // Connecting takes over the client, so it must not be used afterwards. The callback ignores
    // its input, as only opening and closing are tested.
    auto conn = backend->connect(std::move(*client), ports[0], kInputPortName, [](std::uint64_t, std::span<const std::uint8_t>) {});
    ASSERT_TRUE(conn.has_value()) << conn.error();
    conn->reset();
    return;
  }
  EXPECT_EQ(client.error(), "MIDI support could not be initialized");
  MidiRig rig;
  auto ports = std::make_shared<Guarded<MidiPorts>>();
  (*ports->lock())->inputs = {"stale"};
  std::vector<std::string> errors;
  MidiScanner scanner(*backend, rig.ctx, ports, [&](std::string_view l) { errors.emplace_back(l); }, [] {
    return std::vector<MapInfo>{};
  });
  // The failed scan has to remove the "stale" entry put in above, or the list would offer a port
  // that cannot be reached.
  scanner.pass();
  scanner.pass();
  EXPECT_TRUE(list_midi_inputs(*ports).empty());
  EXPECT_TRUE(errors.empty());  // a failed scan is silent: there is nothing to connect to
}

TEST(MidiScan, TheApplicationStateHoldsTheMidiSlots) {
  auto state = make_app_state();
  // Asserted because both pointers are dereferenced below.
  ASSERT_TRUE(state->midi_ports && state->learn);
  EXPECT_TRUE(list_midi_inputs(*state->midi_ports).empty());
  EXPECT_FALSE((*state->learn->lock())->active_map.has_value());
}

TEST(MidiScan, PoisonedLocksNeverStopThePass) {
  ScanRig rig;
  rig.backend.set_ports({port(20, "Keys"), port(24, "Pads")});
  rig.want("Pads:Port 1 24:0");
  rig.ctx->wanted->lock()->poison();
  rig.ctx->learn->lock()->poison();
  // With the wanted name unreadable the pass goes on as if none were set and takes the first port,
  // although "Pads" was stored before.
  rig.scanner.pass();
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{20, 0}));  // the wanted port counts as absent
  // Storing a name behind a poisoned lock must return without effect, and listing behind one must
  // give an empty list.
  set_midi_input(*rig.ctx->wanted, "dropped");
  rig.ports->lock()->poison();
  EXPECT_TRUE(rig.inputs().empty());
  rig.scanner.pass();  // connected reads as absent: reconnects, still no crash
  EXPECT_EQ(rig.backend.connected_address(), (MidiPortAddress{20, 0}));
}

// The callback on the input thread against the page's commands and the scan, all at once.
// Meant to run under ThreadSanitizer as well.
TEST(MidiScan, TheCallbackRunsAgainstConcurrentCommands) {
  ScanRig rig;
  MapFiles files;
  rig.maps = {files.add("m", {"Keys"})};
  rig.backend.set_ports({port(20, "Keys")});
  rig.scanner.pass();
  // Set before the threads start, while nothing else touches the mappings. Controller 21 uses the
  // default mode and 22 the mode "rel1", so the callback takes two mapping paths; 74 has no
  // mapping here.
  rig.with_learn([](LearnState& s) {
    s.active_map->mappings = {make_mapping("dFilterCutoff", 21), [] {
                                Mapping m = make_mapping("pan", 22);
                                m.mode = "rel1";
                                return m;
                              }()};
  });
  std::atomic<bool> stop{false};
  std::thread input([&] {
    std::uint8_t i = 0;
    while (!stop.load()) {
      const std::uint8_t msgs[][3] = {{0xB0, 21, i}, {0xB0, 22, 1}, {0xB0, 74, i}, {0x90, 60, 100}, {0x80, 60, 0}, {0xF8, 0, 0}};
      // The clock message is a single byte; its two zeros just fill the row and must not be sent.
      for (const auto& m : msgs) rig.backend.inject(std::span<const std::uint8_t>(m, m[0] == 0xF8 ? 1 : 3));
      // Wraps from 127 to 0, because a MIDI data byte must keep its high bit clear.
      i = static_cast<std::uint8_t>((i + 1) & 0x7F);
    }
  });
  std::thread commands([&] {
    for (int n = 0; n < 200 && !stop.load(); ++n) {
      if (auto p = rig.ctx->params->lock()) (*p)->midiChannel = n % 2 ? "omni" : "1";
      if (auto l = rig.ctx->learn->lock()) {
        (*l)->on = n % 5 == 0;
        (*l)->armed = ArmedTarget{"level", "any", true};
        // Keeps the learn state consistent under the lock: no capture stays behind while learning
        // is off.
        if (!(*l)->on) (*l)->capture.reset();
      }
      (void)list_midi_inputs(*rig.ports);
      // Stores the name of the port already open, so this thread contends for the lock without
      // making the connection move.
      set_midi_input(*rig.ctx->wanted, "Keys:Port 1 20:0");
      (void)rig.commands();
    }
  });
  for (int n = 0; n < 20; ++n) rig.scanner.pass();
  // This order matters: the command loop ends by its own count, while the input loop runs until
  // stop is set. Joining the input thread first would wait forever.
  commands.join();
  stop.store(true);
  input.join();
  (void)rig.commands();
  EXPECT_EQ(rig.connected(), "Keys:Port 1 20:0");
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

// Waits up to two seconds for `done`.
template <class F>
bool eventually(F done) {
  // 400 checks 5 ms apart make the two seconds. The check after the loop covers a change during
  // the last sleep.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(MidiThread, StartUpScansThroughItsBackEndAndShutdownStopsTheThread) {
  TempDir data;
  ::setenv("MORAVOX_DATA_DIR", data.path().c_str(), 1);
  auto fake = std::make_unique<FakeMidiBackend>();
  // Copied before the back end is moved into start-up, which leaves the test a handle for plugging
  // ports and injecting messages.
  FakeMidiBackend view = *fake;  // shares the fake's scripted state
  view.set_ports({port(20, "Keys")});
  // Audio start is made to fail, so the test needs no sound device and shows that MIDI runs
  // without one.
  const AudioStarter no_audio = [](const SynthParams&) -> std::expected<std::unique_ptr<AudioRuntime>, std::string> {
    return std::unexpected(std::string("no device"));
  };
  StartUp started = start_up(no_audio, nullptr, std::move(fake));
  // The start-up maintenance writes into the data folder: let it finish there.
  join_bank_maintenance();
  ::unsetenv("MORAVOX_DATA_DIR");
  ASSERT_TRUE(started.midi);
  // The scan happens on another thread, so the results are read only once the connection shows up.
  EXPECT_TRUE(eventually([&] { return view.connected_address().has_value(); }));
  EXPECT_EQ(list_midi_inputs(*started.state->midi_ports), (std::vector<std::string>{"Keys:Port 1 20:0"}));
  EXPECT_EQ((*started.state->midi_ports->lock())->connected, "Keys:Port 1 20:0");

  // Messages of the connection reach the shared patch of the state: CC 7 sets the level.
  const std::uint8_t volume[] = {0xB0, 7, 0};
  EXPECT_TRUE(view.inject(volume));
  EXPECT_EQ((*started.state->params->lock())->level, 0.0f);

  // Stopping ends the sleep at once, closes the connection and releases every client.
  const auto before = std::chrono::steady_clock::now();
  started.midi->stop();
  // Passes are 2 seconds apart, so a stop that waited out the sleep could exceed this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_FALSE(view.connected_address().has_value());
  EXPECT_EQ(view.live_clients(), 0);
  const std::uint64_t passes = started.midi->passes();
  EXPECT_GE(passes, 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(started.midi->passes(), passes);
  EXPECT_FALSE(view.inject(volume));
  started.midi->stop();  // a second stop does nothing
  // Start-up installed the process-wide SoundFont loader; later tests expect none.
  install_soundfont_loader(nullptr);
}

TEST(MidiThread, PassesRepeatUntilStoppedAndSeeANewPort) {
  MidiRig rig;
  auto fake = std::make_unique<FakeMidiBackend>();
  FakeMidiBackend view = *fake;
  auto ports = std::make_shared<Guarded<MidiPorts>>();
  MidiThread thread(std::move(fake), rig.ctx, ports, {}, [] { return std::vector<MapInfo>{}; });
  ASSERT_TRUE(eventually([&] { return thread.passes() >= 1; }));
  EXPECT_TRUE(list_midi_inputs(*ports).empty());
  // The wait below lasts up to 60 * 50 ms = 3 s. The two seconds of eventually would be as long as
  // the pause between passes and could run out just before the port is seen.
  view.set_ports({port(24, "Pads")});
  // The next pass comes 2 seconds after the first.
  for (int i = 0; i < 60 && !view.connected_address(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(view.connected_address(), (MidiPortAddress{24, 0}));
  EXPECT_GE(thread.passes(), 2u);
}

}  // namespace
}  // namespace moravox
