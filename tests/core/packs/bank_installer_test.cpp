/*
 * Installs banks into a temporary patch folder and checks the files, the records inside them and
 * the error texts. The fixture supplies a patch root and a staging folder, and install() runs the
 * installer on both. Tests compare the folder tree before and after a call, because a refused or
 * failed installation must leave the installed files as they were. The tests without the fixture
 * check category names and the removal of old patch files on their own.
 */
#include "packs/bank_installer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "pack_test_support.hpp"
#include "store/patch_file.hpp"
#include "temp_dir.hpp"
#include "util/base64.hpp"
#include "util/sanitize.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Every file below a folder with its bytes (links as "-> target"), for before/after checks.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // The error code overloads keep a missing root from throwing: it simply gives an empty map. The
  // iterator does not enter linked folders, so what lies behind a link is not listed.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string key = it->path().lexically_relative(root).string();
    // Has to come before the folder test, since is_directory follows links and would report a
    // linked folder as a real one.
    if (it->is_symlink()) {
      out[key] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      // The trailing slash tells a folder from a file of the same name and makes empty folders
      // visible to the comparisons.
      out[key + "/"] = "";
    } else {
      out[key] = test::read_bytes(it->path());
    }
  }
  return out;
}

class BankInstallerTest : public ::testing::Test {
 protected:
  fs::path users() const { return dir_.path() / "patches" / "Users"; }
  fs::path staging() const { return dir_.path() / "staging"; }
  std::expected<std::size_t, std::string> install(const PackContents& contents) {
    return install_bank(users(), staging(), contents);
  }
  // A parse failure fails the test but still returns an empty record, so the checks after it go on
  // without a crash.
  PatchFile record_at(const fs::path& path) {
    auto parsed = parse_patch_text(path);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : PatchFile{};
  }
  // The staging folder may be missing or left empty; both mean that nothing was left behind.
  bool staging_is_empty() const { return !fs::exists(staging()) || fs::is_empty(staging()); }

  test::TempDir dir_;
};

// The patches are given as name, category, mood, designer and patch text, in that order.
PackContents bank(std::string name, std::vector<PackPatch> patches) {
  PackContents c;
  c.name = std::move(name);
  c.patches = std::move(patches);
  return c;
}

TEST(BankCategoryParts, SplitTrimDropAndSanitise) {
  const struct {
    std::string_view category;
    // ".." becomes "Untitled", so no part can lead out of the bank's folder. "con" gets an
    // underscore because Windows reserves that name for a device.
    std::vector<std::string> parts;
  } cases[] = {
      {" a / b ", {"a", "b"}},
      {"a/b", {"a", "b"}},
      {"/a//b/", {"a", "b"}},
      {"", {}},
      {" / ", {}},
      {"..", {"Untitled"}},
      {"a/../b", {"a", "Untitled", "b"}},
      {"Pads/Warm:Soft", {"Pads", "Warm_Soft"}},
      {"con", {"con_"}},
  };
  for (const auto& c : cases) EXPECT_EQ(category_folder_parts(c.category), c.parts) << c.category;
  // Counting uses the raw text: " a" and "a" are separate keys here, although both would give the
  // same folder.
  const auto counts = count_pack_categories(
      {{"1", "a", "", "", ""}, {"2", " a", "", "", ""}, {"3", "a", "", "", ""}, {"4", "", "", "", ""}});
  EXPECT_EQ(counts, (std::map<std::string, std::size_t>{{"", 1}, {" a", 1}, {"a", 2}}));
}

TEST_F(BankInstallerTest, WritesTheBankFolderWithItsFiles) {
  // The length is passed explicitly because the data contains zero bytes, where a plain C string
  // would end.
  const std::string png =
      std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xDE", 33);
  PackContents c = bank("Drift", {{"Warm", "a / b", "Calm", "", R"({"level":70})"},
                                  {"Blank", "a/b", "Calm", "", "  "},
                                  {"Warm", "/a//b/", "Dark", "Dee", "{}"},
                                  {"Loose", "", "", "", "{}"}});
  c.author = " Ann ";
  c.description = "  About the bank.  ";
  c.legal = "Use freely.";
  c.cover = base64_encode(png);
  const auto written = install(c);
  ASSERT_TRUE(written) << written.error();
  // "Blank" has nothing but spaces as its patch text and is skipped. It still takes a number, so
  // the files run 0000, 0002, 0003, and bank.json counts 4 patches.
  EXPECT_EQ(*written, 3u);

  const fs::path folder = users() / "Drift";
  EXPECT_EQ(test::read_bytes(folder / "bank.json"),
            R"({"author":" Ann ","description":"  About the bank.  ","name":"Drift","patches":4})");
  // The terms use the trimmed description, while bank.json keeps the pack's text with its spaces.
  EXPECT_EQ(test::read_bytes(folder / "Terms of use.txt"), "Drift\n\nAbout the bank.\n\nUse freely.\n");
  EXPECT_EQ(test::read_bytes(folder / "cover.png"), png);
  EXPECT_EQ(test::run_command("file --brief --mime-type '" + (folder / "cover.png").string() + "'").out,
            "image/png");

  const std::map<std::string, std::string> want_files = {{"a/", ""},
                                                         {"a/b/", ""},
                                                         {"a/b/0000_Warm.moravox", ""},
                                                         {"a/b/0002_Warm.moravox", ""},
                                                         {"0003_Loose.moravox", ""},
                                                         {"bank.json", ""},
                                                         {"cover.png", ""},
                                                         {"Terms of use.txt", ""}};
  std::map<std::string, std::string> names;
  for (const auto& [name, bytes] : tree_of(folder)) names[name] = "";
  EXPECT_EQ(names, want_files);

  const PatchFile first = record_at(folder / "a" / "b" / "0000_Warm.moravox");
  EXPECT_EQ(first.slot, 0u);
  // The record keeps the category as the pack wrote it, but its bank path uses the cleaned parts.
  // That is how "a / b" and "/a//b/" end up in one folder.
  EXPECT_EQ(first.category, "a / b");
  EXPECT_EQ(first.bank, "Users/Drift/a/b");
  // The patch names no designer, so the bank's author steps in, trimmed from " Ann ". The third
  // patch has its own and keeps it.
  EXPECT_EQ(first.designer, "Ann");
  EXPECT_EQ(first.author, "Moravox");
  EXPECT_EQ(first.origin, "mor");
  EXPECT_EQ(first.mood, "Calm");
  const PatchFile third = record_at(folder / "a" / "b" / "0002_Warm.moravox");
  EXPECT_EQ(third.category, "/a//b/");
  EXPECT_EQ(third.bank, "Users/Drift/a/b");
  EXPECT_EQ(third.designer, "Dee");
  EXPECT_EQ(record_at(folder / "0003_Loose.moravox").bank, "Users/Drift");
  EXPECT_TRUE(staging_is_empty());
}

TEST_F(BankInstallerTest, PlacesTheBankByOwnerAndFallsBackToImportedDesigners) {
  const struct {
    std::string owner, author;
    fs::path folder;
    std::string bank_field, designer;
  } cases[] = {
      {"", "", "Pads", "Users/Pads", "Imported"},
      {"  ", " Bo ", "Pads", "Users/Pads", "Bo"},
      {"Ann B", "", fs::path("Ann B") / "Pads", "Ann B/Pads", "Imported"},
      {" ../x ", "", fs::path("_x") / "Pads", "../x/Pads", "Imported"},
  };
  for (const auto& c : cases) {
    PackContents contents = bank("Pads", {{"One", "", "", "", "{}"}});
    contents.owner = c.owner;
    contents.author = c.author;
    ASSERT_TRUE(install(contents)) << c.owner;
    const PatchFile record = record_at(users() / c.folder / "0000_One.moravox");
    EXPECT_EQ(record.bank, c.bank_field) << c.owner;
    EXPECT_EQ(record.designer, c.designer) << c.owner;
    // Several cases install to the same place, so the folder is removed to keep one from reading
    // another's file.
    fs::remove_all(users());
  }
  // A name of dots and slashes stays one folder below the root.
  ASSERT_TRUE(install(bank("../../..", {{"One", "", "", "", "{}"}})));
  EXPECT_EQ(sanitize_file_name("../../.."), "_.._");
  EXPECT_TRUE(fs::exists(users() / "_.._" / "0000_One.moravox"));
}

TEST_F(BankInstallerTest, AReinstallLeavesOnlyTheNewFiles) {
  PackContents first =
      bank("Drift", {{"A", "Keys/EP", "", "", "{}"}, {"B", "Pads", "", "", "{}"}, {"C", "", "", "", "{}"}});
  // The first cover is a JPEG and the second a PNG, so the reinstall must also remove a cover that
  // the new one would not overwrite.
  first.cover = base64_encode("\xFF\xD8\xFF\xE0 a jpeg");
  first.legal = "Old terms";
  ASSERT_TRUE(install(first));
  const fs::path folder = users() / "Drift";
  test::write_bytes(folder / "notes.txt", "mine");           // not the installer's: stays
  test::write_bytes(folder / "Pads" / "mine.moravox", "x");  // nor is this

  PackContents second = bank("Drift", {{"Z", "Keys", "", "", "{}"}});
  second.cover = base64_encode(std::string("\x89PNG\r\n\x1A\n png", 12));
  ASSERT_TRUE(install(second));
  std::map<std::string, std::string> names;
  for (const auto& [name, bytes] : tree_of(folder)) names[name] = "";
  // "Keys/EP" is gone because its removed patch left it empty; "Pads" stays for the user's file,
  // whose name has no leading number.
  const std::map<std::string, std::string> want = {
      {"Keys/", ""},     {"Keys/0000_Z.moravox", ""}, {"Pads/", ""},     {"Pads/mine.moravox", ""},
      {"bank.json", ""}, {"cover.png", ""},           {"notes.txt", ""}, {"Terms of use.txt", ""}};
  EXPECT_EQ(names, want);
  EXPECT_EQ(test::read_bytes(folder / "Terms of use.txt"), "Drift\n\nOld terms\n");  // kept without new terms
}

TEST_F(BankInstallerTest, AFailureLeavesTheEarlierInstallationAsItWas) {
  ASSERT_TRUE(install(bank("Drift", {{"A", "Keys", "", "", "{}"}, {"B", "Pads", "", "", "{}"}})));
  const auto before = tree_of(users());
  // The third patch's file name is longer than the file system allows.
  const auto failed = install(bank("Drift", {{"A2", "Keys", "", "", "{}"},
                                             {"B2", "", "", "", "{}"},
                                             {std::string(300, 'n'), "Pads", "", "", "{}"},
                                             {"D2", "", "", "", "{}"}}));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("File name too long"), std::string::npos) << failed.error();
  // The message must not show the path of the staging folder, which means nothing to the user.
  EXPECT_EQ(failed.error().find("staging"), std::string::npos) << failed.error();
  EXPECT_EQ(tree_of(users()), before);
  EXPECT_TRUE(staging_is_empty());
}

TEST_F(BankInstallerTest, RefusesBeforeWritingAnything) {
  // Has patches but no bank.json, which marks it as the user's own folder. "Linked" below gets a
  // bank.json so that it passes this check and reaches the one for links.
  fs::create_directories(users() / "My Patches");
  test::write_bytes(users() / "My Patches" / "0001_Mine.moravox", "the user's own");
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  test::write_bytes(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, users() / "Evil");
  fs::create_directories(users() / "Linked");
  test::write_bytes(users() / "Linked" / "bank.json", "{}");
  fs::create_directory_symlink(outside, users() / "Linked" / "Pads");
  // Covers the whole temporary folder, so even a new staging folder or a change behind a link
  // would show up.
  const auto before = tree_of(dir_.path());

  const struct {
    PackContents contents;
    std::string error;
  } cases[] = {
      {bank("My Patches", {{"A", "", "", "", "{}"}}),
       "Users/My Patches already holds patches that were not imported: rename it to import this bank"},
      {bank("Evil", {{"A", "", "", "", "{}"}}), (users() / "Evil").string() + " is outside the patch folder"},
      {bank("Linked", {{"A", "Pads", "", "", "{}"}}),
       (users() / "Linked" / "Pads").string() + " is outside the patch folder"},
      {bank("Bad", {{"A", "", "", "", "{}"}, {"B", "", "", "", "{\"level\":"}}),
       "Bad / B: EOF while parsing a value at line 1 column 9"},
      {bank("Big", std::vector<PackPatch>(kMaxInstalledPatches + 1)),
       "the bank holds too many patches (at most 100000)"},
      {bank("Huge", {{"A", "", "", "", "{\"name\":\"" + std::string(kPatchFileCap, 'x') + "\"}"}}),
       "Huge / A: the patch file is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    const auto result = install(c.contents);
    ASSERT_FALSE(result) << c.contents.name;
    EXPECT_EQ(result.error(), c.error) << c.contents.name;
  }
  EXPECT_EQ(tree_of(dir_.path()), before);
}

TEST_F(BankInstallerTest, SweepsStagingFoldersLeftByACrash) {
  // No process runs with the highest pid; a folder of this process is its own business.
  const fs::path stale = staging() / "2147483647-0";
  const fs::path own = staging() / (std::to_string(::getpid()) + "-999");
  fs::create_directories(stale / "Pads");
  test::write_bytes(stale / "Pads" / "0000_A.moravox", "half");
  fs::create_directories(own);
  // The sweep is part of an ordinary installation, so a successful install is enough to trigger
  // it.
  ASSERT_TRUE(install(bank("Drift", {{"A", "", "", "", "{}"}})));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(own));
}

TEST(BankPurge, TakesOnlyTheInstallersFilesAndNeverEntersALink) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "bank";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(folder / "Keys" / "Deep");
  fs::create_directories(outside);
  // Names to be removed: four or more digits, an underscore, a name and ".moravox", at any depth.
  for (const char* name :
       {"0000_A.moravox", "12345_B.moravox", "Keys/0001_C.moravox", "Keys/Deep/0002_D.moravox"}) {
    test::write_bytes(folder / name, "x");
  }
  // Near misses that must stay: no number, three digits, an upper-case extension, no name after
  // the underscore, and another extension.
  for (const char* name :
       {"mine.moravox", "000_short.moravox", "0001_A.MORAVOX", "0001_.moravox", "0003_x.txt"}) {
    test::write_bytes(folder / name, "kept");
  }
  test::write_bytes(outside / "0005_E.moravox", "outside");
  fs::create_directory_symlink(outside, folder / "Link");
  purge_bank_patch_files(folder);
  std::vector<std::string> left;
  for (const auto& [name, bytes] : tree_of(folder)) left.push_back(name);
  // "Keys" and "Keys/Deep" are missing because folders emptied by the purge go too. The link
  // itself stays. The order is that of the map's keys, with upper case before lower case.
  EXPECT_EQ(left, (std::vector<std::string>{"0001_.moravox", "0001_A.MORAVOX", "0003_x.txt",
                                            "000_short.moravox", "Link", "mine.moravox"}));
  EXPECT_TRUE(fs::exists(outside / "0005_E.moravox"));
}

}  // namespace
}  // namespace moravox
