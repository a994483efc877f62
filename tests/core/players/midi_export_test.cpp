// MIDI files on disk: the private export folder (made 0700, reused, refused when another
// user could reach it), the atomic write that replaces a planted link, the file names, and
// the ambient generator's export read back by mido, midicsv, fluidsynth and timidity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "players/midi_export.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Shared by the probe for mido and the check itself, so the module is looked for in the
// interpreter that will run the script.
const char* kPython = "/usr/bin/python3";

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Uses lstat so that a link is not followed to its target. The mask drops the file type and keeps
// the permission, set-id and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The environment of one test: TMPDIR in a fresh folder, no XDG_RUNTIME_DIR.
class MidiExportFolder : public ::testing::Test {
 protected:
  // The old values are saved before either variable is changed. With XDG_RUNTIME_DIR unset, the
  // export folder falls back to TMPDIR.
  void SetUp() override {
    save("TMPDIR", tmpdir_);
    save("XDG_RUNTIME_DIR", xdg_);
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // The temporary folder may be shared, so the name carries the effective user id: user 1000
    // gets "Moravox MIDI-1000".
    folder_ = temp_.path() / ("Moravox MIDI-" + std::to_string(::geteuid()));
  }
  void TearDown() override {
    restore("TMPDIR", tmpdir_);
    restore("XDG_RUNTIME_DIR", xdg_);
  }
  // An empty slot means the variable was not set, which differs from set to an empty string. The
  // value is copied because a later setenv may invalidate the pointer from getenv.
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot) {
      ::setenv(name, slot->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The span only views the caller's text, which is enough for a write that finishes within the
  // call.
  std::expected<std::string, std::string> write(std::string_view name, std::string_view text = "MThd") {
    return write_midi_export(
        name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  test::TempDir temp_;
  fs::path folder_;
  std::optional<std::string> tmpdir_, xdg_;
};

TEST_F(MidiExportFolder, IsMadePrivateAndReused) {
  const auto first = midi_export_folder();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, folder_.string());
  EXPECT_EQ(mode_of(folder_), 0700u);
  const auto path = write("song");
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, (folder_ / "song.mid").string());
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(read_text(*path), "MThd");
  // Reused, and a second export of the name replaces the file.
  ASSERT_TRUE(write("song", "MTrk").has_value());
  EXPECT_EQ(read_text(*path), "MTrk");
  // A single entry shows that the second export took the first one's place and that no temporary
  // file stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(MidiExportFolder, RefusesAFolderOthersCouldReach) {
  // Private and owned by this user, so in the link case nothing but the link itself can be the
  // reason for the refusal.
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  // Each case plants something at the folder's path and gives the reason that must end the error
  // message.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"open to others", [&] { fs::create_directory(folder_); ::chmod(folder_.c_str(), 0755); },
       "other users have access to it"},
      {"a link", [&] { fs::create_directory_symlink(elsewhere, folder_); }, "it is a symbolic link"},
      {"a file", [&] { std::ofstream(folder_) << "x"; }, "it is not a folder"},
      {"another owner",
       [&] {
         // The mode is already right, which leaves the owner as the only thing wrong.
         fs::create_directory(folder_);
         ::chmod(folder_.c_str(), 0700);
         // A failed ASSERT inside the lambda leaves only the lambda, so the loop goes on with the
         // case.
         ASSERT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user"},
  };
  for (const Case& c : cases) {
    if (std::string(c.what) == "another owner" && ::geteuid() != 0) continue;  // chown needs root
    // Clears what the previous case planted. For a link this removes the link and not the folder
    // it points to.
    fs::remove_all(folder_);
    c.make();
    const auto got = write("song");
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), "cannot create " + folder_.string() + ": " + c.reason) << c.what;
    // Nothing may have been written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;
    // The status is taken without following links, so only the cases with a real folder are looked
    // into.
    if (fs::is_directory(fs::symlink_status(folder_))) {
      EXPECT_TRUE(fs::is_empty(folder_)) << c.what;
    }
  }
  // An existing folder is never changed to fit.
  fs::remove_all(folder_);
  fs::create_directory(folder_);
  ::chmod(folder_.c_str(), 0750);
  // 0750 lets the group in, so the folder is refused, and its mode must still be 0750 afterwards:
  // tightening it silently is not allowed.
  EXPECT_FALSE(midi_export_folder().has_value());
  EXPECT_EQ(mode_of(folder_), 0750u);
}

TEST_F(MidiExportFolder, ALinkAtTheFileNameIsReplacedNotFollowed) {
  ASSERT_TRUE(midi_export_folder().has_value());
  const fs::path target = temp_.path() / "precious.txt";
  std::ofstream(target) << "keep";
  // The link sits at the very name the export will use. Opening that name for writing would
  // overwrite the target, whereas a rename replaces the link itself.
  fs::create_symlink(target, folder_ / "song.mid");
  const auto path = write("song", "new");
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*path)));
  EXPECT_EQ(read_text(*path), "new");
  EXPECT_EQ(read_text(target), "keep");
}

TEST_F(MidiExportFolder, AFailedWriteKeepsWhatWasThere) {
  ASSERT_TRUE(midi_export_folder().has_value());
  // A folder in the file's place: the rename fails, the folder and its contents stay.
  fs::create_directory(folder_ / "song.mid");
  std::ofstream(folder_ / "song.mid" / "inside") << "old";
  const auto got = write("song", "new");
  ASSERT_FALSE(got.has_value());
  // Only the start is compared, since the rest is the reason for the failure.
  EXPECT_EQ(got.error().rfind("cannot write " + (folder_ / "song.mid").string() + ": ", 0), 0u) << got.error();
  EXPECT_EQ(read_text(folder_ / "song.mid" / "inside"), "old");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// The three calls share one process, so the variable must be read again each time and not
// remembered.
TEST_F(MidiExportFolder, TheRuntimeFolderWhenItIsOurs) {
  const fs::path runtime = temp_.path() / "run";
  fs::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // No user id in the name here, unlike in the temporary folder.
  EXPECT_EQ(midi_export_folder().value_or(""), (runtime / "Moravox MIDI").string());
  // Relative or missing: the temporary folder.
  ::setenv("XDG_RUNTIME_DIR", "run", 1);
  EXPECT_EQ(midi_export_folder().value_or(""), folder_.string());
  ::setenv("XDG_RUNTIME_DIR", (temp_.path() / "missing").c_str(), 1);
  EXPECT_EQ(midi_export_folder().value_or(""), folder_.string());
}

TEST(MidiFileStem, KeepsLettersDigitsAndAFewMarks) {
  // Each character that is not kept becomes one underscore, so the four-byte note sign gives one,
  // while two stray bytes that are not UTF-8 give two. Dots stay, but without its slash "../x" can
  // no longer leave the folder.
  const std::pair<std::string, std::string> cases[] = {
      {"Moravox Ambient - seed 5 - 2.5 min", "Moravox Ambient - seed 5 - 2.5 min"},
      {"a/b\\c", "a_b_c"},
      {"../x", ".._x"},
      {"Ré mi_fa", "Ré mi_fa"},
      {"日本語 ١٢٣", "日本語 ١٢٣"},
      {"x:y*?\"<>|", "x_y______"},
      {"bad\xff\xfe", "bad__"},
      {"tab\tend\n", "tab_end_"},
      {"note \xF0\x9F\x8E\xB5", "note _"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(midi_file_stem(in), out) << in;
}

bool python_has_mido() { return std::system((std::string(kPython) + " -c 'import mido' 2>/dev/null").c_str()) == 0; }
// The shell's own lookup is used, so a program counts as present when it is on the PATH.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the script's wait status with its output and errors in one text, so that a failed check
// can show why. A script that could not be started gives -1.
std::pair<int, std::string> check(const std::string& file, double min_seconds, double extra, const fs::path& work,
                                  bool render) {
  const std::string script = std::string(MORAVOX_SOURCE_DIR) + "/tests/core/players/check_midi.py";
  // The file and the work folder are quoted because export names contain spaces.
  const std::string cmd = std::string(kPython) + " " + script + " '" + file + "' " + std::to_string(min_seconds) +
                          " " + std::to_string(extra) + " '" + work.string() + "'" + (render ? " render" : "") +
                          " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // Called after the output has been read to its end. The result is a wait status, in which exit
  // code 1 appears as 256, so callers compare it only with 0.
  const int status = ::pclose(p);
  return {status, out};
}

TEST_F(MidiExportFolder, GenerativeExportsReadBackInOtherPrograms) {
  if (!python_has_mido() || !have("midicsv")) GTEST_SKIP() << "python3-mido or midicsv is not installed";
  // Rendering needs all three programs and both sound sets. Without them the test still runs and
  // reads the files back, only without sound.
  const bool render = have("fluidsynth") && have("timidity") && have("soxi") &&
                      fs::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2") &&
                      fs::exists("/usr/share/sounds/sf2/TimGM6mb.sf2");
  struct Case {
    std::uint32_t seed;
    float minutes;
    bool render;
  };
  // Three seeds and lengths of 30, 60 and 150 seconds. Only the shortest is rendered.
  for (const Case& c : {Case{12345, 0.5f, true}, Case{2024, 1.0f, false}, Case{7, 2.5f, false}}) {
    GenMusicSettings s;
    s.levels[7] = 60.0f;  // bells too
    const auto path = export_generative_midi(s, c.seed, c.minutes);
    ASSERT_TRUE(path.has_value()) << path.error();
    // The minutes appear without trailing zeros, as "0.5", "1" and "2.5", which std::to_string
    // would not give.
    EXPECT_EQ(fs::path(*path).filename().string(),
              "Moravox Ambient - seed " + std::to_string(c.seed) + " - " +
                  (c.minutes == 0.5f ? "0.5" : c.minutes == 1.0f ? "1" : "2.5") + " min.mid");
    // Notes of the last beats sound past the end by up to their own length.
    const auto [status, out] = check(*path, c.minutes * 60.0, 0.0, temp_.path(), render && c.render);
    EXPECT_EQ(status, 0) << out;
  }
}

}  // namespace
}  // namespace moravox
