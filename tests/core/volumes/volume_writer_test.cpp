// The shared volume writer on a small table of its own: files and their fields, the
// manifest and the marker, the rebuild's stale-file rule, hostile manifests and failures.
#include "volumes/volume_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/synth_params.hpp"
#include "store/library_fixture.hpp"
#include "store/patch_file.hpp"
#include "volume_test_util.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> kCategories = {"Cat A", "Cat B"};
const VolumeLayout kLayout{"Test Volume", kCategories, "test", ".test-manifest", ".test-volume"};

// Twelve voices, alternately in the two categories, so progress reports 0, 10 and 11.
std::vector<GeneratedVoice> small_table() {
  std::vector<GeneratedVoice> voices;
  for (std::size_t i = 0; i < 12; ++i) {
    GeneratedVoice v;
    v.name = "Voice " + std::to_string(i);
    // Identical params leave name and category as what tells the voices apart, so a test can
    // single one out by changing its params.
    v.params = init_patch();
    v.category = i % 2;
    voices.push_back(std::move(v));
  }
  return voices;
}

std::string file_of(std::size_t i) { return std::string(kCategories[i % 2]) + "/" + patch_file_name("Voice " + std::to_string(i)); }

// "sha256  ./relative" lines of every file and link below `root` (links by their target text).
std::string tree_digest(const fs::path& root) {
  // NUL separators keep names with spaces such as Cat A whole, and the sort removes directory
  // order. sha256sum follows links and hashes the target's content, so the second find adds where
  // each link points.
  return test::shell_output("cd " + test::shell_quoted(root) +
                           " && find . \\( -type f -o -type l \\) -print0 | sort -z | xargs -0 -r sha256sum; "
                           "find . -type l -print0 | sort -z | xargs -0 -r -n1 readlink");
}

class VolumeWriterTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    test::DataFolderTest::SetUp();
    volume_ = users_ / "Test Volume";
  }
  const fs::path& volume() const { return volume_; }
  // Emptying calls_ first ties the recorded progress to the latest build. A test that changes
  // volume_ or table_ must do so before calling this.
  VolumeWriteResult write(const ParamsWriter& to_json = params_to_json_text) {
    calls_.clear();
    return write_volume(volume(), table_, kLayout, to_json,
                        [this](std::uint64_t done, std::uint64_t total) {
                          calls_.push_back(std::to_string(done) + "/" + std::to_string(total));
                        });
  }
  fs::path volume_;
  std::vector<GeneratedVoice> table_ = small_table();
  std::vector<std::string> calls_;
};

TEST_F(VolumeWriterTest, WritesEveryVoiceWithItsFieldsThenTheSortedManifestAndTheMarker) {
  const VolumeWriteResult result = write();
  EXPECT_EQ(result.written, 12u);
  EXPECT_TRUE(result.errors.empty());
  // Progress gives the index reached, not a finished count: with 12 voices it fires at 0, at 10
  // and at the last index 11, so 12/12 never appears.
  EXPECT_EQ(calls_, (std::vector<std::string>{"0/12", "10/12", "11/12"}));

  for (std::size_t i = 0; i < table_.size(); ++i) {
    auto read = parse_patch_text(volume() / file_of(i));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->name, table_[i].name);
    EXPECT_EQ(read->category, "Test Volume");
    EXPECT_EQ(read->mood, "Digital");
    EXPECT_EQ(read->author, "Moravox");
    EXPECT_EQ(read->designer, kVolumeDesigner);
    EXPECT_EQ(read->origin, "test");
    EXPECT_EQ(read->bank, "Users/Test Volume/" + std::string(kCategories[i % 2]));
    // Slots count through the whole table, not per category: voice 3 is the second in Cat B and
    // still has slot 3.
    EXPECT_EQ(read->slot, std::optional<std::uint64_t>(i));
    EXPECT_FALSE(read->categoryCode.has_value());
    EXPECT_FALSE(read->words.has_value());
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < table_.size(); ++i) lines.push_back(file_of(i));
  // The table alternates between categories, so sorting groups the Cat A paths ahead of the Cat B
  // ones. Lines are joined by newlines, with none after the last.
  std::sort(lines.begin(), lines.end());
  std::string expected;
  for (const std::string& l : lines) expected += (expected.empty() ? "" : "\n") + l;
  EXPECT_EQ(test::read_text(volume() / ".test-manifest"), expected);
  EXPECT_EQ(test::read_text(volume() / ".test-volume"), "3");
}

TEST_F(VolumeWriterTest, RebuildDeletesOnlyListedFilesNoLongerMadeAndReadsLooseLines) {
  ASSERT_EQ(write().written, 12u);
  const std::string first_manifest = test::read_text(volume() / ".test-manifest");
  // Files an older build made: listed with a CR, trailing blanks, between empty lines.
  test::write_text(volume() / "Cat A" / "Old_one.moravox", "x");
  test::write_text(volume() / "Cat B" / "Old_two.moravox", "x");
  test::write_text(volume() / "Cat B" / "Old_three.moravox", "x");
  // Unlisted, yet in the same folder as a stale file, so it shows that deletion goes by the
  // manifest and not by what the folder holds.
  test::write_patch(volume() / "Cat A" / "Mine.moravox", "Mine");  // the user's own
  // The leading CR lands on the last genuine line, so a current file's entry is loose too.
  // Never_existed has no file behind it, and the empty error list below requires that this is no
  // failure.
  test::write_text(volume() / ".test-manifest", first_manifest + "\r\n\nCat A/Old_one.moravox\r\n  \n"
                                                "Cat B/Old_two.moravox   \n\tCat B/Old_three.moravox\n"
                                                "Cat B/Never_existed.moravox\n\n");
  const VolumeWriteResult again = write();
  EXPECT_EQ(again.written, 12u);
  EXPECT_TRUE(again.errors.empty());
  EXPECT_FALSE(fs::exists(volume() / "Cat A" / "Old_one.moravox"));
  EXPECT_FALSE(fs::exists(volume() / "Cat B" / "Old_two.moravox"));
  EXPECT_FALSE(fs::exists(volume() / "Cat B" / "Old_three.moravox"));
  EXPECT_TRUE(fs::exists(volume() / "Cat A" / "Mine.moravox"));
  for (std::size_t i = 0; i < table_.size(); ++i) EXPECT_TRUE(fs::exists(volume() / file_of(i))) << i;
  EXPECT_EQ(test::read_text(volume() / ".test-manifest"), first_manifest);
}

// manifest_entry sees just the text and returns it trimmed of blanks and CR, or empty when
// refused. The accepted shape is one folder, one slash and a name with something before .moravox.
// The NUL case passes its length, 16, because a plain literal would stop at the NUL and be refused
// for lacking the extension.
TEST(ManifestEntry, OnlyACategoryAndAPatchFileNameNameAFile) {
  const struct {
    std::string_view line, entry;
  } cases[] = {
      {"Cat A/x.moravox", "Cat A/x.moravox"},
      {"  Cat A/x.moravox \r", "Cat A/x.moravox"},
      {"/x.moravox", ""},
      {"/etc/x.moravox", ""},
      {"../x.moravox", ""},
      {"./x.moravox", ""},
      {"Cat A/../x.moravox", ""},
      {"Cat A/../../y.moravox", ""},
      {"Cat A/..", ""},
      {"Cat A//x.moravox", ""},
      {"x.moravox", ""},
      {"Cat A/x.txt", ""},
      {"Cat A/.moravox", ""},
      {"Cat A/sub/x.moravox", ""},
      {std::string_view("Cat A/x\0.moravox", 16), ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(manifest_entry(c.line), c.entry) << c.line;
}

TEST_F(VolumeWriterTest, HostileManifestLinesLeaveAnOutsideTreeUnchanged) {
  // The volume two levels down, so that climbing lines reach files that exist.
  volume_ = base_ / "a" / "b" / "Test Volume";
  const fs::path b = volume_.parent_path();
  const std::vector<fs::path> outside = {b / "x.moravox", b / "y.moravox", b / "abs.moravox",
                                         b / "out" / "target.moravox", b / "out" / "sub" / "z.moravox"};
  for (const fs::path& f : outside) test::write_text(f, "keep " + f.filename().string());
  std::string listed;
  for (const fs::path& f : outside) listed += " " + test::shell_quoted(f);
  const auto digest = [&] { return test::shell_output("sha256sum" + listed); };
  const std::string before = digest();
  // sha256sum prints a line per file it can read, so five lines prove that the targets exist;
  // otherwise two empty digests would match and show nothing.
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 5);

  fs::create_directories(volume() / "Cat A");
  // A listed link to an outside file, and a category-like folder that is a link outside.
  fs::create_symlink(b / "out" / "target.moravox", volume() / "Cat A" / "link.moravox");
  fs::create_directory_symlink(b / "out" / "sub", volume() / "Linked");
  // Joined to the volume folder, ../x.moravox reaches b/x.moravox, Cat A/../../y.moravox reaches
  // b/y.moravox, and the absolute lines would replace the volume path altogether. Linked/z.moravox
  // has a plain two-part shape but leads through the folder link to out/sub/z.moravox.
  test::write_text(volume() / ".test-manifest", (b / "abs.moravox").string() +
                                                    "\n/x.moravox\n../x.moravox\nCat A/../../y.moravox\n"
                                                    "Cat A/link.moravox\nLinked/z.moravox\n");
  ASSERT_EQ(write().written, 12u);
  EXPECT_EQ(digest(), before);
  // symlink_status looks at the link itself. Following it would also report false for a link left
  // dangling after its target was deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(volume() / "Cat A" / "link.moravox"))) << "the link itself goes";
  EXPECT_TRUE(fs::is_symlink(volume() / "Linked"));
}

TEST_F(VolumeWriterTest, AFileWhereACategoryFolderMustGoCostsItsVoicesAndTheMarker) {
  ASSERT_EQ(write().written, 12u);
  const std::string manifest = test::read_text(volume() / ".test-manifest");
  fs::remove_all(volume() / "Cat B");
  test::write_text(volume() / "Cat B", "in the way");
  const VolumeWriteResult result = write();
  // The six even voices go to Cat A and succeed. The errors follow table order for the odd ones: n
  // = 0 names Voice 1, n = 5 names Voice 11.
  EXPECT_EQ(result.written, 6u);
  ASSERT_EQ(result.errors.size(), 6u);
  for (std::size_t n = 0; n < 6; ++n) {
    const std::string& error = result.errors[n];
    EXPECT_EQ(error.rfind("Voice " + std::to_string(2 * n + 1) + ": could not make Cat B/: ", 0), 0u) << error;
    EXPECT_NE(error.find("(os error "), std::string::npos) << error;
  }
  // The first build left a marker, so this one has to remove it, not merely skip writing it.
  EXPECT_FALSE(fs::exists(volume() / ".test-volume")) << "an incomplete volume carries no marker";
  EXPECT_EQ(test::read_text(volume() / "Cat B"), "in the way");
  for (std::size_t i = 0; i < table_.size(); i += 2) EXPECT_TRUE(fs::exists(volume() / file_of(i)));
  // The failed paths stay listed, so the next build still owns them.
  EXPECT_EQ(test::read_text(volume() / ".test-manifest"), manifest);

  fs::remove(volume() / "Cat B");
  EXPECT_EQ(write().written, 12u);
  EXPECT_EQ(test::read_text(volume() / ".test-volume"), "3");
}

TEST_F(VolumeWriterTest, AFailedSaveKeepsTheOldFileAndItsLineAndWritesNoMarker) {
  ASSERT_EQ(write().written, 12u);
  const std::string manifest = test::read_text(volume() / ".test-manifest");
  const std::string old_text = test::read_text(volume() / file_of(3));
  // The params writer is handed no index or name, so the level serves as the tag. This needs
  // init_patch to give another level, or more than one save would fail.
  table_[3].params.level = 1.0f;  // marks the voice whose save is to fail
  // A params text above the reader's cap, which the save refuses to write.
  const VolumeWriteResult result = write([](const SynthParams& p) {
    return p.level == 1.0f ? std::string(kPatchFileCap + 1, ' ') : params_to_json_text(p);
  });
  EXPECT_EQ(result.written, 11u);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].rfind("Voice 3: ", 0), 0u) << result.errors[0];
  EXPECT_EQ(test::read_text(volume() / file_of(3)), old_text);
  EXPECT_EQ(test::read_text(volume() / ".test-manifest"), manifest);
  EXPECT_FALSE(fs::exists(volume() / ".test-volume"));
}

TEST_F(VolumeWriterTest, TwoBuildsGiveIdenticalTrees) {
  ASSERT_EQ(write().written, 12u);
  // The digest includes the dot files, so manifest and marker must match as well. The second build
  // starts with the folder gone; the third overwrites a full tree, which also catches leftovers.
  const std::string first = tree_digest(volume());
  fs::remove_all(volume());
  ASSERT_EQ(write().written, 12u);
  EXPECT_EQ(tree_digest(volume()), first);
  ASSERT_EQ(write().written, 12u);
  EXPECT_EQ(tree_digest(volume()), first);
}

}  // namespace
}  // namespace moravox
