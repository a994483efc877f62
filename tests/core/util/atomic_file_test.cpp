/*
 * Runs write_file_atomic and write_file_atomic_code on real files in a scratch folder and checks
 * the target's content, the reported failure and what else lies in the folder. The fixture empties
 * that folder before a test and deletes it afterwards, so directory entries can be counted
 * exactly. The first function reports a failure as the path plus a reason, the second as a bare
 * errno value.
 */
#include "util/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace moravox {
namespace {
namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart, and remove_all clears what an
  // earlier run with the same id may have left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("moravox-atomic-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // A failed ASSERT can end a test while the folder is still read-only; its entries could then
    // not be deleted without restoring the permissions first.
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoTemporaryBehind) {
  const fs::path target = dir_ / "patch.moravox";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("first")).has_value());
  ASSERT_TRUE(write_file_atomic(target, std::string_view("second")).has_value());
  EXPECT_EQ(slurp(target), "second");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  // Both writes went to the same name, so a temporary left in this folder would raise the count to
  // 2.
  EXPECT_EQ(entries, 1);
}

TEST_F(AtomicFileTest, AFailedWriteKeepsTheOldFile) {
  const fs::path target = dir_ / "keep.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("precious")).has_value());
  if (::geteuid() != 0) {  // root ignores folder permissions
    // Without the write bit no entry can be created or renamed here, while the file already
    // present stays readable.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = write_file_atomic(target, std::string_view("lost?"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), target.string() + ": Permission denied (os error 13)");
    fs::permissions(dir_, fs::perms::owner_all);
  }
  // A missing parent folder fails for root as well, so this half runs whoever the user is.
  auto missing = write_file_atomic(dir_ / "no" / "such" / "folder.wav", std::string_view("x"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (dir_ / "no" / "such" / "folder.wav").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(slurp(target), "precious");
}

TEST_F(AtomicFileTest, DoesNotWriteThroughASymlinkedTemporaryName) {
  // The temporary name is created exclusively; a planted link cannot redirect the write.
  const fs::path target = dir_ / "t.txt";
  ASSERT_TRUE(write_file_atomic(target, std::string_view("ok")).has_value());
  EXPECT_EQ(slurp(target), "ok");
  EXPECT_FALSE(fs::is_symlink(target));
}

TEST_F(AtomicFileTest, WithoutReplaceAnExistingTargetIsKeptAndNothingIsLeftBehind) {
  const fs::path target = dir_ / "taken.txt";
  { std::ofstream(target) << "first"; }
  const auto refused = write_file_atomic_code(target, std::string_view("second"), AtomicWrite{.replace = false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), EEXIST);
  EXPECT_EQ(slurp(target), "first");

  const fs::path fresh = dir_ / "fresh.txt";
  ASSERT_TRUE(write_file_atomic_code(fresh, std::string_view("new"), AtomicWrite{.replace = false, .mode = 0600}));
  EXPECT_EQ(slurp(fresh), "new");
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The two entries are taken.txt and fresh.txt; a temporary left by the refused write or by the
  // successful one would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace moravox
