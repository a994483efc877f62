/*
 * Runs the save, rename, move, delete and folder commands against a fresh temporary data folder
 * and checks both the answer and what is on disk afterwards. A typical test saves a preset, hands
 * the answered path to the next command and reads the file back. Refusals are compared by their
 * text and often followed by a look at the disk, since a refused command must leave files and
 * folders as they were. The race test delivers two commands before waiting for either, and the
 * crash test calls the preset functions directly in a forked child that the parent kills.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <thread>

#include "fx_harness.hpp"
#include "fxpresets/fx_edit.hpp"
#include "fxpresets/fxpreset.hpp"

namespace moravox::test {
namespace {

// A document as the page builds it from its patch copy: the tag, version 1, empty texts.
std::string page_document(bool reverb = true) {
  FxDto fx;
  fx.reverbOn = reverb;
  fx.reverbMix = 40.0f;
  FxPreset p = make_fxpreset("", "", "", "", fx);
  p.particle.mix = 0.25f;
  return fxpreset_to_json(p);
}

// The document with one top-level member taken out.
std::string without(const std::string& doc, const std::string& key) {
  // The document must be valid JSON, because the parse result is dereferenced without a check.
  json::Json v = *json::parse_json(doc);
  v.erase(key);
  return v.dump();
}

// A preset that does not read fails the test without stopping it; the default preset returned then
// lets the caller's own checks run on instead of touching an empty result.
FxPreset read_preset(const fs::path& p) {
  auto r = fxpreset_from_json(slurp(p));
  EXPECT_TRUE(r.has_value()) << p << ": " << (r ? "" : r.error());
  return r ? *r : FxPreset{};
}

// Wraps the commands so that a test names just what it varies. save, rename and move hand back the
// raw Outcome and judge nothing, which lets refusal tests read its error; saved and path_answer
// expect success and decode the path.
class FxEditTest : public FxCommandTest {
 protected:
  Outcome save(const std::string& name, const std::string& folder, const std::string& doc,
               const std::string& mood = "", const std::string& note = "") {
    return run("save_fxpreset", {{"name", name}, {"folder", folder}, {"mood", mood}, {"note", note}, {"json", doc}});
  }
  std::string saved(const std::string& name, const std::string& folder, const std::string& doc = page_document()) {
    const Outcome out = save(name, folder, doc);
    EXPECT_TRUE(out.resolved) << out.text;
    // The answer is a JSON string, quotes and escapes included, so it has to be parsed before it
    // can serve as a path. A rejected call gives an empty string.
    return out.resolved ? json::parse_json(out.text)->get<std::string>() : std::string();
  }
  Outcome rename(const fs::path& p, const std::string& name) {
    return run("rename_fxpreset", {{"path", p.string()}, {"name", name}});
  }
  Outcome move(const fs::path& p, const std::string& folder) {
    return run("move_fxpreset", {{"path", p.string()}, {"folder", folder}});
  }
  static std::string path_answer(const Outcome& out) {
    EXPECT_TRUE(out.resolved) << out.text;
    return out.resolved ? json::parse_json(out.text)->get<std::string>() : std::string();
  }
  // Puts one file straight into the factory folder, with no marker and no installation, so a test
  // can check that exactly these bytes stay as they are.
  fs::path factory_preset() {
    const fs::path p = factory() / "Reverbs" / "Hall.mvfx";
    put(p, preset_text("Hall"));
    fs::create_directories(users());
    return p;
  }
};

// ---- Saving ------------------------------------------------------------------------------

TEST_F(FxEditTest, SavingWritesTheDocumentUnderTheGivenNameMoodAndNote) {
  const Outcome out = save("Glass", "My Presets", page_document(), "calm", "clear");
  const fs::path file = users() / "My Presets" / "Glass.mvfx";
  EXPECT_EQ(path_answer(out), file.string());
  // The expected preset is read from the same document, so just the three given texts differ from
  // it, and the comparison below covers the written layout byte for byte.
  FxPreset expected = *fxpreset_from_json(page_document());
  expected.name = "Glass";
  expected.mood = "calm";
  expected.note = "clear";
  EXPECT_EQ(slurp(file), fxpreset_to_json(expected));

  // Tag and version replaced, category kept; mood, note and particle may be missing.
  json::Json doc = *json::parse_json(page_document());
  doc["format"] = "something-else";
  doc["version"] = 7;
  doc["category"] = "Reverbs";
  doc.erase("mood");
  doc.erase("note");
  doc.erase("particle");
  // With an empty folder name the preset goes straight into the Users folder. Tag and version are
  // stamped and not checked, so the 7 is no reason to refuse and is stored as 1.
  const FxPreset stored = read_preset(path_answer(save("Copy", "", doc.dump(), "m", "n")));
  EXPECT_EQ(stored.format, "moravox-fxpreset");
  EXPECT_EQ(stored.version, 1u);
  EXPECT_EQ(stored.category, "Reverbs");
  EXPECT_EQ(stored.mood, "m");
  EXPECT_EQ(stored.note, "n");
  EXPECT_EQ(stored.particle, ParticleDto{});
  EXPECT_TRUE(stored.fx.reverbOn);
}

TEST_F(FxEditTest, BadDocumentsAreRefusedBeforeAnythingIsCreated) {
  for (const char* key : {"format", "version", "name", "category", "fx"}) {
    // Just the start is compared, because the position that follows depends on how the document is
    // laid out.
    const std::string error = save("Glass", "New", without(page_document(), key)).error();
    EXPECT_TRUE(error.starts_with(std::string("bad preset: missing field `") + key + "` at line ")) << error;
  }
  const struct {
    std::string doc, error_start;
  } cases[] = {
      {"not json", "bad preset: "},
      {page_document() + " x", "bad preset: trailing characters at line "},
      {"\"a string\"", "bad preset: invalid type: string \"a string\", expected struct FxPreset at line "},
  };
  for (const auto& c : cases) {
    const std::string error = save("Glass", "New", c.doc).error();
    EXPECT_TRUE(error.starts_with(c.error_start)) << error;
  }
  // All eight refused saves named the folder New, yet not even the preset root exists: the
  // document is checked before any folder is made.
  EXPECT_FALSE(fs::exists(root()));

  // The order: a bad document, then a blank name, then the folder, then the file.
  EXPECT_TRUE(save("  ", "New", "[]").error().starts_with("bad preset: "));
  // The document is whole here, so the name is the first thing left to refuse; a space and a tab
  // count as blank.
  EXPECT_EQ(save(" \t", "New", page_document()).error(), "an FX preset needs a name");
  EXPECT_FALSE(fs::exists(root()));
  // A plain file stands where a folder is needed, so making Block/Inner fails with the system's
  // error 20. The text names the whole folder path, not the part that is in the way.
  put(users() / "Block", "a file");
  EXPECT_EQ(save("Glass", "Block/Inner", page_document()).error(),
            (users() / "Block" / "Inner").string() + ": Not a directory (os error 20)");
  // A folder that is not empty holds the file's name, so the preset cannot replace it. The
  // system's own wording is left open and just the path before it is compared.
  fs::create_directories(users() / "Taken.mvfx" / "inside");
  EXPECT_TRUE(save("Taken", "", page_document()).error().starts_with((users() / "Taken.mvfx").string() + ": "));
}

TEST_F(FxEditTest, SavingNamesTheFolderAndTheFile) {
  const fs::path pads = users() / "Pads" / "Glass.mvfx";
  EXPECT_EQ(saved("Glass", "Pads"), pads.string());
  EXPECT_EQ(saved("Glass", "Users/Pads", page_document(false)), pads.string());  // saved twice: replaced
  // The second save carried reverbOn false, so reading false shows that its document replaced the
  // first one.
  EXPECT_FALSE(read_preset(pads).fx.reverbOn);
  // Empty parts of the folder text drop out, and so does a leading part named users, whatever its
  // letter case. Nothing is left of this text, which means the Users folder itself.
  EXPECT_EQ(saved("Glass", " / users /"), (users() / "Glass.mvfx").string());
  EXPECT_EQ(saved("Deep", "a/b/c"), (users() / "a" / "b" / "c" / "Deep.mvfx").string());

  EXPECT_EQ(saved(" Glass ", "Spaced"), (users() / "Spaced" / "Glass.mvfx").string());
  // Trimming shapes the file name alone: the name stored by a save keeps its blanks.
  EXPECT_EQ(read_preset(users() / "Spaced" / "Glass.mvfx").name, " Glass ");

  // A slash becomes an underscore in the file name, so A/B and A_B both lead to A_B.mvfx. Saving
  // replaces instead of numbering: one file remains, and it holds the later name.
  EXPECT_EQ(saved("A/B", "Pair"), (users() / "Pair" / "A_B.mvfx").string());
  EXPECT_EQ(saved("A_B", "Pair"), (users() / "Pair" / "A_B.mvfx").string());
  EXPECT_EQ(read_preset(users() / "Pair" / "A_B.mvfx").name, "A_B");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(users() / "Pair")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);

  // The list finds the saved preset by its answered path.
  bool found = false;
  // found stays false when the path is missing from the list as well as when its label is wrong. A
  // preset directly in the Users folder is labelled Users.
  for (const json::Json& e : answer("list_fxpresets"))
    if (e["path"] == (users() / "Glass.mvfx").string()) found = e["folder"] == "Users";
  EXPECT_TRUE(found);
}

// ---- Renaming ----------------------------------------------------------------------------

TEST_F(FxEditTest, RenamingMovesTheNameAndTheFileTogether) {
  const fs::path glass = saved("Glass", "Pads");
  const fs::path mirror = users() / "Pads" / "Mirror.mvfx";
  // Renaming trims the name it stores, where saving keeps the blanks. The answer is built on the
  // folder's real path, which differs from users() when the temporary folder is reached through a
  // link.
  EXPECT_EQ(path_answer(rename(glass, "  Mirror ")), real(users() / "Pads") + "/Mirror.mvfx");
  EXPECT_FALSE(fs::exists(glass));
  EXPECT_EQ(read_preset(mirror).name, "Mirror");
  EXPECT_TRUE(read_preset(mirror).fx.reverbOn);

  // Taken names are numbered; a folder takes a name as a file does; other folders don't count.
  saved("Mirror", "Elsewhere");
  // Mirror.mvfx is taken in Pads, so this preset gets the number 2 and the next one 3. The number
  // goes into the stored name as well, which keeps name and file in step.
  const fs::path second = saved("Second", "Pads");
  EXPECT_EQ(path_answer(rename(second, "Mirror")), real(users() / "Pads") + "/Mirror 2.mvfx");
  EXPECT_EQ(read_preset(users() / "Pads" / "Mirror 2.mvfx").name, "Mirror 2");
  const fs::path third = saved("Third", "Pads");
  EXPECT_EQ(path_answer(rename(third, "Mirror")), real(users() / "Pads") + "/Mirror 3.mvfx");
  fs::create_directories(users() / "Pads" / "Lake.mvfx");
  const fs::path fourth = saved("Fourth", "Pads");
  EXPECT_EQ(path_answer(rename(fourth, "Lake")), real(users() / "Pads") + "/Lake 2.mvfx");

  // Mirror 2 → Mirror: its own file is the first free one, so it keeps file and name.
  EXPECT_EQ(path_answer(rename(users() / "Pads" / "Mirror 2.mvfx", "Mirror")), real(users() / "Pads") + "/Mirror 2.mvfx");
  EXPECT_EQ(read_preset(users() / "Pads" / "Mirror 2.mvfx").name, "Mirror 2");

  // The file gets the underscore while the stored name keeps its slash, so the two need not be the
  // same text.
  EXPECT_EQ(path_answer(rename(mirror, "A/B")), real(users() / "Pads") + "/A_B.mvfx");
  EXPECT_EQ(read_preset(users() / "Pads" / "A_B.mvfx").name, "A/B");
}

// Unlike saving, renaming leaves a foreign tag and version alone. It writes the file anew even
// when the name stays the same.
TEST_F(FxEditTest, RenamingToItsOwnNameRewritesTheLayoutAndKeepsTagAndVersion) {
  const fs::path own = users() / "Glass.mvfx";
  put(own, "{\"format\":\"other-tag\",\"version\":9,\"name\":\"Glass\",\"category\":\"C\",\"comment\":1,"
           "\"fx\":{\"reverbOn\":true}}");
  EXPECT_EQ(path_answer(rename(own, "Glass")), real(own));
  // Read after the rename: the file must equal its own contents parsed and written once more,
  // which ties it to the layout that saving writes.
  FxPreset expected = *fxpreset_from_json(slurp(own));
  EXPECT_EQ(expected.format, "other-tag");
  EXPECT_EQ(expected.version, 9u);
  EXPECT_EQ(slurp(own), fxpreset_to_json(expected));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(users())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

TEST_F(FxEditTest, RenamingRefusals) {
  const fs::path hall = factory_preset();
  const std::string hall_text = slurp(hall);
  const std::string guard = "factory FX presets cannot be changed — save a copy in Users";
  put(users() / "junk.mvfx", "not a preset");
  // The cases pin the order of the checks. The name comes before the path, so a blank name is
  // reported for a factory preset and even for a missing file. With a usable name, the factory
  // guard and the missing file get their own texts.
  const struct {
    fs::path path;
    std::string name, error;
  } cases[] = {
      {hall, "  ", "a preset needs a name"},
      {users() / "none.mvfx", "", "a preset needs a name"},
      {hall, "New", guard},
      {users() / "none.mvfx", "New", (users() / "none.mvfx").string() + ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rename(c.path, c.name).error(), c.error) << c.path << " " << c.name;
  // Renaming has to read the preset to store the new name in it, so text that does not parse is
  // refused and the file stays as it was.
  EXPECT_TRUE(rename(users() / "junk.mvfx", "New").error().starts_with("bad preset: "));
  EXPECT_EQ(slurp(users() / "junk.mvfx"), "not a preset");
  EXPECT_EQ(move(hall, "Moved").error(), guard);
  EXPECT_EQ(run("delete_fxpreset", {{"path", hall.string()}}).error(), guard);
  // Four commands were refused on this file, two renames, a move and a delete; its bytes must be
  // those from before the first.
  EXPECT_EQ(slurp(hall), hall_text);
  EXPECT_FALSE(fs::exists(users() / "Moved"));  // a refused move makes no folder

  // Not a preset, yet it can be moved and deleted.
  const std::string moved = path_answer(move(users() / "junk.mvfx", "Bin"));
  EXPECT_EQ(moved, (users() / "Bin" / "junk.mvfx").string());
  EXPECT_EQ(run("delete_fxpreset", {{"path", moved}}).text, "null");
}

TEST_F(FxEditTest, RenamingGivesUpAfter998) {
  const fs::path folder = users() / "Full";
  // Empty files are enough, because a name counts as taken as soon as something exists under it.
  // Mirror and Mirror 2 to Mirror 998 make 998 taken names.
  put(folder / "Mirror.mvfx", "");
  for (int i = 2; i <= 998; ++i) put(folder / ("Mirror " + std::to_string(i) + ".mvfx"), "");
  const fs::path glass = saved("Glass", "Full");
  const std::string before = slurp(glass);
  EXPECT_EQ(rename(glass, "Mirror").error(), "too many presets with that name");
  EXPECT_EQ(slurp(glass), before);
  // With 998 free again the same rename succeeds, so 998 itself is still tried and the refusal
  // starts after it.
  fs::remove(folder / "Mirror 998.mvfx");
  EXPECT_EQ(path_answer(rename(glass, "Mirror")), real(folder) + "/Mirror 998.mvfx");
}

// Both renames are delivered before either is waited for, and the pool has threads for both. If
// finding a free name and taking it could be split by the other rename, both might settle on
// Mirror.mvfx and one preset would be lost. Repeating the round gives that clash more chances to
// show.
TEST_F(FxEditTest, TwoRenamesToOneNameAtOnceEndAsTwoPresets) {
  for (int round = 0; round < 20; ++round) {
    const fs::path folder = users() / ("Race" + std::to_string(round));
    const fs::path a = saved("A", folder.filename().string());
    const fs::path b = saved("B", folder.filename().string());
    ReplyProbe pa, pb;
    deliver_command(CommandCall{"rename_fxpreset", json::Json{{"path", a.string()}, {"name", "Mirror"}}, pa.reply(), state_}, pool_);
    deliver_command(CommandCall{"rename_fxpreset", json::Json{{"path", b.string()}, {"name", "Mirror"}}, pb.reply(), state_}, pool_);
    EXPECT_TRUE(pa.wait().resolved);
    EXPECT_TRUE(pb.wait().resolved);
    // Either rename may win, so the test compares sets and does not ask which of A and B got the
    // number.
    std::set<std::string> names, files;
    for (const auto& e : fs::directory_iterator(folder)) {
      files.insert(e.path().filename().string());
      names.insert(read_preset(e.path()).name);
    }
    EXPECT_EQ(files, (std::set<std::string>{"Mirror.mvfx", "Mirror 2.mvfx"})) << round;
    EXPECT_EQ(names, (std::set<std::string>{"Mirror", "Mirror 2"})) << round;
  }
}

TEST_F(FxEditTest, ThroughALinkedDataFolderRenameAnswersCanonicalAndMoveTheListForm) {
  const fs::path link = tmp_ / "datalink";
  // users() still spells the folder through data_, while the commands now see it through the link.
  // The two spellings of one file let the test tell the canonical answer of a rename from the
  // answer of a move, which keeps the link.
  fs::create_directory_symlink(data_, link);
  ::setenv("MORAVOX_DATA_DIR", link.c_str(), 1);
  const fs::path listed = link / "fxpresets" / "Users" / "Pads" / "Glass.mvfx";
  EXPECT_EQ(saved("Glass", "Pads"), listed.string());
  EXPECT_EQ(path_answer(rename(listed, "Mirror")), (users() / "Pads" / "Mirror.mvfx").string());
  const fs::path mirror_listed = link / "fxpresets" / "Users" / "Pads" / "Mirror.mvfx";
  EXPECT_EQ(path_answer(move(mirror_listed, "Leads")), (link / "fxpresets" / "Users" / "Leads" / "Mirror.mvfx").string());
  // Into the folder it is in: nothing moves, the answer is in the list's form.
  const fs::path moved = link / "fxpresets" / "Users" / "Leads" / "Mirror.mvfx";
  EXPECT_EQ(path_answer(move(moved, "Leads")), moved.string());
  EXPECT_TRUE(fs::exists(moved));
}

// ---- Moving and deleting -----------------------------------------------------------------

TEST_F(FxEditTest, MovingPutsTheFileUnderItsNameIntoTheTarget) {
  const fs::path glass = saved("Glass", "Pads");
  const std::string text = slurp(glass);
  const fs::path leads = users() / "Leads" / "Glass.mvfx";
  EXPECT_EQ(path_answer(move(glass, "Leads")), leads.string());
  // A move must carry the bytes over unchanged; a rename, by contrast, writes the file anew.
  EXPECT_EQ(slurp(leads), text);
  EXPECT_FALSE(fs::exists(glass));
  // Three spellings of the folder the file is already in: the file's own name there is no clash,
  // and the answer is its present path.
  for (const char* same : {"Users/Leads", "users/Leads/", "Leads"}) EXPECT_EQ(path_answer(move(leads, same)), leads.string());
  EXPECT_EQ(path_answer(move(leads, "")), (users() / "Glass.mvfx").string());
  // Folder texts count from the Users folder, so factory is a new ordinary folder inside it and
  // the real factory folder is not made.
  EXPECT_EQ(path_answer(move(users() / "Glass.mvfx", "factory")), (users() / "factory" / "Glass.mvfx").string());
  EXPECT_FALSE(fs::exists(factory()));

  // A taken name is refused and both files stay.
  const fs::path other = saved("Glass", "Pads", page_document(false));
  const std::string other_text = slurp(other);
  // A move does not number a taken name as a rename does; it stops with the system's error 17.
  EXPECT_EQ(move(other, "factory").error(), (users() / "factory" / "Glass.mvfx").string() + ": File exists (os error 17)");
  EXPECT_EQ(slurp(other), other_text);
  EXPECT_EQ(slurp(users() / "factory" / "Glass.mvfx"), text);
}

TEST_F(FxEditTest, DeletingRemovesTheFileAndKeepsItsFolder) {
  const fs::path glass = saved("Glass", "Pads");
  EXPECT_EQ(run("delete_fxpreset", {{"path", glass.string()}}).text, "null");
  EXPECT_FALSE(fs::exists(glass));
  EXPECT_TRUE(fs::is_directory(users() / "Pads"));
  // Deleting the same path again is an error, not a quiet success.
  EXPECT_EQ(run("delete_fxpreset", {{"path", glass.string()}}).error(),
            glass.string() + ": No such file or directory (os error 2)");
}

// ---- Folders -----------------------------------------------------------------------------

TEST_F(FxEditTest, CreatingFolders) {
  EXPECT_EQ(run("create_fx_folder", {{"name", "  \t"}}).error(), "a folder needs a name");
  EXPECT_FALSE(fs::exists(root()));
  // Folder texts are cleaned part by part: empty parts vanish, a bracket becomes an underscore,
  // and a part of two dots becomes Untitled, so it does not climb out of the Users folder. The
  // answer is the path below Users and is empty for Users itself. Creating a folder that already
  // exists succeeds.
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {{"Live/Guitars", "Live/Guitars"}, {"Live/Guitars", "Live/Guitars"}, {"Live//Guitars/", "Live/Guitars"},
               {"Drums (old)", "Drums _old_"},   {"Users/Pads", "Pads"},            {"..", "Untitled"},
               {"users", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(text_answer("create_fx_folder", {{"name", c.name}}), c.answer) << c.name;
    EXPECT_TRUE(fs::is_directory(users() / c.answer)) << c.name;
  }
}

TEST_F(FxEditTest, RenamingFolders) {
  fs::create_directories(users() / "Live" / "Guitars");
  put(users() / "Live" / "Guitars" / "g.mvfx", preset_text("G"));
  const auto rename_folder = [&](const std::string& folder, const std::string& name) {
    return run("rename_fx_folder", {{"folder", folder}, {"name", name}});
  };
  // A folder may keep its own name: what stands under that name is the folder itself, so this is
  // no clash.
  EXPECT_EQ(path_answer(rename_folder("Live/Guitars", "Guitars")), "Live/Guitars");
  fs::create_directories(users() / "Live" / "Bass");
  EXPECT_EQ(rename_folder("Live/Guitars", "Bass").error(), "there is already a folder called Bass");
  // A plain file blocks the name too and is reported in the same words as a folder.
  put(users() / "Live" / "Keys", "a file");
  EXPECT_EQ(rename_folder("Live/Guitars", "Keys").error(), "there is already a folder called Keys");
  EXPECT_EQ(rename_folder("Live/Guitars", "  ").error(), "a folder needs a name");
  // The new name is a single part, so its slash turns into an underscore instead of opening
  // another level: Guitars becomes a_b, still in Live, with its files inside.
  EXPECT_EQ(path_answer(rename_folder("Live/Guitars", "a/b")), "Live/a_b");
  EXPECT_TRUE(fs::exists(users() / "Live" / "a_b" / "g.mvfx"));
  EXPECT_EQ(path_answer(rename_folder("Live/a_b", "Guitars")), "Live/Guitars");
  // Letter case counts: "Live/guitars" is another folder, and not there.
  EXPECT_EQ(rename_folder("Live/guitars", "Bass2").error(), "Live/guitars: no such folder");
  // A folder that is not there is refused, never made on the way.
  EXPECT_EQ(rename_folder("Missing", "Found").error(), "Missing: no such folder");
  EXPECT_FALSE(fs::exists(users() / "Found"));
  EXPECT_FALSE(fs::exists(users() / "Missing"));
}

TEST_F(FxEditTest, DeletingFoldersCountsPresetFiles) {
  put(users() / "Old" / "a.mvfx", preset_text("A"));
  put(users() / "Old" / "b.mvfx", preset_text("B"));
  put(users() / "Old" / "Sub" / "c.mvfx", preset_text("C"));
  put(users() / "Old" / "read.txt", "text");
  put(users() / "Old" / "x.MVFX", preset_text("X"));
  put(users() / "Old" / ".mvfx", preset_text("D"));
  fs::create_directory_symlink(users() / "Old", users() / "Old" / "Sub" / "loop");
  // Three files count: a, b and c. read.txt has another ending, x.MVFX differs in letter case, and
  // a file named just .mvfx has no extension by the rules of std::filesystem. The link back to Old
  // must neither count files twice nor keep the walk from ending.
  EXPECT_EQ(answer("delete_fx_folder", {{"folder", "Old"}}), 3);
  EXPECT_FALSE(fs::exists(users() / "Old"));
  EXPECT_EQ(run("delete_fx_folder", {{"folder", "Never"}}).error(), "Never: no such folder");
  EXPECT_FALSE(fs::exists(users() / "Never"));
}

TEST_F(FxEditTest, FolderRemovalNeverFollowsALinkOrLeavesTheUsersFolder) {
  const fs::path elsewhere = tmp_ / "elsewhere";
  put(elsewhere / "Inner" / "theirs.mvfx", preset_text("Theirs"));
  fs::create_directories(users());
  fs::create_directory_symlink(elsewhere, users() / "Linked");
  // A folder on the way that leads out of the Users folder.
  EXPECT_EQ(run("delete_fx_folder", {{"folder", "Linked/Inner"}}).error(),
            (users() / "Linked" / "Inner").string() + " is outside the Users folder");
  EXPECT_TRUE(fs::exists(elsewhere / "Inner" / "theirs.mvfx"));
  // The named folder itself a link: the link goes, its target stays (counted through the link).
  EXPECT_EQ(answer("delete_fx_folder", {{"folder", "Linked"}}), 1);
  EXPECT_FALSE(fs::exists(users() / "Linked"));
  // exists follows links and would be false for a broken one too, so the link itself is looked for
  // as well.
  EXPECT_FALSE(fs::is_symlink(users() / "Linked"));
  EXPECT_TRUE(fs::exists(elsewhere / "Inner" / "theirs.mvfx"));
  // A link inside the removed tree goes as a link.
  put(users() / "Tree" / "t.mvfx", preset_text("T"));
  fs::create_directory_symlink(elsewhere, users() / "Tree" / "out");
  // Two are counted, t.mvfx and theirs.mvfx behind the link, although just the first is removed.
  EXPECT_EQ(answer("delete_fx_folder", {{"folder", "Tree"}}), 2);
  EXPECT_TRUE(fs::exists(elsewhere / "Inner" / "theirs.mvfx"));
}

TEST_F(FxEditTest, TheUsersFolderAndFoldersNamedUsersAreRefused) {
  put(users() / "Keep.mvfx", preset_text("Keep"));
  put(users() / "Live" / "Users" / "inner.mvfx", preset_text("Inner"));
  const std::string itself(kUsersFolderItselfText), named(kUsersNamedFolderText);
  // These texts reduce to nothing once blanks, empty parts and leading Users parts are dropped, so
  // they name the Users folder itself. The last one loses both of its parts.
  for (const char* folder : {"", "/", "Users", " users / USERS "}) {
    EXPECT_EQ(run("rename_fx_folder", {{"folder", folder}, {"name", "Other"}}).error(), itself) << folder;
    EXPECT_EQ(run("delete_fx_folder", {{"folder", folder}}).error(), itself) << folder;
  }
  for (const char* folder : {"Live/Users", "Live/users/"}) {
    EXPECT_EQ(run("rename_fx_folder", {{"folder", folder}, {"name", "Other"}}).error(), named) << folder;
    EXPECT_EQ(run("delete_fx_folder", {{"folder", folder}}).error(), named) << folder;
  }
  // Blanks and letter case do not get the name past the check. A folder called Users directly
  // below the Users folder could not be named in a command, since a leading Users part is dropped.
  for (const char* name : {"Users", "users", " USERS "})
    EXPECT_EQ(run("rename_fx_folder", {{"folder", "Live"}, {"name", name}}).error(), std::string(kUsersNewNameText));
  EXPECT_TRUE(fs::exists(users() / "Keep.mvfx"));
  EXPECT_TRUE(fs::exists(users() / "Live" / "Users" / "inner.mvfx"));
  EXPECT_FALSE(fs::exists(users() / "Other"));
  EXPECT_FALSE(fs::exists(users() / "Live" / "Other"));
}

// ---- Crashes -----------------------------------------------------------------------------

// A child saves and renames one preset over and over until it is killed; whatever moment
// the kill meets, the folder holds the preset whole under its old or its new name.
TEST_F(FxEditTest, AKilledSaveOrRenameLeavesTheOldOrTheNewPresetWhole) {
  // The fixed seed repeats the same series of delays in each run, though the step that a kill
  // meets still depends on timing.
  std::mt19937 random(1234);
  const fs::path folder = users() / "Crash";
  for (int round = 0; round < 25; ++round) {
    // Each round starts from the one preset Glass, so numbered names do not pile up.
    fs::remove_all(folder);
    // This save is finished before the fork, so one whole preset exists even if the child is
    // killed before its first step.
    saved("Glass", "Crash");
    const pid_t child = ::fork();
    // Without this stop a failed fork would pass -1 on to kill, which then signals every process
    // the user may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Just the forking thread lives on in the child and the pool's workers do not, so the child
      // calls the preset functions directly instead of going through the dispatcher. The loop has
      // no way out into the parent's code below.
      for (unsigned i = 0;; ++i) {
        const std::string note = "round " + std::to_string(i);
        FxPreset doc = make_fxpreset("", "", "", note, FxDto{});
        auto path = moravox::save_fxpreset("Glass", "Crash", "", note, fxpreset_to_json(doc));
        if (path) path = moravox::rename_fxpreset(*path, "Mirror");
        // Renaming back leaves Glass alone in the folder, so the next pass finds Mirror free and
        // no numbered name arises.
        if (path) path = moravox::rename_fxpreset(*path, "Glass");
        // A failed step ends the child here, and the parent notices because no signal ended it.
        // _exit skips the exit handlers that the child inherited from the test program.
        if (!path) ::_exit(3);
      }
    }
    // The wait is between 2000 and 31999 microseconds: a draw of 45000 leaves a remainder of
    // 15000, which makes 17000.
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ::kill(child, SIGKILL);
    // Waiting for the child makes sure that it is gone, so nothing changes the folder while it is
    // read below.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;

    std::size_t presets = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      // Whatever else a cut write leaves beside the presets is passed over; just files with the
      // preset ending have to be whole.
      if (e.path().extension() != ".mvfx") continue;
      ++presets;
      auto p = fxpreset_from_json(slurp(e.path()));
      ASSERT_TRUE(p.has_value()) << name << ": " << p.error();
      EXPECT_TRUE(name == "Glass.mvfx" || name == "Mirror.mvfx") << name;
      // The stored name must match the file name, which rules out a file that already has its new
      // name while its text still holds the old one.
      EXPECT_EQ(p->name + ".mvfx", name);
    }
    // A rename cut between its new file and the removal of the old one leaves both.
    EXPECT_GE(presets, 1u) << round;
  }
}

}  // namespace
}  // namespace moravox::test
