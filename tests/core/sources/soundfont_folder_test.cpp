/*
 * Checks how the SoundFont folder is read from and written to the settings file in the data
 * folder. One test hands text straight to the settings parser; the others go through real files
 * inside a DataDirScope, which redirects MORAVOX_DATA_DIR to a temporary folder. That variable
 * belongs to the whole process, so the scope must exist before the first resolve or write and
 * outlive the last one.
 */
#include "sources/soundfont_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Points the data folder at a fresh temporary folder for the test's lifetime.
class DataDirScope {
 public:
  DataDirScope() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/moravox-sfdir-XXXXXX";
    path_ = mkdtemp(tmpl);
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
    // records that the variable was unset, which differs from set to an empty string.
    if (const char* v = std::getenv("MORAVOX_DATA_DIR")) saved_ = v;
    setenv("MORAVOX_DATA_DIR", path_.c_str(), 1);
  }
  ~DataDirScope() {
    if (saved_) setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else unsetenv("MORAVOX_DATA_DIR");
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Replaces the whole settings file. The temporary stream closes at the end of the statement, so
  // the text is on disk before the next resolve reads it.
  void write_settings(std::string_view text) const {
    std::ofstream(path_ / "soundfonts.json", std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }

 private:
  fs::path path_;
  std::optional<std::string> saved_;
};

TEST(SoundFontFolderTest, SettingsTextGivesTheValueOrTheDefault) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> folder;  // nothing: the default folder
  };
  // Raw literals pass their backslashes on to the parser, while ordinary literals already contain
  // the final bytes. The surrogate pair d83c dfb9, for example, combines to U+1F3B9, expected as
  // the UTF-8 bytes F0 9F 8E B9. In the row where "folder" is first a value, a comma follows it
  // instead of a colon, and the later real key is not tried.
  const Case cases[] = {
      {"the written form", R"({"folder":"/music/sf"})", "/music/sf"},
      {"spaces around the colon", "{ \"folder\" \t:\n \"/a b\" }", "/a b"},
      {"further keys after the value", R"({"folder":"/x","other":1})", "/x"},
      {"no closing brace", R"({"folder":"/x")", "/x"},
      {"trailing text", R"({"folder":"/x"} junk)", "/x"},
      {"a number", R"({"folder":12})", std::nullopt},
      {"unterminated", R"({"folder":"/x)", std::nullopt},
      {"empty", R"({"folder":""})", std::nullopt},
      {"blank", R"({"folder":"  \t "})", std::nullopt},
      {"blank with Unicode space", "{\"folder\":\" \xE3\x80\x80\"}", std::nullopt},
      {"spaces around a path are kept", R"({"folder":"  /p  "})", "  /p  "},
      {"relative stays relative", R"({"folder":"sf"})", "sf"},
      {"escaped quote and backslash", R"({"folder":"/a\"b\\c"})", "/a\"b\\c"},
      {"backslash-n and backslash-t", R"({"folder":"/a\nb\tc"})", "/a\nb\tc"},
      {"the other JSON escapes", R"({"folder":"/a\r\b\f\/"})", "/a\r\b\f/"},
      {"\\u escapes", R"({"folder":"/\u00e9\u0001\ud83c\udfb9"})", "/\xC3\xA9\x01\xF0\x9F\x8E\xB9"},
      {"\\u without four hex digits keeps the letter", R"({"folder":"/\u12x"})", "/u12x"},
      {"a lone surrogate keeps the letter and digits", R"({"folder":"/\udc00"})", "/udc00"},
      {"another escaped letter is itself", R"({"folder":"/\q"})", "/q"},
      {"raw control characters taken unchanged", "{\"folder\":\"/a\x01\x7F\tb\"}", "/a\x01\x7F\tb"},
      {"no key", R"({"path":"/x"})", std::nullopt},
      {"the first occurrence is another key's value",
       R"({"name":"folder","folder":"/real"})", std::nullopt},
      {"no colon", R"({"folder" "/x"})", std::nullopt},
      {"a backslash at the very end", "{\"folder\":\"/x\\", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(soundfont_folder_from_settings(c.text), c.folder) << c.what;
  }
}

TEST(SoundFontFolderTest, ResolvesFromTheDataFolder) {
  DataDirScope data;
  const fs::path fallback = data.path() / "SoundFonts";
  EXPECT_EQ(resolve_soundfont_folder(), fallback);  // no settings file
  EXPECT_FALSE(fs::exists(fallback));               // nothing is created

  data.write_settings(R"({"folder":"/music/sf"})");
  EXPECT_EQ(resolve_soundfont_folder(), fs::path("/music/sf"));
  data.write_settings(R"({"folder":"/music/other"})");  // read anew every time
  EXPECT_EQ(resolve_soundfont_folder(), fs::path("/music/other"));

  // The byte FF never occurs in valid UTF-8, so the value is refused although the JSON around it
  // is well formed.
  data.write_settings("{\"folder\":\"/m\xFF\"}");  // not UTF-8
  EXPECT_EQ(resolve_soundfont_folder(), fallback);

  fs::remove(data.path() / "soundfonts.json");
  // A directory under the file's name cannot be read as text even by root, whom permission bits
  // would not stop.
  fs::create_directory(data.path() / "soundfonts.json");  // unreadable as a file
  EXPECT_EQ(resolve_soundfont_folder(), fallback);
}

// Round trip through writer and reader. The last path contains a literal backslash followed by
// u0041; it must return as those characters and not as "A", so the writer has to escape the
// backslash.
TEST(SoundFontFolderTest, WrittenPathsReadBackEqual) {
  DataDirScope data;
  const std::string paths[] = {
      "/music/SoundFonts",
      "/with \"quotes\"/x",
      "C:\\back\\slashes\\",
      "/ctl\x01\x02\x1F\b\f\n\r\t\x7F/end",
      "/non-ASCII/Fl\xC3\xBCgel/\xE9\x9F\xB3/\xF0\x9F\x8E\xB9",
      "  spaced  ",
      "relative/dir",
      "/a\\\"b\\u0041",
  };
  for (const std::string& p : paths) {
    // ASSERT, because after a failed write the next line would compare against the previous path.
    ASSERT_TRUE(write_soundfont_settings(p));
    EXPECT_EQ(resolve_soundfont_folder(), fs::path(p)) << p;
  }
  // The one form: no spaces, no line break.
  ASSERT_TRUE(write_soundfont_settings("/a\"b"));
  std::ifstream in(data.path() / "soundfonts.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"folder":"/a\"b"})");
  // A blank path brings back the default.
  ASSERT_TRUE(write_soundfont_settings(" "));
  EXPECT_EQ(resolve_soundfont_folder(), data.path() / "SoundFonts");
}

TEST(SoundFontFolderTest, WriteFailureNamesTheSettingsFile) {
  DataDirScope data;
  const fs::path missing = data.path() / "gone";
  // Replaces the value set by the scope. The scope's destructor still restores the one from before
  // the test, since it was saved at construction.
  setenv("MORAVOX_DATA_DIR", missing.c_str(), 1);  // a data folder that does not exist
  const auto r = write_soundfont_settings("/x");
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the very start, which makes this a prefix test: the
  // message must begin with the full path and a colon.
  EXPECT_EQ(r.error().rfind((missing / "soundfonts.json").string() + ": ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace moravox
