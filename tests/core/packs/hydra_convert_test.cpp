/*
 * Converts folders of bank archives into patch files and checks the report, the files on disk and
 * the errors. For each bank, the entries are sorted, their bodies are split into 16-bit words, and
 * hydra_map.json says which word sets which parameter in a base JSON text. The result is saved
 * under the converted folder as one folder per bank, with slot and name in each file name. An
 * unreadable bank ends the run, while a patch that is too short or cannot be saved is noted in the
 * report and the run goes on. The last test drives the same conversion through the import_hydra
 * command.
 */
#include "packs/hydra_convert.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "app/app_state.hpp"
#include "app/command_harness.hpp"
#include "app/task.hpp"
#include "hydra_test_support.hpp"
#include "json/json_read.hpp"
#include "store/library_fixture.hpp"
#include "store/patch_file.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using json::Json;
using test::BankEntryFixture;
using test::make_bank;

// A ".patch" entry of the converter's layout: header, category, name and zero byte, padded
// to byte 22, then the words; `length` cuts or pads the whole entry when given.
std::string hydra_entry(std::string_view name, std::uint8_t category, const std::vector<std::uint16_t>& words,
                        std::optional<std::size_t> length = std::nullopt) {
  std::string out = test::patch_bytes(name, category);
  // Words are read from byte 22, so short names are padded up to there. The four header bytes, the
  // category and the ending zero leave room for a name of 16 bytes; a longer one would push the
  // words past their place.
  if (out.size() < 22) out.resize(22, '\0');
  for (std::uint16_t w : words) {
    // Low byte first: 0x8000 is stored as 00 80.
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
  // Padding with 0x01 instead of zero makes filler visible, since two such bytes read back as the
  // word 0x0101, or 257.
  if (length) out.resize(*length, '\x01');
  return out;
}

// A parameter is the word, read as a signed 16-bit number, times the scale plus the offset. Word 0
// holding 4 gives a cutoff of 2, and word 1 holding 10 gives a level of 9.
constexpr std::string_view kMap = R"([
  {"word": 0, "param": "cutoff", "scale": 0.5},
  {"word": 1, "param": "level", "scale": 1, "offset": -1}
])";
// "name" has no map entry, so it shows that text outside the map passes through unchanged.
constexpr std::string_view kBase = R"({"cutoff":0,"level":0,"name":"init"})";

// Lists folders as well as files, so a stray empty folder fails a comparison too. A missing root
// gives an empty set, and the sorted set hides the unspecified order of directory iteration.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

class HydraConvertTest : public ::testing::Test {
 protected:
  // Must stay declared before the two paths below, because members are initialised in order and
  // both paths are built from it.
  test::TempDir dir;
  fs::path resource = dir.path() / "Info" / "patches";
  fs::path converted = dir.path() / "data" / "patches" / "converted";

  // Creates the resource folder but not the converted one, so a test can tell whether the
  // converter made it.
  void SetUp() override {
    fs::create_directories(resource);
    write_map(kMap);
  }
  // The stream is a temporary, so the text is flushed and the file closed when the statement ends,
  // before a conversion can read it.
  void write_map(std::string_view text) { std::ofstream(resource / "hydra_map.json", std::ios::trunc) << text; }
  std::expected<BuildReport, std::string> convert(std::string_view base = kBase) {
    return convert_hydra_banks(resource, converted, base);
  }
  // A file that does not parse records a failure and yields a blank patch, so the checks that
  // follow fail normally instead of reading from an error.
  PatchFile read_back(const fs::path& relative) {
    auto patch = parse_patch_text(converted / relative);
    EXPECT_TRUE(patch) << patch.error();
    return patch ? *patch : PatchFile{};
  }
};

TEST_F(HydraConvertTest, ABankBecomesOneFolderOfPatchFilesInEntryOrder) {
  // list.xml comes first and is damaged: the converter never reads it.
  make_bank(resource / "My_Bank.hydra",
            {{"list.xml", "<patch id=\"0\" name=\"Listed\"/>", true},
             {"b.patch", hydra_entry("Beta", 200, {4, 0xFFFF, 9})},
             {"a.patch", hydra_entry("Alpha", 3, {0x8000, 10})}},
            Json{{"damage", "crc"}});
  // b.patch was stored first, yet Alpha must get slot 0 because slots follow the sorted entry
  // names. The names also stay Alpha and Beta, with "Listed" appearing nowhere.
  auto report = convert();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->banks, 1u);
  EXPECT_EQ(report->written, 2u);
  EXPECT_TRUE(report->errors.empty());
  EXPECT_EQ(report->mappedPerPatch, 2u);
  EXPECT_EQ(report->outDir, converted.string());
  EXPECT_EQ(files_under(converted),
            (std::set<std::string>{"My Bank", "My Bank/000_Alpha.moravox", "My Bank/001_Beta.moravox"}));

  const PatchFile alpha = read_back("My Bank/000_Alpha.moravox");
  EXPECT_EQ(alpha.name, "Alpha");
  EXPECT_EQ(alpha.slot, 0u);
  EXPECT_EQ(alpha.category, "Bass");
  EXPECT_EQ(alpha.categoryCode, 3);
  EXPECT_EQ(alpha.author, "My Bank");
  EXPECT_EQ(alpha.bank, "My Bank");
  EXPECT_EQ(alpha.origin, "hydra");
  EXPECT_EQ(alpha.designer, "");
  // The words are saved as the unsigned values found in the entry, even where the parameters treat
  // them as signed.
  EXPECT_EQ(alpha.words, (std::vector<std::uint16_t>{0x8000, 10}));
  // 0x8000 is -32768 as a signed word, and half of it is -16384. The level is 10 - 1 = 9.
  EXPECT_EQ(alpha.params, R"({"cutoff":-16384.0000,"level":9.0000,"name":"init"})");

  const PatchFile beta = read_back("My Bank/001_Beta.moravox");
  EXPECT_EQ(beta.slot, 1u);
  EXPECT_EQ(beta.category, "Other");
  // The byte is kept although its category name is just the fallback "Other", so the original code
  // is not lost.
  EXPECT_EQ(beta.categoryCode, 200);
  EXPECT_EQ(beta.words, (std::vector<std::uint16_t>{4, 0xFFFF, 9}));
  // Cutoff is 4 × 0.5 = 2, and 0xFFFF is -1, which the offset takes to -2. The third word, 9, has
  // no map entry and survives in the word list alone.
  EXPECT_EQ(beta.params, R"({"cutoff":2.0000,"level":-2.0000,"name":"init"})");
}

// The entry names p0 to p9 sort in the order they are added, so the digit is also the slot. Each
// special case can then be looked up by its number.
TEST_F(HydraConvertTest, NamesStemsPositionsAndShortBodies) {
  std::vector<BankEntryFixture> entries;
  for (int k = 0; k < 4; ++k) entries.push_back({"p" + std::to_string(k) + ".patch", hydra_entry("P" + std::to_string(k), 0, {1})});
  // 23 bytes leave a body of one byte, less than a whole word, so this patch is reported and not
  // written.
  entries.push_back({"p4.patch", hydra_entry("Short", 0, {}, 23)});
  entries.push_back({"p5.patch", hydra_entry("Pad/Lead: X", 0, {1})});
  entries.push_back({"p6.patch", hydra_entry("", 0, {1})});
  entries.push_back({"p7.patch", hydra_entry("Deep Pad JK", 11, {1})});
  // The entry is cut to 3000 bytes, which leaves (3000 - 22) / 2 = 1489 words, more than the 1382
  // the converter keeps.
  entries.push_back({"p8.patch", hydra_entry("Long", 0, std::vector<std::uint16_t>(1500, 7), 3000)});
  entries.push_back({"p9.patch", hydra_entry("Tiny", 0, {}, 25)});
  make_bank(resource / "Set.hydra", entries);

  auto report = convert();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->written, 9u);
  EXPECT_EQ(report->errors, (std::vector<std::string>{"Set / Short: body too short"}));
  const std::set<std::string> files = files_under(converted / "Set");
  // The rejected patch leaves a gap at 004. Later patches keep their position in the bank instead
  // of moving up.
  EXPECT_FALSE(files.contains("004_Short.moravox"));
  EXPECT_TRUE(files.contains("005_Pad_Lead_ X.moravox"));
  EXPECT_TRUE(files.contains("006_p6_patch.moravox"));
  EXPECT_TRUE(files.contains("007_Deep Pad JK.moravox"));

  // An empty name falls back to the entry name. The patch keeps its dot, while the file name has
  // an underscore there.
  EXPECT_EQ(read_back("Set/006_p6_patch.moravox").name, "p6.patch");
  const PatchFile deep = read_back("Set/007_Deep Pad JK.moravox");
  EXPECT_EQ(deep.slot, 7u);
  EXPECT_EQ(deep.designer, "JK");
  EXPECT_EQ(deep.category, "Lead");
  EXPECT_EQ(read_back("Set/008_Long.moravox").words->size(), 1382u);
  // 25 bytes: one whole word, the odd byte unused.
  EXPECT_EQ(read_back("Set/009_Tiny.moravox").words, (std::vector<std::uint16_t>{0x0101}));
  // The single word 0x0101 is 257, and half of that is 128.5. With no second word, level keeps the
  // base text's own 0 and is not rewritten as 0.0000.
  EXPECT_EQ(read_back("Set/009_Tiny.moravox").params, R"({"cutoff":128.5000,"level":0,"name":"init"})");
}

// The fallback name keeps its folder inside the patch, but in the file name the slash becomes an
// underscore, so no extra folder appears on disk.
TEST_F(HydraConvertTest, AnEntryInAFolderNamesItselfWithItsFolder) {
  make_bank(resource / "Folders.hydra", {{"Set/A.patch", hydra_entry("", 0, {1})}});
  ASSERT_TRUE(convert());
  EXPECT_EQ(read_back("Folders/000_Set_A_patch.moravox").name, "Set/A.patch");
}

// Banks run in the order A, B, C. A's file stays on disk, C is not reached, and B's good first
// patch is missing too, so a bank has to be read completely before its first file is written.
TEST_F(HydraConvertTest, ABadEntryEndsTheConversionAfterTheBanksBeforeIt) {
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("One", 0, {1})}});
  make_bank(resource / "B.hydra",
            {{"a.patch", hydra_entry("Fine", 0, {1})}, {"b.patch", std::string(5, '\0')}});
  make_bank(resource / "C.hydra", {{"a.patch", hydra_entry("Later", 0, {1})}});
  auto report = convert();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), (resource / "B.hydra").string() + ": patch too short: 5 bytes");
  EXPECT_EQ(files_under(converted), (std::set<std::string>{"A", "A/000_One.moravox"}));
}

TEST_F(HydraConvertTest, MappedPerPatchIsTheLargestOverTheBanksLastWrittenPatches) {
  std::string map = "[";
  std::string base = "{";
  for (int k = 0; k < 12; ++k) {
    // These map entries leave out scale and offset, so both have to be optional.
    map += (k ? "," : "") + std::string("{\"word\":") + std::to_string(k) + ",\"param\":\"k" + std::to_string(k) + "\"}";
    base += (k ? "," : "") + std::string("\"k") + std::to_string(k) + "\":0";
  }
  write_map(map + "]");
  base += "}";
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("Few", 0, {1, 2})},
                                   {"b.patch", hydra_entry("All", 0, std::vector<std::uint16_t>(12, 3))}});
  make_bank(resource / "B.hydra", {{"a.patch", hydra_entry("Nine", 0, std::vector<std::uint16_t>(9, 3))}});
  // 10 + 12 is 22 bytes, exactly where the body would start, so there is not a single word.
  make_bank(resource / "C.hydra", {{"a.patch", hydra_entry("Short", 0, {}, 10 + 12)}});
  make_bank(resource / "D.hydra", {{"readme.txt", "no patches"}});
  auto report = convert(base);
  ASSERT_TRUE(report) << report.error();
  // C and D write nothing but still count as banks. A ends on a patch with 12 mapped words and B
  // on one with 9, so the 12 must not be replaced by a later bank's smaller number.
  EXPECT_EQ(report->banks, 4u);
  EXPECT_EQ(report->written, 3u);
  EXPECT_EQ(report->mappedPerPatch, 12u);
  EXPECT_EQ(report->errors, (std::vector<std::string>{"C / Short: body too short"}));
}

TEST_F(HydraConvertTest, RefusalsWriteNothing) {
  // No bank: a capitalised extension does not count.
  std::ofstream(resource / "Caps.HYDRA") << "x";
  std::ofstream(resource / "notes.txt") << "x";
  EXPECT_EQ(convert().error(), "no .hydra banks in " + resource.string());

  // No usable map: the first bank in byte order is named.
  make_bank(resource / "b.hydra", {{"a.patch", hydra_entry("One", 0, {1})}});
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("One", 0, {1})}});
  // 'A' sorts before 'b' in bytes, although b.hydra was created first.
  const std::string refusal = (resource / "A.hydra").string() +
                              ": the Hydra format is not mapped yet (no hydra_map.json next to the banks), so every "
                              "converted patch would be an empty default. Nothing was written.";
  // An empty map file and a map whose one entry has a negative word index are refused with the
  // same text as a missing map.
  for (const char* map : {"", R"([{"word": -1, "param": "cutoff"}])"}) {
    write_map(map);
    EXPECT_EQ(convert().error(), refusal);
  }
  fs::remove(resource / "hydra_map.json");
  EXPECT_EQ(convert().error(), refusal);
  // Looks at the parent folder, so even an empty folder left on the way to the converted one would
  // fail the test.
  EXPECT_FALSE(fs::exists(converted.parent_path()));

  // A folder that cannot be listed.
  EXPECT_EQ(convert_hydra_banks(dir.path() / "gone", converted, kBase).error(),
            (dir.path() / "gone").string() + ": No such file or directory (os error 2)");
}

TEST_F(HydraConvertTest, BankFoldersAreSafeNamesInsideTheConvertedFolder) {
  // The bank name here is "..", which as a folder would lead out of the converted folder. The
  // folder becomes "Untitled", while the patch still records the name "..".
  make_bank(resource / "...hydra", {{"a.patch", hydra_entry("Dots", 0, {1})}});
  make_bank(resource / "Ctl\x01_Bank.hydra", {{"a.patch", hydra_entry("Ctl", 0, {1})}});
  auto report = convert();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->written, 2u);
  EXPECT_EQ(files_under(converted), (std::set<std::string>{"Untitled", "Untitled/000_Dots.moravox", "Ctl_ Bank",
                                                           "Ctl_ Bank/000_Ctl.moravox"}));
  EXPECT_EQ(read_back("Untitled/000_Dots.moravox").bank, "..");
  const PatchFile ctl = read_back("Ctl_ Bank/000_Ctl.moravox");
  // The control byte and the underscore each became a space, which gives two in the bank name. In
  // the folder name the control byte is an underscore instead.
  EXPECT_EQ(ctl.bank, "Ctl  Bank");
  EXPECT_EQ(ctl.author, "Ctl  Bank");
}

TEST_F(HydraConvertTest, ALinkAtTheBankFolderIsNotWrittenThrough) {
  make_bank(resource / "Linked.hydra", {{"a.patch", hydra_entry("One", 0, {1})}});
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(converted);
  // The link sits exactly where the bank's folder would go, so a plain write would land in
  // "elsewhere". The resolved path is refused for the patch, but the run as a whole still
  // succeeds.
  fs::create_directory_symlink(elsewhere, converted / "Linked");
  auto report = convert();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->written, 0u);
  EXPECT_EQ(report->errors,
            (std::vector<std::string>{(converted / "Linked" / "000_One.moravox").string() + " is outside the patch folder"}));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

// An empty base gives nothing to place parameters in. The patch is reported as an error and left
// off the disk, and mappedPerPatch stays 0 because no patch was written.
TEST_F(HydraConvertTest, AnEmptyBaseTextIsNotSavedAsAFileThatCannotLoad) {
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("One", 0, {1})}});
  auto report = convert("");
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->written, 0u);
  EXPECT_EQ(report->mappedPerPatch, 0u);
  EXPECT_EQ(report->errors, (std::vector<std::string>{(converted / "A" / "000_One.moravox").string() +
                                                      ": the patch has no parameter block"}));
  EXPECT_FALSE(fs::exists(converted / "A" / "000_One.moravox"));
}

TEST_F(HydraConvertTest, ASecondRunWritesTheSameBytes) {
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("One", 3, {1, 2})}, {"b.patch", hydra_entry("Two", 4, {5})}});
  auto first = convert();
  ASSERT_TRUE(first);
  // Both texts are read before the second run, which writes to the same paths; reading them later
  // would compare the new files with themselves.
  const std::string one = test::read_text(converted / "A" / "000_One.moravox");
  const std::string two = test::read_text(converted / "A" / "001_Two.moravox");
  auto second = convert();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(test::read_text(converted / "A" / "000_One.moravox"), one);
  EXPECT_EQ(test::read_text(converted / "A" / "001_Two.moravox"), two);
}

// Three digits is a minimum, so slot 1000 keeps its four. Outer spaces are trimmed, and each
// two-byte é turns into one underscore, which shows that replacement goes by character and not by
// byte.
TEST(HydraConvertNames, FileNamesPadTheSlotToThreeDigits) {
  EXPECT_EQ(hydra_patch_file_name(7, "Deep Pad JK"), "007_Deep Pad JK.moravox");
  EXPECT_EQ(hydra_patch_file_name(1000, "  Spaced  "), "1000_Spaced.moravox");
  EXPECT_EQ(hydra_patch_file_name(12, "\xC3\xA9t\xC3\xA9"), "012__t_.moravox");
}

// ---- The command -------------------------------------------------------------------------

class ImportHydraCommand : public test::DataFolderTest {
 protected:
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{2};
  fs::path old_cwd = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the base class tears
  // down and before another test relies on it.
  void TearDown() override {
    fs::current_path(old_cwd);
    DataFolderTest::TearDown();
  }
};

TEST_F(ImportHydraCommand, ArgumentsResourceFolderAndReport) {
  // defaultParams must be a string holding JSON text. An object is rejected while the arguments
  // are read, before a search for banks.
  auto rejected = test::call_with(pool, state, "import_hydra", Json{{"defaultParams", Json::object()}});
  EXPECT_FALSE(rejected.resolved);
  EXPECT_TRUE(rejected.error().starts_with("invalid args `defaultParams` for command `import_hydra`")) << rejected.error();

  // Searched from the working folder (and the program's, which holds no banks).
  fs::create_directories(base_ / "app");
  fs::current_path(base_ / "app");
  auto none = test::call_with(pool, state, "import_hydra", Json{{"defaultParams", "{}"}});
  EXPECT_EQ(none.error(), "no .hydra banks found (Info/patches is only present in the project folder)");

  const fs::path resource = base_ / "app" / "Info" / "patches";
  fs::create_directories(resource);
  std::ofstream(resource / "hydra_map.json") << kMap;
  make_bank(resource / "A.hydra", {{"a.patch", hydra_entry("One", 0, {1, 2})}});
  auto done = test::call_with(pool, state, "import_hydra", Json{{"defaultParams", std::string(kBase)}});
  ASSERT_TRUE(done.resolved) << done.text;
  const fs::path out = data_ / "patches" / "converted";
  // The path goes through the JSON writer so that characters needing escapes match the reply,
  // which is compared as exact text including the order of its keys.
  std::string expected_out;
  json::append_json_string(expected_out, out.string());
  EXPECT_EQ(done.text, "{\"banks\":1,\"written\":1,\"errors\":[],\"mappedPerPatch\":2,\"outDir\":" + expected_out + "}");
  EXPECT_TRUE(fs::exists(out / "A" / "000_One.moravox"));
}

}  // namespace
}  // namespace moravox
