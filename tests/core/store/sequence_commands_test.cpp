// The save, rename and delete commands on the user's sequence files, through the
// dispatcher on a temporary data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "seq_fixture.hpp"
#include "store/sequence_commands.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

using namespace test;

using SeqCommandTest = SeqStoreTest;

// Anything but an object gives an empty id, so after a rejected call the test goes on to a plain
// mismatch instead of a lookup on null.
std::string id_of(const json::Json& entry) { return entry.is_object() ? entry.value("id", std::string()) : ""; }

// The id is the full path of the file, built from the trimmed name and the genre. Saving the same
// pair again therefore overwrites, and the id stays valid.
TEST_F(SeqCommandTest, SavingAnswersTheEntryAndTheSameNameTwiceGivesOneFile) {
  const Outcome first = run("save_sequence", {{"name", "  Bass Line "}, {"genre", "Acid"}, {"seq", seq_arg(sample_seq(1))}});
  ASSERT_TRUE(first.resolved) << first.text;
  const std::string id = (folder() / "Acid" / "Bass Line.morseq").string();
  // Compared as text, not as parsed JSON, so the order of the keys and the lack of spaces are
  // checked too.
  EXPECT_EQ(first.text, R"({"id":")" + id + R"(","name":"Bass Line","genre":"Acid","origin":"user"})");
  const json::Json second = save("Bass Line", "Acid", sample_seq(2));
  EXPECT_EQ(id_of(second), id);
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Bass Line.morseq"}));
  auto back = read_user_seq_file(id);
  ASSERT_TRUE(back.has_value()) << back.error();
  // The first save wrote note 1 and the second note 2, so 2 shows that the later one replaced the
  // content.
  EXPECT_EQ(back->seq.tracks[0].steps[3].note, 2.0f);

  const json::Json techno = save("Bass Line", "Techno");
  EXPECT_EQ(id_of(techno), (folder() / "Techno" / "Bass Line.morseq").string());
  EXPECT_NE(id_of(techno), id);
  // Two genre folders with one file in each.
  EXPECT_EQ(tree_of(folder()).size(), 4u);
}

TEST_F(SeqCommandTest, SavingChecksItsArgumentsFirstAndItsNamesThen) {
  struct Case {
    json::Json args;
    std::string error;
  };
  // The first four rows fail while the arguments are decoded, by a missing key or a wrong type.
  // The last two decode well, as an empty seq object is accepted, and fail because the name or
  // genre is blank once trimmed.
  const Case cases[] = {
      {{{"genre", "Acid"}, {"seq", json::Json::object()}},
       "invalid args `name` for command `save_sequence`: command save_sequence missing required key name"},
      {{{"name", "A"}, {"genre", 3}, {"seq", json::Json::object()}},
       "invalid args `genre` for command `save_sequence`: invalid type: integer `3`, expected a string"},
      {{{"name", "A"}, {"genre", "Acid"}},
       "invalid args `seq` for command `save_sequence`: command save_sequence missing required key seq"},
      {{{"name", "A"}, {"genre", "Acid"}, {"seq", {{"swing", "wide"}}}},
       "invalid args `seq` for command `save_sequence`: invalid type: string \"wide\", expected f32"},
      {{{"name", " \t"}, {"genre", "Acid"}, {"seq", json::Json::object()}}, "a sequence needs a name"},
      {{{"name", "A"}, {"genre", " "}, {"seq", json::Json::object()}}, "a sequence needs a genre"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of("save_sequence", c.args), c.error) << c.args.dump();
  // A refused save must not even create the sequence folder.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SeqCommandTest, RenamingToItsOwnNameKeepsTheIdAndRewritesTheFile) {
  const std::string id = id_of(save("Keep", "Acid"));
  // Each of these leads to the same file: white space trimmed, a control character made a
  // space that sanitising trims again, a separator in the genre that it replaces.
  struct Case {
    const char* name;
    const char* genre;
    const char* stored;
  };
  // The stored name and the file name are cleaned separately. "Keep\x01" has no white space to
  // trim, then its control character becomes a space, so "Keep " is stored while the file is still
  // Keep.morseq.
  const Case cases[] = {{"Keep", "Acid", "Keep"}, {" Keep  ", " Acid", "Keep"}, {"Keep\x01", "Acid", "Keep "},
                        {"Keep", "Acid\n", "Keep"}};
  for (const Case& c : cases) {
    // Source and destination are one path here, so the rename must neither report a clash with
    // itself nor delete the source after writing.
    const json::Json renamed = answer("rename_sequence", {{"id", id}, {"name", c.name}, {"genre", c.genre}});
    EXPECT_EQ(id_of(renamed), id) << c.name;
    auto file = read_user_seq_file(id);
    ASSERT_TRUE(file.has_value());
    // The name is held both beside the sequence and inside it, and a rename has to update the two
    // together.
    EXPECT_EQ(file->name, c.stored);
    EXPECT_EQ(file->seq.name, c.stored);
    EXPECT_EQ(file->seq.tracks[0].steps[3].note, 7.0f);
  }
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Keep.morseq"}));
}

TEST_F(SeqCommandTest, RenamingAcrossGenresMovesTheFileAndLeavesTheOldFolder) {
  SeqDto seq = sample_seq(11);
  const std::string id = id_of(save("Bass Line", "Acid", seq));
  const Outcome moved = run("rename_sequence", {{"id", id}, {"name", "Deep Line"}, {"genre", "Techno"}});
  ASSERT_TRUE(moved.resolved) << moved.text;
  const std::string new_id = (folder() / "Techno" / "Deep Line.morseq").string();
  EXPECT_EQ(moved.text, R"({"id":")" + new_id + R"(","name":"Deep Line","genre":"Techno","origin":"user"})");
  // Acid stays behind although it is now empty.
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Techno", "Techno/Deep Line.morseq"}));
  auto file = read_user_seq_file(new_id);
  ASSERT_TRUE(file.has_value());
  // Name and origin are the two fields the commands set themselves. With those adjusted, the whole
  // sequence must compare equal, so a field lost on the way through the file fails here.
  seq.name = "Deep Line";
  seq.origin = "user";
  EXPECT_EQ(file->seq, seq);
  EXPECT_EQ(file->genre, "Techno");
}

// A clash is judged by the path that the sanitised names lead to: "Drum & Bass" and " Drum | Bass"
// end in the same folder. The message quotes the name trimmed but the genre with its leading
// space, hence the two spaces after "in" in the second expected text.
TEST_F(SeqCommandTest, RenamingOntoAnotherSequenceAnswersTheClashAndChangesNothing) {
  const std::string a = id_of(save("First", "Acid", sample_seq(1)));
  const std::string b = id_of(save("Second", "Drum & Bass", sample_seq(2)));
  // Taken before the refused renames, to show at the end that neither file changed by a byte.
  const std::string a_text = slurp(a), b_text = slurp(b);
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "  Second "}, {"genre", "Drum & Bass"}}),
            R"(there is already a sequence called "Second" in Drum & Bass)");
  // The name sanitised onto the other file clashes too, quoted as typed (trimmed).
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "Second"}, {"genre", " Drum | Bass"}}),
            R"(there is already a sequence called "Second" in  Drum | Bass)");
  // A dangling link at the destination cannot be resolved: a clash as well.
  fs::create_symlink(tmp_ / "nowhere", folder() / "Acid" / "Ghost.morseq");
  // Ghost.morseq points at nothing, so an existence check that follows links would call the name
  // free although the entry is there.
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "Ghost"}, {"genre", "Acid"}}),
            R"(there is already a sequence called "Ghost" in Acid)");
  EXPECT_EQ(slurp(a), a_text);
  EXPECT_EQ(slurp(b), b_text);
}

TEST_F(SeqCommandTest, ABlankNewNameMeetsAnUntitledFileBeforeItsOwnCheck) {
  const std::string a = id_of(save("First", "Acid"));
  // No Untitled.morseq exists yet, so the blank name meets no clash and gets as far as the check
  // for blank names.
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "   "}, {"genre", "Acid"}}), "a sequence needs a name");
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "First"}, {"genre", ""}}), "a sequence needs a genre");
  save("...", "Acid");  // sanitised to Untitled.morseq
  ASSERT_TRUE(fs::exists(folder() / "Acid" / "Untitled.morseq"));
  // The same call as the first one, with another answer: a blank name also leads to
  // Untitled.morseq, and the clash is looked for before the blank name is refused. The quoted name
  // is empty because it was trimmed.
  EXPECT_EQ(error_of("rename_sequence", {{"id", a}, {"name", "   "}, {"genre", "Acid"}}),
            R"(there is already a sequence called "" in Acid)");
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(SeqCommandTest, FactoryIdsAndBadIdsAreRefusedByRenameAndDelete) {
  const std::string f = folder().string();
  fs::create_directories(folder());
  struct Case {
    std::string id, error;
  };
  // The prefix "factory:" decides, whatever follows it; "factor" lacks it and is treated as a
  // path. The extension is matched by case and checked before the file is looked up: x.MORSEQ does
  // not exist either, yet it is refused for its ending.
  const Case cases[] = {
      {"factory:0", "factory sequences cannot be renamed or deleted"},
      {"factory:whatever", "factory sequences cannot be renamed or deleted"},
      {"factor", "not a sequence file: factor"},
      {f + "/Acid/x.MORSEQ", "not a sequence file: " + f + "/Acid/x.MORSEQ"},
      {f + "/Acid/Gone.morseq", f + "/Acid/Gone.morseq: " + system_error_text(ENOENT)},
  };
  // Both commands must refuse an id with the same text. "N" and "G" are acceptable names, so the
  // id alone causes the error.
  for (const Case& c : cases) {
    EXPECT_EQ(error_of("rename_sequence", {{"id", c.id}, {"name", "N"}, {"genre", "G"}}), c.error);
    EXPECT_EQ(error_of("delete_sequence", {{"id", c.id}}), c.error);
  }
  EXPECT_EQ(error_of("delete_sequence", json::Json::object()),
            "invalid args `id` for command `delete_sequence`: command delete_sequence missing required key id");
  EXPECT_EQ(tree_of(folder()), std::set<std::string>{});
}

TEST_F(SeqCommandTest, ASourceThatIsNoSequenceIsNotRenamed) {
  // Valid JSON without a version. Column 27 in the expected error is the closing brace, as a field
  // is known to be missing once the object ends.
  put(folder() / "Acid" / "Broken.morseq", R"({"format": "moravox-patch"})");
  const std::string id = (folder() / "Acid" / "Broken.morseq").string();
  EXPECT_EQ(error_of("rename_sequence", {{"id", id}, {"name", "Fixed"}, {"genre", "Acid"}}),
            id + ": missing field `version` at line 1 column 27");
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Broken.morseq"}));
}

TEST_F(SeqCommandTest, AFailedRenameWriteKeepsTheSource) {
  const std::string id = id_of(save("Short", "Acid"));
  // With ".morseq" the file name has 307 bytes, more than the 255 that common Linux file systems
  // allow, so the write itself fails.
  const std::string name(300, 'x');
  EXPECT_EQ(error_of("rename_sequence", {{"id", id}, {"name", name}, {"genre", "Techno"}}),
            (folder() / "Techno" / (name + ".morseq")).string() + ": " + system_error_text(ENAMETOOLONG));
  // The Techno folder is made before the write and remains after the failure. The source survives
  // because it is removed only once the new file has been written.
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Short.morseq", "Techno"}));
}

TEST_F(SeqCommandTest, DeletingRemovesTheFileOnceAndKeepsTheFolder) {
  const std::string id = id_of(save("Gone", "Acid"));
  EXPECT_EQ(answer("delete_sequence", {{"id", id}}), json::Json(nullptr));
  EXPECT_EQ(tree_of(folder()), std::set<std::string>{"Acid"});
  // A second delete is an error, not a silent success.
  EXPECT_EQ(error_of("delete_sequence", {{"id", id}}), id + ": " + system_error_text(ENOENT));
}

TEST_F(SeqCommandTest, ALinkIsDeletedAndRenamedAsALinkNeverThroughIt) {
  const std::string target = id_of(save("Target", "Acid"));
  const std::string target_text = slurp(target);
  const fs::path link = folder() / "Acid" / "Alias.morseq";
  fs::create_symlink(target, link);
  EXPECT_EQ(answer("delete_sequence", {{"id", link.string()}}), json::Json(nullptr));
  // symlink_status looks at the link itself. Had the delete removed the target instead, the link
  // would dangle and a plain fs::exists(link) would be false as well, hiding the mistake.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(slurp(target), target_text);

  // Renamed: the new file holds the sequence, the link goes, the file it named stays.
  fs::create_symlink(target, link);
  // The content is read through the link, but the entry removed afterwards is the link.
  const json::Json moved = answer("rename_sequence", {{"id", link.string()}, {"name", "Moved"}, {"genre", "Techno"}});
  EXPECT_EQ(id_of(moved), (folder() / "Techno" / "Moved.morseq").string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(slurp(target), target_text);
  auto file = read_user_seq_file(id_of(moved));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->name, "Moved");

  // A link to itself by name: the link becomes the file, what it named stays.
  fs::create_symlink(target, link);
  // The destination is the link's own path. The write has to replace that entry; opening it for
  // writing would follow the link and put the name "Alias" into the target.
  const json::Json same = answer("rename_sequence", {{"id", link.string()}, {"name", "Alias"}, {"genre", "Acid"}});
  EXPECT_EQ(id_of(same), link.string());
  // Without symlink_status this would follow a remaining link to the target and pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(slurp(target), target_text);
}

// Where the link itself lies decides, not where it points: resolving it first would place it
// inside the folder and let the command remove an entry outside.
TEST_F(SeqCommandTest, ALinkOutsideTheFolderIsNotRemovedEvenWhenItLeadsIn) {
  const std::string target = id_of(save("Target", "Acid"));
  const fs::path outside = tmp_ / "outside.morseq";
  fs::create_symlink(target, outside);
  EXPECT_EQ(error_of("delete_sequence", {{"id", outside.string()}}), outside.string() + " is outside the sequence folder");
  EXPECT_EQ(error_of("rename_sequence", {{"id", outside.string()}, {"name", "N"}, {"genre", "Acid"}}),
            outside.string() + " is outside the sequence folder");
  EXPECT_TRUE(fs::is_symlink(outside));
  EXPECT_TRUE(fs::exists(target));
  // The refused rename left no N.morseq behind either.
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Target.morseq"}));
}

}  // namespace
}  // namespace moravox
