// The classical piece's MIDI export: the files read back in other programs, the conductor
// track against the plans, the note conversion's edge cases, the counts and the names.
#include "players/classical_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/commands_midi_export.hpp"
#include "app/command_harness.hpp"
#include "classical/compose.hpp"
#include "classical/plan.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace classical;

// The name goes into the shell command unquoted, so pass a plain program name. std::system gives 0
// only when the lookup succeeds; a missing program makes it nonzero.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}
// Probes the same absolute interpreter that check() runs; a python3 found through PATH could have
// other modules installed.
bool python_has_mido() { return std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") == 0; }

// Gives back the raw wait status from pclose with stdout and stderr merged, or -1 and no text when
// the pipe can't be opened. Only a comparison with 0 is meaningful: an exit code of 1 arrives as
// 256 on Linux. Both paths stand in single quotes, so a quote inside one would break the command.
std::pair<int, std::string> check(const std::string& file, double seconds, const fs::path& work, bool render) {
  const std::string script = std::string(MORAVOX_SOURCE_DIR) + "/tests/core/players/check_midi.py";
  const std::string cmd = "/usr/bin/python3 " + script + " '" + file + "' " + std::to_string(seconds) + " 0 '" +
                          work.string() + "' exact" + (render ? " render" : "") + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // The loop above has read to the end of the output, so the script isn't cut off by a closed
  // pipe, and pclose then waits for it to exit.
  return {::pclose(p), out};
}

// The export folder of the test: TMPDIR in a fresh folder, no XDG_RUNTIME_DIR.
class ClassicalExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are copied into strings because the pointer from getenv may go stale once setenv
    // or unsetenv changes the environment.
    if (const char* v = std::getenv("TMPDIR")) tmpdir_ = v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) xdg_ = v;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    // An empty optional means the variable was unset before the test, which differs from set but
    // empty, so it is unset again here.
    if (tmpdir_) ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    // No else branch is needed: SetUp has already unset the variable.
    if (xdg_) ::setenv("XDG_RUNTIME_DIR", xdg_->c_str(), 1);
  }
  // Being a member, the folder exists before SetUp points TMPDIR at it and is removed only after
  // TearDown has restored the variable.
  test::TempDir temp_;
  std::optional<std::string> tmpdir_, xdg_;
};

// The tempo map as the plans give it, written out here on its own: each movement's base
// tempo at its start, a point per beat through the last two bars of every ritardando section
// and one at its end; movements 2 bars apart.
std::vector<TempoPoint> tempo_map_of(const ClassicalExport& what, std::vector<std::int64_t>* starts = nullptr) {
  std::vector<TempoPoint> map;
  std::int64_t start = 0;
  for (std::uint32_t i = 0; i < what.count; ++i) {
    const MovementPlan plan = ensemble_plan(what.seed, what.style, what.ensemble, what.first_movement + i);
    if (starts) starts->push_back(start);
    // Ticks run at 480 per quarter, so a sixteenth is 120. In 3/4 with four sixteenths per beat, a
    // beat is 480 and a bar 1440.
    const std::int64_t beat = plan.sixteenths_per_beat * 120;
    const std::int64_t bar = plan.beats_per_bar * beat;
    // The plan's tempo counts beats, while the map counts quarters. With six sixteenths per beat,
    // 60 beats a minute become 90 quarters a minute.
    const double base = plan.tempo * plan.sixteenths_per_beat / 4.0;
    map.push_back({start, base});
    std::int64_t t = start;
    for (const PlanSection& s : plan.used_sections()) {
      if (s.ritardando) {
        const std::int64_t end = t + s.bars * bar;
        // The first point has a fraction of 0 and so still carries the base tempo. In 3/4 there
        // are six points; the last lies 5/6 of the way through, giving about 0.79 of the base
        // tempo, or 0.67 before a held ending.
        for (std::int64_t tick = end - 2 * bar; tick < end; tick += beat) {
          const double f = s.held_ending ? 0.4 : 0.25;
          map.push_back({tick, base * (1.0 - f * static_cast<double>(tick - (end - 2 * bar)) / (2.0 * bar))});
        }
        // A held ending stays at 0.55 of the base tempo through its extra bar; otherwise the base
        // tempo returns at once where the section ends.
        map.push_back({end, s.held_ending ? base * 0.55 : base});
      }
      // The held ending's extra bar is not part of s.bars, so it must be added here or all later
      // sections would start a bar early.
      t += (s.bars + (s.held_ending ? 1 : 0)) * bar;
    }
    start = t + 2 * bar;
  }
  return map;
}

// Seconds from tick 0 to `end` under the tempo events the map gives.
double seconds_to(std::int64_t end, const std::vector<TempoPoint>& map) {
  // Built separately from the exporter's own events, so that the length handed to check() doesn't
  // depend on the code under test.
  std::vector<std::pair<std::int64_t, std::int64_t>> events;  // tick, microseconds per quarter
  double last = -1.0;
  for (const TempoPoint& p : map) {
    // The comparison is with the last tempo kept, not with the previous point, so small steps in
    // one direction add up until one is kept. Starting from -1 lets the first point through.
    if (std::abs(p.bpm - last) <= 0.05) continue;
    // A ritardando section shorter than two bars at the very start would give ticks below 0, hence
    // the clamp. The cast drops the fraction, as tempo events hold whole microseconds.
    events.emplace_back(std::max<std::int64_t>(p.tick, 0), static_cast<std::int64_t>(60000000.0 / p.bpm));
    last = p.bpm;
  }
  double seconds = 0.0;
  for (std::size_t i = 0; i < events.size() && events[i].first < end; ++i) {
    // Each tempo lasts until the next event or until the end, whichever comes first. At 120 bpm,
    // 960 ticks are two quarters of 500000 microseconds, or one second.
    const std::int64_t to = i + 1 < events.size() ? std::min(events[i + 1].first, end) : end;
    seconds += static_cast<double>(to - events[i].first) / 480.0 * static_cast<double>(events[i].second) / 1e6;
  }
  return seconds;
}

TEST_F(ClassicalExportTest, ExportsOfOneToThreeMovementsReadBackInOtherPrograms) {
  if (!python_has_mido() || !have("midicsv")) GTEST_SKIP() << "python3-mido or midicsv is not installed";
  // Missing synthesizers or sound fonts only drop the rendering step; the read-back checks still
  // run.
  const bool render = have("fluidsynth") && have("timidity") && have("soxi") &&
                      fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2") && fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2");
  // The fields are seed, style, ensemble, first movement counted from 0, and number of movements,
  // so the second entry exports movements 2 and 3.
  for (const ClassicalExport what : {ClassicalExport{2024, 1, 0, 0, 1}, ClassicalExport{77, 2, 2, 1, 2},
                                     ClassicalExport{9, 0, 1, 0, 3}}) {
    // The expected length runs to the last event of any track, the conductor included.
    std::uint64_t last_tick = 0;
    for (const MidiTrack& t : classical_export_tracks(what)) {
      for (const MidiEvent& e : t) last_tick = std::max(last_tick, e.tick);
    }
    const auto path = export_classical_midi(what);
    ASSERT_TRUE(path.has_value()) << path.error();
    const double seconds = seconds_to(static_cast<std::int64_t>(last_tick), tempo_map_of(what));
    const auto [status, out] = check(*path, seconds, temp_.path(), render && what.count == 1);
    EXPECT_EQ(status, 0) << what.seed << ": " << out;
  }
}

TEST_F(ClassicalExportTest, TheConductorTrackFollowsThePlan) {
  const ClassicalExport what{2024, 1, 0, 0, 1};
  const MovementPlan plan = ensemble_plan(2024, 1, 0, 0);
  const auto tracks = classical_export_tracks(what);
  ASSERT_GE(tracks.size(), 2u);
  const MidiTrack& conductor = tracks[0];
  EXPECT_EQ(conductor[0].kind, MidiKind::TrackName);
  EXPECT_EQ(conductor[0].text, "Moravox Classical - Classical seed 2024");

  auto first = [&](MidiKind kind) {
    return std::find_if(conductor.begin(), conductor.end(), [&](const MidiEvent& e) { return e.kind == kind; });
  };
  const auto time = first(MidiKind::TimeSignature);
  ASSERT_NE(time, conductor.end());
  EXPECT_EQ(time->tick, 0u);
  EXPECT_EQ(time->channel, 3) << "3/4";
  // The denominator is stored as a power of two: 2 stands for a quarter.
  EXPECT_EQ(time->data1, 2);
  const auto key = first(MidiKind::KeySignature);
  ASSERT_NE(key, conductor.end());
  // The count of sharps or flats is signed but sits in an unsigned field, so it must be cast back
  // before comparing.
  EXPECT_EQ(static_cast<std::int8_t>(key->channel), -1) << "one flat";

  std::vector<std::string> markers;
  for (const MidiEvent& e : conductor) {
    if (e.kind == MidiKind::Marker) markers.push_back(e.text);
  }
  // Indexed directly by the section kind, so the order must match the kind numbers, and a new kind
  // needs its name added here.
  static const char* kNames[] = {"Theme 1", "Transition", "Theme 2", "Closing", "Development", "Retransition",
                                 "Recapitulation", "Coda", "Ritornello", "Episode", "Trio", "Variation",
                                 "Introduction", "Build", "Climax", "Outro", "Middle section"};
  std::vector<std::string> expected = {"Movement 1 - Menuetto"};
  std::optional<std::uint8_t> previous;
  for (const PlanSection& s : plan.used_sections()) {
    // Neighbouring sections of the same kind share one marker, placed where the first begins.
    if (!previous || *previous != s.kind) expected.push_back(kNames[s.kind]);
    previous = s.kind;
  }
  EXPECT_EQ(markers, expected);

  std::vector<std::uint64_t> tempo_ticks;
  for (const MidiEvent& e : conductor) {
    if (e.kind == MidiKind::Tempo) tempo_ticks.push_back(e.tick);
  }
  ASSERT_FALSE(tempo_ticks.empty());
  EXPECT_EQ(tempo_ticks[0], 0u);
  const auto map = tempo_map_of(what);
  // Without a ritardando a movement gives a single point, and the loop below would check nothing.
  ASSERT_GT(map.size(), 2u) << "the movement slows down somewhere";
  // Every point that changes the tempo is written (a ritardando's first beat is still at the
  // base tempo, so it is not).
  for (std::size_t i = 1; i < map.size(); ++i) {
    if (std::abs(map[i].bpm - map[i - 1].bpm) <= 0.05) continue;
    EXPECT_NE(std::find(tempo_ticks.begin(), tempo_ticks.end(), static_cast<std::uint64_t>(map[i].tick)),
              tempo_ticks.end())
        << "a ritardando point per beat: " << map[i].tick;
  }
  EXPECT_GT(tempo_ticks.size(), 3u);
}

TEST(ClassicalTempoEvents, ChangesOf005BpmOrLessAreNotWritten) {
  MidiTrack conductor;
  // 120.04 is within 0.05 of 120 and is dropped; 120.1 is 0.1 away and kept; 120.06 is only 0.04
  // from 120.1 and is dropped; 60 is kept.
  append_tempo_events(conductor, {{0, 120.0}, {480, 120.04}, {960, 120.1}, {1440, 120.06}, {1920, 60.0}});
  ASSERT_EQ(conductor.size(), 3u);
  EXPECT_EQ(conductor[0].tick, 0u);
  EXPECT_EQ(conductor[0].value, 500000);
  EXPECT_EQ(conductor[1].tick, 960u);
  EXPECT_EQ(conductor[1].value, static_cast<std::int32_t>(60000000.0 / 120.1));
  EXPECT_EQ(conductor[2].tick, 1920u);
  EXPECT_EQ(conductor[2].value, 1000000);
}

ScoreNote note(std::uint8_t instrument, std::int64_t tick, std::int32_t key, std::uint8_t articulation = 1,
               std::int64_t duration = 480) {
  ScoreNote n;
  n.tick = tick;
  n.duration = duration;
  n.key = key;
  n.velocity = 0.5f;
  n.second_velocity = 0.5f;
  n.instrument = instrument;
  n.articulation = articulation;
  return n;
}

TEST(ClassicalNoteTracks, ChannelsRunTo15AndLaterInstrumentsShareIt) {
  ClassicalNoteTracks tracks;
  // Instrument 22 comes first and takes channel 0, and 0 to 7 take channels 1 to 8. Instrument 18
  // lands on 9, so 8 goes on at 10 and 13 reaches 15.
  const std::uint8_t order[] = {22, 0, 1, 2, 3, 4, 5, 6, 7, 18, 8, 9, 10, 11, 12, 13, 14, 15, 19, 16, 17, 20};
  for (const std::uint8_t i : order) tracks.add(note(i, 0, 60), 0);
  const auto out = tracks.take();
  ASSERT_EQ(out.size(), 22u);
  std::vector<int> seen;
  for (const MidiTrack& t : out) {
    int ch = -1;
    bool program = false;
    for (const MidiEvent& e : t) {
      if (e.kind == MidiKind::NoteOn) ch = e.channel;
      if (e.kind == MidiKind::Program && e.tick == 0) program = true;
    }
    seen.push_back(ch);
    // Tracks on channel 9, the General MIDI percussion channel, carry no program at tick 0; the
    // other tracks do, even those sharing channel 15.
    EXPECT_EQ(program, ch != 9) << t[0].text;
  }
  // Tracks come by instrument number; the channels by order of appearance.
  const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 15, 15, 15, 15, 9, 9, 15, 0};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(out[0][0].text, "Violins I");
  // Instrument 21 isn't added, so the last of the 22 tracks belongs to instrument 22.
  EXPECT_EQ(out[21][0].text, "Marimba");
}

TEST(ClassicalNoteTracks, KeysOutOfRangeEarlyNotesAndRestruckKeys) {
  ClassicalNoteTracks tracks;
  tracks.add(note(0, 0, 130, 0), 0);    // no note
  tracks.add(note(1, 100, 130, 3), 0);  // no note, both program changes
  tracks.add(note(2, -200, 62), 0);     // before the movement: moved to 0
  tracks.add(note(3, 0, 48, 1, 480), 0);
  tracks.add(note(3, 480, 48, 1, 480), 0);  // struck again where the first ends
  const auto out = tracks.take();
  ASSERT_EQ(out.size(), 4u);
  auto count = [](const MidiTrack& t, MidiKind kind) {
    return std::count_if(t.begin(), t.end(), [&](const MidiEvent& e) { return e.kind == kind; });
  };
  EXPECT_EQ(count(out[0], MidiKind::NoteOn), 0);
  EXPECT_EQ(count(out[1], MidiKind::NoteOn), 0);
  std::vector<std::pair<std::uint64_t, int>> programs;
  for (const MidiEvent& e : out[1]) {
    if (e.kind == MidiKind::Program) programs.emplace_back(e.tick, e.data1);
  }
  // The changed program is set at the note's own tick and taken back 240 ticks later, although the
  // note lasts 480.
  EXPECT_EQ(programs, (std::vector<std::pair<std::uint64_t, int>>{{0, 40}, {100, 45}, {340, 40}}));
  const auto early = std::find_if(out[2].begin(), out[2].end(), [](const MidiEvent& e) { return e.kind == MidiKind::NoteOn; });
  ASSERT_NE(early, out[2].end());
  EXPECT_EQ(early->tick, 0u);

  // In the file the first note's off comes before the second's on at tick 480.
  const std::vector<std::uint8_t> bytes = write_midi_file({new_midi_track("c"), out[3]});
  // Channels go to instruments as they appear, even when no note results, so the fourth one added
  // has channel 3.
  const std::uint8_t ch = 3;
  // The delta 0x83 0x60 is 3 * 128 + 96 = 480. The note-off follows, then a delta of 0 and the
  // note-on for the same key; in the reverse order the off would silence the new note. The pattern
  // stops before the note-on velocity.
  const std::vector<std::uint8_t> seq = {0x83, 0x60, static_cast<std::uint8_t>(0x80 | ch), 48, 64, 0x00,
                                         static_cast<std::uint8_t>(0x90 | ch), 48};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), seq.begin(), seq.end()), bytes.end());
}

TEST(ClassicalExportCounts, LengthsAndNames) {
  // Zero, negative and NaN lengths fall to the minimum, and 100 is held at 6 movements and 30
  // minutes. Movements round to the nearest whole number while minutes keep the fraction: 2.5
  // gives 3 and 1.49 gives 1.
  const struct {
    float length;
    std::uint32_t movements;
    float minutes;
  } lengths[] = {{0.0f, 1, 0.5f}, {-1.0f, 1, 0.5f}, {NAN, 1, 0.5f}, {2.5f, 3, 2.5f}, {100.0f, 6, 30.0f}, {1.49f, 1, 1.49f}};
  for (const auto& c : lengths) {
    EXPECT_EQ(classical_export_movements(c.length), c.movements) << c.length;
    EXPECT_EQ(generative_export_minutes(c.length), c.minutes) << c.length;
  }
  // Movements are counted from 0 in the struct and from 1 in the name, so first 1 with count 3
  // reads 2-4. Ensembles 0 and 9 add no ensemble word.
  EXPECT_EQ(classical_export_name({2024, 1, 0, 1, 3}), "Moravox Classical - seed 2024 - movements 2-4");
  EXPECT_EQ(classical_export_name({5, 7, 1, 0, 1}), "Moravox Cinematic Piano - seed 5 - movement 1");
  EXPECT_EQ(classical_export_name({5, 0, 2, 4, 2}), "Moravox Baroque Piano concerto - seed 5 - movements 5-6");
  EXPECT_EQ(classical_export_name({5, 2, 9, 0, 1}), "Moravox Romantic - seed 5 - movement 1");
}

TEST_F(ClassicalExportTest, MidiPrepareExportsTheComposerPieceWhenNothingPlays) {
  auto state = make_app_state();
  (**state->cls_settings.lock()).style = 7;
  // The test sets only the style and passes a length of 1, so the seed 2024 in the file name comes
  // from the state's own settings.
  TaskPool pool(1);
  const auto out = test::call(pool, state, "midi_prepare", R"({"kind":"cls","length":1})");
  ASSERT_TRUE(out.resolved) << out.text;
  // The command answers with a JSON string, so it has to be parsed before it can serve as a path.
  const auto path = json::parse_json(out.text)->get<std::string>();
  EXPECT_EQ(fs::path(path).filename().string(), "Moravox Cinematic - seed 2024 - movement 1.mid");
  EXPECT_TRUE(fs::is_regular_file(path));
}

}  // namespace
}  // namespace moravox
