// Listing and loading sequences through the dispatcher: the factory entries, the user's
// files in their order and with what is left out, and the ids get_sequence takes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "seq_fixture.hpp"
#include "store/factory_sequences.hpp"
#include "store/sequence_commands.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

using namespace test;

using SeqListingTest = SeqStoreTest;

// The order of the list is kept, so comparing the result also checks the sorting.
std::vector<std::string> user_ids(const json::Json& list) {
  std::vector<std::string> out;
  for (const json::Json& e : list)
    if (e["origin"] == "user") out.push_back(e["id"].get<std::string>());
  return out;
}

TEST_F(SeqListingTest, WithoutAUserFolderTheFiveHundredFactoryEntriesAlone) {
  const Outcome out = run("list_sequences");
  ASSERT_TRUE(out.resolved) << out.text;
  // Both ends are compared as raw text, which fixes the order of the keys and the absence of
  // spaces. The parsed values checked below would not show either.
  EXPECT_TRUE(out.text.starts_with(
      R"([{"id":"factory:0","name":"Warehouse Pulse","genre":"Techno","origin":"factory"},{"id":"factory:1",)"))
      << out.text.substr(0, 200);
  EXPECT_TRUE(out.text.ends_with(R"({"id":"factory:499","name":"Shadow Rise","genre":"Cinematic","origin":"factory"}])"));
  auto list = json::parse_json(out.text);
  ASSERT_TRUE(list && list->is_array());
  ASSERT_EQ(list->size(), 500u);
  // An entry's id is its position in the bank, so number, name and genre must agree at every
  // index.
  for (std::size_t k = 0; k < 500; ++k) {
    EXPECT_EQ((*list)[k]["id"], "factory:" + std::to_string(k));
    EXPECT_EQ((*list)[k]["name"], factory_sequences()[k].name);
    EXPECT_EQ((*list)[k]["genre"], factory_sequences()[k].genre);
  }
}

// The order comes from the names on disk, compared byte by byte, so capitals come before small
// letters: Beta, Moved, Zed, beta. The names and genres stored in the files play no part in it.
TEST_F(SeqListingTest, UserFilesFollowByGenreFolderThenFileNameWithTheirStoredNames) {
  const std::string f = folder().string();
  ASSERT_TRUE(write_user_seq_file(folder(), "Alpha", "Techno", sample_seq()).has_value());
  ASSERT_TRUE(write_user_seq_file(folder(), "Zed", "Acid", sample_seq()).has_value());
  ASSERT_TRUE(write_user_seq_file(folder(), "beta", "Acid", sample_seq()).has_value());
  // This is a second file beside "beta", which needs a file system that tells letter cases apart.
  ASSERT_TRUE(write_user_seq_file(folder(), "Beta", "Acid", sample_seq()).has_value());
  // Stored under another name than its file's.
  ASSERT_TRUE(write_user_seq_file(folder(), "Other Name", "Somewhere Else", sample_seq()).has_value());
  // Moving the file does not change its content, so it now lies in Acid while its record still
  // says "Somewhere Else". The genre folder it leaves is empty and adds nothing to the list.
  fs::rename(folder() / "Somewhere Else" / "Other Name.morseq", folder() / "Acid" / "Moved.morseq");
  // Left out: capitals, no stem, loose, deeper, broken, not a sequence, a folder.
  const std::string good = slurp(folder() / "Acid" / "Zed.morseq");
  // These copies hold a valid sequence, so only their name or place can be the reason they are
  // left out.
  put(folder() / "Acid" / "Caps.MORSEQ", good);
  put(folder() / "Acid" / ".morseq", good);
  put(folder() / "Loose.morseq", good);
  put(folder() / "Acid" / "deeper" / "Deep.morseq", good);
  // Half a file does not parse. It is passed over, and the listing goes on without an error.
  put(folder() / "Acid" / "Broken.morseq", good.substr(0, good.size() / 2));
  put(folder() / "Acid" / "Patch.morseq", R"({"format": "moravox-patch", "version": 1, "name": "x", "genre": "y", "seq": {}})");
  fs::create_directories(folder() / "Acid" / "Dir.morseq");
  put(folder() / "Acid" / "notes.txt", "hello");

  const json::Json list = answer("list_sequences");
  // 500 factory entries and the five files that qualify.
  ASSERT_EQ(list.size(), 505u);
  EXPECT_EQ(user_ids(list), (std::vector<std::string>{f + "/Acid/Beta.morseq", f + "/Acid/Moved.morseq",
                                                      f + "/Acid/Zed.morseq", f + "/Acid/beta.morseq",
                                                      f + "/Techno/Alpha.morseq"}));
  // The user entries start at index 500 with Beta, so 501 is the moved file.
  EXPECT_EQ(list[501]["name"], "Other Name");
  EXPECT_EQ(list[501]["genre"], "Somewhere Else");
  // And loaded under that name, with the origin "user" whatever the file holds.
  SeqDto stored = sample_seq();
  // The file is written by hand with a false origin and with a top-level name that differs from
  // the sequence's own. On loading, the top-level name wins and the origin is set to "user".
  stored.origin = "factory";
  UserSeqFile file{"moravox-seq", 1, "Top Name", "Acid", stored};
  put(folder() / "Acid" / "Moved.morseq", user_seq_file_text(file));
  const json::Json seq = answer("get_sequence", {{"id", f + "/Acid/Moved.morseq"}});
  EXPECT_EQ(seq["name"], "Top Name");
  EXPECT_EQ(seq["origin"], "user");
  // 56.5 is exact as a float, so it equals the double written here without a tolerance.
  EXPECT_EQ(seq["swing"], 56.5);
  EXPECT_EQ(seq["tracks"][0]["steps"][3]["note"], 7.0);
}

// In the first part a plain file stands where the folder should be; in the second the path does
// not exist. Neither may turn the listing into an error.
TEST_F(SeqListingTest, AFolderThatCannotBeListedGivesTheFactoryEntriesOnly) {
  put(folder(), "a file where the folder should be");
  EXPECT_EQ(answer("list_sequences").size(), 500u);
  std::vector<SeqEntry> entries = list_sequences(tmp_ / "no such folder");
  EXPECT_EQ(entries.size(), 500u);
}

TEST_F(SeqListingTest, FactoryIdsParseAsPositionsAndAnythingElseIsAUserId) {
  const std::string zero = run("get_sequence", {{"id", "factory:0"}}).text;
  ASSERT_TRUE(json::parse_json(zero).has_value());
  std::string expected;
  write_seq_dto_json(expected, factory_sequences()[0].seq);
  EXPECT_EQ(zero, expected);
  // One plus sign and any number of leading zeros are accepted. The long run of zeros shows that
  // the value is limited, not the count of digits.
  for (const char* same : {"factory:00", "factory:+0", "factory:0000000000000000000000000"})
    EXPECT_EQ(run("get_sequence", {{"id", same}}).text, zero) << same;
  std::string last;
  write_seq_dto_json(last, factory_sequences()[499].seq);
  EXPECT_EQ(answer("get_sequence", {{"id", "factory:+499"}}).dump(), json::parse_json(last)->dump());

  // 500 is one past the last entry. 18446744073709551616 is 2 to the power 64: a 64-bit parser
  // that wrapped around would read it as 0 and hand out the first sequence.
  for (const char* unknown : {"factory:", "factory:-1", "factory: 1", "factory:1 ", "factory:1x", "factory:500",
                              "factory:++1", "factory:+", "factory:18446744073709551616",
                              "factory:99999999999999999999999"})
    EXPECT_EQ(error_of("get_sequence", {{"id", unknown}}), std::string("unknown sequence: ") + unknown);
  // Without the exact prefix the id is treated as a path, so the error comes from the check of
  // user files.
  for (const char* user : {"factor", "Factory:1", "factory"})
    EXPECT_EQ(error_of("get_sequence", {{"id", user}}), std::string("not a sequence file: ") + user);
  const std::string gone = (folder() / "Acid" / "Gone.morseq").string();
  EXPECT_EQ(error_of("get_sequence", {{"id", gone}}), gone + ": " + system_error_text(ENOENT));
  EXPECT_EQ(error_of("get_sequence", {{"id", 7}}),
            "invalid args `id` for command `get_sequence`: invalid type: integer `7`, expected a string");

  EXPECT_EQ(factory_seq_index("factory:0499"), 499u);
  EXPECT_EQ(factory_seq_index("factory:500"), std::nullopt);
  EXPECT_EQ(factory_seq_index("x"), std::nullopt);
}

TEST_F(SeqListingTest, RepeatedCallsAnswerAlikeAndTheBankIsNotChangedByWhatIsHandedOut) {
  // The first uses race each other: every caller waits for the one bank.
  std::vector<std::thread> threads;
  // All six places exist before a thread starts and each thread writes only its own, so no lock is
  // needed and nothing is moved in memory.
  std::vector<std::string> answers(6);
  // t is captured by value, since the loop goes on changing it while the threads run.
  for (std::size_t t = 0; t < answers.size(); ++t)
    threads.emplace_back([&, t] {
      answers[t] = t % 2 == 0 ? run("get_sequence", {{"id", "factory:137"}}).text
                              : std::to_string(answer("list_sequences").size());
    });
  for (std::thread& t : threads) t.join();
  // Even places hold the text of one sequence and odd ones the length of the list. So answer 4 is
  // compared with answer 0, and answer 5 with answer 1.
  for (std::size_t t = 0; t < answers.size(); ++t) EXPECT_EQ(answers[t], answers[t % 2]) << t;
  // A saved copy changes the copy's name and origin, never the bank's.
  const json::Json copy = answer("get_sequence", {{"id", "factory:137"}});
  // Saving gives the record a new name and the origin "user". If the bank were edited in place,
  // the two checks below would see it.
  answer("save_sequence", {{"name", "Mine"}, {"genre", "Acid"}, {"seq", copy}});
  answer("list_sequences");
  EXPECT_EQ(run("get_sequence", {{"id", "factory:137"}}).text, answers[0]);
  EXPECT_EQ(factory_sequences()[137].seq.origin, "factory");
}

}  // namespace
}  // namespace moravox
