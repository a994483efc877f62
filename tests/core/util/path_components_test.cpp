/*
 * Checks how path text is split into names, when one path lies inside another, how a relative
 * folder is written out, and how invalid UTF-8 is shown in messages. The tests are tables of input
 * and expected result, and they create none of the paths they name.
 */
#include "util/path_components.hpp"

#include <gtest/gtest.h>

#include "util/path_text.hpp"

namespace moravox {
namespace {

// The absolute flag is separate because "" and "/" both have no names. ".." is kept as a name and
// not resolved, and a backslash is an ordinary character of a name.
TEST(PathComponents, DropsEmptyAndCurrentFolderPieces) {
  struct Case {
    const char* path;
    bool absolute;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {"", false, {}},
      {"/", true, {}},
      {"a/b", false, {"a", "b"}},
      {"/a/b/", true, {"a", "b"}},
      {"a/./b/.", false, {"a", "b"}},
      {"//a//b", true, {"a", "b"}},
      {"a/../b", false, {"a", "..", "b"}},
      {"./x.mvfx/", false, {"x.mvfx"}},
      {"a\\b", false, {"a\\b"}},
  };
  for (const Case& c : cases) {
    const PathComponents p = path_components(c.path);
    EXPECT_EQ(p.absolute, c.absolute) << c.path;
    EXPECT_EQ(p.names, c.names) << c.path;
  }
}

// A folder counts as inside itself. "/d/fxpresets-old/a.mvfx" starts with the text "/d/fxpresets",
// but its second component is a different name, so a plain prefix comparison would wrongly accept
// it. Letter case matters, and a relative path does not lie inside an absolute folder.
TEST(PathComponents, LyingInsideComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/d/fxpresets/Users/a.mvfx", "/d/fxpresets", true},
      {"/d/fxpresets", "/d/fxpresets", true},
      {"/d/fxpresets/", "/d/fxpresets/.", true},
      {"/d/fxpresets-old/a.mvfx", "/d/fxpresets", false},
      {"/d/fxpresetsx", "/d/fxpresets", false},
      {"/d/FXpresets/a", "/d/fxpresets", false},
      {"/d", "/d/fxpresets", false},
      {"d/fxpresets/a", "/d/fxpresets", false},
      {"/anything", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(lies_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST(PathComponents, RelativeFolderTextJoinsNamedComponents) {
  EXPECT_EQ(relative_folder_text(""), "");
  EXPECT_EQ(relative_folder_text("Pads"), "Pads");
  EXPECT_EQ(relative_folder_text("Pads/Dark/"), "Pads/Dark");
  // ".." is dropped here without cancelling the name before it, so the result is "Pads/Dark" and
  // not "Dark"; the leading slash goes too.
  EXPECT_EQ(relative_folder_text("/./Pads/../Dark"), "Pads/Dark");
  EXPECT_EQ(relative_folder_text("Pa\xffs"), "Pa\xef\xbf\xbds");
}

TEST(PathText, ShowsEveryInvalidSequenceAsOneReplacement) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The UTF-8 form of U+FFFD. Bytes that begin a valid sequence share one replacement: E2 82 could
  // still become a three-byte character. C0 can begin none, and A0 may not follow ED, so in those
  // cases each byte gets its own.
  const std::string r = "\xef\xbf\xbd";
  const Case cases[] = {
      {"plain/Café", "plain/Café"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xe2\x82", r},                     // a cut-off sequence is one replacement
      {"\xe2\x82" "x", r + "x"},
      {"\xc0\xaf", r + r},                 // overlong: two
      {"\xed\xa0\x80", r + r + r},         // a surrogate: three
      {"\xf0\x9f\x8e", r},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
  // A number is taken as an errno value and turned into the system's text, while a string is
  // appended as it stands.
  EXPECT_EQ(format_path_error("/x/\xff.mvfx", 2), "/x/" + r + ".mvfx: No such file or directory (os error 2)");
  EXPECT_EQ(format_path_error("/x", "not a regular file"), "/x: not a regular file");
}

}  // namespace
}  // namespace moravox
