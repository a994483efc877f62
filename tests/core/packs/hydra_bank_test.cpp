/*
 * Builds small bank archives in a temporary folder, opens them and compares the patch names or the
 * error text with what is expected. Opening goes from the archive's entries, sorted by the bytes
 * of their names, through parsing of each .patch entry to the display names, which a top-level
 * list.xml can replace by position. A damaged entry gives an error in place of the bank, not a
 * shorter bank, so the checks compare whole name lists or error texts. Other tests call the
 * category, initials and file name helpers directly, or hold the reader to its limits on size,
 * entry count and file type.
 */
#include "packs/hydra_bank.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "hydra_test_support.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::BankEntryFixture;
using test::make_bank;
using test::patch_bytes;
using json::Json;

// Keeps the bank's own order, so one comparison checks both the names and the slots they ended up
// in.
std::vector<std::string> names_of(const ZipPatchBank& bank) {
  std::vector<std::string> out;
  for (const BankPatch& patch : bank) out.push_back(patch.name);
  return out;
}

// A bank that opens by mistake yields "(no error)", so the comparison fails with readable text
// instead of asking a successful result for its error.
std::string error_of(const std::expected<ZipPatchBank, PatchBankError>& bank) {
  return bank ? std::string("(no error)") : bank.error().display();
}

class HydraBankTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so banks written by one test are not
  // seen by the next.
  test::TempDir dir;
  fs::path bank_path(std::string_view name = "bank.hydra") const { return dir.path() / name; }
};

// ---- The names ---------------------------------------------------------------------------

struct ListCase {
  const char* what;
  // nullopt means the archive gets no list.xml, which is a different case from a list that names
  // nothing.
  std::optional<std::string> list_xml;
  std::vector<BankEntryFixture> entries;
  std::vector<std::string> names;
};

// Stored as c, a, b on purpose: Alpha, Beta, Gamma can come out as slots 0, 1, 2 only if the
// reader sorts the entries.
std::vector<BankEntryFixture> three_patches() {
  return {{"c.patch", patch_bytes("Gamma")}, {"a.patch", patch_bytes("Alpha")}, {"b.patch", patch_bytes("Beta")}};
}

// List ids count positions after sorting, and slots without a listed name keep the name from the
// entry. In the first case id 1 renames Beta, id 0 renames Alpha and Gamma stays. The id is found
// as text, so uid="2" id="0" names slot 2. Decoding runs once: &amp;lt; becomes &lt; and not <,
// while the unknown &bogus; stays as written.
TEST_F(HydraBankTest, DisplayNamesComeFromTheListByIdElseFromTheEntries) {
  // Ids that do not parse as an unsigned 32-bit number fall back to slot 0. x1, -1, 4294967296
  // (one more than 32 bits hold) and " 1" with its space all land there, so the last, Spaced,
  // wins. "+2" does parse and names slot 2. 4294967295 still fits, so it is a real id past the
  // three patches and is ignored, leaving slot 0 as Alpha.
  const std::vector<ListCase> cases = {
      {"names by id, CRLF lines", "<patches>\r\n<patch id=\"1\" name=\"Second\"/>\r\n<patch id=\"0\" name=\"First\"/>\r\n",
       three_patches(), {"First", "Second", "Gamma"}},
      {"id is found inside uid", "<patch uid=\"2\" id=\"0\" name=\"Trap\"/>\n", three_patches(),
       {"Alpha", "Beta", "Trap"}},
      {"entities are decoded once", "<patch id=\"0\" name=\"x &amp;lt; y &quot;q&quot; &amp; &bogus; &apos;\"/>",
       three_patches(), {"x &lt; y \"q\" & &bogus; '", "Beta", "Gamma"}},
      {"the later line of one id wins", "<patch id=\"1\" name=\"One\"/>\n<patch id=\"1\" name=\"Two\"/>\n",
       three_patches(), {"Alpha", "Two", "Gamma"}},
      {"a missing id names slot 0", "<patch name=\"NoId\"/>\n", three_patches(), {"NoId", "Beta", "Gamma"}},
      {"bad ids name slot 0, the last of them wins",
       "<patch id=\"x1\" name=\"Bad\"/>\n<patch id=\"-1\" name=\"Minus\"/>\n<patch id=\"4294967296\" name=\"Big\"/>\n"
       "<patch id=\"+2\" name=\"Plus\"/>\n<patch id=\" 1\" name=\"Spaced\"/>\n",
       three_patches(), {"Spaced", "Beta", "Plus"}},
      {"an id past the patches is ignored", "<patch id=\"7\" name=\"Seven\"/>\n<patch id=\"4294967295\" name=\"Max\"/>",
       three_patches(), {"Alpha", "Beta", "Gamma"}},
      {"lines without a name or without <patch give nothing",
       "<patch id=\"0\"/>\n<item id=\"1\" name=\"Item\"/>\n<patch id=\"2\" name=\"unclosed/>\n", three_patches(),
       {"Alpha", "Beta", "Gamma"}},
      {"only the first element of a line counts", "<patch id=\"0\" name=\"A\"/><patch id=\"1\" name=\"B\"/>\n",
       three_patches(), {"A", "Beta", "Gamma"}},
      {"an empty listed name gives the entry name with its folder",
       "<patch id=\"0\" name=\"\"/>\n",
       {{"Set/a.patch", patch_bytes("Inside")}, {"b.patch", patch_bytes("Beta")}},
       {"Set/a.patch", "Beta"}},
      {"without a list the entries name themselves, an empty one by its entry name", std::nullopt,
       {{"x/one.patch", patch_bytes("")}, {"two.patch", patch_bytes("Two")}}, {"Two", "x/one.patch"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BankEntryFixture> entries = c.entries;
    if (c.list_xml) entries.push_back({"list.xml", *c.list_xml});
    make_bank(bank_path(), entries);
    auto bank = open_patch_bank_zip(bank_path());
    // The assertion ends the test before the next line could read names from a failed result.
    ASSERT_TRUE(bank) << bank.error().display();
    EXPECT_EQ(names_of(*bank), c.names);
  }
}

// Capital letters sort before small ones in bytes: 'B' is 0x42 and 'a' is 0x61, so B2.patch comes
// first, then a1.patch, then dir/c.patch. Had sub/list.xml been used, slot 0 would read "Nested
// list".
TEST_F(HydraBankTest, EntriesAreOrderedByBytesAndOnlyTheTopListCounts) {
  make_bank(bank_path(), {{"a1.patch", patch_bytes("small a")},
                          {"readme.txt", "not a patch"},
                          {"dir/c.patch", patch_bytes("in a folder")},
                          {"B2.patch", patch_bytes("capital B")},
                          {"dir/", ""},
                          {"sub/list.xml", "<patch id=\"0\" name=\"Nested list\"/>"}});
  auto bank = open_patch_bank_zip(bank_path());
  ASSERT_TRUE(bank) << bank.error().display();
  EXPECT_EQ(names_of(*bank), (std::vector<std::string>{"capital B", "small a", "in a folder"}));
}

TEST_F(HydraBankTest, AnEntryCarriesItsHeaderCategoryNameAndPayload) {
  // The payload string is built with an explicit length because its second byte is zero; without
  // the 3 it would end after one byte.
  auto patch = parse_patch_entry(patch_bytes("Deep Pad JK", 3, std::string("\x01\x00\x02", 3), -2.5f));
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->name, "Deep Pad JK");
  EXPECT_EQ(patch->category, 3);
  EXPECT_EQ(patch->headerValue, -2.5f);
  EXPECT_EQ(patch->payload, std::string("\x01\x00\x02", 3));

  // The smallest entry: an empty name and no payload.
  auto smallest = parse_patch_entry(std::string("\x00\x00\x80\x3f\x07\x00", 6));
  // Six bytes are enough: 00 00 80 3f is 1.0 as a little-endian float, 07 is the category at byte
  // 4, and the zero at byte 5 ends the name at once.
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->name, "");
  EXPECT_EQ(smallest->payload, "");
  EXPECT_EQ(smallest->headerValue, 1.0f);
  EXPECT_EQ(smallest->category, 7);

  // Invalid UTF-8 in the name is replaced; the first zero at 5 or later ends it.
  auto lossy = parse_patch_entry(std::string("\0\0\0\0\x01" "a\xff" "b\0c\0", 11));
  // The eleven bytes are four of header, category 1, then a, 0xFF, b, a zero, c and a zero. 0xFF
  // becomes U+FFFD, written EF BF BD in UTF-8. The second zero belongs to the payload, since the
  // name has already ended. The literals are split so that a following b is not taken as part of a
  // hex escape.
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->name, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy->payload, std::string("c\0", 2));
}

// One good patch beside the damage must not come back as a partial bank. Five bytes is one short
// of the smallest entry. In the second case the eight bytes reach a name, abc, but no zero ends
// it. The checksum case puts the damage in notes.txt, which is no patch, and still expects failure
// because opening a bank reads the entries it drops.
TEST_F(HydraBankTest, ABadEntryOrADamagedArchiveFailsTheWholeBank) {
  struct Case {
    const char* what;
    std::vector<BankEntryFixture> entries;
    Json extra;
    std::string error_prefix;
    // False compares just the start of the message, leaving the text after the last colon open.
    bool whole = true;
  };
  const std::vector<Case> cases = {
      {"5 bytes", {{"a.patch", patch_bytes("Fine")}, {"b.patch", std::string(5, '\0')}}, Json::object(),
       "patch too short: 5 bytes"},
      {"no zero byte", {{"a.patch", std::string("\0\0\0\0\0abc", 8)}}, Json::object(),
       "patch name length 0 out of range"},
      {"a truncated archive", {{"a.patch", patch_bytes("Fine")}, {"b.patch", patch_bytes("Too")}},
       Json{{"damage", "truncate"}}, "zip error: invalid Zip archive: ", false},
      {"a checksum mismatch in a dropped entry",
       {{"notes.txt", "some notes that nobody lists", true}, {"a.patch", patch_bytes("Fine")}},
       Json{{"damage", "crc"}}, "I/O error: CRC error"},
      {"not an archive at all", {}, Json{{"raw", "this is no zip"}}, "zip error: invalid Zip archive: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "raw" is handled here and not by make_bank: the text becomes the entire file, with no
    // archive around it.
    if (c.extra.contains("raw")) {
      std::ofstream(bank_path(), std::ios::binary | std::ios::trunc) << c.extra["raw"].get<std::string>();
    } else {
      make_bank(bank_path(), c.entries, c.extra);
    }
    const std::string error = error_of(open_patch_bank_zip(bank_path()));
    if (c.whole) EXPECT_EQ(error, c.error_prefix);
    else EXPECT_EQ(error.substr(0, c.error_prefix.size()), c.error_prefix) << error;
  }
  // The number is the system's errno, 2 for a missing file and 21 for a directory on Linux, so the
  // wording is tied to that platform.
  EXPECT_EQ(error_of(open_patch_bank_zip(dir.path() / "missing.hydra")),
            "I/O error: No such file or directory (os error 2)");
  EXPECT_EQ(error_of(open_patch_bank_zip(dir.path())), "I/O error: Is a directory (os error 21)");
}

// A listed name does not create a patch. Id 0 has no slot to name here, and a bank with no patches
// counts as a success.
TEST_F(HydraBankTest, AnArchiveWithoutPatchesGivesAnEmptyBank) {
  make_bank(bank_path(), {{"list.xml", "<patch id=\"0\" name=\"Ghost\"/>"}, {"readme.txt", "hello"}});
  auto bank = open_patch_bank_zip(bank_path());
  ASSERT_TRUE(bank) << bank.error().display();
  EXPECT_TRUE(bank->empty());
}

// ---- Tables ------------------------------------------------------------------------------

TEST(HydraBankTables, CategoryNames) {
  // The category byte is the index. Several bytes share a name, such as 2 and 3 for Bass, so a
  // name cannot be turned back into its byte.
  const char* expected[] = {"Pad",   "Arp",  "Bass",  "Bass", "Brass", "Other",    "Drums", "Keys",    "FX",   "FX",
                            "Synth", "Lead", "Organ", "Pad",  "Bells", "Sequence", "Other", "Strings", "Vocal"};
  for (unsigned byte = 0; byte < 19; ++byte) EXPECT_EQ(bank_category_name(byte), expected[byte]) << byte;
  // 19 is the first byte past the table and 255 the largest a byte can hold; both ends must fall
  // back instead of reading beyond it.
  for (unsigned byte : {19u, 40u, 200u, 255u}) EXPECT_EQ(bank_category_name(byte), "Other") << byte;
}

// Initials are the last word if it has two or three ASCII letters, in either case. "The" therefore
// counts, and a one-word name such as ABC is its own last word. X is too short, ABCD too long, J2
// has a digit, and a trailing space leaves an empty last word.
TEST(HydraBankTables, DesignerInitials) {
  const std::pair<const char*, const char*> cases[] = {
      {"Deep Pad JK", "JK"},  {"ABC", "ABC"},      {"Warm Pad The", "The"}, {"Lead X", ""},
      {"Lead ABCD", ""},      {"Lead ", ""},       {"Lead J\xC3\xA9", ""},  {"Lead J2", ""},
      {"JK Lead", ""},        {"", ""},            {"A", ""},               {"xy", "xy"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(designer_initials(name), initials) << name;
}

// A bank file needs at least one character before a lower-case .hydra: "...hydra" has two dots
// there, ".hydra" has nothing. The bank name drops the folder and the extension, turns underscores
// into spaces and replaces invalid UTF-8.
TEST(HydraBankTables, BankFileNamesAndBankNames) {
  EXPECT_TRUE(is_bank_file_name("My_Bank.hydra"));
  EXPECT_TRUE(is_bank_file_name("...hydra"));
  EXPECT_TRUE(is_bank_file_name("a.b.hydra"));
  EXPECT_FALSE(is_bank_file_name(".hydra"));
  EXPECT_FALSE(is_bank_file_name("Bank.HYDRA"));
  EXPECT_FALSE(is_bank_file_name("Bank.hydra.zip"));
  EXPECT_FALSE(is_bank_file_name("hydra"));
  EXPECT_EQ(bank_name_of("/x/My_Big_Bank.hydra"), "My Big Bank");
  EXPECT_EQ(bank_name_of("/x/a.b_c.hydra"), "a.b c");
  EXPECT_EQ(bank_name_of("/x/bad\xff_name.hydra"), "bad\xEF\xBF\xBD name");
}

// ---- Bounds ------------------------------------------------------------------------------

// Each refusal comes before the archive's contents are inflated: the process's peak memory
// grows by far less than the archive would need.
TEST_F(HydraBankTest, OversizedOrStrangeArchivesAreRefusedAtOnce) {
  struct Case {
    const char* what;
    std::vector<BankEntryFixture> entries;
    Json extra;
    std::string error;
  };
  Json many_full = Json::array();
  // 65 entries of exactly 4 MiB each pass the limit for one entry but add up to 260 MiB, so the
  // 256 MiB total is what refuses them. With 64 the sum would be exactly 256 MiB.
  for (int k = 0; k < 65; ++k) many_full.push_back({{"name", "z" + std::to_string(k) + ".bin"}, {"zeros", 4 << 20}});
  const std::vector<Case> cases = {
      {"an entry declaring 1 GB", {{"a.patch", patch_bytes("Fine")}, {"big.patch", std::string(8192, '\0')}},
       Json{{"declare", {{"entry", 1}, {"size", 1000000000}}}}, "zip error: big.patch: the entry is larger than 4 MiB"},
      {"an entry of 4 MiB and one byte", {}, Json{{"zeros", {{{"name", "big.bin"}, {"zeros", (4 << 20) + 1}}}}},
       "zip error: big.bin: the entry is larger than 4 MiB"},
      {"70,000 empty entries", {}, Json{{"many", 70000}}, "zip error: the archive holds too many entries (at most 65536)"},
      {"entries adding up to more than 256 MiB", {}, Json{{"zeros", many_full}},
       "zip error: the archive's entries add up to more than 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_bank(bank_path(), c.entries, c.extra);
    std::string error;
    // The error leaves the measured lambda by reference, because the call itself returns the
    // growth in memory.
    const std::size_t growth = test::peak_memory_growth([&] { error = error_of(open_patch_bank_zip(bank_path())); });
    EXPECT_EQ(error, c.error);
    EXPECT_LT(growth, 64u * 1024 * 1024);
  }
}

// The declared 100 bytes pass a check of stated sizes, so the refusal has to come from counting
// bytes while they inflate.
TEST_F(HydraBankTest, AnEntryLargerThanItClaimsIsCutOffAtTheBound) {
  // Stated as 100 bytes, inflating to 5 MiB: reading stops one byte past the bound.
  make_bank(bank_path(), {},
            Json{{"zeros", {{{"name", "liar.patch"}, {"zeros", 5 << 20}}}}, {"declare", {{"entry", 0}, {"size", 100}}}});
  std::string error;
  const std::size_t growth = test::peak_memory_growth([&] { error = error_of(open_patch_bank_zip(bank_path())); });
  EXPECT_EQ(error, "zip error: liar.patch: the entry is larger than 4 MiB");
  EXPECT_LT(growth, 64u * 1024 * 1024);
}

TEST_F(HydraBankTest, ASymbolicLinkEntryIsRefused) {
  // The archive comes from the zip program, so the test is skipped where the shell cannot find it.
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
  const fs::path src = dir.path() / "src";
  fs::create_directories(src);
  std::ofstream(src / "a.patch", std::ios::binary) << patch_bytes("Fine");
  fs::create_symlink("/etc/passwd", src / "link.patch");
  // --symlinks stores the link itself instead of the file it points to. Changing into the folder
  // first keeps the entry names bare, as the expected error shows them.
  const std::string command = "cd '" + src.string() + "' && zip -q --symlinks '" + bank_path().string() +
                              "' a.patch link.patch";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(error_of(open_patch_bank_zip(bank_path())), "zip error: link.patch: a symbolic link is not a patch");
}

// Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
// reader that opened it that way would hang the test.
TEST_F(HydraBankTest, AFifoNamedLikeABankIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(bank_path("x.hydra").c_str(), 0600), 0);
  EXPECT_EQ(error_of(open_patch_bank_zip(bank_path("x.hydra"))), "I/O error: not a regular file");
}

TEST_F(HydraBankTest, TheConverterReadingLeavesOtherEntriesUnread) {
  // A damaged entry that is not kept fails nothing when others are skipped.
  make_bank(bank_path(), {{"notes.txt", "some notes that nobody lists", true}, {"a.patch", patch_bytes("Fine")}},
            Json{{"damage", "crc"}});
  auto keep_patches = [](std::string_view name) { return name.ends_with(".patch"); };
  // Skip never checks the damaged notes.txt, so the good patch is returned. ReadAndDrop below uses
  // the same filter on the same file but reads the unwanted entry too, and its bad checksum fails
  // the call.
  auto entries = read_bank_entries(bank_path(), keep_patches, OtherEntries::Skip);
  ASSERT_TRUE(entries) << entries.error().display();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "a.patch");
  EXPECT_EQ((*entries)[0].content, patch_bytes("Fine"));
  auto read_all = read_bank_entries(bank_path(), keep_patches, OtherEntries::ReadAndDrop);
  ASSERT_FALSE(read_all);
  EXPECT_EQ(read_all.error().display(), "I/O error: CRC error");
}

}  // namespace
}  // namespace moravox
