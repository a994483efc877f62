/*
 * Runs the two pack commands, inspect_mor and import_mor, on real files in a temporary folder.
 * Inspection needs no password and answers from the header alone; import needs the password,
 * unpacks by way of a staging folder and leaves patch files in the user tree. The packs come from
 * the test helpers, from write_pack or from the Python model, so reading is also checked against a
 * second writer. Most tests call the commands directly, and the last one goes through the
 * dispatcher with JSON arguments. Error texts are compared word for word.
 */
#include "packs/pack_commands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "app/app_state.hpp"
#include "app/command_harness.hpp"
#include "app/task.hpp"
#include "json/json_read.hpp"
#include "pack_test_support.hpp"
#include "packs/bank_installer.hpp"
#include "packs/pack_passphrase.hpp"
#include "packs/pack_writer.hpp"
#include "store/library_fixture.hpp"
#include "store/patch_file.hpp"
#include "util/base64.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using json::Json;

// The same text goes into write_pack and into the environment variable in the factory test; the
// two must match for that import to succeed.
constexpr std::string_view kPassphrase = "MVX-0123456789ab-@moravox-2026-!synth";

class PackCommandsTest : public test::DataFolderTest {
 protected:
  fs::path put(const std::string& name, std::string_view bytes) {
    const fs::path path = base_ / name;
    test::write_bytes(path, bytes);
    return path;
  }
  fs::path staging() const { return data_ / "staging"; }
  // Leaving out `approved` stands for a user who has not accepted any legal statement.
  std::expected<ImportReply, std::string> import(const fs::path& path, std::string_view password,
                                                 const std::optional<std::string>& approved = std::nullopt) {
    return import_mor(path.string(), password, approved, users_, staging());
  }
  // A failed inspection is recorded as a test failure and then parsed as "null", so the missing
  // text is not dereferenced.
  Json inspected(const fs::path& path) {
    auto text = inspect_mor(path.string());
    EXPECT_TRUE(text) << text.error();
    auto parsed = json::parse_json(text ? *text : "null");
    return parsed ? *parsed : Json();
  }
};

// Two patches share a category and the third has none, so an import writes 3 files but reports 2
// categories, one of them empty. The position in this list becomes the number in the file name: A
// is stored as 0000_A and C as 0002_C.
PackContents three_patches() {
  PackContents c;
  c.name = "Drift";
  c.owner = "Ann";
  c.author = "Ann";
  c.patches = {
      {"A", "Pads", "Calm", "", R"({"level":70})"}, {"B", "Pads", "", "", "{}"}, {"C", "", "", "", "{}"}};
  return c;
}

std::string header_pack(const Json& header) { return test::make_pack(header, test::pack_body(), "pw"); }

TEST_F(PackCommandsTest, InspectionReadsTheHeaderAlone) {
  Json header = test::pack_header(3);
  header["count"] = 12;
  header["legal"] = "";
  header["author"] = "Ann";
  header["description"] = "About";
  header["cover"] = "iVBORw0KGgo=";
  header["coverType"] = "image/png";
  std::string bytes = header_pack(header);
  // The mask is not zero, so the byte is sure to change. It lies 8 bytes ahead of the 32 that
  // close the file, and so falls in the body and not in that trailer.
  bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x55);  // a damaged body
  const fs::path path = put("Bank.Mor", bytes);
  // The whole text is compared, which pins the key order too. An empty legal text stays "", while
  // one of the wrong type is reported as null in the cases below. The path goes into the expected
  // text unescaped, so it must hold nothing that JSON would escape.
  EXPECT_EQ(*inspect_mor(path.string()),
            R"({"path":")" + path.string() +
                R"(","name":"Bank","description":"About","legal":"","count":12,"author":"Ann",)"
                R"("cover":"data:image/png;base64,iVBORw0KGgo="})");

  const struct {
    const char* what;
    std::string key;
    Json value;
    std::string field;
    Json want;
  } cases[] = {
      {"cover without type", "coverType", nullptr, "cover", nullptr},
      {"count negative", "count", -3, "count", 0},
      {"count fraction", "count", 2.5, "count", 0},
      {"count text", "count", "7", "count", 0},
      {"name a number", "name", 5, "name", "Soundbank"},
      {"legal a number", "legal", 5, "legal", nullptr},
      {"author missing", "author", nullptr, "author", ""},
  };
  for (const auto& c : cases) {
    Json changed = header;
    // A null in the table means that the key is taken out of the header, not that it is set to
    // null.
    if (c.value.is_null()) {
      changed.erase(c.key);
    } else {
      changed[c.key] = c.value;
    }
    EXPECT_EQ(inspected(put("case.mor", header_pack(changed))).at(c.field), c.want) << c.what;
  }
}

TEST_F(PackCommandsTest, InspectionRefusesWhatIsNoPackFile) {
  const std::string pack = header_pack(test::pack_header(3));
  const fs::path folder = base_ / "folder.mor";
  fs::create_directories(folder);
  const fs::path fifo = base_ / "pipe.mor";
  // Opening a pipe for reading normally waits for a writer, and none exists here, so the refusal
  // has to come without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The name is judged before the disk is touched: "x.mor/.." does not exist, yet it gets the
  // message about the name and not one from the system. ".mor" counts as a name without an
  // extension. Only paths that pass this check reach the errors for a folder, a pipe or a missing
  // file.
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {put("bank.mor.txt", pack).string(), "not a .mor soundbank: " + (base_ / "bank.mor.txt").string()},
      {put(".mor", pack).string(), "not a .mor soundbank: " + (base_ / ".mor").string()},
      {put("bank", pack).string(), "not a .mor soundbank: " + (base_ / "bank").string()},
      {(base_ / "x.mor" / "..").string(), "not a .mor soundbank: " + (base_ / "x.mor" / "..").string()},
      {"", "not a .mor soundbank: "},
      {folder.string(), folder.string() + ": Is a directory (os error 21)"},
      {fifo.string(), fifo.string() + ": not a regular file"},
      {(base_ / "missing.mor").string(),
       (base_ / "missing.mor").string() + ": No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const auto answer = inspect_mor(c.path);
    // Must stop the test here, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(inspect_mor(put("b.mor", pack).string() + "/"));  // a file is no folder
}

// Inspection reads a bounded head of the file; its answers agree with the parser's on the
// whole bytes.
TEST_F(PackCommandsTest, InspectionAgreesWithTheContainerParser) {
  const std::string line = json::write_json(test::pack_header(3));
  std::string long_line = R"({"format":"moravox-bank","packVersion":3,"x":")";
  // The line is valid JSON and is refused for its length alone.
  long_line += std::string(kPackMaxHeaderLine + 10, 'a') + "\"}";
  // The sizes sit on the edges: 8 bytes of magic, a line feed and 32 closing bytes make 41, the
  // smallest layout here, and a tail of 31 is one byte short. Either outcome is fine for a row as
  // long as both readers give the same one, with the same error text.
  const std::string layouts[] = {
      std::string(kPackMagic) + "\n" + std::string(40, 'x'),                // empty header, more after it
      std::string(kPackMagic) + "\n" + std::string(32, 'x'),                // 41 bytes in all
      std::string(kPackMagic) + line + "\n" + std::string(31, 'x'),         // truncated
      std::string(kPackMagic) + line + "\n" + std::string(32, 'x'),         // an empty body
      std::string(kPackMagic) + line + "\n" + std::string(100'000, '\n'),   // line feeds in the body
      std::string(kPackMagic) + long_line + "\n" + std::string(32, 'x'),    // too large
      std::string(kPackMagic) + std::string(kPackMaxHeaderLine + 50, 'a'),  // no line feed at all
      std::string("\x89MOR\r\n\x1A\n", 8) + "\n" + std::string(40, 'x'),    // the sibling's magic
  };
  for (const std::string& bytes : layouts) {
    const auto answer = inspect_mor(put("layout.mor", bytes).string());
    const auto parsed = parse_pack_container(bytes);
    ASSERT_EQ(answer.has_value(), parsed.has_value()) << bytes.size();
    if (!parsed) {
      EXPECT_EQ(answer.error(), parsed.error()) << bytes.size();
    }
  }
}

TEST_F(PackCommandsTest, ImportChecksThePasswordFirstThenTheFile) {
  // The upper-case extension is part of the test: this pack is imported successfully further down.
  const fs::path pack = put("Drift.MOR", *write_pack(three_patches(), "pw"));
  const fs::path big = base_ / "big.mor";
  {
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit. Setting the length without writing data gives a file of that size
    // that takes up almost no disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxPackFile) + 1), 0);  // sparse
    ::close(fd);
  }
  // The rows fix the order of the checks. A missing file with a blank password is answered with
  // the password message, so the password is looked at first. Spaces and tabs alone count as
  // blank, but a password with other characters is not trimmed: "pw " is wrong where "pw" is
  // right.
  const struct {
    fs::path path;
    std::string password;
    std::string error;
  } cases[] = {
      {base_ / "missing.mor", "", "this bank needs its password"},
      {base_ / "missing.mor", " \t ", "this bank needs its password"},
      {pack, "   ", "this bank needs its password"},
      {base_ / "Drift.mor ", "pw", "not a .mor soundbank: " + (base_ / "Drift.mor ").string()},
      {big, "pw", big.string() + ": the file is larger than 560 MiB"},
      {pack, "pw ", "wrong password (or the bank is damaged)"},
  };
  for (const auto& c : cases) {
    const auto reply = import(c.path, c.password);
    ASSERT_FALSE(reply) << c.path;
    EXPECT_EQ(reply.error(), c.error);
  }
  // None of the refused imports may have created the user tree, not even the one that failed on a
  // wrong password.
  EXPECT_FALSE(fs::exists(users_));
  const auto reply = import(pack, "pw");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->bank, "Drift");
  EXPECT_EQ(reply->owner, "");
  EXPECT_EQ(reply->written, 3u);
  EXPECT_EQ(std::set<std::string>(reply->categories.begin(), reply->categories.end()),
            (std::set<std::string>{"Pads", ""}));
  // The set above ignores order but would also hide a repeated category; the size of the list
  // rules that out.
  EXPECT_EQ(reply->categories.size(), 2u);
  // The owner is dropped: the bank lands directly in the user tree.
  EXPECT_EQ(parse_patch_text(users_ / "Drift" / "Pads" / "0000_A.moravox")->bank, "Users/Drift/Pads");
}

TEST_F(PackCommandsTest, ImportsFactoryPacksWithAnyPasswordAndAsksForApproval) {
  ::setenv(kFactoryPassphraseVariable.data(), kPassphrase.data(), 1);
  PackContents factory = three_patches();
  factory.kind = PackKind::Factory;
  factory.owner = "Factory";
  factory.legal = "Terms";
  const fs::path pack = put("factory.mor", *write_pack(factory, kPassphrase));
  // The password only has to be non-blank for a factory pack. This call gets past it and stops at
  // the legal statement, because no approval was passed.
  const auto refused = import(pack, "anything");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this bank's legal statement must be approved before it is imported");
  // The approval is the text of the statement itself, the same "Terms" that the pack carries.
  const auto reply = import(pack, "anything", "Terms");
  ::unsetenv(kFactoryPassphraseVariable.data());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->owner, "");
  EXPECT_TRUE(fs::exists(users_ / "Drift" / "bank.json"));
  EXPECT_EQ(test::read_bytes(users_ / "Drift" / "Terms of use.txt"), "Drift\n\nTerms\n");
}

TEST_F(PackCommandsTest, ReadsPacksOfThePythonModel) {
  const fs::path contents =
      put("contents.json", R"({"name":"Model","owner":"Bo","kind":"user","patches":[)"
                           R"({"name":"P","category":"Keys","mood":"","designer":"","params":"{}"}]})");
  const fs::path pack = base_ / "model.mor";
  // The password is passed as hex, which needs no quoting in the command line.
  ASSERT_EQ(test::run_pack_model("write 2 " + test::hex("pw") + " " + contents.string() + " " + pack.string())
                .status,
            0);
  EXPECT_EQ(inspected(pack).at("name"), "Model");
  const auto reply = import(pack, "pw");
  ASSERT_TRUE(reply) << reply.error();
  // The owner "Bo" from the contents appears neither in the path nor in bank.json, and the missing
  // author and description become empty texts.
  EXPECT_EQ(test::read_bytes(users_ / "Model" / "bank.json"),
            R"({"author":"","description":"","name":"Model","patches":1})");
}

TEST_F(PackCommandsTest, BothCommandsAnswerThroughTheDispatcher) {
  TaskPool pool{2};
  const auto state = make_app_state();
  const fs::path pack = put("Drift.mor", *write_pack(three_patches(), "pw"));
  const auto inspect = test::call_with(pool, state, "inspect_mor", Json{{"path", pack.string()}});
  ASSERT_TRUE(inspect.resolved) << inspect.text;
  EXPECT_EQ(json::parse_json(inspect.text)->at("count"), 3);

  const auto refused =
      test::call_with(pool, state, "import_mor", Json{{"path", pack.string()}, {"password", ""}});
  EXPECT_EQ(refused.error(), "this bank needs its password");
  // A null approval is accepted as an argument and means the same as none.
  const auto imported = test::call_with(
      pool, state, "import_mor", Json{{"path", pack.string()}, {"password", "pw"}, {"approved", nullptr}});
  ASSERT_TRUE(imported.resolved) << imported.text;
  const auto reply = json::parse_json(imported.text);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at("bank"), "Drift");
  EXPECT_EQ(reply->at("written"), 3);
  // Pins the order of the reply's keys but stops at the opening bracket, so the order of the
  // categories stays free.
  EXPECT_TRUE(imported.text.starts_with(R"({"bank":"Drift","owner":"","written":3,"categories":[)"))
      << imported.text;
  // C has no category, so its file lies directly in the bank's folder.
  EXPECT_TRUE(fs::exists(users_ / "Drift" / "0002_C.moravox"));
  // A finished import leaves nothing behind in staging; whether the folder itself remains does not
  // matter.
  EXPECT_TRUE(!fs::exists(data_ / "staging") || fs::is_empty(data_ / "staging"));
}

}  // namespace
}  // namespace moravox
