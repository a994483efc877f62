// The library's file commands through the real dispatcher on a temporary data folder, with
// a sentinel folder outside it: saves that could never be loaded, deletions of folders that
// nobody named, writes through links, NUL bytes, huge arguments and long names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "app/command_harness.hpp"
#include "json/utf8.hpp"
#include "patch/synth_params.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care check for existence separately.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Missing parent folders are made and an existing file is replaced. The stream is a temporary, so
// the content is flushed and closed before the next statement reads it.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry below a folder (links not followed) with the content of each file.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // The map is ordered by relative path, so two snapshots compare equal whatever order the
  // directory is listed in.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    // is_regular_file looks through links, hence the extra symlink test. Anything that is not a
    // plain file, links included, is recorded as "<folder>" without its content.
    out[rel] = it->is_regular_file() && !it->is_symlink() ? slurp(it->path()) : std::string("<folder>");
  }
  return out;
}

// Gives each test its own data folder, selected through MORAVOX_DATA_DIR, and a sentinel folder
// beside it. SetUp records the sentinel and TearDown compares it, so every test of this fixture
// also fails if a command reached outside the data folder. Commands go through run(), which uses
// the same pool and state for the length of one test.
class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep tests that run at the same time in separate processes
    // apart.
    base_ = fs::temp_directory_path() / ("moravox-filesafety-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "data");
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_ = old;
    ::setenv("MORAVOX_DATA_DIR", (base_ / "data").c_str(), 1);
    // Asked for only after the variable is set, because the answer has to lie in the temporary
    // tree.
    users_ = user_bank_dir();
    fx_users_ = base_ / "data" / "fxpresets" / "Users";
    fs::create_directories(users_);
    fs::create_directories(fx_users_);
    sentinel_ = base_ / "sentinel";
    put(sentinel_ / "keep.txt", "keep");
    put(sentinel_ / "Inner" / "deep.moravox", "not touched");
    // Taken last, once the sentinel is complete; from here on any difference is a command's doing.
    before_ = snapshot(sentinel_);
  }
  void TearDown() override {
    // The comparison has to come before the tree is removed.
    EXPECT_EQ(snapshot(sentinel_), before_) << "the folder outside the data folder changed";
    // A variable that was unset before is unset again, since leaving it empty would not be the
    // same state for later tests.
    if (saved_) ::setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(base_);
  }
  test::Outcome run(const std::string& command, const json::Json& args) {
    return test::call_with(pool_, state_, command, args);
  }
  // Commands answer with JSON text, so a path arrives as a quoted string and is decoded here. A
  // refused command records a failure and yields an empty string; the test itself goes on.
  std::string answered_text(const test::Outcome& out) {
    EXPECT_TRUE(out.resolved) << out.text;
    auto v = json::parse_json(out.text);
    return out.resolved && v && v->is_string() ? v->get<std::string>() : std::string();
  }
  // The default parameters are an empty object, which is accepted as a patch.
  test::Outcome save(const std::string& name, const std::string& folder, const std::string& params = "{}") {
    return run("save_patch", {{"name", name}, {"folder", folder}, {"mood", ""}, {"paramsJson", params}});
  }
  std::string preset_json() {
    return R"({"format":"moravox-fxpreset","version":1,"name":"","category":"","fx":{}})";
  }

  fs::path base_, users_, fx_users_, sentinel_;
  std::map<std::string, std::string> before_;
  // Empty means the variable was not set, which differs from set to an empty string.
  std::optional<std::string> saved_;
  TaskPool pool_{2};
  std::shared_ptr<AppState> state_ = make_app_state();
};

TEST_F(FileSafety, ASaveThatCouldNeverBeLoadedIsRefusedBeforeAnythingIsWritten) {
  // Only the start of each error is compared, as the parser's own message may follow. The 17 MiB
  // of blanks are not JSON either, yet they must get the size error, so the size is checked before
  // the text is parsed.
  const struct {
    std::string params, error_start;
  } cases[] = {
      {"garbage} not json", "the parameters are not a patch: "},
      {"", "the parameters are not a patch: "},
      {"[1,2", "the parameters are not a patch: "},
      {std::string(17 * 1024 * 1024, ' '), "paramsJson: the patch is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    const test::Outcome out = save("Broken", "Fresh", c.params);
    ASSERT_FALSE(out.resolved) << c.params.substr(0, 40);
    EXPECT_TRUE(out.error().starts_with(c.error_start)) << out.error();
    // All rows use the same folder, so the check also shows that no earlier refusal left it
    // behind.
    EXPECT_FALSE(fs::exists(users_ / "Fresh")) << c.params.substr(0, 40);
  }
  // A real patch still saves and loads back as JSON.
  const std::string path = answered_text(save("Fine", "Fresh", *write_synth_params_json(init_patch())));
  const test::Outcome loaded = run("load_morpatch", {{"path", path}});
  ASSERT_TRUE(loaded.resolved) << loaded.text;
  // The answer is a JSON string whose content is again JSON: the first parse unwraps the string,
  // the second checks the parameters inside.
  EXPECT_TRUE(json::parse_json(json::parse_json(loaded.text)->get<std::string>()).has_value());
}

TEST_F(FileSafety, LoadingAParameterLineThatIsNotJsonIsAnErrorNotRawText) {
  const fs::path file = users_ / "Old" / "Hand.moravox";
  // Written by hand because save_patch would refuse these parameters; this is the only way to get
  // such a file in front of the loader.
  put(file, "format = moravox-patch\nversion = 1\nname = Hand\nparams = garbage} not json\n");
  const test::Outcome out = run("load_morpatch", {{"path", file.string()}});
  ASSERT_FALSE(out.resolved) << out.text;
  EXPECT_EQ(out.error(), file.string() + ": the parameter block is not JSON");
}

TEST_F(FileSafety, ControlCharactersInParameterStringsComeBackExactly) {
  SynthParams params = init_patch();
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, \x85B would be read as a single escape. The bytes are U+0085, DEL and U+009F.
  params.oscs[0].wtName = "A\xC2\x85" "B\x7F" "C\xC2\x9F";
  const std::string path = answered_text(save("Controls", "Fresh", *write_synth_params_json(params)));
  const std::string file = slurp(path);
  // Looks for the six characters of the escape, backslash included, so the file must hold U+0085
  // in written form and not as raw bytes.
  EXPECT_NE(file.find("\\u0085"), std::string::npos) << file;
  const test::Outcome loaded = run("load_morpatch", {{"path", path}});
  ASSERT_TRUE(loaded.resolved) << loaded.text;
  auto back = read_synth_params_json(json::parse_json(loaded.text)->get<std::string>());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->oscs[0].wtName, params.oscs[0].wtName);

  // The page's own JSON text carries them raw.
  std::string raw = *write_synth_params_json(init_patch());
  const std::size_t at = raw.find("\"wtName\":\"");
  ASSERT_NE(at, std::string::npos);
  // The text searched for is 10 characters long, so at + 10 is just behind the opening quote of
  // the value. Whatever name was there already follows the inserted bytes, which is why the check
  // below uses starts_with.
  raw.insert(at + 10, "A\xC2\x85" "B\x7F" "C");
  const std::string raw_path = answered_text(save("Raw", "Fresh", raw));
  auto raw_back = read_synth_params_json(json::parse_json(run("load_morpatch", {{"path", raw_path}}).text)->get<std::string>());
  ASSERT_TRUE(raw_back.has_value());
  EXPECT_TRUE(raw_back->oscs[0].wtName.starts_with("A\xC2\x85" "B\x7F" "C")) << raw_back->oscs[0].wtName;
}

TEST_F(FileSafety, DeletingAUserFolderTakesExactlyTheOneNamed) {
  put(users_ / "Live" / "Pads" / "a.moravox", "x");
  put(users_ / "Studio" / "Pads" / "b.moravox", "x");
  put(users_ / "Untitled" / "c.moravox", "x");
  // Real folders called Untitled stand ready, so a nameless request that fell back to that name
  // would find something to delete and change the tree.
  put(users_ / "Untitled" / "Untitled" / "Untitled" / "Untitled" / "outside" / "d.moravox", "x");
  // A folder is named by its full path below the user root. Pads exists under both Live and
  // Studio, so the short name must not pick one of them, and live/pads shows that letter case
  // counts.
  const struct {
    std::string folder, error;
  } refused[] = {
      {"pads", "pads: no such folder"},
      {"Pads", "Pads: no such folder"},
      {"live/pads", "live/pads: no such folder"},
      {"..", "a folder needs a name"},
      {".", "a folder needs a name"},
      {"", "a folder needs a name"},
      {"  /  ", "a folder needs a name"},
      {"../../../outside", "a folder needs a name"},
  };
  const auto tree = snapshot(users_);
  for (const auto& c : refused) {
    const test::Outcome out = run("delete_user_folder", {{"folder", c.folder}});
    EXPECT_FALSE(out.resolved) << c.folder;
    EXPECT_EQ(out.error(), c.error) << c.folder;
    // Compared after each request, so a refusal that still changed something is pinned to its row.
    EXPECT_EQ(snapshot(users_), tree) << c.folder;
  }
  const test::Outcome out = run("delete_user_folder", {{"folder", "Live/Pads"}});
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(out.text, "1");
  EXPECT_FALSE(fs::exists(users_ / "Live" / "Pads"));
  EXPECT_TRUE(fs::exists(users_ / "Studio" / "Pads" / "b.moravox"));
  // The answer counts patches at every depth: c.moravox directly inside and d.moravox five folders
  // further down make 2.
  EXPECT_EQ(run("delete_user_folder", {{"folder", "Untitled"}}).text, "2");
}

TEST_F(FileSafety, AUserFolderNameTheCleaningChangesIsFoundOnceOrRefused) {
  // Made directly on disk, so the folder keeps a character that the cleaning of names would
  // change, and it must still be found.
  put(users_ / "x:y" / "a.moravox", "x");
  EXPECT_EQ(run("delete_user_folder", {{"folder", "x:y"}}).text, "1");
  // The two folders differ only in the character that cleaning affects. With both present even the
  // exact name p:q is refused, and neither folder is lost.
  put(users_ / "p:q" / "a.moravox", "x");
  put(users_ / "p?q" / "a.moravox", "x");
  const test::Outcome out = run("delete_user_folder", {{"folder", "p:q"}});
  EXPECT_FALSE(out.resolved);
  EXPECT_TRUE(fs::exists(users_ / "p:q"));
  EXPECT_TRUE(fs::exists(users_ / "p?q"));
}

TEST_F(FileSafety, EffectPresetFoldersAreLookedUpNeverMade) {
  put(fx_users_ / "Untitled" / "a.mvfx", "{}");
  // Comparing the tree also shows that looking up a missing folder does not create it, which a
  // check of the error text alone would miss.
  const auto tree = snapshot(fx_users_);
  const struct {
    std::string command;
    json::Json args;
    std::string error;
  } refused[] = {
      {"delete_fx_folder", {{"folder", "Missing"}}, "Missing: no such folder"},
      {"delete_fx_folder", {{"folder", "Live/Missing"}}, "Live/Missing: no such folder"},
      {"rename_fx_folder", {{"folder", "Missing"}, {"name", "Other"}}, "Missing: no such folder"},
      {"delete_fx_folder", {{"folder", ".."}}, "a folder needs a name"},
      {"delete_fx_folder", {{"folder", "."}}, "a folder needs a name"},
      {"rename_fx_folder", {{"folder", ".."}, {"name", "Other"}}, "a folder needs a name"},
  };
  for (const auto& c : refused) {
    const test::Outcome out = run(c.command, c.args);
    EXPECT_FALSE(out.resolved) << c.command << " " << c.args.dump();
    EXPECT_EQ(out.error(), c.error) << c.command << " " << c.args.dump();
    EXPECT_EQ(snapshot(fx_users_), tree) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(run("delete_fx_folder", {{"folder", "Untitled"}}).text, "1");
}

TEST_F(FileSafety, NothingIsWrittenThroughALinkThatLeavesTheStore) {
  // The links lie inside the stores but lead to the sentinel. Away/Inner exists behind the link
  // and Away/New does not, so both an existing target and one that would have to be made are
  // tried.
  fs::create_directory_symlink(sentinel_, users_ / "Away");
  fs::create_directory_symlink(sentinel_, fx_users_ / "Away");
  const std::string patch = answered_text(save("Home", "Home", *write_synth_params_json(init_patch())));
  put(fx_users_ / "Home" / "Glass.mvfx", preset_json());
  const std::string preset = (fx_users_ / "Home" / "Glass.mvfx").string();

  // Which of the three messages appears depends on the command and its store, so any of them is
  // accepted here.
  const auto outside = [](const std::string& text) {
    return text.ends_with(" is outside the patch folder") || text.ends_with(" is outside the FX preset folder") ||
           text.ends_with(" is outside the Users folder");
  };
  const struct {
    std::string command;
    json::Json args;
  } refused[] = {
      {"save_patch", {{"name", "Out"}, {"folder", "Away"}, {"mood", ""}, {"paramsJson", "{}"}}},
      {"save_patch", {{"name", "Out"}, {"folder", "Away/Inner"}, {"mood", ""}, {"paramsJson", "{}"}}},
      {"save_patch", {{"name", "Out"}, {"folder", "Away/New"}, {"mood", ""}, {"paramsJson", "{}"}}},
      {"copy_patch", {{"path", patch}, {"category", "Away"}}},
      {"move_patch", {{"path", patch}, {"category", "Away"}}},
      {"save_fxpreset", {{"name", "Out"}, {"folder", "Away"}, {"mood", ""}, {"note", ""}, {"json", preset_json()}}},
      {"move_fxpreset", {{"path", preset}, {"folder", "Away"}}},
      {"create_fx_folder", {{"name", "Away/New"}}},
      {"rename_fx_folder", {{"folder", "Away"}, {"name", "Renamed"}}},
      {"rename_fx_folder", {{"folder", "Away/Inner"}, {"name", "Renamed"}}},
      {"delete_fx_folder", {{"folder", "Away/Inner"}}},
  };
  for (const auto& c : refused) {
    const test::Outcome out = run(c.command, c.args);
    EXPECT_FALSE(out.resolved) << c.command << " " << c.args.dump() << " " << out.text;
    EXPECT_TRUE(outside(out.error())) << c.command << ": " << out.error();
    // TearDown would notice a change too, but checking here names the command that caused it.
    EXPECT_EQ(snapshot(sentinel_), before_) << c.command << " " << c.args.dump();
  }
  // A refused move must leave its source in place, not only keep the target clean.
  EXPECT_TRUE(fs::exists(patch));
  EXPECT_TRUE(fs::exists(preset));
}

TEST_F(FileSafety, APathHoldingANulIsRefusedWhereArgumentsAreRead) {
  // A real file, so a path cut at its NUL would name something that exists: cover.png followed by
  // NUL and .moravox has an accepted ending, yet system calls would see just cover.png.
  put(users_ / "Art" / "cover.png", "\x89PNG\r\n\x1A\n....");
  const std::string cover = (users_ / "Art" / "cover.png").string();
  // The s suffix makes a std::string that keeps the NUL; a plain literal would be cut at it and
  // the case would test nothing. The key is the argument that the error has to name.
  const struct {
    std::string command;
    json::Json args;
    std::string key;
  } refused[] = {
      {"read_image", {{"path", "/etc/passwd\0.png"s}}, "path"},
      {"delete_patch", {{"path", cover + "\0.moravox"s}}, "path"},
      {"load_morpatch", {{"path", cover + "\0.moravox"s}}, "path"},
      {"save_patch", {{"name", "a\0b"s}, {"folder", "F"}, {"mood", ""}, {"paramsJson", "{}"}}, "name"},
      {"save_patch", {{"name", "a"}, {"folder", "F\0G"s}, {"mood", ""}, {"paramsJson", "{}"}}, "folder"},
      {"copy_patch", {{"path", "x.moravox"}, {"category", "A\0"s}}, "category"},
      {"delete_user_folder", {{"folder", "Art\0x"s}}, "folder"},
      {"delete_fxpreset", {{"path", "x\0.mvfx"s}}, "path"},
  };
  for (const auto& c : refused) {
    const test::Outcome out = run(c.command, c.args);
    EXPECT_FALSE(out.resolved) << c.command;
    EXPECT_EQ(out.error(), c.key + ": a path cannot hold a NUL character") << c.command;
  }
  // The delete did not hit the picture, and the refused save did not create the folder F from the
  // cut name.
  EXPECT_TRUE(fs::exists(cover));
  EXPECT_FALSE(fs::exists(users_ / "F"));
}

TEST_F(FileSafety, ReadImageWantsAPicturesSignature) {
  // Any known signature will do, whatever the extension: PNG bytes in a .jpg pass, and so does an
  // empty file. The start alone may not be enough, since a three-byte BMP is refused, and a RIFF
  // file needs WEBP at offset 8, so a WAVE is refused.
  const struct {
    std::string name, bytes;
    bool picture;
  } cases[] = {
      {"a.png", "\x89PNG\r\n\x1A\n1234", true},
      {"a.jpg", "\xFF\xD8\xFF\xE0", true},
      {"a.gif", "GIF89a....", true},
      {"a.webp", "RIFF\x10\0\0\0WEBPVP8 "s, true},
      {"a.bmp", "BM" + std::string(20, '\0'), true},
      {"a.jpg", "\x89PNG\r\n\x1A\n1234", true},
      {"x.gif", "", true},
      {"passwd.png", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"a.bmp", "BMP", false},
      {"a.webp", "RIFF\x10\0\0\0WAVE"s, false},
  };
  for (const auto& c : cases) {
    const fs::path file = base_ / "pictures" / c.name;
    // Several rows share a file name; each one replaces the content left by the row before.
    put(file, c.bytes);
    const test::Outcome out = run("read_image", {{"path", file.string()}});
    EXPECT_EQ(out.resolved, c.picture) << c.name << " " << out.text;
    if (!c.picture) {
      EXPECT_EQ(out.error(), "not a picture: " + file.string());
    }
  }
}

TEST_F(FileSafety, HugeArgumentsAreCappedAndEchoedShort) {
  // 5000 bytes are above the cap of 4096, so these commands fail while their arguments are read,
  // and the value itself is not echoed.
  const std::string huge(5000, 'a');
  const struct {
    std::string command;
    json::Json args;
    std::string error;
  } refused[] = {
      {"load_morpatch", {{"path", huge}}, "path: longer than 4096 bytes"},
      {"save_patch", {{"name", huge}, {"folder", ""}, {"mood", ""}, {"paramsJson", "{}"}}, "name: longer than 4096 bytes"},
      {"delete_user_folder", {{"folder", huge}}, "folder: longer than 4096 bytes"},
      {"rename_fxpreset", {{"path", "x.mvfx"}, {"name", huge}}, "name: longer than 4096 bytes"},
  };
  for (const auto& c : refused) EXPECT_EQ(run(c.command, c.args).error(), c.error) << c.command;

  // Under the cap, an echoed value is cut to its first 200 characters.
  const std::string long_path = std::string(4000, 'b') + ".txt";
  const std::string error = run("load_morpatch", {{"path", long_path}}).error();
  EXPECT_EQ(error, "not a patch file: " + std::string(200, 'b') + "\xE2\x80\xA6");
  const std::string folder_error = run("delete_user_folder", {{"folder", std::string(3000, 'c')}}).error();
  EXPECT_EQ(folder_error, std::string(200, 'c') + "\xE2\x80\xA6: no such folder");
  std::string deep;  // components that fit, a path that does not exist
  // Ten components of 200 characters plus a slash make 2010 characters. Each component stays under
  // the usual limit of 255, so the system reports a missing file and not a name that is too long.
  for (int i = 0; i < 10; ++i) deep += std::string(200, 'g') + "/";
  // The cut counts the whole path from its start: the four characters of /no/ and 196 of the next
  // component make 200. The system's message follows the ellipsis uncut.
  const struct {
    std::string command, path, error;
  } maps[] = {
      {"load_midi_map", std::string(3000, 'm'), "not a MIDI map: " + std::string(200, 'm') + "\xE2\x80\xA6"},
      {"load_midi_map", "/no/" + deep + "x.mvmidi",
       "/no/" + std::string(196, 'g') + "\xE2\x80\xA6: No such file or directory (os error 2)"},
  };
  for (const auto& c : maps) EXPECT_EQ(run(c.command, {{"path", c.path}}).error(), c.error) << c.command;
}

TEST_F(FileSafety, NamesThatFitTheFileSystemCanBeSaved) {
  // With the eight characters of .moravox, 247 gives 255, the usual limit for one file name. A
  // temporary name that wrapped the full name would break sooner: 240 + 8 is 248, and a leading
  // dot with .tmp-123-4 adds 11 to make 259.
  for (const std::size_t length : {232u, 240u, 247u}) {
    const std::string name(length, 'n');
    const test::Outcome patch = save(name, "Long");
    EXPECT_TRUE(patch.resolved) << length << " " << patch.text;
    const test::Outcome preset = run(
        "save_fxpreset", {{"name", name}, {"folder", "Long"}, {"mood", ""}, {"note", ""}, {"json", preset_json()}});
    EXPECT_TRUE(preset.resolved) << length << " " << preset.text;
  }
}

// ---- File names that are not UTF-8 -----------------------------------------------------

TEST(PortablePathText, EveryByteStringComesBackAndOrdinaryNamesStayAsTheyAre) {
  // Names that already contain code points of the byte block must be encoded too. Left alone, they
  // would be decoded into single bytes and the round trip would give a different name.
  const struct {
    std::string bytes;
    bool ordinary;  // valid UTF-8 outside the byte block: the text is the name itself
  } cases[] = {
      {"/a/Warm Pad.moravox", true},
      {"/a/Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB9.moravox", true},
      {"/a/Caf\xE9.moravox", false},           // Latin-1
      {"/a/\x80\xBF\xFF", false},             // lone continuation bytes, 0xFF
      {"/a/\xE2\x82.moravox", false},          // a sequence cut short
      {"/a/\xED\xA0\x80", false},             // an encoded surrogate
      {"/a/\xF4\x8F\xB6\x80\xF4\x8F\xB7\xBF", false},  // the block's own code points in a name
      {"/a/\xF4\x8F\xB5\xBF\xF4\x8F\xB8\x80", true},  // its neighbours are ordinary
  };
  for (const auto& c : cases) {
    const std::string text = portable_path_text(fs::path(c.bytes));
    EXPECT_TRUE(json::is_valid_utf8(text)) << c.bytes;
    EXPECT_EQ(decode_portable_path(text), c.bytes) << text;
    EXPECT_EQ(text == c.bytes, c.ordinary) << c.bytes;
  }
  // Pins one pair of the mapping, which a round trip alone would not: byte 0xFF becomes U+10FDFF,
  // the last code point of the block.
  EXPECT_EQ(portable_path_text(fs::path("x\xFF")), "x\xF4\x8F\xB7\xBF");
}

TEST_F(FileSafety, FilesWhoseNamesAreNotUtf8AreListedUnderPathsTheCommandsAccept) {
  // A patch and an effect preset saved, then renamed by another program to Latin-1 names.
  const fs::path saved = answered_text(save("Cafe", "Old", *write_synth_params_json(init_patch())));
  const fs::path patch = users_ / "Old" / "Caf\xE9.moravox";
  // The rename happens behind the program's back, so the content stays valid and only the name is
  // unusual.
  fs::rename(saved, patch);
  const fs::path preset_saved = answered_text(run(
      "save_fxpreset", {{"name", "Hall"}, {"folder", "Mine"}, {"mood", ""}, {"note", ""}, {"json", preset_json()}}));
  const fs::path preset = fx_users_ / "Mine" / "H\xE4ll.mvfx";
  fs::rename(preset_saved, preset);

  // Finds the entry whose decoded path has exactly the bytes of the file, and returns the path as
  // it was listed, still encoded. That text is what the commands below receive, as a caller would
  // pass it on.
  const auto listed_path = [&](const std::string& command, const fs::path& file) {
    const test::Outcome out = run(command, json::Json::object());
    EXPECT_TRUE(out.resolved) << out.text;
    const auto list = json::parse_json(out.text);
    if (!list || !list->is_array()) return std::string();
    for (const json::Json& entry : *list)
      if (decode_portable_path(entry.at("path").get<std::string>()) == file.native())
        return entry.at("path").get<std::string>();
    ADD_FAILURE() << command << " does not list " << file;
    return std::string();
  };
  const std::string patch_path = listed_path("list_morpatches", patch);
  const std::string preset_path = listed_path("list_fxpresets", preset);
  // A replacement character would lose which byte stood there, and the path could not lead back to
  // the file.
  EXPECT_EQ(patch_path.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD stands for the byte";

  EXPECT_TRUE(run("load_morpatch", {{"path", patch_path}}).resolved);
  EXPECT_TRUE(run("load_fxpreset", {{"path", preset_path}}).resolved);
  // The answered path is portable text as well, so it is decoded before the file system is asked
  // about it.
  const fs::path moved = decode_portable_path(answered_text(run("move_patch", {{"path", patch_path}, {"name", "Cafe Two"}})));
  EXPECT_TRUE(fs::exists(moved)) << moved;
  EXPECT_FALSE(fs::exists(patch));
  EXPECT_TRUE(run("delete_fxpreset", {{"path", preset_path}}).resolved);
  EXPECT_FALSE(fs::exists(preset));

  // A folder name made elsewhere: the answered path of a save into it leads back to it.
  const fs::path odd = users_ / "R\xF6hre";
  fs::create_directories(odd);
  // Here the odd byte is in the parent folder and the file name is plain, so the encoding has to
  // cover the whole path.
  fs::copy_file(moved, odd / "Tube.moravox");
  const std::string in_odd = listed_path("list_morpatches", odd / "Tube.moravox");
  EXPECT_TRUE(run("delete_patch", {{"path", in_odd}}).resolved);
  EXPECT_FALSE(fs::exists(odd / "Tube.moravox"));
}

// ---- Left-over temporary files ---------------------------------------------------------

void age(const fs::path& p) {
  // Sets access and modification time to a billion seconds after the epoch, far enough back to
  // count as old.
  const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimes(p.c_str(), old);
}

TEST(LeftoverTemporaries, OnlyTheProgramsOwnOldOnesGo) {
  const fs::path root = fs::temp_directory_path() / ("moravox-leftovers-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // A sibling of root made by extending its text, not a child, so that only the link below leads
  // there.
  const fs::path outside = root.string() + "-outside";
  fs::remove_all(outside);
  // Old says whether the file is backdated, goes whether it must be removed. The rows that stay
  // each miss one condition: a letter after the final number, no leading dot, no temporary suffix
  // at all, or a recent time.
  const struct {
    std::string name;
    bool old, goes;
  } cases[] = {
      {"patches/Users/A/.Warm.moravox.tmp-123-4", true, true},
      {"patches/Users/A/.Warm.moravox.placing-123-4", true, true},
      {"midilearn/Users/.x.json.new-9-0", true, true},
      {"fxpresets/Users/.fxpreset.tmp-77-3", true, true},
      {"fxpresets/Users/.tmp-0000007b00000004", true, true},
      {"patches/Users/A/.Warm.moravox.tmp-123-4b", true, false},
      {"patches/Users/A/Warm.moravox.tmp-123-4", true, false},
      {"patches/Users/A/Warm.moravox", true, false},
      {"patches/Users/A/.new.moravox.tmp-1-1", false, false},
  };
  for (const auto& c : cases) {
    put(root / c.name, "x");
    if (c.old) age(root / c.name);
  }
  // Backdated like the others, so its age cannot be what protects it.
  const std::string own = temp_file_name("tmp");
  put(root / own, "x");
  age(root / own);
  // Its name and age both qualify for removal, which leaves the link as the only reason for it to
  // stay.
  put(outside / ".y.tmp-5-5", "x");
  age(outside / ".y.tmp-5-5");
  fs::create_directory_symlink(outside, root / "link");

  // Five is the number of rows marked as going; neither this process's own file nor the one behind
  // the link is counted.
  EXPECT_EQ(remove_leftover_temp_files(root), 5u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.name), !c.goes) << c.name;
  EXPECT_TRUE(fs::exists(root / own)) << "this process's own";
  EXPECT_TRUE(fs::exists(outside / ".y.tmp-5-5")) << "never through a link";
  fs::remove_all(root);
  fs::remove_all(outside);
}

}  // namespace
}  // namespace moravox
