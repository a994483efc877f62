// The user sequence files: the text layout, the cleaning of names and genres, the id
// check, the reader's rules and the safety of an overwrite.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <limits>
#include <sstream>
#include <vector>

#include "seq_fixture.hpp"
#include "store/sequence_files.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

using namespace test;

// getline drops the newline and also returns a last line that has none, so the closing brace of a
// file that ends without a newline is still an entry. A final newline adds no empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using SeqFileTest = SeqStoreTest;

// The layout is checked in two ways. The text is compared line by line at its head, then a Python
// script reads the file with its own JSON parser and prints each key list and value in file order.
// Its output must equal a text built here from the record.
TEST_F(SeqFileTest, TheFileIsPrettyJsonInRecordOrderThatPythonReadsBackBitForBit) {
  SeqDto seq = sample_seq();
  // Neither this value nor the next has a short exact decimal form, so a writer that rounded to a
  // few digits would change their bits. The smaller one also tests very small numbers.
  seq.tracks[1].steps[5].gate = 1.0f / 3.0f;
  seq.tracks[1].steps[6].nudge = 1e-7f;
  seq.tracks[7].steps.clear();  // the writer writes what the record holds
  auto entry = write_user_seq_file(folder(), "Layout", "Test", seq);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  const fs::path file = folder() / "Test" / "Layout.morseq";
  EXPECT_EQ(entry->id, file.string());
  const std::string text = slurp(file);
  const auto lines = lines_of(text);
  // An ASSERT, since the fixed indexes below would read past the end of a shorter list.
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "{");
  EXPECT_EQ(lines[1], R"(  "format": "moravox-seq",)");
  EXPECT_EQ(lines[2], R"(  "version": 1,)");
  EXPECT_EQ(lines[3], R"(  "name": "Layout",)");
  EXPECT_EQ(lines[4], R"(  "genre": "Test",)");
  EXPECT_EQ(lines[5], R"(  "seq": {)");
  EXPECT_EQ(lines[6], R"(    "enabled": true,)");
  EXPECT_NE(text.find(R"("steps": [])"), std::string::npos);
  // A whole number must keep its decimal point. Python hands only numbers with a fraction or an
  // exponent to parse_float, so a bare 1 would print as 1, while 1.0 prints as the bit pattern
  // 1065353216.
  EXPECT_NE(text.find(R"("ratchet": 1.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("origin": "user",)"), std::string::npos);
  // The last byte is the closing brace: the file has no newline at its end.
  EXPECT_EQ(text.back(), '}');

  // The checks above have run by now, so without Python only the read-back is skipped.
  if (std::system("python3 -c 'import json, struct' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // object_pairs_hook keeps every object as a list of pairs, so the printed key order is the
  // file's and a repeated key would show up twice. f32 packs a number into four bytes as a float
  // and reads them back as an unsigned integer, the same form the bits lambda gives.
  put(tmp_ / "check.py", R"PY(
import json, struct, sys
def f32(s): return struct.unpack('<I', struct.pack('<f', float(s)))[0]
doc = json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=lambda kv: kv, parse_float=f32)
top = dict(doc)
seq = dict(top['seq'])
print('top', ','.join(k for k, _ in doc))
print('seqkeys', ','.join(k for k, _ in top['seq']))
print('head', top['format'], top['version'], top['name'], top['genre'], seq['enabled'], seq['division'],
      seq['swing'], seq['direction'], seq['name'], seq['origin'], seq['latch'], seq['midiTempo'])
for t, track in enumerate(seq['tracks']):
    track = dict(track)
    print('track', t, track['on'], track['length'], len(track['steps']))
    for s, step in enumerate(track['steps']):
        step = dict(step)
        print('step', t, s, step['on'], *[step[k] for k in
              ('note', 'velocity', 'gate', 'chance', 'ratchet', 'nudge', 'modValue')])
)PY");
  const std::string command = "python3 " + (tmp_ / "check.py").string() + " '" + file.string() + "' > " +
                              (tmp_ / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);

  // Comparing bit patterns shows a difference in the last place, or between 0.0 and -0.0, that
  // comparing float values or short decimals could hide.
  auto bits = [](float f) { return std::to_string(std::bit_cast<std::uint32_t>(f)); };
  // Python prints its booleans with a capital letter.
  auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
  // The writer replaces the record's own name and origin with the cleaned name and "user".
  // Everything else must come back as it was given.
  SeqDto expected = seq;
  expected.name = "Layout";
  expected.origin = "user";
  std::string want = "top format,version,name,genre,seq\n";
  want += "seqkeys enabled,tracks,division,swing,direction,name,origin,latch,midiTempo\n";
  // Apart from swing, the sequence's values here are typed in by hand, among them division 9 and
  // direction pingpong. They have to be changed together with sample_seq.
  want += "head moravox-seq 1 Layout Test True 9 " + bits(expected.swing) + " pingpong Layout user True False\n";
  // The cleared track 7 gives a track line with 0 steps and no step lines, so an empty list must
  // survive as an empty list.
  for (std::size_t t = 0; t < expected.tracks.size(); ++t) {
    const SeqTrackDto& track = expected.tracks[t];
    want += "track " + std::to_string(t) + " " + flag(track.on) + " " + std::to_string(track.length) + " " +
            std::to_string(track.steps.size()) + "\n";
    for (std::size_t s = 0; s < track.steps.size(); ++s) {
      const SeqStepDto& st = track.steps[s];
      want += "step " + std::to_string(t) + " " + std::to_string(s) + " " + flag(st.on);
      // The order must match the tuple of keys in the script. Swapping two here would compare one
      // field with another.
      for (float v : {st.note, st.velocity, st.gate, st.chance, st.ratchet, st.nudge, st.modValue})
        want += " " + bits(v);
      want += "\n";
    }
  }
  EXPECT_EQ(slurp(tmp_ / "out.txt"), want);
}

// JSON has no notation for infinity or NaN, so the writer must put a finite number in their place.
// Positive infinity comes back as the largest float and NaN as 0, and the write itself succeeds.
TEST_F(SeqFileTest, AFloatThatIsNotFiniteIsSavedSoThatTheFileReadsBack) {
  SeqDto seq = sample_seq();
  seq.tracks[0].steps[0].note = std::numeric_limits<float>::infinity();
  seq.tracks[0].steps[1].gate = std::numeric_limits<float>::quiet_NaN();
  auto entry = write_user_seq_file(folder(), "Odd", "Test", seq);
  ASSERT_TRUE(entry.has_value()) << entry.error();
  auto back = read_user_seq_file(entry->id);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->seq.tracks[0].steps[0].note, std::numeric_limits<float>::max());
  EXPECT_EQ(back->seq.tracks[0].steps[1].gate, 0.0f);
  // A step beside the odd ones is compared whole, to show that the replacement touches only the
  // values that are not finite.
  EXPECT_EQ(back->seq.tracks[0].steps[3], seq.tracks[0].steps[3]);
}

// Two cleanings are told apart. The record keeps the name with its outer white space trimmed and
// control characters turned into spaces, while the path goes through a stricter one. So "a/b" is
// stored as "a/b" but lies in a_b.morseq.
TEST_F(SeqFileTest, NamesAndGenresAreCleanedForTheRecordAndSanitisedForTheDisk) {
  struct Case {
    std::string name, genre;
    std::string file;  // relative to the folder
    std::string stored_name, stored_genre;
  };
  // The escape \x01 ends before the L, which is no hex digit. The byte becomes a space inside
  // "Bass Line", while the tab and newline at the ends are trimmed. \xc2\x85 is U+0085 and
  // \xe2\x80\x83 is the em space U+2003, so trimming knows more than ASCII. CON is a reserved
  // device name on Windows and gets an underscore. A ".." becomes "Untitled" in the path, so
  // neither part can climb out of the folder.
  const Case cases[] = {
      {"  Night Drive ", "Synthwave", "Synthwave/Night Drive.morseq", "Night Drive", "Synthwave"},
      {"\tBass\x01Line\n", " Acid", "Acid/Bass Line.morseq", "Bass Line", "Acid"},
      {"Roller", "Drum & Bass", "Drum _ Bass/Roller.morseq", "Roller", "Drum & Bass"},
      {"a/b", "Techno", "Techno/a_b.morseq", "a/b", "Techno"},
      {"CON", "Techno", "Techno/CON_.morseq", "CON", "Techno"},
      {"..", "..", "Untitled/Untitled.morseq", "..", ".."},
      {"Tiefe Nacht \xc2\x85", "Ambient\xe2\x80\x83", "Ambient/Tiefe Nacht.morseq", "Tiefe Nacht", "Ambient"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto entry = write_user_seq_file(folder(), c.name, c.genre, sample_seq());
    ASSERT_TRUE(entry.has_value()) << entry.error();
    const fs::path file = folder() / c.file;
    EXPECT_EQ(entry->id, file.string());
    EXPECT_EQ(entry->name, c.stored_name);
    EXPECT_EQ(entry->genre, c.stored_genre);
    EXPECT_EQ(entry->origin, "user");
    // The name is held twice, at the top level and inside the sequence, and both copies must be
    // the cleaned one, not the form used on disk.
    auto back = read_user_seq_file(file);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->format, "moravox-seq");
    EXPECT_EQ(back->version, 1u);
    EXPECT_EQ(back->name, c.stored_name);
    EXPECT_EQ(back->genre, c.stored_genre);
    EXPECT_EQ(back->seq.name, c.stored_name);
    EXPECT_EQ(back->seq.origin, "user");
    // Comparing the whole record shows that cleaning changes nothing in it beyond name and origin.
    SeqDto expected = sample_seq();
    expected.name = c.stored_name;
    expected.origin = "user";
    EXPECT_EQ(back->seq, expected);
  }
}

TEST_F(SeqFileTest, ABlankNameOrGenreIsRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::string name, genre, error;
  };
  // \xe3\x80\x80 is the ideographic space U+3000. A text made only of white space, Unicode's
  // included, counts as blank just like an empty one.
  const Case cases[] = {
      {"", "Acid", "a sequence needs a name"},
      {" \t\r\n\xe3\x80\x80", "Acid", "a sequence needs a name"},
      {"   ", "", "a sequence needs a name"},  // the name is tested first
      {"Bass", "", "a sequence needs a genre"},
      {"Bass", " \n ", "a sequence needs a genre"},
  };
  for (const Case& c : cases) {
    auto entry = write_user_seq_file(folder(), c.name, c.genre, sample_seq());
    ASSERT_FALSE(entry.has_value()) << c.name << "/" << c.genre;
    EXPECT_EQ(entry.error(), c.error);
  }
  // The sequence folder did not exist before the calls and must not exist now. A check placed
  // after the creation of directories would leave it behind.
  EXPECT_FALSE(fs::exists(folder()));
}

// 300 letters and the 7 of ".morseq" make 307 bytes, over the usual limit of 255 for one file
// name. The genre folder is made before the file is tried, so it stays after the failure.
TEST_F(SeqFileTest, ANameTooLongForTheFileSystemFailsWithTheFilesPath) {
  const std::string name(300, 'n');
  auto entry = write_user_seq_file(folder(), name, "Acid", sample_seq());
  ASSERT_FALSE(entry.has_value());
  // The message names the target the caller asked for, not the temporary file that the text goes
  // to first.
  EXPECT_EQ(entry.error(), (folder() / "Acid" / (name + ".morseq")).string() + ": " + system_error_text(ENAMETOOLONG));
  EXPECT_TRUE(fs::is_directory(folder() / "Acid"));
  EXPECT_EQ(tree_of(folder()), std::set<std::string>{"Acid"});
  // One that just fits still has room for the temporary file a new name is placed from.
  const std::string longest(255 - 7, 'n');
  // 248 letters and the 7 of the extension make exactly 255 bytes. A temporary name formed by
  // adding to the target's name would be too long here.
  auto placed = create_user_seq_file(folder(), longest, "Acid", sample_seq());
  ASSERT_TRUE(placed.has_value()) << placed.error();
  // The result has two layers. The outer one tells failure from success, and an empty inner one
  // means the name was already taken, so both are tested before the entry is used.
  ASSERT_TRUE(placed->has_value());
  EXPECT_TRUE(read_user_seq_file((*placed)->id).has_value());
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/" + longest + ".morseq"}));
}

// The genre folder is a link to a directory elsewhere. A path built from the folder and the genre
// looks as if it were inside, so the writer has to resolve it before it creates anything.
TEST_F(SeqFileTest, AGenreFolderThatLeadsOutOfTheFolderIsNotWrittenInto) {
  fs::create_directories(folder());
  fs::create_directories(tmp_ / "elsewhere");
  fs::create_directory_symlink(tmp_ / "elsewhere", folder() / "Acid");
  auto entry = write_user_seq_file(folder(), "Bass", "Acid", sample_seq());
  ASSERT_FALSE(entry.has_value());
  EXPECT_EQ(entry.error(), (folder() / "Acid").string() + " is outside the sequence folder");
  // Nothing may be left at the link's destination, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(tmp_ / "elsewhere"));
  // A genre folder that is a plain file.
  put(folder() / "Techno", "not a folder");
  auto onto_file = write_user_seq_file(folder(), "Bass", "Techno", sample_seq());
  ASSERT_FALSE(onto_file.has_value());
  // Only the path at the front of the message is fixed here; the reason after it is left open.
  EXPECT_TRUE(onto_file.error().starts_with((folder() / "Techno").string() + ": ")) << onto_file.error();
}

// An overwrite must not truncate the old file and then write into it. The new text has to be
// complete elsewhere before it takes the old one's place.
TEST_F(SeqFileTest, AFailedOverwriteLeavesTheOldFileByteForByte) {
  auto first = write_user_seq_file(folder(), "Keep", "Acid", sample_seq());
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string old_text = slurp(first->id);
  // The limit set below is 16 KiB. Text of more than 32 KiB makes sure that the write is cut off
  // in the middle instead of fitting under it.
  ASSERT_GT(old_text.size(), 32u * 1024);
  // A file-size limit below the text makes the write fail half-way, as a full disk would.
  struct rlimit saved {};
  // The limit holds for the whole process, so the old one is kept to be put back.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, the write that crosses the limit
  // fails with EFBIG instead, and the code under test gets to handle it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. With the hard limit left alone, the process may raise the soft
  // one again without privileges.
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Both results are only collected while the limit holds. An ASSERT that failed here would leave
  // the test at once, and every later test in the process would run with the small limit.
  auto again = write_user_seq_file(folder(), "Keep", "Acid", sample_seq(-5.0f));
  auto placed = create_user_seq_file(folder(), "Other", "Acid", sample_seq(-5.0f));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), first->id + ": " + system_error_text(EFBIG));
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), (folder() / "Acid" / "Other.morseq").string() + ": " + system_error_text(EFBIG));
  EXPECT_EQ(slurp(first->id), old_text);
  // Neither the half-written temporary files nor an incomplete Other.morseq may remain.
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Keep.morseq"}));
}

TEST_F(SeqFileTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  put(tmp_ / "elsewhere.txt", "untouched");
  fs::create_directories(folder() / "Acid");
  fs::create_symlink(tmp_ / "elsewhere.txt", folder() / "Acid" / "Linked.morseq");
  auto entry = write_user_seq_file(folder(), "Linked", "Acid", sample_seq());
  ASSERT_TRUE(entry.has_value()) << entry.error();
  // symlink_status does not follow links, so a regular file here means that the link itself was
  // replaced. Plain status would also be satisfied by a link to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry->id)));
  EXPECT_EQ(slurp(tmp_ / "elsewhere.txt"), "untouched");
}

// Creating differs from writing only in what it does when the name is taken: it reports that with
// an empty inner value, which is not an error, and leaves the file alone.
TEST_F(SeqFileTest, CreatingNeverReplacesWhatStandsAtTheTarget) {
  auto first = write_user_seq_file(folder(), "Taken", "Acid", sample_seq());
  ASSERT_TRUE(first.has_value());
  const std::string old_text = slurp(first->id);
  auto placed = create_user_seq_file(folder(), "Taken", "Acid", sample_seq(-3.0f));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_FALSE(placed->has_value());
  EXPECT_EQ(slurp(first->id), old_text);
  // A dangling link counts as taken too.
  fs::create_symlink(tmp_ / "nowhere", folder() / "Acid" / "Dangling.morseq");
  // A test with fs::exists would follow the link, find nothing there and call the name free. The
  // name itself must be what counts.
  auto onto_link = create_user_seq_file(folder(), "Dangling", "Acid", sample_seq());
  ASSERT_TRUE(onto_link.has_value());
  EXPECT_FALSE(onto_link->has_value());
  EXPECT_EQ(tree_of(folder()), (std::set<std::string>{"Acid", "Acid/Taken.morseq", "Acid/Dangling.morseq"}));
  // A free name in the same folder still works, so the refusals above come from the taken names
  // alone.
  auto fresh = create_user_seq_file(folder(), "Fresh", "Acid", sample_seq());
  ASSERT_TRUE(fresh.has_value() && fresh->has_value());
  EXPECT_EQ((*fresh)->id, (folder() / "Acid" / "Fresh.morseq").string());
  EXPECT_TRUE(read_user_seq_file((*fresh)->id).has_value());
}

// The checks run in a fixed order: the factory prefix, the file name's ending, whether the path
// resolves, and whether the resolved path lies in the folder. An id that breaks several rules gets
// the error of the first.
TEST_F(SeqFileTest, IdsAreCheckedInOrderAndMustLeadIntoTheFolder) {
  const std::string f = folder().string();
  // "{}" is no valid sequence. That is enough here, because the check looks at the path and not at
  // the content.
  put(folder() / "Acid" / "Bass.morseq", "{}");
  put(folder() / "Acid" / "deep" / "er" / "x.morseq", "{}");
  put(folder() / "Acid" / "Bass.MORSEQ", "{}");
  put(tmp_ / "outside" / "x.morseq", "{}");
  // This folder's path begins with the same characters as the sequence folder's. A plain text
  // prefix test would take it for the inside, so the comparison must go by whole path parts.
  put(data_ / "patches" / "sequences-old" / "Acid" / "x.morseq", "{}");
  // One link in the folder leads out and the other stays inside. Only the place a link resolves to
  // decides, and the result is then the target's path, not the link's.
  fs::create_symlink(tmp_ / "outside" / "x.morseq", folder() / "Acid" / "Out.morseq");
  fs::create_symlink(folder() / "Acid" / "Bass.morseq", folder() / "Acid" / "In.morseq");
  // A file whose name begins "factory:" in the working folder is still no user sequence.
  const fs::path cwd = fs::current_path();
  // The id is a relative path, so it names an existing file only while this is the working folder.
  // The old one is restored before any ASSERT can leave the test.
  fs::current_path(tmp_);
  put(tmp_ / "factory:1.morseq", "{}");
  auto factory = user_sequence_path(folder(), "factory:1.morseq");
  fs::current_path(cwd);

  ASSERT_FALSE(factory.has_value());
  EXPECT_EQ(factory.error(), "factory sequences cannot be renamed or deleted");
  struct Case {
    std::string id;
    std::string result;  // the canonical path, or the error
  };
  // Bass.MORSEQ exists and is refused all the same, since the extension is compared with its
  // letter case. ".morseq" has no name before the extension. Gone.morseq passes the name check and
  // then fails to resolve, so it gets the system's error.
  const Case cases[] = {
      {"factory:", "factory sequences cannot be renamed or deleted"},
      {f + "/Acid/Bass.MORSEQ", "not a sequence file: " + f + "/Acid/Bass.MORSEQ"},
      {f + "/Acid/.morseq", "not a sequence file: " + f + "/Acid/.morseq"},
      {f + "/Acid/..", "not a sequence file: " + f + "/Acid/.."},
      {"", "not a sequence file: "},
      {"/", "not a sequence file: /"},
      {f + "/Acid/Bass.morseq.bak", "not a sequence file: " + f + "/Acid/Bass.morseq.bak"},
      {f + "/Acid/Gone.morseq", f + "/Acid/Gone.morseq: " + system_error_text(ENOENT)},
      {(tmp_ / "outside" / "x.morseq").string(), (tmp_ / "outside" / "x.morseq").string() + " is outside the sequence folder"},
      {f + "/Acid/Out.morseq", f + "/Acid/Out.morseq is outside the sequence folder"},
      {f + "-old/Acid/x.morseq", f + "-old/Acid/x.morseq is outside the sequence folder"},
      {f + "/Acid/../../sequences-old/Acid/x.morseq",
       f + "/Acid/../../sequences-old/Acid/x.morseq is outside the sequence folder"},
      {f + "/Acid/Bass.morseq", real(folder() / "Acid" / "Bass.morseq")},
      {f + "/Acid/./Bass.morseq", real(folder() / "Acid" / "Bass.morseq")},
      {f + "/Acid/In.morseq", real(folder() / "Acid" / "Bass.morseq")},
      {f + "/Acid/deep/er/x.morseq", real(folder() / "Acid" / "deep" / "er" / "x.morseq")},
  };
  for (const Case& c : cases) {
    auto got = user_sequence_path(folder(), c.id);
    // One comparison covers both outcomes: the path if there is one, otherwise the error text.
    EXPECT_EQ(got ? got->string() : got.error(), c.result) << c.id;
  }
  // A folder that does not resolve.
  auto no_folder = user_sequence_path(tmp_ / "missing", f + "/Acid/Bass.morseq");
  ASSERT_FALSE(no_folder.has_value());
  // The id by itself is good, so the error names the folder that could not be resolved.
  EXPECT_EQ(no_folder.error(), (tmp_ / "missing").string() + ": " + system_error_text(ENOENT));
}

TEST_F(SeqFileTest, TheReaderTakesTheFiveKeysExactlyOnceAndIgnoresOthers) {
  // Only two of the sequence's fields are given. The rest must be filled with defaults, which the
  // accepted cases check below.
  const std::string seq = R"("seq": {"enabled": true, "swing": 61.0})";
  struct Case {
    std::string text;
    std::string error_part;  // empty: reads
  };
  // The version is read as an unsigned 32-bit number and is not compared with 1: 4294967295 is
  // taken, while 4294967296 and -1 are out of range. The keys may come in another order and
  // unknown ones are skipped, even nested. White space after the closing brace is allowed, but a
  // second value is not.
  const Case cases[] = {
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "genre": "G", )" + seq + "}", ""},
      {R"( {"zzz": [1, {"a": null}], "genre": "G", "name": "N", "version": 4294967295, "format": "moravox-seq", )" +
           seq + ", \"extra\": true}\n\n",
       ""},
      {R"({"format": "moravox-patch", "version": 1, "name": "N", "genre": "G", )" + seq + "}",
       "not a Moravox sequence"},
      {R"({"format": "Moravox-seq", "version": 1, "name": "N", "genre": "G", )" + seq + "}",
       "not a Moravox sequence"},
      {R"({"format": "moravox-seq", "name": "N", "genre": "G", )" + seq + "}", "missing field `version`"},
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "genre": "G"})", "missing field `seq`"},
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "name": "M", "genre": "G", )" + seq + "}",
       "duplicate field `name`"},
      {R"({"format": "moravox-seq", "version": 4294967296, "name": "N", "genre": "G", )" + seq + "}",
       "invalid value"},
      {R"({"format": "moravox-seq", "version": -1, "name": "N", "genre": "G", )" + seq + "}", "invalid value"},
      {R"({"format": "moravox-seq", "version": 1, "name": 3, "genre": "G", )" + seq + "}", "invalid type"},
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "genre": "G", "seq": {"swing": "x"}})",
       "invalid type"},
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "genre": "G", )" + seq + "} {}",
       "trailing characters"},
      {R"({"format": "moravox-seq", "version": 1, "name": "N", "genre": "G", )" + seq, "EOF"},
      {"", "EOF"},
  };
  const fs::path file = folder() / "Acid" / "x.morseq";
  for (const Case& c : cases) {
    put(file, c.text);
    auto got = read_user_seq_file(file);
    if (c.error_part.empty()) {
      ASSERT_TRUE(got.has_value()) << c.text << "\n" << got.error();
      EXPECT_EQ(got->name, "N");
      EXPECT_EQ(got->genre, "G");
      EXPECT_TRUE(got->seq.enabled);
      EXPECT_EQ(got->seq.swing, 61.0f);
      // Without a "tracks" key the record still has its eight tracks, and without "direction" it
      // runs forward.
      EXPECT_EQ(got->seq.tracks.size(), 8u);
      EXPECT_EQ(got->seq.direction, "forward");
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.text;
    EXPECT_TRUE(got.error().starts_with(file.string() + ": ")) << got.error();
    // Only a part of the message is compared, so the position or other detail the parser adds may
    // change freely.
    EXPECT_NE(got.error().find(c.error_part), std::string::npos) << c.text << "\n" << got.error();
  }
}

TEST_F(SeqFileTest, TheReaderTakesRegularFilesOfAtMost16MiBWithoutBlocking) {
  fs::create_directories(folder() / "Acid");
  const fs::path fifo = folder() / "Acid" / "pipe.morseq";
  // Nobody ever opens the pipe for writing, so a reader that waited for a writer would hang the
  // whole test run.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = read_user_seq_file(fifo);  // would block forever if opened for reading plainly
  ASSERT_FALSE(from_fifo.has_value());
  EXPECT_EQ(from_fifo.error(), fifo.string() + ": not a regular file");

  const fs::path big = folder() / "Acid" / "big.morseq";
  put(big, "");
  // Growing an empty file leaves a hole on most file systems, so hardly any disk space is used.
  // One byte over 16 MiB, 16777217 bytes, is the smallest size that must be refused.
  fs::resize_file(big, 16 * 1024 * 1024 + 1);
  auto from_big = read_user_seq_file(big);
  ASSERT_FALSE(from_big.has_value());
  EXPECT_EQ(from_big.error(), big.string() + ": the file is larger than 16 MiB");

  auto missing = read_user_seq_file(folder() / "Acid" / "none.morseq");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (folder() / "Acid" / "none.morseq").string() + ": " + system_error_text(ENOENT));
  // On Linux a directory can be opened for reading, so a successful open proves nothing and the
  // kind of file must be looked at.
  auto dir = read_user_seq_file(folder() / "Acid");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error(), (folder() / "Acid").string() + ": not a regular file");
}

TEST(SeqEntryJson, IsCompactWithItsKeysInOrder) {
  // The quotation marks in the path and in the name show that both are escaped.
  SeqEntry entry{"/d/patches/sequences/Acid/A \"b\".morseq", "A \"b\"", "Acid", "user"};
  std::string out = "[";
  // The writer appends to the string it is given. If it assigned instead, the opening bracket
  // would be lost.
  write_seq_entry_json(out, entry);
  out += "]";
  EXPECT_EQ(out, R"([{"id":"/d/patches/sequences/Acid/A \"b\".morseq","name":"A \"b\"","genre":"Acid","origin":"user"}])");
  // Cutting off the two brackets leaves the bare object, which the other function must return
  // character for character.
  EXPECT_EQ(seq_entry_to_json(entry), out.substr(1, out.size() - 2));
}

TEST(SeqFolder, IsTheDataFoldersPatchesSequences) {
  const char* old = std::getenv("MORAVOX_DATA_DIR");
  // The value is copied before setenv, because the pointer from getenv may no longer be valid
  // after the variable changes.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("MORAVOX_DATA_DIR", "/some/where", 1);
  EXPECT_EQ(sequences_dir(), fs::path("/some/where/patches/sequences"));
  // An unset variable must be unset again, not set to an empty text, as later tests could tell the
  // two apart.
  if (saved) ::setenv("MORAVOX_DATA_DIR", saved->c_str(), 1);
  else ::unsetenv("MORAVOX_DATA_DIR");
  // The prefix counts only with its colon and in lower case. Nothing has to follow it, so
  // "factory:" is a factory id although it names no entry.
  EXPECT_TRUE(is_factory_seq_id("factory:"));
  EXPECT_FALSE(is_factory_seq_id("factory"));
  EXPECT_FALSE(is_factory_seq_id("Factory:1"));
}

}  // namespace
}  // namespace moravox
