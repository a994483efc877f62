/*
 * Checks the FX preset store against a real file system: where its folders lie, which path texts
 * it accepts, how folder and preset names become paths, and how preset files are written and read.
 * The fixture gives each test an empty data folder and names it in the environment, so setup must
 * run before the store is asked for a folder. Tests lay out files and links by hand, call one
 * store function and compare the returned path or the exact error text. Path checks are judged
 * against realpath, and written files against the JSON text of the same record.
 */
#include "fxpresets/fx_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "fxpresets/fxpreset.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that can't be opened gives an empty
// string, so the caller's comparison fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream doesn't create folders, so the parents are made first. The temporary stream closes at
// the end of its statement, which puts the text in the file before the next call looks at it.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// With a null buffer realpath allocates its answer, which must be released with free. A path that
// doesn't resolve gives a text starting with a bracket, which can't equal an absolute path and
// shows the cause in the failure message.
std::string real(const fs::path& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return "(unresolved " + p.string() + ")";
  std::string s(r);
  std::free(r);
  return s;
}

// A temporary data folder named by MORAVOX_DATA_DIR for the length of one test.
class FxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Tests within one process
    // share the name, so whatever an aborted run left there is removed first.
    tmp_ = fs::temp_directory_path() / ("moravox-fxstore-" + std::to_string(::getpid()));
    fs::remove_all(tmp_);
    data_ = tmp_ / "data";
    fs::create_directories(data_);
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid after the variable changes.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) old_env_ = old;
    use_data_dir(data_);
  }
  void TearDown() override {
    // A variable that was unset is unset again instead of being left as an empty text, which is
    // why the saved value is optional.
    if (old_env_) ::setenv("MORAVOX_DATA_DIR", old_env_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(tmp_);
  }
  static void use_data_dir(const fs::path& p) { ::setenv("MORAVOX_DATA_DIR", p.c_str(), 1); }
  // Spelled out by hand instead of asking the store, so that the expected paths don't depend on
  // the functions under test.
  fs::path users() const { return data_ / "fxpresets" / "Users"; }
  fs::path factory() const { return data_ / "fxpresets" / "factory"; }

  fs::path tmp_, data_;
  std::optional<std::string> old_env_;
};

TEST_F(FxStoreTest, FoldersAreFormedFromTheDataFolderAndCreateNothing) {
  EXPECT_EQ(fx_factory_dir(), data_ / "fxpresets" / "factory");
  EXPECT_EQ(fx_users_dir(), data_ / "fxpresets" / "Users");
  // Setup made just the data folder, so this one could exist here only if asking for a path had
  // created it.
  EXPECT_FALSE(fs::exists(data_ / "fxpresets"));
}

// The message for a refused name has no system error in it. Names such as "x.mvfx.bak" are not on
// disk, yet they get the extension message and not "No such file".
TEST_F(FxStoreTest, PathCheckRefusesWrongExtensionsBeforeLookingAtTheDisk) {
  // A file of the name exists: only the text decides.
  for (const char* name : {"x.MVFX", "x.Mvfx", "x.", ".mvfx", "mvfx", "x.mvfx.bak", "..", "x.mvfx/.."}) {
    const std::string text = (users() / name).string();
    put(users() / "x.MVFX", "{}");
    auto r = check_fx_preset_path(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), "not an FX preset: " + text);
  }
  // An empty text is refused the same way, with nothing after the colon.
  EXPECT_EQ(check_fx_preset_path("").error(), "not an FX preset: ");
}

TEST_F(FxStoreTest, PathCheckResolvesAndKeepsInsideTheRoot) {
  put(users() / "a.mvfx", "{}");
  put(users() / "Pads" / "b.mvfx", "{}");
  put(factory() / "Hall" / "f.mvfx", "{}");
  put(data_ / "loose.mvfx", "{}");
  // This sibling begins with the same letters as the root. Comparing paths as plain strings would
  // take "fxpresets-old" for something inside "fxpresets"; the comparison has to go by whole
  // components.
  put(data_ / "fxpresets-old" / "o.mvfx", "{}");
  put(tmp_ / "elsewhere" / "e.mvfx", "{}");
  put(users() / "other.json", "{}");
  // Two links with opposite outcomes: this one sits in Users but leads out of the root and is
  // refused, while the next has a target with another extension inside the root and passes.
  fs::create_symlink(tmp_ / "elsewhere" / "e.mvfx", users() / "out.mvfx");
  fs::create_symlink(users() / "other.json", users() / "in.mvfx");
  fs::create_symlink(data_, tmp_ / "datalink");

  struct Case {
    fs::path text;
    std::string error;  // empty: passes, giving realpath(text)
  };
  const std::string outside = " is outside the FX preset folder";
  // Containment is decided after links and dots are resolved: "Pads/../a.mvfx" stays inside, while
  // "Users/../../loose.mvfx" ends in the data folder and is outside. A missing file gives error 2,
  // but a path that goes on below a regular file gives error 20. Errors quote the text as it was
  // passed in, dots included.
  const Case cases[] = {
      {users() / "a.mvfx", ""},
      {users() / "Pads" / ".." / "a.mvfx", ""},
      {users() / "." / "Pads" / "b.mvfx", ""},
      {factory() / "Hall" / "f.mvfx", ""},
      {users() / "in.mvfx", ""},  // the link's own name decides the extension
      {tmp_ / "datalink" / "fxpresets" / "Users" / "a.mvfx", ""},
      {users() / "none.mvfx", (users() / "none.mvfx").string() + ": No such file or directory (os error 2)"},
      {users() / "a.mvfx" / "b.mvfx", (users() / "a.mvfx" / "b.mvfx").string() + ": Not a directory (os error 20)"},
      {users() / ".." / ".." / "loose.mvfx", (users() / ".." / ".." / "loose.mvfx").string() + outside},
      {users() / "out.mvfx", (users() / "out.mvfx").string() + outside},
      {data_ / "fxpresets-old" / "o.mvfx", (data_ / "fxpresets-old" / "o.mvfx").string() + outside},
      {tmp_ / "elsewhere" / "e.mvfx", (tmp_ / "elsewhere" / "e.mvfx").string() + outside},
  };
  for (const Case& c : cases) {
    auto r = check_fx_preset_path(c.text.string());
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
      // The answer is the resolved path, not the input. The text through "datalink" comes back as
      // the path below the real data folder.
      EXPECT_EQ(r->string(), real(c.text)) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // The zero byte is added as a one-character string because a literal would end at it. The text
  // still ends in ".mvfx", so it gets past the extension check; handed on as a C string it would
  // be cut to ".../a" and name another file.
  const std::string with_nul = (users() / "a").string() + std::string(1, '\0') + ".mvfx";
  EXPECT_EQ(check_fx_preset_path(with_nul).error(), with_nul + ": Invalid argument (os error 22)");
}

TEST_F(FxStoreTest, ARelativePathTextResolvesFromTheWorkingFolder) {
  put(users() / "a.mvfx", "{}");
  put(factory() / "f.mvfx", "{}");
  // The working folder belongs to the whole process. All three results are collected first and the
  // folder is put back before an assertion can leave the test.
  const fs::path before = fs::current_path();
  fs::current_path(tmp_);
  auto user = require_user_fx_preset("data/fxpresets/Users/./a.mvfx");
  auto fact = require_user_fx_preset("data/fxpresets/factory/f.mvfx");
  // The folder "fxpresets-old" doesn't exist in this test, so resolving fails before the question
  // of inside or outside comes up. The error keeps the relative text.
  auto out = check_fx_preset_path("data/fxpresets/Users/../../fxpresets-old/x.mvfx");
  fs::current_path(before);
  ASSERT_TRUE(user.has_value()) << user.error();
  EXPECT_EQ(user->string(), real(users() / "a.mvfx"));
  EXPECT_EQ(fact.error(), std::string(kFxFactoryGuardText));
  EXPECT_EQ(out.error(), "data/fxpresets/Users/../../fxpresets-old/x.mvfx: No such file or directory (os error 2)");
}

TEST_F(FxStoreTest, WithoutARootNoPathPasses) {
  put(tmp_ / "elsewhere" / "e.mvfx", "{}");
  // With neither the file nor the root on disk, the file is reported, so the preset path is
  // resolved before the root.
  EXPECT_EQ(check_fx_preset_path((data_ / "fxpresets" / "Users" / "x.mvfx").string()).error(),
            (data_ / "fxpresets" / "Users" / "x.mvfx").string() + ": No such file or directory (os error 2)");
  // Here the file exists and the root doesn't. The error names the root folder, and the file is
  // not let through for want of something to compare it with.
  EXPECT_EQ(check_fx_preset_path((tmp_ / "elsewhere" / "e.mvfx").string()).error(),
            (data_ / "fxpresets").string() + ": No such file or directory (os error 2)");
}

TEST_F(FxStoreTest, FactoryGuardPassesOnlyUserPresets) {
  put(users() / "a.mvfx", "{}");
  put(users() / "Deep" / "er" / "b.mvfx", "{}");
  put(factory() / "Hall" / "f.mvfx", "{}");
  // Inside the root but in neither subfolder. The path check accepts this file, so the refusal has
  // to come from the guard, which asks for a place below Users and not merely outside factory.
  put(data_ / "fxpresets" / "root.mvfx", "{}");
  put(data_ / "fxpresets" / "Users-old" / "u.mvfx", "{}");
  fs::create_symlink(data_, tmp_ / "datalink");
  const std::string guard(kFxFactoryGuardText);
  for (bool through_link : {false, true}) {
    // The same answers when the data folder itself is reached through a link.
    const fs::path base = through_link ? tmp_ / "datalink" : data_;
    use_data_dir(base);
    const fs::path store = base / "fxpresets";
    struct Case {
      fs::path text;
      bool passes;
    };
    // The last entry starts in Users and climbs over to factory, so the guard has to judge the
    // resolved path. "Users-old" tests again that a shared beginning of the name isn't enough.
    const Case cases[] = {
        {store / "Users" / "a.mvfx", true},
        {store / "Users" / "Deep" / "er" / "b.mvfx", true},
        {store / "factory" / "Hall" / "f.mvfx", false},
        {store / "root.mvfx", false},
        {store / "Users-old" / "u.mvfx", false},
        {store / "Users" / ".." / "factory" / "Hall" / "f.mvfx", false},
    };
    for (const Case& c : cases) {
      auto r = require_user_fx_preset(c.text.string());
      if (c.passes) {
        ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
        EXPECT_EQ(r->string(), real(c.text));
      } else {
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), guard) << c.text;
      }
    }
    // The check's own failures come first.
    EXPECT_EQ(require_user_fx_preset((store / "Users" / "a.txt").string()).error(),
              "not an FX preset: " + (store / "Users" / "a.txt").string());
  }
  // No Users folder at all: every preset is refused by the guard.
  use_data_dir(data_);
  // The factory file still passes the path check. The missing Users folder must lead to the guard
  // text and not to a system error about that folder.
  fs::remove_all(users());
  EXPECT_EQ(require_user_fx_preset((factory() / "Hall" / "f.mvfx").string()).error(), guard);
}

TEST_F(FxStoreTest, FolderTextsResolveBelowTheBaseAndAreCreated) {
  const fs::path base = tmp_ / "base";
  struct Case {
    const char* text;
    fs::path folder;
  };
  // The text is split at slashes, each part is trimmed, and blank parts and parts reading "users"
  // in either case are dropped, also in the middle. In " / \t/ Pads /.../ " just "Pads" is left. A
  // ".." part becomes a folder called "Untitled" instead of climbing, a reserved name gets an
  // underscore, and a backslash is replaced, not taken as a separator.
  const Case cases[] = {
      {"Pads", base / "Pads"},
      {"Users/Pads", base / "Pads"},
      {"users/Pads/", base / "Pads"},
      {" / \t/ Pads /\xe3\x80\x80/ ", base / "Pads"},
      {"USERS", base},
      {"", base},
      {"///", base},
      {"Pads/Dark", base / "Pads" / "Dark"},
      {"Pads/users/Dark", base / "Pads" / "Dark"},
      {"a/../b", base / "a" / "Untitled" / "b"},
      {"..", base / "Untitled"},
      {"CON", base / "CON_"},
      {"x\\y", base / "x_y"},
      {"Café Ω", base / "Café Ω"},
  };
  for (const Case& c : cases) {
    // Each round starts without the base, so the call has to create it too, even for texts such as
    // "" that resolve to the base itself.
    fs::remove_all(base);
    auto r = resolve_fx_folder(base, c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.folder) << c.text;
    EXPECT_TRUE(fs::is_directory(*r)) << c.text;
    EXPECT_EQ(real(*r), real(c.folder)) << c.text;
    // Checked on the resolved path, because a ".." that survived would still begin with the base
    // when read as text.
    EXPECT_TRUE(real(*r).starts_with(real(base))) << c.text;
  }
  // Resolving again is no failure.
  ASSERT_TRUE(resolve_fx_folder(base, "a/../b").has_value());
}

TEST_F(FxStoreTest, AFileInTheWayFailsWithTheJoinedPath) {
  const fs::path base = tmp_ / "base";
  put(base / "f", "not a folder");
  // The error carries the full joined path "f/g" although the obstacle is "f". When the last part
  // itself is a file, the code is 17 instead of 20.
  EXPECT_EQ(resolve_fx_folder(base, "f/g").error(), (base / "f" / "g").string() + ": Not a directory (os error 20)");
  EXPECT_EQ(resolve_fx_folder(base, "f").error(), (base / "f").string() + ": File exists (os error 17)");
  EXPECT_EQ(slurp(base / "f"), "not a folder");
}

// ---- writing preset files ------------------------------------------------------------------

FxPreset named(std::string name) { return make_fxpreset(std::move(name), "Space", "", "", default_fx()); }

TEST_F(FxStoreTest, WritesNamedFilesBelowTheBase) {
  const fs::path base = users();
  struct Case {
    const char* name;
    const char* folder;
    fs::path file;
  };
  // Only the file name is cleaned. "Lpt9.old" counts as reserved because of the part before its
  // dot, and the underscore goes at the end of the whole name. The folder text "Users" adds no
  // level below the base.
  const Case cases[] = {
      {"Hall/Room", "", base / "Hall_Room.mvfx"},
      {"...", "", base / "Untitled.mvfx"},
      {"con", "", base / "con_.mvfx"},
      {" Wide Pad ", "Pads/Dark", base / "Pads" / "Dark" / "Wide Pad.mvfx"},
      {"Lpt9.old", "Users", base / "Lpt9.old_.mvfx"},
  };
  for (const Case& c : cases) {
    auto r = write_fxpreset_file(base, named(c.name), c.folder);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.file.string());
    auto back = fxpreset_from_json(slurp(c.file));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->name, c.name);  // the record's name, blanks and slash included
    EXPECT_EQ(slurp(c.file), fxpreset_to_json(named(c.name)));
  }
}

// The name is checked before the folder is made: "Pads" is requested, yet not even the preset root
// appears.
TEST_F(FxStoreTest, ABlankNameCreatesNothing) {
  for (const char* blank : {"", "   ", " \t\n", "\xe3\x80\x80"}) {
    auto r = write_fxpreset_file(users(), named(blank), "Pads");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "an FX preset needs a name");
    EXPECT_FALSE(fs::exists(data_ / "fxpresets"));
  }
}

TEST_F(FxStoreTest, OverwritingReplacesTheTextAndAnswersTheSamePath) {
  FxPreset p = named("Same");
  auto first = write_fxpreset_file(users(), p, "");
  ASSERT_TRUE(first.has_value());
  // One changed flag makes the second text differ from the first, so a write that kept the old
  // file would be noticed.
  p.fx.reverbOn = true;
  auto second = write_fxpreset_file(users(), p, "");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(slurp(*second), fxpreset_to_json(p));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(users())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(FxStoreTest, AFailedOverwriteLeavesTheOldFileWhole) {
  auto first = write_fxpreset_file(users(), named("Keep"), "");
  ASSERT_TRUE(first.has_value());
  const std::string old_text = slurp(*first);
  // A file-size limit below the new text makes the write fail half-way, as a full disk
  // would.
  FxPreset bigger = named("Keep");
  // The note alone is 64 KiB, four times the 16 KiB limit set below. The first file was written
  // before the limit applies.
  bigger.note = std::string(64 * 1024, 'n');
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of this signal ends the process. When it is ignored, the write returns an
  // error that the store can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the saved value can be set again
  // without special rights.
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = write_fxpreset_file(users(), bigger, "");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.has_value());
  // The error names the preset's final path, so a caller never sees the name of a temporary file.
  EXPECT_EQ(r.error(), *first + ": File too large (os error 27)");
  EXPECT_EQ(slurp(*first), old_text);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(users())) ++entries;
  // The half-written text must be removed as well; a leftover would make two entries.
  EXPECT_EQ(entries, 1);
}

TEST_F(FxStoreTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  put(tmp_ / "elsewhere" / "target.txt", "untouched");
  fs::create_directories(users());
  fs::create_symlink(tmp_ / "elsewhere" / "target.txt", users() / "Linked.mvfx");
  auto r = write_fxpreset_file(users(), named("Linked"), "");
  ASSERT_TRUE(r.has_value()) << r.error();
  // symlink_status looks at the entry itself. Plain status would follow a link that was still
  // there and report a regular file either way.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*r)));
  EXPECT_EQ(slurp(*r), fxpreset_to_json(named("Linked")));
  EXPECT_EQ(slurp(tmp_ / "elsewhere" / "target.txt"), "untouched");
}

TEST_F(FxStoreTest, ThePathAnswerCarriesBadBytesInThePortableForm) {
  // The folder name holds a byte that isn't valid UTF-8. The returned text spells it as four valid
  // bytes, decoding gives the native path back, and the folder on disk keeps the raw byte.
  const fs::path base = tmp_ / "b\xff";
  auto r = write_fxpreset_file(base, named("x"), "");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (tmp_ / "b\xf4\x8f\xb7\xbf" / "x.mvfx").string());
  EXPECT_EQ(decode_portable_path(*r), (base / "x.mvfx").native());
  EXPECT_TRUE(fs::exists(base / "x.mvfx"));
}

TEST_F(FxStoreTest, PresetFilesAreReadAsBoundedRegularFiles) {
  const fs::path ok = users() / "ok.mvfx";
  put(ok, "{}");
  EXPECT_EQ(read_fxpreset_text(ok).value(), "{}");
  const fs::path big = users() / "big.mvfx";
  // One byte over the cap is refused, while a file of exactly the cap is accepted below. That file
  // holds only spaces, so this reader checks size and encoding and leaves JSON to the parser.
  put(big, std::string(kFxPresetFileCap + 1, ' '));
  EXPECT_EQ(read_fxpreset_text(big).error(), big.string() + ": the file is larger than 1 MiB");
  put(users() / "cap.mvfx", std::string(kFxPresetFileCap, ' '));
  EXPECT_TRUE(read_fxpreset_text(users() / "cap.mvfx").has_value());
  const fs::path fifo = users() / "fifo.mvfx";
  // Opening a pipe for reading normally waits for a writer, and there is none here. A reader that
  // did so would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_fxpreset_text(fifo).error(), fifo.string() + ": not a regular file");  // and did not block
  EXPECT_EQ(read_fxpreset_text(users()).error(), users().string() + ": not a regular file");
  EXPECT_EQ(read_fxpreset_text(users() / "none.mvfx").error(),
            (users() / "none.mvfx").string() + ": No such file or directory (os error 2)");
  // The byte 0xff can't occur in UTF-8, so the text is refused although its JSON structure is
  // complete.
  put(users() / "bad.mvfx", "{\"name\":\"\xff\"}");
  EXPECT_EQ(read_fxpreset_text(users() / "bad.mvfx").error(),
            (users() / "bad.mvfx").string() + ": stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace moravox
