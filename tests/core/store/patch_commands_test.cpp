/*
 * Runs the patch commands by name with JSON arguments, as a caller of the program would, and
 * checks both the answer and the files left on disk. Each test gets its own data folder through
 * MORAVOX_DATA_DIR; save() and factory_patch() fill it, run() sends a command, and read() or
 * slurp() shows the stored result as a record or as raw bytes. Together the tests fix where a
 * patch lands, how names and folders are cleaned, what happens when a name is taken, and that
 * changes stay within the Users folder.
 */
#include "store/patch_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/command_harness.hpp"
#include "json/record.hpp"
#include "patch/seq.hpp"
#include "patch/synth_params.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so two missing files would compare equal.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id and test name in the folder name keep parallel runs apart. The environment
// variable belongs to the whole process, so it is put back after each test.
class PatchCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::temp_directory_path() / ("moravox-patchcmds-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "data");
    // Copied into a string at once, because the pointer from getenv may no longer hold after
    // setenv changes the variable.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_ = old;
    ::setenv("MORAVOX_DATA_DIR", (base_ / "data").c_str(), 1);
    // Asked for after the variable is set, so that the paths lie in the test's folder and not in
    // the user's real one.
    users_ = user_bank_dir();
    patches_ = users_.parent_path();
  }
  // A variable that was not set before is removed again, which is not the same as leaving it
  // empty.
  void TearDown() override {
    if (saved_) ::setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(base_);
  }
  test::Outcome run(const std::string& command, const json::Json& args) {
    return test::call_with(pool_, state_, command, args);
  }
  // The answered path, or "" with the failure recorded.
  std::string path_of(const test::Outcome& out) {
    EXPECT_TRUE(out.resolved) << out.text;
    // The answer is JSON text, so a path arrives in quotes and has to be parsed before use.
    auto v = json::parse_json(out.text);
    return out.resolved && v && v->is_string() ? v->get<std::string>() : std::string();
  }
  std::string save(const std::string& name, const std::string& folder, const std::string& params = "{}") {
    return path_of(run("save_patch", {{"name", name}, {"folder", folder}, {"mood", "Calm"}, {"paramsJson", params}}));
  }
  // A failed read is recorded and gives an empty record, so the test goes on to its other checks.
  PatchFile read(const fs::path& p) {
    auto record = parse_patch_text(p);
    EXPECT_TRUE(record.has_value()) << (record ? "" : record.error());
    return record ? *record : PatchFile{};
  }
  // Writes the file directly, because save_patch puts patches under Users. The slot is set so that
  // a copy can be seen to drop it.
  fs::path factory_patch() {
    PatchFile record = new_patch_file("Deep Bass", "{}");
    record.category = "Bass";
    record.bank = "Factory";
    record.slot = 3;
    const fs::path p = patches_ / "factory" / "Bass" / patch_file_name("Deep Bass");
    EXPECT_TRUE(save_patch_file(p, record).has_value());
    return p;
  }

  fs::path base_, users_, patches_;
  // Empty when the variable was not set before the test.
  std::optional<std::string> saved_;
  TaskPool pool_{2};
  std::shared_ptr<AppState> state_ = make_app_state();
};

// A blank folder means "My Patches", a leading "users" in either case stands for the Users folder
// itself, and each part of the path is trimmed: "Users/Pads/ Soft " becomes "Pads/Soft".
TEST_F(PatchCommandsTest, SavePatch) {
  const struct {
    std::string folder, relative;
  } cases[] = {{"  ", "My Patches"}, {"users", ""}, {"Users/Pads/ Soft ", "Pads/Soft"}};
  for (const auto& c : cases) {
    const fs::path p = save("Warm Pad", c.folder);
    EXPECT_EQ(p, (c.relative.empty() ? users_ : users_ / c.relative) / patch_file_name("Warm Pad")) << c.folder;
    const PatchFile record = read(p);
    EXPECT_EQ(record.category, c.relative);
    // For a patch directly in Users the relative part is empty, and the bank keeps its slash:
    // "Users/".
    EXPECT_EQ(record.bank, "Users/" + c.relative);
    EXPECT_EQ(record.mood, "Calm");
  }
  EXPECT_EQ(run("save_patch", {{"name", "   "}, {"folder", "Fresh"}, {"mood", ""}, {"paramsJson", "{}"}}).error(),
            "a patch needs a name");
  // The blank name is refused before the folder is made, so a failed save leaves no empty folder.
  EXPECT_FALSE(fs::exists(users_ / "Fresh"));

  // The second save under one name replaces the first; the header is the program's.
  const fs::path first = save("Twice", "Again", R"({"first":1})");
  const fs::path second = save("Twice", "Again", R"({"second":2})");
  EXPECT_EQ(first, second);
  // Counts the directory entries, which would also reveal a temporary file left by the overwrite.
  EXPECT_EQ(std::distance(fs::directory_iterator(users_ / "Again"), fs::directory_iterator()), 1);
  const PatchFile record = read(second);
  EXPECT_EQ(record.params, R"({"second":2})");
  EXPECT_EQ(record.author, "Moravox");
  EXPECT_EQ(record.origin, "user");
  EXPECT_FALSE(record.slot.has_value());
}

// Files are stored with default sequence values left out, and loading puts them back. Loading
// accepts a factory path, while moving and deleting refuse one.
TEST_F(PatchCommandsTest, LoadSpellsOutTheSequenceAndFactoryPatchesCannotBeChanged) {
  SynthParams params = init_patch();
  params.seq.tracks[2].steps[5].on = true;
  params.seq.tracks[2].on = true;
  const std::string text = *write_synth_params_json(params);
  PatchFile record = new_patch_file("Seq", text);
  const fs::path factory = patches_ / "factory" / "Seq" / "Seq.moravox";
  // Nothing has been saved under Users yet. With the folder in place, the refusals below are about
  // the path and not about a missing root.
  fs::create_directories(users_);
  ASSERT_TRUE(save_patch_file(factory, record).has_value());
  // Makes sure something was left out of the file; otherwise the eight tracks in the answer would
  // prove nothing about loading.
  ASSERT_LT(read(factory).params.size(), text.size()) << "stored compacted";

  const test::Outcome loaded = run("load_morpatch", {{"path", factory.string()}});
  ASSERT_TRUE(loaded.resolved) << loaded.text;
  // The answer is a JSON string that itself holds JSON, so it is parsed once here for the text and
  // again for the parameters.
  const std::string answer = json::parse_json(loaded.text)->get<std::string>();
  auto back = json::record_of<SynthParams>().parse(answer);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->seq, params.seq);
  EXPECT_EQ(json::parse_json(answer)->at("seq").at("tracks").size(), 8u) << "spelled out";

  const std::string outside = factory.string() + " is outside the patch folder";
  EXPECT_EQ(run("move_patch", {{"path", factory.string()}, {"name", "X"}}).error(), outside);
  EXPECT_EQ(run("delete_patch", {{"path", factory.string()}}).error(), outside);
  EXPECT_TRUE(fs::exists(factory));
  EXPECT_FALSE(run("load_morpatch", {{"path", (base_ / "x.txt").string()}}).resolved);
}

TEST_F(PatchCommandsTest, CopyPatch) {
  const fs::path source = save("Warm Pad", "Pads");
  // The rows build on each other. "Warm Pad" is taken in Pads, so the first copy becomes "Warm Pad
  // 2" and the second, where null counts as absent, "Warm Pad 3". Keys is still empty, so the
  // blank name falls back to the source's name with no number added.
  const struct {
    json::Json args;
    fs::path folder;
    std::string name;
  } cases[] = {
      {{{"path", source.string()}}, users_ / "Pads", "Warm Pad 2"},
      {{{"path", source.string()}, {"category", nullptr}, {"name", nullptr}}, users_ / "Pads", "Warm Pad 3"},
      {{{"path", source.string()}, {"name", "   "}, {"category", " Keys "}}, users_ / "Keys", "Warm Pad"},
      {{{"path", source.string()}, {"name", " Cold "}, {"category", "Keys"}}, users_ / "Keys", "Cold"},
  };
  for (const auto& c : cases) {
    const fs::path p = path_of(run("copy_patch", c.args));
    EXPECT_EQ(p.parent_path(), c.folder) << c.args.dump();
    EXPECT_EQ(p.filename(), patch_file_name(c.name));
    EXPECT_EQ(read(p).name, c.name);
  }
  EXPECT_EQ(read(source).name, "Warm Pad") << "the source stays";

  // A factory patch lands in the folder of its category, without its slot.
  const fs::path copied = path_of(run("copy_patch", {{"path", factory_patch().string()}}));
  EXPECT_EQ(copied, users_ / "Bass" / patch_file_name("Deep Bass"));
  const PatchFile record = read(copied);
  EXPECT_EQ(record.bank, "Users/Bass");
  EXPECT_EQ(record.category, "Bass");
  EXPECT_FALSE(record.slot.has_value());

  // A patch directly in Users has an empty category, so there is no folder name to copy into and
  // "Untitled" is used.
  const fs::path loose = save("Loose", "users");
  EXPECT_EQ(fs::path(path_of(run("copy_patch", {{"path", loose.string()}}))).parent_path(), users_ / "Untitled");
}

TEST_F(PatchCommandsTest, CopyNeverReplacesWhatAppearsAtTheTarget) {
  // A dangling link passes the existence check but holds the name: the copy takes the next
  // number and the link stays as it was.
  const fs::path source = save("Lead", "Leads");
  fs::create_directories(users_ / "Other");
  fs::create_symlink(base_ / "nowhere", users_ / "Other" / "Lead.moravox");
  const fs::path p = path_of(run("copy_patch", {{"path", source.string()}, {"category", "Other"}}));
  EXPECT_EQ(read(p).name, "Lead 2");
  EXPECT_EQ(fs::read_symlink(users_ / "Other" / "Lead.moravox"), base_ / "nowhere");
  // Nothing of the placing is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(users_ / "Other"), fs::directory_iterator()), 2);

  // Moving does not look for a free number as copying does: a taken name is an error, even when
  // just a dangling link holds it.
  EXPECT_EQ(run("move_patch", {{"path", source.string()}, {"category", "Other"}}).error(),
            "there is already a patch called \"Lead\" in that folder");
  EXPECT_TRUE(fs::exists(source));
}

TEST_F(PatchCommandsTest, MovePatch) {
  const fs::path source = save("Bell", "Keys");
  const std::string before = slurp(source);
  // With neither name nor category the patch keeps its place, and the file must not change by a
  // single byte.
  EXPECT_EQ(path_of(run("move_patch", {{"path", source.string()}})), source.string()) << "in place";
  EXPECT_EQ(slurp(source), before);

  const fs::path renamed = path_of(run("move_patch", {{"path", source.string()}, {"name", "Chime"}}));
  EXPECT_EQ(renamed, users_ / "Keys" / "Chime.moravox");
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(read(renamed).name, "Chime");

  // The category is trimmed and may name several levels, which are created as needed.
  const fs::path moved = path_of(run("move_patch", {{"path", renamed.string()}, {"category", " Bells/Tubular "}}));
  EXPECT_EQ(moved, users_ / "Bells" / "Tubular" / "Chime.moravox");
  EXPECT_EQ(read(moved).bank, "Users/Bells/Tubular");
  EXPECT_TRUE(fs::is_directory(users_ / "Keys")) << "the old folder stays";

  const fs::path other = save("Gong", "Bells/Tubular");
  // Both texts are taken before the clash, to show that the refused move changed neither the patch
  // being moved nor the one in its way.
  const std::string moved_text = slurp(moved), other_text = slurp(other);
  EXPECT_EQ(run("move_patch", {{"path", other.string()}, {"name", "Chime"}}).error(),
            "there is already a patch called \"Chime\" in that folder");
  EXPECT_EQ(slurp(moved), moved_text);
  EXPECT_EQ(slurp(other), other_text);
  // The name as sent, spaces and all, in the name line and in the clash text.
  const fs::path spaced = save(" Chime ", "Bells/Tubular");
  EXPECT_NE(spaced, moved) << "the file name is cleaned, with its hash";
  EXPECT_EQ(run("move_patch", {{"path", other.string()}, {"name", " Chime "}}).error(),
            "there is already a patch called \" Chime \" in that folder");
  const fs::path gong = path_of(run("move_patch", {{"path", other.string()}, {"name", " Gong 2 "}}));
  EXPECT_EQ(read(gong).name, "Gong 2") << "a later read trims again";
  // The raw line has two spaces after the equals sign, one from the "name = " form and one from
  // the name as sent. read() cannot show this, since it trims.
  EXPECT_NE(slurp(gong).find("\nname =  Gong 2 \n"), std::string::npos) << slurp(gong);
}

// A link may be deleted when both the folder holding it and the patch it points to lie in the
// Users tree. The parts below break one condition at a time.
TEST_F(PatchCommandsTest, DeletePatchRemovesLinksNotTheirTargets) {
  const fs::path only = save("Only", "Solo");
  EXPECT_EQ(run("delete_patch", {{"path", only.string()}}).text, "null");
  EXPECT_FALSE(fs::exists(only));
  EXPECT_EQ(run("list_user_folders", json::Json::object()).text, "[\"Solo\"]") << "the empty folder stays";

  const fs::path kept = save("Kept", "Solo");
  const fs::path link = users_ / "Solo" / "Link.moravox";
  fs::create_symlink(kept, link);
  EXPECT_EQ(run("delete_patch", {{"path", link.string()}}).text, "null");
  // symlink_status looks at the link itself, whereas a plain exists would report on the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(kept));

  // A link to a patch outside the tree is refused and the patch stays.
  const fs::path outside = base_ / "outside.moravox";
  std::ofstream(outside) << "mine";
  fs::create_symlink(outside, users_ / "Solo" / "Out.moravox");
  EXPECT_EQ(run("delete_patch", {{"path", (users_ / "Solo" / "Out.moravox").string()}}).error(),
            (users_ / "Solo" / "Out.moravox").string() + " is outside the patch folder");
  EXPECT_EQ(slurp(outside), "mine");

  // A link in a folder that lies outside, pointing back in: the link is not the tree's.
  fs::create_directories(base_ / "elsewhere");
  fs::create_symlink(kept, base_ / "elsewhere" / "Back.moravox");
  // The path reads as if it were under Users, but its folder resolves to "elsewhere". Checking
  // just the final target would let this through, because kept is inside the tree.
  fs::create_directory_symlink(base_ / "elsewhere", users_ / "ext");
  const fs::path back = users_ / "ext" / "Back.moravox";
  EXPECT_EQ(run("delete_patch", {{"path", back.string()}}).error(), back.string() + " is outside the patch folder");
  EXPECT_TRUE(fs::exists(fs::symlink_status(base_ / "elsewhere" / "Back.moravox")));
  EXPECT_TRUE(fs::exists(kept));
  // Calls the removal function directly with a folder: it must fail with the system's error and
  // not remove the folder, even though its path is inside the tree.
  EXPECT_EQ(remove_patch_file(users_ / "Solo").error(), (users_ / "Solo").string() + ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace moravox
