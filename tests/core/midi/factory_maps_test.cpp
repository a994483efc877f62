/*
 * Checks the built-in controller maps three ways: as the list that factory_controller_maps
 * returns, through build_pad_map on a small hand-made input, and as the folder tree that
 * write_factory_midi_maps puts on disk. The list checks address maps by position, so inserting or
 * reordering a map shifts expectations throughout. pairs_of reduces a map to the target and number
 * pairs of one kind, which keeps those expectations short. The writer test reads a file back and
 * compares it with the in-memory map at the same position, which ties the two forms together.
 */
#include "midi/factory_maps.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "midi/learn_state.hpp"
#include "midi_fixture.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using midi_test::TempDir;

using Pairs = std::vector<std::pair<std::string, int>>;
// Keeps the order of doc.mappings, so comparing two Pairs checks sequence as well as content.
// Channel, range and mode are dropped here; the loop over all maps checks them.
Pairs pairs_of(const MapDoc& doc, std::string_view kind) {
  Pairs out;
  for (const Mapping& m : doc.mappings)
    if (m.kind == kind) out.emplace_back(m.target, m.number);
  return out;
}

const Pairs kKnobs21 = {{"dFilterCutoff", 21}, {"dFilterReso", 22}, {"aFilterCutoff", 23}, {"aFilterReso", 24},
                        {"env1Attack", 25},    {"env1Release", 26}, {"lfo1Rate", 27},      {"modIndex", 28}};
const Pairs kPads = {{"action:panic", 36}, {"arpLatch", 37},       {"fxDelayOn", 38},   {"fxReverbOn", 39},
                     {"fxChorusOn", 40},   {"action:sustain", 41}, {"action:undo", 42}, {"arpOn", 43}};

// A loop checks the rules common to all maps, then single maps are pinned by position. Rows count
// from one and indexes from zero, so row 3 and maps[2] are the same map.
TEST(FactoryMaps, TheLibraryHoldsItsRowsInOrder) {
  const std::vector<MapDoc> maps = factory_controller_maps();
  // An ASSERT, since the fixed indexes further down reach 76 and would read past the end of a
  // shorter list.
  ASSERT_EQ(maps.size(), 83u);
  std::set<std::string> brands;
  int best_effort = 0;
  std::vector<int> empty_rows;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const MapDoc& doc = maps[i];
    const int row = static_cast<int>(i) + 1;
    brands.insert(doc.brand);
    EXPECT_EQ(doc.format, "moravox-midi-map");
    EXPECT_EQ(doc.version, 1u);
    EXPECT_FALSE(doc.note.empty()) << row;
    EXPECT_FALSE(doc.device.empty()) << row;
    if (doc.note.starts_with("Best effort:")) ++best_effort;
    if (doc.mappings.empty()) empty_rows.push_back(row);
    // Made anew for each map: a target may recur across maps but not within one, where insert
    // reports the repeat as false.
    std::set<std::string> targets;
    for (const Mapping& m : doc.mappings) {
      EXPECT_TRUE(targets.insert(m.target).second) << row << " " << m.target;
      // A misspelt or renamed target fails here, because the lookup gives null for a name outside
      // the learn table.
      EXPECT_NE(find_learn_target(m.target), nullptr) << m.target;
      // With lo, hi and switch_ unset, a target's range and kind come from its row in the learn
      // table.
      EXPECT_FALSE(m.channel || m.lo || m.hi || m.switch_) << row;
      EXPECT_EQ(m.ccMin, 0);
      EXPECT_EQ(m.ccMax, 127);
      EXPECT_EQ(m.mode, "abs");
      // Pads are notes 36-43; everything else is a controller.
      if (m.kind == "note") EXPECT_TRUE(m.number >= 36 && m.number <= 43) << row;
      else EXPECT_EQ(m.kind, "cc") << row;
    }
  }
  EXPECT_EQ(brands.size(), 20u);
  EXPECT_EQ(best_effort, 41);
  EXPECT_EQ(empty_rows, (std::vector<int>{45, 49, 50, 51, 53, 58, 60, 67, 80}));
  for (int row : {64, 65, 66}) EXPECT_EQ(maps[row - 1].brand, "Other");

  // Launchkey MK4: 25 and 37 knobs and pads, 49, 61 and 88 with faders and master.
  for (int row : {1, 2}) EXPECT_EQ(pairs_of(maps[row - 1], "cc"), kKnobs21) << row;
  for (int row : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}) EXPECT_EQ(pairs_of(maps[row - 1], "note"), kPads) << row;
  for (int row : {1, 2}) EXPECT_EQ(maps[row - 1].mappings.size(), 16u);
  for (int row : {3, 4, 5}) {
    // Eight knobs, eight faders, the master and eight pads make 25. Index 15 is therefore the last
    // fader and index 16 the master.
    EXPECT_EQ(maps[row - 1].mappings.size(), 25u);
    EXPECT_EQ(maps[row - 1].mappings[15].target, "osc8Level");
    EXPECT_EQ(maps[row - 1].mappings[15].number, 78);
    EXPECT_EQ(maps[row - 1].mappings[16].target, "level");
    EXPECT_EQ(maps[row - 1].mappings[16].number, 79);
  }
  EXPECT_EQ(maps[2].device, (std::vector<std::string>{"Launchkey MK4 49"}));
  EXPECT_EQ(maps[12].device, (std::vector<std::string>{"Launchpad Pro"}));
  // Launch Control XL leaves two knob rows free.
  for (const Mapping& m : maps[10].mappings)
    EXPECT_FALSE((m.number >= 29 && m.number <= 36) || (m.number >= 49 && m.number <= 56)) << m.number;
  EXPECT_EQ(maps[10].mappings.size(), 16u);
  // Rows with pairs of their own, and the X-Touch Mini's three tables.
  EXPECT_EQ(pairs_of(maps[21], "cc"),
            (Pairs{{"dFilterCutoff", 76}, {"dFilterReso", 77}, {"env1Attack", 78}, {"env1Release", 79}}));
  EXPECT_EQ(pairs_of(maps[65], "cc"),
            (Pairs{{"action:sustain", 1}, {"action:panic", 2}, {"fxDelayOn", 3}, {"fxReverbOn", 4}}));
  EXPECT_EQ(pairs_of(maps[67], "cc"),
            (Pairs{{"dFilterCutoff", 16}, {"modIndex", 17}, {"fxReverbMix", 18}, {"particleMix", 19}}));
  EXPECT_EQ(pairs_of(maps[22], "cc").size(), 14u);
  EXPECT_EQ(pairs_of(maps[22], "cc")[8], (std::pair<std::string, int>{"level", 25}));
  EXPECT_EQ(pairs_of(maps[22], "cc")[13], (std::pair<std::string, int>{"arpLatch", 38}));
  EXPECT_EQ(pairs_of(maps[41], "cc").size(), 22u);  // nanoKONTROL2: knobs, faders from 0, master, buttons
  // Zero is a real controller number here, not a sign of a missing one.
  EXPECT_EQ(pairs_of(maps[41], "cc")[8], (std::pair<std::string, int>{"osc1Level", 0}));
  EXPECT_EQ(pairs_of(maps[13], "cc")[4], (std::pair<std::string, int>{"env1Attack", 93}));
  EXPECT_EQ(pairs_of(maps[46], "cc").size(), 4u);   // V49: first four knobs
  EXPECT_EQ(pairs_of(maps[76], "cc"), (Pairs{{"dFilterCutoff", 21}}));
  EXPECT_EQ(maps[18].device, (std::vector<std::string>{"KeyLab 61", "KeyLab 49", "KeyLab 88"}));
}

TEST(FactoryMaps, TheQuotedNotesAreExact) {
  const std::vector<MapDoc> maps = factory_controller_maps();
  const std::string mk4 =
      "Custom Mode 1 (Shift + the first pad selects it). Encoders CC 21-28, faders CC 71-78, master CC 79, pads "
      "36-51. This is the layout the owner plays, so it is the one kept exact.";
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(maps[row - 1].note, mk4) << row;
  EXPECT_EQ(maps[7].note, "Custom Mode 1. Encoders CC 21-28, faders CC 53-60, master CC 61.");
  // Compared with its neighbour, not a literal, so the two rows must go on sharing one text.
  EXPECT_EQ(maps[8].note, maps[7].note);
  for (int row = 14; row <= 18; ++row)
    EXPECT_EQ(maps[row - 1].note,
              "User preset: knobs CC 74/71/76/77/93/18/19/16, faders CC 73/75/79/72/80/81/82/83, master CC 85. Press "
              "USER first \u2014 the Analog Lab and DAW maps send MCU, not CC.");
  EXPECT_EQ(maps[48].note,
            "MPE controller: switch MPE on in the Final Mixer. Slide is CC 74 (MPE-Y), press is channel pressure, and "
            "both reach the mod matrix per note \u2014 no CC map is needed.");
  EXPECT_EQ(maps[76].note, "Best effort: the single knob sends CC 21.");
}

TEST(FactoryMaps, BuildersTakeTheFirstTableThatNamesATarget) {
  // "pan" stands in both controller tables: the first gives CC 2, so CC 3 is dropped, while
  // "level" is new and joins with CC 4. Pad 36 is dropped because a controller already drives
  // fxDelayOn.
  const MapDoc doc = build_pad_map("B", "M", "Dev", "n", {{{"fxDelayOn", 1}, {"pan", 2}}, {{"pan", 3}, {"level", 4}}},
                                   {{"fxDelayOn", 36}, {"arpOn", 37}, {"arpOn", 38}});
  EXPECT_EQ(pairs_of(doc, "cc"), (Pairs{{"fxDelayOn", 1}, {"pan", 2}, {"level", 4}}));
  // Pads skip only the controllers' targets, not each other's.
  EXPECT_EQ(pairs_of(doc, "note"), (Pairs{{"arpOn", 37}, {"arpOn", 38}}));
  EXPECT_EQ(doc.device, (std::vector<std::string>{"Dev"}));
  EXPECT_EQ(doc.name, "M");
  EXPECT_EQ(doc.brand, "B");
}

TEST(FactoryMaps, TheWriterFillsOneFolderPerBrand) {
  TempDir tmp;
  const fs::path folder = tmp.path() / "midilearn" / "factory";
  // The test makes neither "midilearn" nor "factory", so the writer has to create the whole path.
  auto written = write_factory_midi_maps(folder);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, 83u);
  int files = 0, folders = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Stops the test before the inner iterator, which would throw on a plain file.
    ASSERT_TRUE(entry.is_directory()) << entry.path();
    ++folders;
    for (const auto& f : fs::directory_iterator(entry.path())) {
      ++files;
      EXPECT_TRUE(read_map_file(f.path()).has_value()) << f.path();
    }
  }
  EXPECT_EQ(folders, 20);
  EXPECT_EQ(files, 83);
  // Characters such as a slash or parentheses turn into underscores in file names, while spaces
  // and dots stay. "EasyControl.9" shows that the extension is appended and does not replace what
  // follows the last dot.
  for (const char* file : {"Native Instruments/Komplete Kontrol A25 _ A49 _ A61.mvmidi",
                           "Nektar/Impact LX49_ _ LX61_.mvmidi", "Icon Pro Audio/Platform M_.mvmidi",
                           "IK Multimedia/iRig Keys I_O 49.mvmidi", "Worlde/EasyControl.9.mvmidi",
                           "Korg/microKEY Air 49.mvmidi", "Other/SoftStep 2.mvmidi"})
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
  // Compares whole documents, so a field lost or altered between writing and reading shows up.
  EXPECT_EQ(*read_map_file(folder / "Novation" / "Launchkey MK4 49.mvmidi"), factory_controller_maps()[2]);
  EXPECT_FALSE(fs::exists(folder / "factory-version.txt"));  // the installer's

  // A folder that cannot be made: the system's text alone.
  const fs::path blocked = tmp.path() / "file";
  { std::ofstream(blocked) << "x"; }
  // A regular file stands where a parent folder is needed, which fails even for root, unlike a
  // folder with its permissions removed. The expected text and number are those of Linux.
  auto refused = write_factory_midi_maps(blocked / "factory");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace moravox
