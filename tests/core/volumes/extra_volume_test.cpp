// Writing the extra volume from small candidate lists: the files and their fields, the
// control files, progress, pruning after an earlier build (also from a hostile list), save
// failures and the command's body.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/progress.hpp"
#include "factory/authored.hpp"
#include "patch/synth_params.hpp"
#include "store/data_dir.hpp"
#include "store/library_fixture.hpp"
#include "store/maintenance.hpp"
#include "util/path_text.hpp"
#include "volumes/extra_volume.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_text;
using Report = std::pair<std::uint64_t, std::uint64_t>;

// Builds the extra volume from short, hand-picked candidate lists in a test data folder and checks
// the patch files, control files, progress reports and errors that result. A test picks its list
// with use, may plant old files in the volume folder, then builds either directly through build or
// through run_extra_volume_build, which adds the bank store lock and the marker. The source hands
// out the fixture's own list by reference, so what use sets is what the next build sees. Several
// tests build twice, because the name list written by one build decides what the next one prunes.
class ExtraVolumeTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    // The base set-up runs before users_ is read. The volume folder is then made in advance so
    // that tests can plant files in it; tests about a missing folder remove it again.
    DataFolderTest::SetUp();
    volume_ = users_ / kExtraVolumeFolder;
    fs::create_directories(volume_);
  }

  // Candidates i of the real field for each given slot, with the names given.
  void use(std::initializer_list<std::pair<std::size_t, std::string>> picks) {
    // The full field is drawn once and picks are copied out of it, so renaming a pick leaves the
    // field unchanged. The list is replaced, not extended, and use({}) leaves it empty.
    static const std::vector<ExtraCandidate> field = draw_extra_candidates();
    list_.clear();
    for (const auto& [i, name] : picks) {
      list_.push_back(field[i]);
      list_.back().name = name;
    }
  }

  ExtraCandidateSource source(std::uint64_t generation_steps = 0) {
    // The explicit return type matters: without it the lambda would return a copy instead of the
    // fixture's list. The source reports its steps out of 1200, and the build turns them into its
    // own total of 1700.
    return [this, generation_steps](const ProgressReporter& p) -> const std::vector<ExtraCandidate>& {
      for (std::uint64_t i = 1; i <= generation_steps; ++i) p(i, 1200);
      return list_;
    };
  }

  ContentReport build(std::uint64_t generation_steps = 0) {
    // Cleared so that reports_ holds the latest build only. This path calls the builder directly
    // and so never writes the marker.
    reports_.clear();
    return build_extra_volume(
        volume_, params_to_json_text, [this](std::uint64_t d, std::uint64_t t) { reports_.emplace_back(d, t); },
        source(generation_steps));
  }

  // Here m is a position in list_, not a slot of the field, and must be below the list's size. The
  // result depends on the current list, so it has to be asked for before use replaces it.
  fs::path file_of(std::size_t m) const {
    return volume_ / std::string(extra_category_folder(list_[m].category)) / patch_file_name(list_[m].name);
  }

  fs::path volume_;
  // What source returns by reference; it must not change while a build is running.
  std::vector<ExtraCandidate> list_;
  // Pairs of steps done and total steps, in the order they arrived.
  std::vector<Report> reports_;
};

TEST(ExtraVolumeFolders, EachCategoryHasItsFolder) {
  const std::vector<std::pair<std::string_view, std::string_view>> table = {
      {"Pad", "Pads"},   {"Keys", "Keys"},   {"Bass", "Bass"},     {"Strings", "Strings"}, {"SoundFX", "Sound FX"},
      {"Drums", "Drums"}, {"Lead", "Leads"}, {"Pluck", "Plucks"}, {"Bells", "Bells"},     {"Arp", "Arps"},
      {"pad", "Other"},  {"", "Other"},      {"Pads", "Other"}};
  // The match is exact, including case: "pad", the plural "Pads" and an empty category all fall
  // back to "Other".
  for (const auto& [category, folder] : table) EXPECT_EQ(extra_category_folder(category), folder) << category;
}

TEST_F(ExtraVolumeTest, EachCandidateBecomesAPatchFileOfItsCategoryFolder) {
  use({{0, "MV01 Amber Ladder"}, {1, "MV01 Faded Chords"}, {4, "MV01 Faded Machine"}, {5, "MV01 Opal Snap"}});
  const ContentReport report = build();
  ASSERT_TRUE(report.errors.empty()) << report.errors.front();
  EXPECT_EQ(report.written, 4u);
  const std::vector<std::string> banks = {"Pads", "Keys", "Sound FX", "Drums"};
  for (std::size_t m = 0; m < list_.size(); ++m) {
    auto patch = parse_patch_text(file_of(m));
    ASSERT_TRUE(patch) << patch.error();
    EXPECT_EQ(patch->name, list_[m].name);
    // The patch's category is the volume's name; the candidate's own category survives only in the
    // bank folder.
    EXPECT_EQ(patch->category, "Moravox Extra Volume 01");
    EXPECT_EQ(patch->mood, list_[m].mood);
    EXPECT_EQ(patch->designer, kExtraDesigner);
    EXPECT_EQ(patch->author, "Moravox");
    EXPECT_EQ(patch->origin, "extra");
    EXPECT_EQ(patch->bank, "Users/Moravox Extra Volume 01/" + banks[m]);
    // The slot is the position in the written list, not in the field: field slot 4 is stored as 2
    // here.
    EXPECT_EQ(patch->slot, m);
    EXPECT_FALSE(patch->categoryCode);
    EXPECT_FALSE(patch->words);
    auto params = read_synth_params_json(patch->params);
    ASSERT_TRUE(params) << params.error();
    // Both sides pass through the same JSON writer, so the texts are equal exactly when the stored
    // parameters survive being written and read back.
    EXPECT_EQ(params_to_json_text(*params), params_to_json_text(expand_authored_patch(list_[m].recipe)));
  }
  // The list holds one path per line, relative to the volume and in list order; the next build
  // prunes from it.
  EXPECT_EQ(read_text(volume_ / ".extra-names"),
            "Pads/" + patch_file_name("MV01 Amber Ladder") + "\nKeys/" + patch_file_name("MV01 Faded Chords") +
                "\nSound FX/" + patch_file_name("MV01 Faded Machine") + "\nDrums/" +
                patch_file_name("MV01 Opal Snap") + "\n");
  EXPECT_EQ(read_text(volume_ / ".extra-version"), "7\n");
  EXPECT_FALSE(fs::exists(extra_volume_marker_path())) << "the marker is the callers' to write";
}

TEST_F(ExtraVolumeTest, ProgressRunsOver1700StepsAndARebuildStartsAtTheListSize) {
  use({});
  for (std::size_t m = 0; m < 12; ++m) list_.push_back(draw_extra_candidates()[m]);
  for (std::size_t m = 0; m < 12; ++m) list_[m].name = "Candidate " + std::to_string(m);
  build(3);
  // Writing starts at 1200 and adds the patches handled. For twelve candidates the reports stand
  // at 0, 10, 11 and 12, so there is not one per patch.
  const std::vector<Report> writing = {{1200, 1700}, {1210, 1700}, {1211, 1700}, {1212, 1700}};
  // The three generation steps pass through with the new total, then the size of the list, 12, is
  // reported before writing starts. The step count therefore falls or rises at that point,
  // depending on the list.
  std::vector<Report> expected = {{1, 1700}, {2, 1700}, {3, 1700}, {12, 1700}};
  expected.insert(expected.end(), writing.begin(), writing.end());
  EXPECT_EQ(reports_, expected);
  // The list is already made: no generation steps, straight to its size.
  build(0);
  expected = {{12, 1700}};
  expected.insert(expected.end(), writing.begin(), writing.end());
  EXPECT_EQ(reports_, expected);
}

TEST_F(ExtraVolumeTest, AnEmptyListWritesNothingAndRemovesEveryEmptyOldFolder) {
  use({{0, "MV01 Amber Ladder"}, {1, "MV01 Faded Chords"}});
  build();
  use({});
  const ContentReport report = build();
  EXPECT_EQ(report.written, 0u);
  // An empty list is reported as step 1, not 0, and writing goes straight to its end at 1200.
  EXPECT_EQ(reports_, (std::vector<Report>{{1, 1700}, {1200, 1700}}));
  // With no names the file still holds a single newline.
  EXPECT_EQ(read_text(volume_ / ".extra-names"), "\n");
  EXPECT_FALSE(fs::exists(volume_ / "Pads"));
  EXPECT_FALSE(fs::exists(volume_ / "Keys"));
  EXPECT_EQ(read_text(volume_ / ".extra-version"), "7\n");
}

TEST_F(ExtraVolumeTest, ARebuildPrunesWhatTheOldListOwnedInBothLineForms) {
  use({{0, "MV01 Amber Ladder"}, {1, "MV01 Faded Chords"}});
  const std::string kept_file = patch_file_name("MV01 Amber Ladder");
  test::write_patch(volume_ / "Pads" / "X.moravox", "X");
  test::write_patch(volume_ / "Pads" / "Mine.moravox", "Mine");  // the user's, never listed
  test::write_patch(volume_ / "Old" / "gone.moravox", "gone");
  test::write_patch(volume_ / "Shared" / "gone.moravox", "gone");
  test::write_patch(volume_ / "Shared" / "user.moravox", "user");
  // A bare line stands for two possible files, the name as written and the patch file name made
  // from it; both are planted to show that both go.
  write_text(volume_ / "MV01 Amber Ladder", "old bare");
  write_text(volume_ / patch_file_name("MV01 Amber Ladder"), "old bare");
  write_text(volume_ / "Other Name", "not listed");
  // The old list mixes stray spaces, carriage returns and a blank line, which must not hide an
  // entry. The kept file is listed too, and must survive because the new build owns it.
  write_text(volume_ / ".extra-names", "Pads/X.moravox\n  Pads/" + kept_file + " \r\nOld/gone.moravox\r\n\n"
                                       "Shared/gone.moravox\nMV01 Amber Ladder\n");
  const ContentReport report = build();
  ASSERT_TRUE(report.errors.empty());
  EXPECT_FALSE(fs::exists(volume_ / "Pads" / "X.moravox"));
  EXPECT_TRUE(fs::exists(volume_ / "Pads" / kept_file)) << "written by this build";
  EXPECT_TRUE(fs::exists(volume_ / "Pads" / "Mine.moravox"));
  EXPECT_FALSE(fs::exists(volume_ / "Old")) << "emptied and no longer used";
  EXPECT_FALSE(fs::exists(volume_ / "Shared" / "gone.moravox"));
  EXPECT_TRUE(fs::exists(volume_ / "Shared" / "user.moravox"));
  EXPECT_FALSE(fs::exists(volume_ / "MV01 Amber Ladder"));
  EXPECT_FALSE(fs::exists(volume_ / patch_file_name("MV01 Amber Ladder")));
  EXPECT_TRUE(fs::exists(volume_ / "Other Name"));

  // A user's patch keeps a folder the volume no longer uses.
  use({{1, "MV01 Faded Chords"}});
  // This build prunes from the list the previous one wrote, which names the Amber Ladder file but
  // not Mine.moravox.
  build();
  EXPECT_FALSE(fs::exists(volume_ / "Pads" / kept_file));
  EXPECT_TRUE(fs::exists(volume_ / "Pads" / "Mine.moravox"));
  EXPECT_TRUE(fs::is_directory(volume_ / "Pads"));
}

TEST_F(ExtraVolumeTest, AHostileOldListDeletesNothingOutsideTheVolume) {
  const fs::path outside = base_ / "outside";
  write_text(outside / "victim.moravox", "keep");
  write_text(outside / "Pads" / "victim.moravox", "keep");
  write_text(users_ / "victim.moravox", "keep");
  fs::create_directory_symlink(outside, volume_ / "Linked");
  fs::create_symlink(outside / "victim.moravox", volume_ / "link-to-victim");
  // The lines try parent steps, absolute paths, a folder that is a link, dot names and a link to a
  // file. An entry may only cost something inside the volume, so each victim must keep its text.
  const std::string lines[] = {
      "../victim.moravox",
      "../../Users/victim.moravox",
      "Pads/../../victim.moravox",
      "Pads/../../../outside/victim.moravox",
      "/" + (outside / "victim.moravox").relative_path().string(),
      (outside / "victim.moravox").string(),
      "Linked/victim.moravox",
      "Linked/Pads/victim.moravox",
      "./victim.moravox",
      "..",
      ".",
      "link-to-victim",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  write_text(volume_ / ".extra-names", text);
  use({{0, "MV01 Amber Ladder"}});
  build();
  EXPECT_EQ(read_text(outside / "victim.moravox"), "keep");
  EXPECT_EQ(read_text(outside / "Pads" / "victim.moravox"), "keep");
  EXPECT_EQ(read_text(users_ / "victim.moravox"), "keep");
  EXPECT_TRUE(fs::is_symlink(volume_ / "Linked")) << "an old folder that is a link is not removed";
  // A listed link goes as the link; what it points at stays.
  EXPECT_FALSE(fs::is_symlink(volume_ / "link-to-victim"));
}

TEST_F(ExtraVolumeTest, FailedSavesAreReportedAndStillListed) {
  // Field slots 0 and 11 are both Pad and slot 1 is Keys, so the second half can block one folder
  // and lose exactly two patches.
  use({{0, "MV01 Amber Ladder"}, {11, "MV01 Opal Carpet"}, {1, "MV01 Faded Chords"}});
  // A folder where each file should go makes every save fail.
  for (std::size_t m = 0; m < list_.size(); ++m) fs::create_directories(file_of(m));
  // Failed saves do not fail the command: it still returns a report, with one error per patch in
  // list order. With nothing written it leaves the marker out.
  auto report = run_extra_volume_build(null_event_sink(), source());
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->written, 0u);
  ASSERT_EQ(report->errors.size(), 3u);
  // Finding the text at position 0 means the message starts with the patch name and then the path.
  for (std::size_t m = 0; m < list_.size(); ++m)
    EXPECT_EQ(report->errors[m].rfind(list_[m].name + ": " + path_text(file_of(m)) + ": ", 0), 0u) << report->errors[m];
  const std::string listed = read_text(volume_ / ".extra-names");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3);
  EXPECT_FALSE(fs::exists(extra_volume_marker_path()));

  // A category folder that cannot be made costs its patches only.
  fs::remove_all(volume_ / "Pads");
  // Clears the folder standing in for the Keys file so that this one save can succeed, while a
  // plain file named Pads blocks the other two.
  fs::remove_all(file_of(2));
  write_text(volume_ / "Pads", "a file");
  const ContentReport mixed = build();
  EXPECT_EQ(mixed.written, 1u);
  ASSERT_EQ(mixed.errors.size(), 2u);
  EXPECT_EQ(mixed.errors[0].rfind("MV01 Amber Ladder: could not make Pads/: ", 0), 0u) << mixed.errors[0];
  EXPECT_EQ(mixed.errors[1].rfind("MV01 Opal Carpet: could not make Pads/: ", 0), 0u) << mixed.errors[1];
  EXPECT_NE(mixed.errors[0].find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(file_of(2)));
}

TEST_F(ExtraVolumeTest, TheCommandWritesTheMarkerOnceAPatchIsWrittenAndWaitsForTheLock) {
  use({{0, "MV01 Amber Ladder"}, {1, "MV01 Faded Chords"}});
  // With the folder gone, its reappearance shows whether the command has begun its work.
  fs::remove_all(volume_);
  std::optional<std::expected<BuildReport, std::string>> answer;
  {
    auto held = try_bank_store_lock();
    ASSERT_TRUE(held);
    std::jthread run([&] { answer = run_extra_volume_build(progress_, source()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(volume_)) << "it waits for the bank store lock";
    // The lock must be released before the scope ends: the thread is joined there, and it would
    // wait forever for a lock still held. The join also makes the answer complete before it is
    // read.
    held.reset();
  }
  ASSERT_TRUE(answer && *answer) << answer->error();
  EXPECT_EQ(write_build_report(**answer), R"({"banks":0,"written":2,"errors":[],"mappedPerPatch":0,"outDir":""})");
  EXPECT_EQ(read_text(extra_volume_marker_path()), "1");
  const std::vector<std::string> lines = progress_.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "generating 2/1700 0");
  // The percentage is cut, not rounded: 1202 / 1700 is 70.7 percent and shows as 70.
  EXPECT_EQ(lines.back(), "generating 1202/1700 70");
}

TEST_F(ExtraVolumeTest, TheCommandFailsOnlyWhenTheVolumeFolderCannotBeMade) {
  use({{0, "MV01 Amber Ladder"}});
  fs::remove_all(users_);
  // A plain file in place of the user tree means the volume folder cannot be created. This yields
  // an error instead of a report, unlike a blocked category folder.
  write_text(users_, "a file where the user tree belongs");
  auto answer = run_extra_volume_build(null_event_sink(), source());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind(path_text(volume_) + ": ", 0), 0u) << answer.error();
  EXPECT_NE(answer.error().find("(os error "), std::string::npos);
  EXPECT_FALSE(fs::exists(extra_volume_marker_path()));
}

}  // namespace
}  // namespace moravox
