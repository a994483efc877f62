// The volume commands' work: generate with its lock, progress and report, remove with its
// count, and the real SQ-80 and WAVE volumes end to end (release tree: the tables render).
#include "volumes/volume_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "store/data_dir.hpp"
#include "store/library_fixture.hpp"
#include "store/library_listing.hpp"
#include "store/patch_file.hpp"
#include "volume_test_util.hpp"
#include "volumes/sq80_volume.hpp"
#include "volumes/wave_volume.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One checksum line per regular file. Changing into the root first keeps the paths relative,
// sorting fixes the order, and the zero separators keep names with blanks such as "Analog SQ-80"
// whole. Links and empty folders leave no trace in the result, so tests check those separately.
std::string tree_digest(const fs::path& root) {
  return test::shell_output("cd " + test::shell_quoted(root) +
                           " && find . -type f -print0 | sort -z | xargs -0 -r sha256sum");
}

class VolumeCommandsTest : public test::DataFolderTest {};

TEST_F(VolumeCommandsTest, GenerateMakesTheFolderAndReportsWhatTheWriterDid) {
  const fs::path folder = users_ / "Some Volume";
  fs::path seen;
  // The stub writer receives the folder, a function that turns a patch into JSON, and a progress
  // callback. It uses all three so that each connection is tested.
  const auto report = generate_volume(progress_, folder, [&](const fs::path& f, const ParamsWriter& json,
                                                            const ProgressReporter& progress) {
    seen = f;
    EXPECT_EQ(json(init_patch()), params_to_json_text(init_patch()));
    progress(0, 2);
    // An error on a single voice belongs to the report, so the command as a whole still succeeds.
    return ContentReport{1, {"B: failed"}};
  });
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(seen, folder);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(write_build_report(*report), R"({"banks":0,"written":1,"errors":["B: failed"],"mappedPerPatch":0,"outDir":""})");
  // The reporter's (0, 2) arrives as done/total followed by the percentage.
  EXPECT_EQ(progress_.lines(), (std::vector<std::string>{"generating 0/2 0"}));
}

TEST_F(VolumeCommandsTest, GenerateRejectsAFolderThatCannotBeMadeAndWritesNothing) {
  // The volume folder lies below this path, so creating it fails with ENOTDIR, error 20, and the
  // writer must never be called.
  test::write_text(data_ / "patches", "a file where the patch folder goes");
  bool ran = false;
  const auto report = generate_volume(progress_, users_ / "V", [&](auto&&...) {
    ran = true;
    return ContentReport{};
  });
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error(), (users_ / "V").string() + ": Not a directory (os error 20)");
  EXPECT_FALSE(ran);
  // The real generator has to stop at the same point, before it renders anything, so this part is
  // cheap enough for any build.
  const auto real = generate_sq80_volume(progress_);
  ASSERT_FALSE(real.has_value());
  EXPECT_EQ(real.error(), (users_ / kSq80VolumeTitle).string() + ": Not a directory (os error 20)");
}

TEST_F(VolumeCommandsTest, GenerateAndRemoveWaitForTheBankStoreLock) {
  std::atomic<bool> wrote{false};
  // Both futures live outside the locked block on purpose. The destructor of a future from
  // std::async waits for its task, so inside the block an early exit would wait for tasks that are
  // themselves waiting for the lock.
  std::future<bool> generated;
  std::future<bool> removed;
  // Made before the lock is taken, so the removal has a folder whose survival can be checked.
  fs::create_directories(users_ / "R");
  {
    const BankStoreGuard held = wait_bank_store_lock();
    generated = std::async(std::launch::async, [&] {
      return generate_volume(progress_, users_ / "G", [&](auto&&...) {
               wrote = true;
               return ContentReport{};
             }).has_value();
    });
    removed = std::async(std::launch::async, [&] { return remove_volume(users_ / "R").has_value(); });
    // Gives both tasks time to reach the lock. On a slow machine the checks below may pass too
    // early, but the delay cannot make them fail.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(wrote.load()) << "the writer ran while a listing held the lock";
    EXPECT_TRUE(fs::exists(users_ / "R"));
  }
  // The guard is gone by now, so both calls can finish. Waiting on the futures also orders the
  // tasks before the last checks.
  EXPECT_TRUE(generated.get());
  EXPECT_TRUE(removed.get());
  EXPECT_TRUE(wrote.load());
  EXPECT_FALSE(fs::exists(users_ / "R"));
}

TEST_F(VolumeCommandsTest, RemoveCountsPatchFilesAndDeletesTheWholeFolder) {
  // Removing a volume that is not there counts 0 and must not create the patch folder on the way.
  EXPECT_EQ(remove_sq80_volume(), 0u) << "no volume";
  EXPECT_FALSE(fs::exists(users_));

  const fs::path volume = users_ / kWaveVolumeTitle;
  test::write_patch(volume / "WAVE Analog Lead" / "a.moravox", "A");
  test::write_patch(volume / "WAVE Super Wide" / "b.moravox", "B");
  // A patch the user put into the volume counts and goes like the generated ones. The manifest,
  // marker and notes go too, but only the three .moravox files make up the count.
  test::write_patch(volume / "Mine.moravox", "Mine");
  test::write_text(volume / ".wave-manifest", "WAVE Analog Lead/a.moravox");
  test::write_text(volume / ".wave-volume", "3");
  test::write_text(volume / "notes.txt", "not a patch");
  EXPECT_EQ(remove_wave_volume(), 3u);
  EXPECT_FALSE(fs::exists(volume));
  EXPECT_TRUE(fs::is_directory(users_));
}

TEST_F(VolumeCommandsTest, RemoveNeverFollowsALink) {
  const fs::path outside = base_ / "outside";
  test::write_patch(outside / "one.moravox", "One");
  test::write_patch(outside / "deep" / "two.moravox", "Two");
  // Taken before any link exists, this is the reference for showing that nothing behind a link was
  // touched.
  const std::string before = tree_digest(outside);

  // A link at the volume path: it goes as a link and counts nothing.
  fs::create_directories(users_);
  fs::create_directory_symlink(outside, users_ / kSq80VolumeTitle);
  EXPECT_EQ(remove_sq80_volume(), 0u);
  // symlink_status looks at the link itself. Plain exists follows it and would call a dangling
  // link gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(users_ / kSq80VolumeTitle)));
  EXPECT_EQ(tree_digest(outside), before);

  // Links inside the volume, to a folder and to a patch file.
  const fs::path volume = users_ / kSq80VolumeTitle;
  test::write_patch(volume / "Analog SQ-80" / "a.moravox", "A");
  fs::create_directory_symlink(outside / "deep", volume / "Analog SQ-80" / "linked");
  fs::create_symlink(outside / "one.moravox", volume / "one.moravox");
  // a.moravox and the link one.moravox make 2. two.moravox sits behind the folder link and is
  // neither counted nor deleted.
  EXPECT_EQ(remove_sq80_volume(), 2u) << "the file and the link to a file, never what the folder link holds";
  EXPECT_FALSE(fs::exists(fs::symlink_status(volume)));
  EXPECT_EQ(tree_digest(outside), before);
}

TEST_F(VolumeCommandsTest, RemovePlainFileAtTheVolumePath) {
  test::write_text(users_ / kSq80VolumeTitle, "x");
  // A plain file in place of the folder is deleted but holds no patches, so the count is 0.
  EXPECT_EQ(remove_sq80_volume(), 0u);
  EXPECT_FALSE(fs::exists(users_ / kSq80VolumeTitle));
}

// ---- The real volumes: the tables render, so the release tree only ------------------------

struct RealVolume {
  // One row per real volume, with its commands as function pointers, so both go through the same
  // sequence of checks.
  const char* name;
  std::string_view title;
  std::size_t total;
  std::string_view origin, marker;
  std::expected<BuildReport, std::string> (*generate)(EventSink&);
  std::expected<std::uint64_t, std::string> (*remove)();
};
const RealVolume kReal[] = {
    {"sq80", kSq80VolumeTitle, 300, "sq80", ".sq80-volume", generate_sq80_volume, remove_sq80_volume},
    {"wave", kWaveVolumeTitle, 200, "wave", ".wave-volume", generate_wave_volume, remove_wave_volume},
};

TEST_F(VolumeCommandsTest, RealVolumesGenerateReportRebuildAndRemove) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "hundreds of offline renders: the release tree checks this";
#else
  // Both writers are registered ahead of the loop, and so before the listing that has to rebuild a
  // stale volume.
  register_sq80_volume_writer(write_sq80_volume);
  register_wave_volume_writer(generate_wave_volume_files);
  for (const RealVolume& v : kReal) {
    SCOPED_TRACE(v.name);
    // The recorder is shared by both rows, so lines from the first volume would spoil the exact
    // comparison for the second.
    progress_.clear();
    const auto report = v.generate(progress_);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_EQ(write_build_report(*report), "{\"banks\":0,\"written\":" + std::to_string(v.total) +
                                               ",\"errors\":[],\"mappedPerPatch\":0,\"outDir\":\"\"}");
    std::vector<std::string> expected;
    // Progress comes at every tenth voice and once more at the last. For 300 that is 0 to 290 and
    // then 299, and whole-number division gives 299 × 100 / 300 = 99, so 100 is never reported.
    for (std::size_t d = 0; d < v.total; d += 10)
      expected.push_back("generating " + std::to_string(d) + "/" + std::to_string(v.total) + " " +
                         std::to_string(d * 100 / v.total));
    expected.push_back("generating " + std::to_string(v.total - 1) + "/" + std::to_string(v.total) + " 99");
    EXPECT_EQ(progress_.lines(), expected);

    const fs::path volume = users_ / v.title;
    std::set<std::uint64_t> slots;
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(volume)) {
      // Passes over the marker and any other file that is not a patch.
      if (!e.is_regular_file() || e.path().extension() != ".moravox") continue;
      ++files;
      auto read = parse_patch_text(e.path());
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(read->origin, v.origin);
      EXPECT_EQ(read->mood, "Digital");
      EXPECT_EQ(read->category, v.title);
      EXPECT_EQ(read->bank, "Users/" + std::string(v.title) + "/" + e.path().parent_path().filename().string());
      ASSERT_TRUE(read->slot.has_value());
      slots.insert(*read->slot);
    }
    EXPECT_EQ(files, v.total);
    EXPECT_EQ(slots.size(), v.total);
    // The slots are unsigned and distinct. As many of them as there are voices, with total - 1 the
    // highest, means 0 to total - 1 without a gap.
    EXPECT_EQ(*slots.rbegin(), v.total - 1);
    // The marker is the single character 3 with no line break after it, which od would show as \n.
    EXPECT_EQ(test::shell_output("od -An -c " + test::shell_quoted(volume / v.marker)), "   3\n");

    // A stale marker: the listing rebuilds the volume and puts back a lost file.
    const std::string digest = tree_digest(volume);
    const fs::path lost = *std::find_if(fs::recursive_directory_iterator(volume), fs::recursive_directory_iterator(),
                                        [](const auto& e) { return e.path().extension() == ".moravox"; });
    // The lost file shows that a rebuild writes patches again and does more than refresh the
    // marker.
    fs::remove(lost);
    test::write_text(volume / v.marker, "2");
    progress_.clear();
    (void)list_morpatches_json(progress_);
    EXPECT_TRUE(fs::exists(lost));
    EXPECT_EQ(tree_digest(volume), digest) << "a rebuild gives the same tree";
    const auto lines = progress_.lines();
    // Looks for the first progress line only, as proof that the rebuild ran. The tree comparison
    // covers its result.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "generating 0/" + std::to_string(v.total) + " 0"), lines.end());

    // The user's own patch raises the count by one: 301 for the first volume, 201 for the second.
    test::write_patch(volume / "Mine.moravox", "Mine");
    EXPECT_EQ(v.remove(), v.total + 1);
    EXPECT_FALSE(fs::exists(volume));
    // A second removal finds no folder and still succeeds with 0.
    EXPECT_EQ(v.remove(), 0u);
  }
#endif
}

}  // namespace
}  // namespace moravox
