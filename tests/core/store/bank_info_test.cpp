/*
 * Checks how a user bank's description and cover become one line of JSON, and how a picture file
 * becomes a data URL. A test writes small files into a folder of its own, then either calls the
 * store functions directly or sends a command through the dispatcher with the fixture's pool and
 * state. Expected answers are compared mostly as exact text, so key order, quoting and error
 * wording are part of what is held fixed. The fixture points MORAVOX_DATA_DIR at its folder before
 * asking for the users folder, and puts the variable back afterwards.
 */
#include "store/bank_info.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/command_harness.hpp"
#include "store/data_dir.hpp"
#include "util/base64.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::call;

// The byte count is given by hand: 8 signature bytes plus 11 of text make 19. Change the text and
// the count must follow, or the string is cut short or reads past the literal.
const std::string kPng("\x89PNG\r\n\x1A\nrest-of-png", 19);
const std::string kJpeg("\xFF\xD8\xFFjpeg-body", 12);

// The stream is a temporary, so the file is flushed and closed before this returns and a test can
// read it at once. An existing file is replaced.
void spit(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A data folder of its own, named by MORAVOX_DATA_DIR for the dispatcher's commands.
class BankInfoTest : public ::testing::Test {
 protected:
  // Process id and test name keep parallel runs apart; remove_all clears what an earlier run with
  // the same id may have left. user_bank_dir() depends on the variable, so it is called after
  // setenv.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("moravox-bankinfo-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root_);
    data_ = root_ / "data";
    fs::create_directories(data_);
    // Copied into a string before setenv, since the pointer from getenv may not survive a change
    // to the variable.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_ = old;
    ::setenv("MORAVOX_DATA_DIR", data_.c_str(), 1);
    users_ = user_bank_dir();
    fs::create_directories(users_);
  }
  // An empty saved_ means the variable was not set at all, which is restored by unsetting it
  // rather than by storing an empty value.
  void TearDown() override {
    if (saved_) ::setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(root_);
  }
  // Skips the dispatcher: reads the bank under users_ and returns the JSON text, which is "null"
  // when there is nothing to tell.
  std::string info(std::string_view bank) { return bank_info_json(read_bank_info(users_, bank)); }
  // Goes through the dispatcher. The path is put in a JSON object rather than pasted into text, so
  // special characters in it are escaped.
  test::Outcome image(const fs::path& p) {
    json::Json args = json::Json::object();
    args["path"] = p.string();
    return test::call_with(pool_, state_, "read_image", args);
  }

  fs::path root_, data_, users_;
  std::optional<std::string> saved_;
  // Members are built before SetUp runs, so at this point MORAVOX_DATA_DIR still has its outer
  // value.
  TaskPool pool_{2};
  std::shared_ptr<AppState> state_ = make_app_state();
};

// Real descriptions lie under both spellings, so a null here comes from the form of the bank text:
// no folder after the prefix, a prefix in another case or with extra letters, or a blank folder
// name.
TEST_F(BankInfoTest, BankTextsOfAnotherFormAnswerNull) {
  spit(users_ / "Users" / "bank.json", R"({"name":"n"})");
  spit(users_ / "users" / "bank.json", R"({"name":"n"})");
  spit(users_ / "Untitled" / "cover.png", kPng);  // what a blank name would clean to
  for (const std::string_view bank : {"Users", "users/users", "Users/", "Users/   ", "Users/ \t/x", "", "XUsers/A"})
    EXPECT_EQ(info(bank), "null") << '"' << bank << '"';
}

TEST_F(BankInfoTest, DescriptionAndCoverCombinations) {
  const std::string png_url = "data:image/png;base64," + base64_encode(kPng);
  const std::string jpeg_url = "data:image/jpeg;base64," + base64_encode(kJpeg);
  // A name that is not a string is ignored and the folder's name stands in, while author and
  // description are kept.
  spit(users_ / "A" / "bank.json", R"({"author":"Ann","description":"d","name":7})");
  spit(users_ / "Full" / "bank.json", R"({"description":"About","name":"Shown","author":"Bo","x":1})");
  spit(users_ / "Full" / "cover.jpg", kJpeg);
  spit(users_ / "Misnamed" / "cover.jpg", kPng);  // the bytes tell the type
  // An array is no description, but the cover alone is enough for an answer with empty texts.
  spit(users_ / "Array" / "bank.json", "[]");
  spit(users_ / "Array" / "cover.png", kPng);
  // A cover.jpg without a known signature does not end the search: cover.png is still tried and
  // wins.
  spit(users_ / "BadJpg" / "cover.jpg", "GIF89a not a cover");
  spit(users_ / "BadJpg" / "cover.png", kPng);
  spit(users_ / "Broken" / "bank.json", "{\"name\":");
  spit(users_ / "Broken" / "cover.png", std::string_view("\x89PNG\r\n\x1A", 7));  // one byte short
  spit(users_ / "Short" / "cover.jpg", std::string_view("\xFF\xD8", 2));
  fs::create_directories(users_ / "Empty");
  // Valid JSON that is not an object counts as no description, whereas the empty object below
  // counts as one. With no cover either, this bank answers null.
  spit(users_ / "NullDoc" / "bank.json", "null");
  spit(users_ / "Trimmed" / "bank.json", "{}");
  const struct {
    std::string_view bank;
    std::string expected;
  } cases[] = {
      // Only the first folder counts, and the name is the text as sent.
      {"Users/A/B", R"({"name":"A","author":"Ann","description":"d","cover":null})"},
      {"Users/Full", R"({"name":"Shown","author":"Bo","description":"About","cover":")" + jpeg_url + "\"}"},
      {"Users/Misnamed", R"({"name":"Misnamed","author":"","description":"","cover":")" + png_url + "\"}"},
      {"Users/Array/x/y", R"({"name":"Array","author":"","description":"","cover":")" + png_url + "\"}"},
      {"Users/BadJpg", R"({"name":"BadJpg","author":"","description":"","cover":")" + png_url + "\"}"},
      {"Users/Broken", "null"},
      {"Users/Short", "null"},
      {"Users/Empty", "null"},
      {"Users/Missing", "null"},
      {"Users/NullDoc", "null"},
      {"Users/ Trimmed ", R"({"name":" Trimmed ","author":"","description":"","cover":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(info(c.bank), c.expected) << c.bank;
}

TEST_F(BankInfoTest, ParentNamesStayInsideTheUsersRoot) {
  // A description beside the Users root and one above the patches folder must not be read.
  spit(users_.parent_path() / "bank.json", R"({"name":"outside"})");
  // A cover alone would produce an answer, so a picture is planted outside the root as well as a
  // description.
  spit(users_.parent_path() / "cover.png", kPng);
  spit(data_ / "bank.json", R"({"name":"outside"})");
  // Must run before "Untitled" gets its file below; until then null proves that neither planted
  // file was read.
  for (const std::string_view bank : {"Users/..", "Users/../x", "Users/../../", "Users/./"})
    EXPECT_EQ(info(bank), "null") << bank;
  // The cleaned name lands under the root: ".." cleans to "Untitled".
  spit(users_ / "Untitled" / "bank.json", R"({"name":"inside"})");
  EXPECT_EQ(info("Users/.."), R"({"name":"inside","author":"","description":"","cover":null})");
}

TEST_F(BankInfoTest, CoversThatAreNotRegularFilesOrTooLargeCountAsNone) {
  spit(users_ / "Fifo" / "bank.json", "{}");
  // Opening a FIFO for reading blocks until a writer appears, and none ever does. The answer
  // therefore depends on the file's kind being checked without a blocking open, after which
  // cover.png is used.
  ASSERT_EQ(::mkfifo((users_ / "Fifo" / "cover.jpg").c_str(), 0600), 0);
  spit(users_ / "Fifo" / "cover.png", kPng);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(info("Users/Fifo").find("data:image/png;base64,"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  spit(users_ / "Huge" / "bank.json", "{}");
  spit(users_ / "Huge" / "cover.jpg", kJpeg);
  // Growing the file keeps the JPEG signature at its start, so the size, one byte over the cap, is
  // what rules the cover out. The description still answers.
  fs::resize_file(users_ / "Huge" / "cover.jpg", kPictureCapBytes + 1);
  EXPECT_EQ(info("Users/Huge"), R"({"name":"Huge","author":"","description":"","cover":null})");
}

// The last dot of the last path part decides, in either case: "dir.png/x.tar.Bmp" is a BMP. A name
// that merely starts with a dot has no extension, and a trailing dot leaves an empty one.
TEST_F(BankInfoTest, PictureTypesByExtension) {
  const struct {
    std::string_view path, mime;
  } cases[] = {{"a/picture.PNG", "image/png"}, {"x.jpg", "image/jpeg"}, {"x.JPeG", "image/jpeg"},
               {"x.gif", "image/gif"},         {"x.webp", "image/webp"}, {"x.bmp", "image/bmp"},
               {"dir.png/x.tar.Bmp", "image/bmp"}, {".png", ""},          {"dir/.png", ""},
               {"picture.tiff", ""},           {"picture", ""},          {"x.png.", ""},
               {"x.", ""},                     {"..", ""},               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(picture_type_of(c.path), c.mime) << c.path;
}

TEST_F(BankInfoTest, ReadImageAnswersTheDataUrlOrItsErrors) {
  spit(root_ / "picture.PNG", kPng);
  // An empty file has no signature to refuse and answers with an empty payload.
  spit(root_ / "x.gif", "");
  spit(root_ / "photo.jpg", "not really a jpeg");  // no picture's signature: refused
  spit(root_ / "png.jpg", kPng);                      // another picture's: its named type
  // Holds real PNG bytes, so the refusal below can come from the extension alone.
  spit(root_ / "picture.tiff", kPng);
  spit(root_ / ".png", kPng);
  fs::create_directories(root_ / "folder.png");

  test::Outcome out = image(root_ / "picture.PNG");
  ASSERT_TRUE(out.resolved) << out.text;
  // The command's result is JSON text, hence the quotes around the URL.
  EXPECT_EQ(out.text, "\"data:image/png;base64," + base64_encode(kPng) + "\"");
  EXPECT_EQ(image(root_ / "x.gif").text, "\"data:image/gif;base64,\"");
  EXPECT_EQ(image(root_ / "photo.jpg").error(), "not a picture: " + root_.string() + "/photo.jpg");
  EXPECT_EQ(image(root_ / "png.jpg").text, "\"data:image/jpeg;base64," + base64_encode(kPng) + "\"");

  const std::string base = root_.string();
  EXPECT_EQ(image(root_ / "picture.tiff").error(), "not a picture: " + base + "/picture.tiff");
  EXPECT_EQ(image(root_ / ".png").error(), "not a picture: " + base + "/.png");
  // The extension is checked before anything is opened: a missing file says the same.
  EXPECT_EQ(image(root_ / "gone.tiff").error(), "not a picture: " + base + "/gone.tiff");
  EXPECT_EQ(image(root_ / "gone.png").error(), base + "/gone.png: No such file or directory (os error 2)");
  EXPECT_EQ(image(root_ / "folder.png").error(), base + "/folder.png: not a regular file");
  // x.gif is a file used as a folder, which the system reports as error 20 rather than error 2.
  EXPECT_EQ(image(root_ / "x.gif/y.png").error(), base + "/x.gif/y.png: Not a directory (os error 20)");
}

TEST_F(BankInfoTest, ReadImageOfAFifoAnswersAtOnce) {
  ASSERT_EQ(::mkfifo((root_ / "x.png").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(image(root_ / "x.png").error(), (root_ / "x.png").string() + ": not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(image("/dev/zero.png").error(), "/dev/zero.png: No such file or directory (os error 2)");
}

TEST_F(BankInfoTest, ReadImageHoldsTheFortyMegabyteBound) {
  // Sparse files after a picture's signature: the bound is on the size, exactly 40 MB passes.
  const fs::path at = root_ / "at.png", over = root_ / "over.png";
  spit(at, std::string("\x89PNG\r\n\x1A\n", 8));
  spit(over, std::string("\x89PNG\r\n\x1A\n", 8));
  // truncate extends the file with zero bytes, so it has to follow the writing of the signature.
  // 41,943,040 is 40 × 1024 × 1024; the other file is one byte longer.
  ASSERT_EQ(std::system(("truncate -s 41943040 '" + at.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("truncate -s 41943041 '" + over.string() + "'").c_str()), 0);
  EXPECT_EQ(image(over).error(), "the picture is larger than 40 MB");
  auto url = read_image(at.string());
  ASSERT_TRUE(url.has_value()) << url.error();
  const std::string prefix = "data:image/png;base64,";
  // 13,981,013 full groups and one padded group give 13,981,014 × 4 = 55,924,056 characters after
  // the 22 of the prefix.
  ASSERT_EQ(url->size(), prefix.size() + base64_length(41943040));
  EXPECT_TRUE(url->starts_with(prefix));
  // The signature and the first zero byte encode as "iVBORw0KGgoA", the other zero bytes
  // as "A"; 41,943,040 = 3 × 13,981,013 + 1 leaves one byte for "AA==".
  EXPECT_EQ(url->substr(prefix.size(), 12), "iVBORw0KGgoA");
  // One scan covers the whole zero body: the first character that is not "A" has to be the first
  // "=" of the padding.
  EXPECT_EQ(url->find_first_not_of('A', prefix.size() + 12), url->size() - 2);
  EXPECT_TRUE(url->ends_with("AA=="));
}

TEST_F(BankInfoTest, MissingArgumentsAreTheDispatchersError) {
  for (const std::string_view command : {"bank_info", "read_image"}) {
    const std::string key = command == "bank_info" ? "bank" : "path";
    const test::Outcome out = call(pool_, state_, std::string(command), "{}");
    EXPECT_EQ(out.error(), invalid_args_text(key, command,
                                             "command " + std::string(command) + " missing required key " + key));
    // The key is present but holds a number, which must be refused too.
    EXPECT_FALSE(call(pool_, state_, std::string(command), "{\"" + key + "\":3}").resolved);
  }
  // The quotes in the name must be escaped again on the way out.
  spit(users_ / "Pads" / "bank.json", R"({"name":"My \"Pads\""})");
  const test::Outcome out = call(pool_, state_, "bank_info", R"({"bank":"Users/Pads/Soft"})");
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(out.text, R"({"name":"My \"Pads\"","author":"","description":"","cover":null})");
  EXPECT_EQ(call(pool_, state_, "bank_info", R"({"bank":"Users/Nothing"})").text, "null");
}

}  // namespace
}  // namespace moravox
