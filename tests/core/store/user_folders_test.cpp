/*
 * Exercises the commands that create, list and delete the user's patch folders, and the functions
 * beneath them, on real directories. Each test works in a temporary folder of its own, and the
 * data folder variable is pointed there before the path of the user folder is asked for; in the
 * other order the tests would work on another data folder. Commands run through one pool and one
 * state per test, and most tests check both the answer and what is left on disk. For links, a
 * snapshot of the folder they lead to is compared before and after.
 */
#include "store/user_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/command_harness.hpp"
#include "store/data_dir.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::call;

// Missing parent folders are made first. The stream is a temporary that closes at the end of its
// statement, so the file is complete when the call returns.
void spit(const fs::path& p, std::string_view bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Everything below a folder as the system shows it without following links: kind, mode,
// content or link text. Two equal snapshots mean nothing there was touched.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // By default this iterator does not descend into linked directories, so a link loop cannot trap
  // it and a link is recorded as one entry.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    struct stat info {};
    ::lstat(it->path().c_str(), &info);
    // st_mode holds the kind of file and the permission bits together, so a changed permission
    // alters the snapshot even if the content stays the same.
    std::string what = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(it->path()).string();
    else if (S_ISREG(info.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      what += " " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The keys are relative to the root, which makes the entries independent of where the
    // temporary folder lies.
    out[fs::relative(it->path(), root).string()] = what;
  }
  return out;
}

class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep runs that happen side by side out of each other's
    // folders.
    base_ = fs::temp_directory_path() / ("moravox-userfolders-" + std::to_string(::getpid()) + "-" + info->name());
    // Clears what a broken-off run with the same process id may have left.
    fs::remove_all(base_);
    fs::create_directories(base_ / "data");
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_ = old;
    ::setenv("MORAVOX_DATA_DIR", (base_ / "data").c_str(), 1);
    // Must come after setenv, as the path depends on the variable. The folder itself is not
    // created here, and several tests start from its absence.
    users_ = user_bank_dir();
  }
  void TearDown() override {
    if (saved_) ::setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    std::error_code ec;
    // Some tests take write permission away, and a directory without it would keep its entries
    // from being removed. Links are skipped because fs::permissions follows them and would change
    // the target.
    for (auto it = fs::recursive_directory_iterator(base_, ec); it != fs::recursive_directory_iterator(); ++it)
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base_, ec);
  }
  // Every command of a test shares the fixture's pool and state, so a later command meets whatever
  // an earlier one left there.
  test::Outcome run(const std::string& command, const json::Json& args = json::Json::object()) {
    return test::call_with(pool_, state_, command, args);
  }
  test::Outcome delete_folder(const std::string& folder) {
    json::Json args = json::Json::object();
    args["folder"] = folder;
    return run("delete_user_folder", args);
  }
  test::Outcome create(const std::string& name) {
    json::Json args = json::Json::object();
    args["name"] = name;
    return run("create_user_folder", args);
  }

  fs::path base_, users_;
  // Empty if the variable was not set, which tells TearDown to unset it again.
  std::optional<std::string> saved_;
  TaskPool pool_{2};
  std::shared_ptr<AppState> state_ = make_app_state();
};

// The text is split at "/" and each piece is cleaned alone. Empty pieces drop out, and so does a
// piece "users" in any letter case and at any depth. "../../etc" becomes "Untitled/Untitled/etc",
// so it cannot climb above the root. A text with nothing in it gives "Untitled", but one made only
// of "Users" gives an empty path, which means the root.
TEST_F(UserFoldersTest, NormalizeExamples) {
  const fs::path root = "/r/Users";
  const struct {
    std::string_view text, relative;
  } cases[] = {{" Pads ", "Pads"},          {"Users/Pads/Soft", "Pads/Soft"}, {"a//b/ ", "a/b"},
               {"x:y", "x_y"},              {"USERS", ""},                    {"", "Untitled"},
               {" / /", "Untitled"},        {"Pads/users/Soft", "Pads/Soft"}, {"a\\b", "a_b"},
               {"..", "Untitled"},          {"../../etc", "Untitled/Untitled/etc"},
               {"con", "con_"},             {"\xE2\x80\x83Pads\xC2\xA0/x", "Pads/x"},  // Unicode spaces
               {"uSeRs/uSeRs", ""}};
  for (const auto& c : cases) {
    const UserFolder folder = normalize_user_folder(c.text, root);
    EXPECT_EQ(folder.relative, c.relative) << c.text;
    // Joining an empty path would add a slash at the end and give a path unequal to the root, so
    // that case is compared with the root directly.
    EXPECT_EQ(folder.absolute, c.relative.empty() ? root : root / c.relative) << c.text;
  }
}

TEST_F(UserFoldersTest, CreateUserFolder) {
  // Names that lead to the root and names that clean to nothing get the same refusal. "Untitled"
  // typed on its own is refused too, while "Pads/Untitled" below is accepted.
  for (const std::string name : {"", "   ", "users", "USERS/users", "Untitled", " / "})
    EXPECT_EQ(create(name).error(), "a folder needs a name") << name;
  EXPECT_FALSE(fs::exists(users_ / "Untitled"));
  const struct {
    std::string name, answer;
  } cases[] = {{"users/Pads", "Pads"}, {" Pads / Soft ", "Pads/Soft"}, {"Pads", "Pads"},
               {"con", "con_"},        {"Pads/Untitled", "Pads/Untitled"}};
  // The cases run on the same tree, so by the third one "Pads" already exists. Creating it again
  // succeeds and gives the same answer.
  for (const auto& c : cases) {
    const test::Outcome out = create(c.name);
    ASSERT_TRUE(out.resolved) << c.name << out.text;
    // The answer is the cleaned path as a JSON string, hence the quotation marks.
    EXPECT_EQ(out.text, "\"" + c.answer + "\"");
    EXPECT_TRUE(fs::is_directory(users_ / c.answer)) << c.answer;
  }
  // A plain file already has the name, so the folder cannot be made and the error starts with the
  // full path.
  spit(users_ / "file");
  EXPECT_TRUE(create("file").error().starts_with((users_ / "file").string() + ": ")) << create("file").error();
}

TEST_F(UserFoldersTest, ListUserFolders) {
  EXPECT_EQ(run("list_user_folders").text, "[]") << "no Users root";
  fs::create_directories(users_ / "alpha" / "one");
  fs::create_directories(users_ / "Zeta");
  // Both the hidden folder and the one inside it must be missing from the list.
  fs::create_directories(users_ / ".hidden" / "inner");
  spit(users_ / "alpha" / "p.moravox");
  fs::path deep = users_;
  std::string expected_deep;
  // Builds a chain of ten folders, each named "d", and the relative path of the deepest one along
  // with it.
  for (int level = 1; level <= 10; ++level) {
    deep /= "d";
    expected_deep += (level > 1 ? "/d" : "d");
  }
  fs::create_directories(deep);
  // Nine levels are listed, the tenth is not.
  std::string nine = "d";
  // Starting from one "d", the loop adds eight more.
  for (int i = 1; i < 9; ++i) nine += "/d";
  const auto listed = list_user_folders(users_);
  EXPECT_TRUE(std::find(listed.begin(), listed.end(), nine) != listed.end());
  EXPECT_TRUE(std::find(listed.begin(), listed.end(), expected_deep) == listed.end());
  EXPECT_EQ(listed.front(), "Zeta") << "byte order: upper case first";
  EXPECT_TRUE(std::find(listed.begin(), listed.end(), "alpha/one") != listed.end());
  for (const auto& f : listed) EXPECT_FALSE(f.starts_with(".hidden")) << f;
  // A link loop ends at the depth bound.
  fs::create_directory_symlink(users_ / "alpha", users_ / "alpha" / "loop");
  // The link inside alpha points back at alpha, so a walk that followed it without a bound would
  // not end. Only the return of the command is checked, not what it lists.
  EXPECT_TRUE(run("list_user_folders").resolved);
}

TEST_F(UserFoldersTest, DeleteUserFolderRefusalsAndNotFound) {
  fs::create_directories(users_ / "Keep");
  // Both texts clean to the empty path, which is the root, and that must never be deleted as a
  // folder.
  for (const std::string folder : {"Users", "users/"}) {
    const std::string error = delete_folder(folder).error();
    EXPECT_EQ(error, kUsersRootRefusal);
    // The length pins the wording of the refusal: a change to the constant alone would pass the
    // line above but not this one.
    EXPECT_EQ(error.size(), 73u);
  }
  EXPECT_TRUE(fs::exists(users_ / "Keep"));
  // A text that cleans to nothing would name "Untitled": it names no folder at all.
  fs::create_directories(users_ / "Untitled");
  for (const std::string folder : {"", " ", "/", ".", ".."})
    EXPECT_EQ(delete_folder(folder).error(), "a folder needs a name") << folder;
  EXPECT_TRUE(fs::exists(users_ / "Untitled"));
  EXPECT_EQ(delete_folder("nope").error(), "nope: no such folder");
  // Creates f100 to f144. Neither the error for an unknown name nor its wording may depend on how
  // many folders there are.
  for (int i = 0; i < 45; ++i) fs::create_directories(users_ / ("f" + std::to_string(100 + i)));
  EXPECT_EQ(delete_folder("nope").error(), "nope: no such folder");
  EXPECT_EQ(delete_folder("f1").error(), "f1: no such folder") << "never a prefix";
  EXPECT_TRUE(fs::exists(users_ / "f100"));
}

TEST_F(UserFoldersTest, DeleteUserFolderTakesTheExactFolderAndSearchesOnlyWithoutOne) {
  const fs::path mine = users_ / "Pads", volume = users_ / "Moravox Extra Volume 01" / "Pads";
  spit(mine / "a.moravox");
  spit(mine / "Pads" / "b.moravox");  // inside the target: counted once
  spit(mine / "cover.png");
  spit(volume / "c.moravox");
  spit(volume / "d.moravox");
  spit(volume / "e.moravox");
  // Counts a.moravox and the one in the inner Pads. The picture goes with the folder but is not a
  // patch, so it is not counted.
  EXPECT_EQ(delete_folder("Pads").text, "2");
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(volume / "c.moravox")) << "another bank's Pads stays";

  spit(mine / "a.moravox");
  // No exact "pads": neither another letter case nor a folder of that name deeper down is
  // taken in its place.
  EXPECT_EQ(delete_folder("pads").error(), "pads: no such folder");
  fs::remove_all(mine);
  EXPECT_EQ(delete_folder("Pads").error(), "Pads: no such folder");
  EXPECT_TRUE(fs::exists(volume / "c.moravox"));
  EXPECT_EQ(delete_folder("Moravox Extra Volume 01/Pads").text, "3");
  EXPECT_FALSE(fs::exists(volume));
  // The parent stays although it is now empty. Emptied parents are cleared away only in the nested
  // root, as the next test shows.
  EXPECT_TRUE(fs::exists(users_ / "Moravox Extra Volume 01"));

  spit(users_ / "Notes" / "readme.txt");
  spit(users_ / "Notes" / "X.MORAVOX");
  // The capital extension does not count as a patch, so the answer is 0. The folder is deleted
  // with all its content all the same.
  EXPECT_EQ(delete_folder("Notes").text, "0");
  EXPECT_FALSE(fs::exists(users_ / "Notes"));
}

// A folder "Users" inside the user folder cannot be named directly, because cleaning drops that
// piece: "Users/X/A" becomes "X/A". When nothing of that name lies under the root, the nested root
// is tried with the same path.
TEST_F(UserFoldersTest, DeleteUserFolderInTheNestedRoot) {
  const fs::path nested = users_ / "Users";
  // The folder is named by its path as the listing shows it ("Users/X/A"), or without the
  // Users piece; a bare "A" names no folder there.
  spit(nested / "X" / "A" / "p.moravox");
  EXPECT_EQ(delete_folder("A").error(), "A: no such folder");
  EXPECT_EQ(delete_folder("Users/X/A").text, "1");
  EXPECT_FALSE(fs::exists(nested)) << "the emptied X and then the nested root go";
  EXPECT_TRUE(fs::exists(users_));

  spit(nested / "X" / "A" / "p.moravox");
  spit(nested / "X" / "other.moravox");
  EXPECT_EQ(delete_folder("X/A").text, "1");
  // X still holds a patch, so clearing emptied parents stops there.
  EXPECT_TRUE(fs::exists(nested / "X" / "other.moravox"));

  // A folder under the root beside one of that name in the nested root: the one under
  // the root is the folder named, and only it goes.
  spit(users_ / "B" / "1.moravox");
  spit(nested / "B" / "2.moravox");
  EXPECT_EQ(delete_folder("B").text, "1");
  EXPECT_FALSE(fs::exists(users_ / "B"));
  EXPECT_TRUE(fs::exists(nested / "B" / "2.moravox"));
  EXPECT_TRUE(fs::exists(nested / "X"));
}

// The answer is a pair: the number of folders, then the number of patches. Before the user folder
// exists both are 0, and that is no error.
TEST_F(UserFoldersTest, DeleteAllUserPatches) {
  EXPECT_EQ(run("delete_all_user_patches").text, "[0,0]");
  spit(users_ / "A" / "1.moravox");
  spit(users_ / "A" / "B" / "2.moravox");
  spit(users_ / "A" / "B" / "3.moravox");
  spit(users_ / "A" / "cover.png");
  fs::permissions(users_ / "A" / "B" / "3.moravox", fs::perms::owner_read);
  // Removing a file needs write permission on its directory, so this tree can be emptied only
  // after the permissions have been opened. The order here matters too: the file is changed while
  // its directory is still writable.
  fs::permissions(users_ / "A" / "B", fs::perms::owner_read | fs::perms::owner_exec);
  // A and A/B are the two folders. The picture is removed without being counted, and the root
  // itself remains.
  EXPECT_EQ(run("delete_all_user_patches").text, "[2,3]");
  EXPECT_TRUE(fs::is_directory(users_));
  EXPECT_TRUE(fs::is_empty(users_));
}

TEST_F(UserFoldersTest, MakeTreeWritableAddsTheOwnersBitOnly) {
  const fs::path dir = base_ / "tree";
  spit(dir / "sub" / "f");
  fs::permissions(dir / "sub" / "f", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(dir / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  make_tree_writable(dir);
  // The folder had read and execute for its owner, so the write bit completes the owner's rights.
  // Nothing is given to the group or to others.
  EXPECT_EQ(fs::status(dir / "sub").permissions(), fs::perms::owner_all);
  // The file goes from 0440 to 0640: the group's right to read stays and does not grow into a
  // right to write.
  EXPECT_EQ(fs::status(dir / "sub" / "f").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The user's tree links to folders and patches kept elsewhere; no delete command and no
// permission walk may change anything there.
TEST_F(UserFoldersTest, DeletingNeverReachesThroughLinks) {
  const fs::path outside = base_ / "outside";
  spit(outside / "Pads" / "o1.moravox", "outside patch");
  spit(outside / "Pads" / "o2.moravox", "outside patch 2");
  spit(outside / "lone.moravox", "linked patch");
  // A read-only file outside makes a permission walk that follows links visible, since it would
  // gain the write bit and alter the snapshot.
  fs::permissions(outside / "Pads" / "o2.moravox", fs::perms::owner_read);
  const auto before = snapshot(outside);

  // Used twice, so the links are made with an error code: one that is still there the second time
  // must not throw.
  const auto build = [&] {
    spit(users_ / "Mine" / "m.moravox");
    fs::create_directories(users_ / "Users");
    std::error_code ec;
    fs::create_directory_symlink(outside, users_ / "ext", ec);
    fs::create_directory_symlink(outside, users_ / "Users" / "ext", ec);
    fs::create_symlink(outside / "lone.moravox", users_ / "Mine" / "lone.moravox", ec);
    fs::create_directory_symlink(outside / "Pads", users_ / "Mine" / "PadsLink", ec);
  };
  build();
  make_tree_writable(users_);
  EXPECT_EQ(snapshot(outside), before);
  // The outcomes are not compared, as some names exist and some do not. What counts is that
  // nothing outside changes in either case.
  for (const std::string folder : {"pads", "ext/Pads", "Pads", "PadsLink"}) {
    const test::Outcome out = delete_folder(folder);
    EXPECT_EQ(snapshot(outside), before) << folder << " " << out.text;
  }
  // Both direct targets (under the root and under the nested root) lie behind a link.
  const std::string refused = delete_folder("ext/Pads").error();
  // The message may name the path under the root or under the nested root, so only its beginning
  // and end are checked.
  EXPECT_TRUE(refused.starts_with(users_.string() + "/") && refused.ends_with("/ext/Pads is outside the patch folder"))
      << refused;
  // The link is an entry of the user folder and may be removed, but the patches behind it are not
  // the user folder's, so none is counted.
  EXPECT_EQ(delete_folder("ext").text, "0");
  // symlink_status looks at the link itself. Plain exists would also be false for a link left
  // behind whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(users_ / "ext"))) << "the link itself goes";
  // The two are m.moravox and the link lone.moravox. The patches behind PadsLink are not counted.
  EXPECT_EQ(delete_folder("Mine").text, "2") << "a patch link counts as the patch entry it is";
  EXPECT_EQ(snapshot(outside), before);
  // Puts back the folder and the links deleted above, so that the command that removes everything
  // meets them as well.
  build();
  EXPECT_TRUE(run("delete_all_user_patches").resolved);
  EXPECT_TRUE(fs::is_empty(users_));
  EXPECT_EQ(snapshot(outside), before);
}

}  // namespace
}  // namespace moravox
