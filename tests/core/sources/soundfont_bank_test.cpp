// The SoundFont listing and the SoundFont patch bank: display names, the listing's entries
// and JSON, the files a build writes (names, fields, folders, progress, errors), and the
// commands through the dispatcher.
#include "sources/soundfont_bank.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "../app/command_harness.hpp"
#include "json/json_read.hpp"
#include "soundfont_test_folder.hpp"
#include "sources/soundfont_patch.hpp"
#include "params/build_instrument.hpp"
#include "sources/soundfont_service.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using sf_test::KeyedPreset;
using sf_test::SoundFontFolderScope;
using sf_test::sine_soundfont;
using sf_test::write_bytes;

// Collects the (done, total) of every "generating" report.
class ProgressSink final : public EventSink {
 public:
  // Payloads that do not parse and other stages are passed over, so the list holds nothing but the
  // counts of the writing stage, in the order they arrived.
  bool emit(std::string_view event, std::string_view payload) override {
    if (event != "patch-progress") return true;
    const auto v = json::parse_json(payload);
    if (!v || (*v)["stage"].get<std::string>() != "generating") return true;
    // One test runs two builds into the same sink from two threads, so the vector needs the lock.
    std::lock_guard lock(mutex_);
    reports_.emplace_back((*v)["done"].get<std::uint64_t>(), (*v)["total"].get<std::uint64_t>());
    return true;
  }
  // Returns a copy made under the lock, which stays valid while further reports come in.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports_;
};

// Every patch file below `root`, by its path relative to the root.
std::map<std::string, PatchFile> written_patches(const fs::path& root) {
  std::map<std::string, PatchFile> out;
  // The iterator would throw on a missing folder, whereas a build that wrote nothing is a valid
  // result here and gives an empty map.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    auto parsed = parse_patch_text(e.path());
    EXPECT_TRUE(parsed) << parsed.error();
    // A file that does not parse fails the test above and is left out, so the number of entries
    // falls short as well.
    if (parsed) out.emplace(fs::relative(e.path(), root).string(), *parsed);
  }
  return out;
}

// The parameters are JSON text inside the patch file. When they cannot be read the test is marked
// as failed and goes on with the init patch, so that no empty result is dereferenced.
SynthParams params_of(const PatchFile& file) {
  auto p = read_synth_params_json(file.params);
  EXPECT_TRUE(p) << file.params;
  return p ? *p : init_patch();
}

TEST(SoundFontDisplayName, ReadsFileNamesAsPeopleNameThem) {
  // Pairs of file name and expected display name. "GrandPiano (2019) V1.2.sf3" loses its
  // extension, the bracketed part and the version, and is split at the capital: "Grand Piano". A
  // name that is nothing but a version, "1.0", stays, as there would be nothing left. "TIMPANI"
  // has no change from small to capital letters and is not split.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Orchestra_Strings-V2.sf2", "Orchestra Strings"},
      {"GrandPiano (2019) V1.2.sf3", "Grand Piano"},
      {"Piano+24bit.sf2", "Piano"},
      {"Pno-V1.sf2", "Pno-V1"},
      {"My Bank 2.0.sf2", "My Bank"},
      {"1.0.sf2", "1.0"},
      {"[Demo] Choir.sf2", "Choir"},
      {"Strings_V2_Final.sf2", "Strings"},
      {"ChamberStrings.sf2", "Chamber Strings"},
      {"TIMPANI.sf2", "TIMPANI"},
      {"Harp-V10 (44k)_v2.sf2", "Harp"},
      {"Bright-Keys_v12.sf3", "Bright-Keys"},
      {"Solo Cello (Legato) 3.sf2", "Solo Cello"},
      {"TimGM6mb.sf2", "Tim GM6mb"},
      {"FluidR3_GM.sf2", "FluidR3 GM"},
      {"MuseScore_General_Lite.sf3", "MuseScore General Lite"},
      // Beyond the table: a hidden name keeps its dot, a path keeps its last component,
      // Unicode letters split and Unicode spaces separate words.
      {".sf2", ".sf2"},
      {"dir/SoloViolin.sf2", "Solo Violin"},
      {"ÉtudeÀvant.sf2", "Étude Àvant"},
      {"Harp\u3000V2.sf2", "Harp"},
      {"", ""},
  };
  for (const auto& [file, want] : cases) EXPECT_EQ(soundfont_display_name(file), want) << file;
}

TEST(SoundFontFamily, GroupsByProgramAndDrumBanks) {
  EXPECT_EQ(gm_families().size(), 16u);
  EXPECT_EQ(soundfont_family(0, 0), "Piano");
  // Eight programs make a family: 47 / 8 = 5, the sixth of the sixteen.
  EXPECT_EQ(soundfont_family(0, 47), "Strings");
  EXPECT_EQ(soundfont_family(0, 127), "Sound Effects");
  // Program numbers above 127 are held at the last family; 130 / 8 = 16 would lie past the end of
  // the list.
  EXPECT_EQ(soundfont_family(0, 130), "Sound Effects");
  EXPECT_EQ(soundfont_family(119, 0), "Piano");
  // 119 is the last bank that goes by program and 120 the first that holds drums. Program 40 would
  // be a string instrument in a lower bank, so the bank decides.
  EXPECT_EQ(soundfont_family(120, 40), "Drum Kits");
  EXPECT_EQ(soundfont_family(128, 0), "Drum Kits");
}

// Gives each test its own data root with a SoundFont folder and a sink for the progress. The
// loader hook is installed before the test and removed after it.
class SoundFontBank : public ::testing::Test {
 protected:
  void SetUp() override { install_soundfont_loader(); }
  void TearDown() override { install_soundfont_loader(nullptr); }
  fs::path root() const { return scope.root() / "patches" / "Users" / "Soundfonts"; }
  // For builds that are expected to succeed: an error fails the test and yields an empty report.
  // Tests that want the error call build_soundfont_bank themselves.
  BuildReport build() {
    auto report = build_soundfont_bank(sink);
    EXPECT_TRUE(report) << report.error();
    return report ? *report : BuildReport{};
  }
  SoundFontFolderScope scope;
  ProgressSink sink;
};

TEST_F(SoundFontBank, ASinglePianoIsListedUnderItsFileAndGetsAWarmCopy) {
  write_bytes(scope.folder() / "Grand_Piano.sf2", sine_soundfont({{"Preset", 0, 0}}));
  const auto entries = scan_soundfonts();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].file, "Grand_Piano.sf2");
  EXPECT_EQ(entries[0].name, "Grand Piano");
  EXPECT_EQ(entries[0].error, "");
  ASSERT_EQ(entries[0].presets.size(), 1u);
  // The preset is called "Preset" in the file, yet the entry carries the display name of the file.
  EXPECT_EQ(entries[0].presets[0], (SoundFontPresetEntry{"Grand Piano", "Piano", 0, 0}));
  EXPECT_EQ(soundfont_list_json(entries),
            R"([{"file":"Grand_Piano.sf2","name":"Grand Piano","presets":[{"name":"Grand Piano","bank":0,"program":0,"family":"Piano"}],"error":""}])");

  const BuildReport report = build();
  // One preset, but two files written: the plain patch and its warm copy.
  EXPECT_EQ(report, (BuildReport{0, 2, {}, 0, ""}));
  // The total counts the files to write, not the presets. A report of 0 comes before the first
  // file, then one follows after each.
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}, {1, 2}, {2, 2}}));
  const auto files = written_patches(root());
  ASSERT_EQ(files.size(), 2u);
  // The path is the file's display name, the family, and the file name made from the patch name.
  // The bank field below names the same folder, counted from "Users".
  const PatchFile& plain = files.at("Grand Piano/Piano/" + patch_file_name("Grand Piano"));
  const PatchFile& warm = files.at("Grand Piano/Piano/" + patch_file_name("Grand Piano Warm"));
  EXPECT_EQ(plain.name, "Grand Piano");
  EXPECT_EQ(plain.category, "Piano");
  EXPECT_EQ(plain.mood, "Acoustic");
  EXPECT_EQ(plain.designer, "Grand Piano");
  EXPECT_EQ(plain.author, "Moravox");
  EXPECT_EQ(plain.origin, "soundfont");
  EXPECT_EQ(plain.bank, "Users/Soundfonts/Grand Piano/Piano");
  EXPECT_FALSE(plain.slot || plain.categoryCode || plain.words);
  EXPECT_EQ(warm.name, "Grand Piano Warm");
  EXPECT_EQ(warm.bank, plain.bank);

  const SynthParams p = params_of(plain), w = params_of(warm);
  // The source uses the real file name with its underscore, not the display name, because the
  // sample file is found by it. Bank and program follow after the bar.
  EXPECT_EQ(p.oscs[0].source, "sf:Grand_Piano.sf2|0:0");
  EXPECT_EQ(p.oscs[0].wtName, "Grand Piano");
  EXPECT_FALSE(p.afilter.on);
  EXPECT_TRUE(w.afilter.on);
  EXPECT_EQ(w.afilter.cutoff, 92.0f);
  EXPECT_EQ(w.afilter.reso, 0.0f);
  EXPECT_EQ(w.afilter.keytrack, 60.0f);
  // "Warm" belongs to the patch name alone; the oscillator still shows the name of the sampled
  // instrument.
  EXPECT_EQ(w.oscs[0].wtName, "Grand Piano");
  // Apart from the filter the copy is the measured patch itself.
  SynthParams undone = clone_synth_params(w);
  undone.afilter = p.afilter;
  // With the plain patch's filter put back, both are compared as JSON text, which covers the
  // written fields at once, the corrected level among them.
  EXPECT_EQ(*write_synth_params_json(undone), *write_synth_params_json(p));
}

TEST_F(SoundFontBank, NamesFamiliesAndFoldersOfOrdinarySoundFonts) {
  // Program 40 alone would mean Strings. The patch is expected under Piano and with a warm copy
  // all the same, so the program does not decide here.
  write_bytes(scope.folder() / "Upright Piano.sf2", sine_soundfont({{"Any", 0, 40}}));
  // Six awkward names in one file: two that differ in case alone, a drum bank, a program above
  // 127, an empty name and one that tries to climb out of the folder.
  write_bytes(scope.folder() / "Mixed.sf2", sine_soundfont({{"Strings", 0, 48},
                                                             {"strings", 1, 48},
                                                             {"Kit", 128, 0},
                                                             {"FX", 0, 130},
                                                             {"", 2, 3},
                                                             {"../../../Escape/..", 3, 4}}));
  // Has a "Strings" of its own, which keeps its plain name: names have to be unique within one
  // SoundFont, not across them.
  write_bytes(scope.folder() / "Other.sf2", sine_soundfont({{"Strings", 0, 48}, {"Second", 0, 1}}));
  const BuildReport report = build();
  EXPECT_EQ(report.errors, std::vector<std::string>{});
  // Two from the upright with its warm copy, six from Mixed and two from Other. The pianos in
  // these last two files get no warm copy.
  EXPECT_EQ(report.written, 10u);

  const auto files = written_patches(root());
  std::map<std::string, std::string> where;  // relative folder by patch name
  // The designer is part of the key because "Strings" occurs in two SoundFonts and one would
  // overwrite the other in the map.
  for (const auto& [rel, file] : files) where[file.designer + ":" + file.name] = fs::path(rel).parent_path().string();
  const std::map<std::string, std::string> want = {
      {"Upright Piano:Any", "Upright Piano/Piano"},
      {"Upright Piano:Any Warm", "Upright Piano/Piano"},
      {"Mixed:Strings", "Mixed/Ensemble"},
      {"Mixed:strings (1-48)", "Mixed/Ensemble"},
      {"Mixed:Kit", "Mixed/Drum Kits"},
      {"Mixed:FX", "Mixed/Sound Effects"},
      {"Mixed:", "Mixed/Piano"},
      {"Mixed:../../../Escape/..", "Mixed/Piano"},
      {"Other:Strings", "Other/Ensemble"},
      {"Other:Second", "Other/Piano"},
  };
  EXPECT_EQ(where, want);
  // Nothing left the bank root, whatever the names held.
  for (const auto& e : fs::recursive_directory_iterator(scope.root())) {
    if (e.is_regular_file() && e.path().extension() == ".moravox") {
      // The slash at the end of the prefix matters: without it a neighbouring folder whose name
      // merely starts with "Soundfonts" would pass.
      EXPECT_EQ(e.path().string().rfind(root().string() + "/", 0), 0u) << e.path();
    }
  }
}

TEST_F(SoundFontBank, UnreadableAndEmptySoundFontsAndTheProgressOfABuild) {
  // The first letters fix the order of the listing, on which the indexes below rely: four bytes
  // that are no SoundFont, a valid one without presets, and an ordinary one.
  write_bytes(scope.folder() / "a_junk.sf2", sf_fixture::Bytes{'n', 'o', 'p', 'e'});
  write_bytes(scope.folder() / "b_empty.sf2", sine_soundfont({}));
  write_bytes(scope.folder() / "c_three.sf2", sine_soundfont({{"One", 0, 10}, {"Two", 0, 11}, {"Three", 0, 12}}));
  const auto entries = scan_soundfonts();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries[0].presets.empty());
  // Asserted and not just expected, since the report is compared with this text further down.
  ASSERT_FALSE(entries[0].error.empty());
  EXPECT_TRUE(entries[1].presets.empty());
  EXPECT_EQ(entries[1].error, "");

  const BuildReport report = build();
  EXPECT_EQ(report.written, 3u);
  // The unreadable file costs one error line, its name and the error of the listing, and does not
  // stop the others from being built.
  EXPECT_EQ(report.errors, std::vector<std::string>{"a_junk.sf2: " + entries[0].error});
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  // A readable SoundFont without presets still gets its folder, under its display name, and adds
  // nothing to the total.
  EXPECT_TRUE(fs::is_directory(root() / "b empty"));
  EXPECT_TRUE(fs::is_empty(root() / "b empty"));
  EXPECT_FALSE(fs::exists(root() / "a_junk"));
}

TEST_F(SoundFontBank, AnEmptyOrMissingFolderListsNothingAndWritesNothing) {
  EXPECT_EQ(soundfont_list_json(scan_soundfonts()), "[]");
  EXPECT_EQ(build(), (BuildReport{0, 0, {}, 0, ""}));
  // From here on the folder itself is gone, which must give the same answers as an empty one and
  // no error.
  fs::remove_all(scope.folder());
  EXPECT_EQ(soundfont_list_json(scan_soundfonts()), "[]");
  EXPECT_EQ(build(), (BuildReport{0, 0, {}, 0, ""}));
  // One report per build even when there is nothing to write, so a listener hears of each build.
  EXPECT_EQ(sink.reports(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 0}}));
}

TEST_F(SoundFontBank, ABankRootThatCannotBeMadeFailsAndWritesNothing) {
  write_bytes(scope.folder() / "Grand_Piano.sf2", sine_soundfont({{"Preset", 0, 0}}));
  write_bytes(scope.root() / "patches", sf_fixture::Bytes{'x'});  // a file where the folder belongs
  // Called directly, because build() would count the expected error as a failure.
  auto report = build_soundfont_bank(sink);
  ASSERT_FALSE(report);
  // The message starts with the folder that could not be made and carries the number of the
  // system's error.
  EXPECT_EQ(report.error().rfind(root().string() + ": ", 0), 0u) << report.error();
  EXPECT_NE(report.error().find("(os error "), std::string::npos) << report.error();
  // The folder is made before the first report, so a failed build shows no progress at all.
  EXPECT_TRUE(sink.reports().empty());
}

TEST_F(SoundFontBank, TwoBuildsAtOnceLeaveEveryFileWhole) {
  std::vector<KeyedPreset> presets;
  for (std::uint16_t p = 0; p < 24; ++p) presets.push_back({"P" + std::to_string(p), 0, p});
  write_bytes(scope.folder() / "Many.sf2", sine_soundfont(presets));
  BuildReport a, b;
  // Both builds write the same 24 paths at the same time. `a` belongs to the thread until join()
  // and may be read only after it.
  std::thread other([&] { a = *build_soundfont_bank(sink); });
  b = build();
  other.join();
  EXPECT_EQ(a.written, 24u);
  EXPECT_EQ(b.written, 24u);
  const auto files = written_patches(root());  // each parses
  EXPECT_EQ(files.size(), 24u);
  for (const auto& e : fs::recursive_directory_iterator(root())) {
    if (e.is_regular_file()) {
      // A file with another ending would be an intermediate one that a build did not rename or
      // remove.
      EXPECT_EQ(e.path().extension(), ".moravox") << "left behind: " << e.path();
    }
  }
}

TEST_F(SoundFontBank, TheCommandsAnswerWhatTheDirectCallsAnswer) {
  write_bytes(scope.folder() / "Grand_Piano.sf2", sine_soundfont({{"Preset", 0, 0}}));
  write_bytes(scope.folder() / "junk.sf2", sf_fixture::Bytes{'x'});
  auto state = make_app_state();
  TaskPool pool{2};
  const test::Outcome listed = test::call(pool, state, "soundfont_list", "{}");
  EXPECT_TRUE(listed.resolved);
  // The command must answer with the very text of the direct call, the error entry of the junk
  // file included.
  EXPECT_EQ(listed.text, soundfont_list_json(scan_soundfonts()));
  const test::Outcome built = test::call(pool, state, "soundfont_build", "{}");
  EXPECT_TRUE(built.resolved);
  // This builds a second time over the files just written; the reports agree because a repeated
  // build counts its files in the same way.
  EXPECT_EQ(built.text, write_build_report(build()));
  // A plain file in place of the folder makes the next build fail, to compare the error path of
  // the command as well.
  fs::remove_all(scope.root() / "patches");
  write_bytes(scope.root() / "patches", sf_fixture::Bytes{'x'});
  const test::Outcome failed = test::call(pool, state, "soundfont_build", "{}");
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.error(), build_soundfont_bank(sink).error());
}

// ---- Debian's SoundFonts ------------------------------------------------------------------

const fs::path kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const fs::path kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const fs::path kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

TEST_F(SoundFontBank, ListsAndBuildsDebiansSoundFonts) {
  for (const fs::path& p : {kTim, kFluid, kMuse}) {
    if (!fs::exists(p)) GTEST_SKIP() << p << " is not installed";
    // Links keep the large files where they are and still put them into the scanned folder under
    // their own names.
    fs::create_symlink(p, scope.folder() / p.filename());
  }
  const auto entries = scan_soundfonts();
  ASSERT_EQ(entries.size(), 3u);
  const std::map<std::string, std::size_t> want = {
      {"FluidR3_GM.sf2", 189}, {"MuseScore_General_Lite.sf3", 311}, {"TimGM6mb.sf2", 136}};
  for (const SoundFontEntry& e : entries) {
    EXPECT_EQ(e.error, "") << e.file;
    EXPECT_EQ(e.presets.size(), want.at(e.file)) << e.file;
    for (const SoundFontPresetEntry& p : e.presets) EXPECT_EQ(p.family, soundfont_family(p.bank, p.program));
  }

  // remove() deletes the link and not the installed file. What follows builds the remaining
  // SoundFont alone.
  fs::remove(scope.folder() / kFluid.filename());
  fs::remove(scope.folder() / kMuse.filename());
  const BuildReport report = build();
  EXPECT_EQ(report.errors, std::vector<std::string>{});
  // One patch per preset: the pianos of a whole General MIDI set get no warm copies.
  EXPECT_EQ(report.written, 136u);
  const auto files = written_patches(root());
  ASSERT_EQ(files.size(), 136u);
  std::size_t measured = 0;
  for (const auto& [rel, file] : files) {
    EXPECT_EQ(file.origin, "soundfont");
    EXPECT_EQ(file.mood, "Acoustic");
    // The bank field holds the family as it is, while the folder on disk uses the cleaned form of
    // it, so the two are checked separately.
    EXPECT_EQ(file.bank, "Users/Soundfonts/Tim GM6mb/" + file.category);
    EXPECT_EQ(rel.rfind("Tim GM6mb/" + clean_file_stem(file.category) + "/", 0), 0u) << rel;
    const SynthParams p = params_of(file);
    EXPECT_EQ(p.oscs[0].wtName, file.name);
    // Re-measured, a patch sits at -20 dB unless its correction hit the +-18 dB limit.
    if (measured >= 6 || rel.size() % 4 != 0) continue;
    const auto ref = parse_soundfont_ref(p.oscs[0].source);
    ASSERT_TRUE(ref) << p.oscs[0].source;
    // The same preset is built once more without the correction, to learn how loud it is by
    // itself.
    const auto raw = measure_soundfont_level(soundfont_patch(ref->file, ref->bank, ref->program, file.name));
    const auto level = measure_soundfont_level(p);
    // The correction needed is -20 minus the raw level. A raw -41 dB would need +21, gets +18 and
    // ends at -23, so such patches are passed over, as are those that cannot be measured.
    if (!raw || !level || std::abs(*raw + 20.0f) > 18.0f) continue;
    EXPECT_NEAR(*level, -20.0f, 0.5f) << file.name;
    ++measured;
  }
  // If each candidate had been passed over, the loop would have proved nothing and still
  // succeeded; this makes sure that at least one level was compared.
  EXPECT_GT(measured, 0u);
}

}  // namespace
}  // namespace moravox
