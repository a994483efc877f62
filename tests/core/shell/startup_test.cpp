// Start-up before the window: the one-off copy of converted user patches, a failed output
// start, and the hook that runs when the event loop starts.
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/dispatch.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed with everything in it at the end of the scope. Not
// meant to be copied: the copy's destructor would delete the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp() writes the final name over the X's, so it needs a writable buffer and not a
    // literal.
    std::string templ = (fs::temp_directory_path() / "moravox-startup-XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overloads keep a failed clean-up from throwing out of the destructor. Owner
    // rights are added to the top folder first, as entries cannot be removed from a folder without
    // write permission.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates the parent folders too, so a case can name a nested file in one step. The stream is a
// temporary and closes at the end of its statement, which puts the text on disk before the next
// step runs.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// What the copy writes to standard error.
std::string copy_with_line(const std::optional<fs::path>& resource, const fs::path& data, std::size_t& count) {
  // An unnamed temporary file takes the place of standard error and vanishes when it is closed.
  std::FILE* err = std::tmpfile();
  count = copy_user_patches(resource, data, err);
  // C requires a repositioning between writing to a stream and reading from it; it also brings the
  // reading back to the first byte.
  std::rewind(err);
  std::string text;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, err)) text.append(buffer, n);
  std::fclose(err);
  return text;
}

// Counts regular files at every depth; folders add 0. The root must exist, because the iterator's
// constructor throws otherwise.
std::size_t files_below(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) n += entry.is_regular_file();
  return n;
}

TEST(StartupCopy, CopiesTwelveFilesInTwoSubfoldersOnce) {
  TempDir tmp;
  const fs::path resource = tmp.path() / "res";
  const fs::path data = tmp.path() / "data";
  // Files 0 to 4 go to "pads" and 5 to 11 to "leads", five and seven, so p0 and p11 below stand
  // for one subfolder each.
  for (int i = 0; i < 12; ++i) {
    write_file(resource / "converted" / "user" / (i < 5 ? "pads" : "leads") / ("p" + std::to_string(i) + ".json"),
               "{}");
  }
  std::size_t count = 0;
  const std::string line = copy_with_line(resource, data, count);
  EXPECT_EQ(count, 12u);
  // The line names the "patches" folder, although the files land one level deeper in
  // "patches/user".
  EXPECT_EQ(line, "moravox: copied 12 user patches to " + (data / "patches").string() + "\n");
  EXPECT_EQ(files_below(data / "patches" / "user"), 12u);
  EXPECT_TRUE(fs::is_regular_file(data / "patches" / "user" / "pads" / "p0.json"));
  EXPECT_TRUE(fs::is_regular_file(data / "patches" / "user" / "leads" / "p11.json"));

  // The next start finds the target and copies nothing.
  write_file(resource / "converted" / "user" / "late.json", "{}");
  // The mere presence of the target stops the copy: the new file is not merged in, no line is
  // written and the count goes back from 12 to 0.
  EXPECT_EQ(copy_with_line(resource, data, count), "");
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(fs::exists(data / "patches" / "user" / "late.json"));
}

// Each case must end without output, with a count of 0 and with the target as the case left it.
TEST(StartupCopy, CopiesNothingWhenTheCopyCannotOrNeedNotBeMade) {
  struct Case {
    std::string_view name;
    // A plain function pointer, so the lambdas cannot capture and receive both folders as
    // arguments.
    void (*arrange)(const fs::path& resource, const fs::path& data);
    bool resource_found;
    bool target_after;  // whether patches/user exists afterwards
  };
  const std::vector<Case> cases = {
      {"target exists, empty",
       [](const fs::path& r, const fs::path& d) {
         write_file(r / "converted" / "user" / "a.json", "{}");
         fs::create_directories(d / "patches" / "user");
       },
       true, true},
      {"target is a file",
       [](const fs::path& r, const fs::path& d) {
         write_file(r / "converted" / "user" / "a.json", "{}");
         write_file(d / "patches" / "user", "x");
       },
       true, true},
      {"target is a dangling link",
       [](const fs::path& r, const fs::path& d) {
         write_file(r / "converted" / "user" / "a.json", "{}");
         fs::create_directories(d / "patches");
         // The link's destination is never created. fs::exists() follows links and reports false
         // for it, hence `target_after` is false although the link itself is there.
         fs::create_symlink(d / "nowhere", d / "patches" / "user");
       },
       true, false},
      {"source is a file",
       [](const fs::path& r, const fs::path&) { write_file(r / "converted" / "user", "not a folder"); }, true, false},
      {"no resource folder", [](const fs::path&, const fs::path&) {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    TempDir tmp;
    const fs::path resource = tmp.path() / "res";
    const fs::path data = tmp.path() / "data";
    c.arrange(resource, data);
    // Starts at a value no case can produce, so the 0 checked below must have been written by the
    // call.
    std::size_t count = 99;
    const std::optional<fs::path> found = c.resource_found ? std::optional(resource) : std::nullopt;
    EXPECT_EQ(copy_with_line(found, data, count), "");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fs::exists(data / "patches" / "user"), c.target_after);
    std::error_code ec;
    // True only for the case that starts with an empty folder, which must still be empty. For a
    // file or a dangling link the iterator in files_below() would throw.
    if (fs::is_directory(data / "patches" / "user", ec)) {
      EXPECT_EQ(files_below(data / "patches" / "user"), 0u);
    }
  }
}

// An empty source still creates the target folder, and that folder then blocks later starts: the
// file added afterwards is not copied. With nothing copied, no line is written either.
TEST(StartupCopy, AnEmptySourceMakesAnEmptyTargetAndTheCopyIsNotTriedAgain) {
  TempDir tmp;
  const fs::path resource = tmp.path() / "res";
  const fs::path data = tmp.path() / "data";
  fs::create_directories(resource / "converted" / "user");
  std::size_t count = 0;
  EXPECT_EQ(copy_with_line(resource, data, count), "");
  EXPECT_TRUE(fs::is_directory(data / "patches" / "user"));
  write_file(resource / "converted" / "user" / "a.json", "{}");
  EXPECT_EQ(copy_with_line(resource, data, count), "");
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(fs::exists(data / "patches" / "user" / "a.json"));
}

TEST(StartupCopy, LeavesAnUnreadableFileOutOfTheCount) {
  // Permission bits do not stop root from reading, so the failure this test needs would not
  // happen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir tmp;
  const fs::path resource = tmp.path() / "res";
  const fs::path data = tmp.path() / "data";
  for (int i = 0; i < 3; ++i) write_file(resource / "converted" / "user" / ("p" + std::to_string(i) + ".json"), "{}");
  // With p1 unreadable, the other two are still copied, and both the line and the count say 2.
  // Removal at the end still works, as it depends on the folder's rights and not on the file's.
  chmod((resource / "converted" / "user" / "p1.json").c_str(), 0);
  std::size_t count = 0;
  EXPECT_EQ(copy_with_line(resource, data, count),
            "moravox: copied 2 user patches to " + (data / "patches").string() + "\n");
  EXPECT_EQ(count, 2u);
}

TEST(StartupCopy, AFileThatFailsToCopyIsLeftOutOfTheCount) {
  // Runs as root too: a target path held by a folder cannot take the file.
  TempDir tmp;
  const fs::path source = tmp.path() / "src";
  const fs::path target = tmp.path() / "dst";
  write_file(source / "a.json", "{}");
  write_file(source / "b.json", "{}");
  // The folder is not empty, so it cannot simply be replaced by a file. b.json fails, and a.json
  // must arrive whichever of the two is visited first.
  fs::create_directories(target / "b.json" / "in-the-way");
  std::size_t count = 0;
  copy_dir_recursive(source, target, count);
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(fs::is_regular_file(target / "a.json"));
}

TEST(StartupCopy, ALinkLoopEndsAndLinksToFilesAreCopied) {
  TempDir tmp;
  const fs::path source = tmp.path() / "src";
  write_file(source / "a.json", "{}");
  write_file(tmp.path() / "outside.json", "{\"x\":1}");
  // Following this link would lead back into the source again and again. It is left out
  // altogether: no "loop" appears in the target, and the count covers a.json and b.json only.
  fs::create_directory_symlink(source, source / "loop");          // a folder linking to itself
  fs::create_symlink(tmp.path() / "outside.json", source / "b.json");
  std::size_t count = 0;
  copy_dir_recursive(source, tmp.path() / "dst", count);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "dst" / "b.json"));
  // is_regular_file() follows links and would be true for a copied link as well; this shows that
  // the content was copied.
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "dst" / "b.json"));
  EXPECT_FALSE(fs::exists(tmp.path() / "dst" / "loop"));
}

TEST(StartupCopy, StopsAtTheDepthLimit) {
  TempDir tmp;
  fs::path deep = tmp.path() / "src";
  // Runs from 0 through the limit plus 2, which nests the file three folders more than
  // kCopyDepthLimit. Only top.json is within reach, hence the count of 1.
  for (int i = 0; i <= kCopyDepthLimit + 2; ++i) deep /= "d";
  write_file(deep / "too-deep.json", "{}");
  write_file(tmp.path() / "src" / "top.json", "{}");
  std::size_t count = 0;
  copy_dir_recursive(tmp.path() / "src", tmp.path() / "dst", count);
  EXPECT_EQ(count, 1u);
}

// ---- A failed output start and the hook ---------------------------------------------

// The library maintenance started by the hook reports from its own thread, so the record
// is guarded and the tests look at the audio events alone.
struct RecordingSink final : EventSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> all;
  bool emit(std::string_view event, std::string_view payload) override {
    std::lock_guard held(mutex);
    all.emplace_back(std::string(event), std::string(payload));
    return true;
  }
  // Returns copies made under the lock, so a test can look through them while another thread is
  // still emitting. Events whose names start with neither "audio" nor "midi" are dropped.
  std::vector<std::pair<std::string, std::string>> audio_events() {
    std::lock_guard held(mutex);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : all)
      if (e.first.starts_with("audio") || e.first.starts_with("midi")) out.push_back(e);
    return out;
  }
};

// Keeps the data folder on a temporary one for the test's whole life, and lets no
// maintenance run the hook started outlive it.
struct ScopedDataDir {
  // Members are destroyed after the destructor's body, so the folder is still there while the
  // maintenance is joined.
  TempDir dir;
  ScopedDataDir() {
    setenv("MORAVOX_DATA_DIR", dir.path().c_str(), 1);
    // The extra volume's 1,200 auditions are no part of what these tests check.
    std::filesystem::create_directories(dir.path() / "patches");
    // The stream does not create folders, so "patches" has to exist before this marker is written.
    std::ofstream(dir.path() / "patches" / ".extra-volume-built") << "1";
  }
  ~ScopedDataDir() {
    // The join comes first: a running maintenance thread would otherwise see the variable, and
    // then the folder, disappear under it.
    join_bank_maintenance();
    unsetenv("MORAVOX_DATA_DIR");
  }
};

TEST(StartupAudio, AFailedStartIsPrintedKeptAndEmittedOnceWhenTheLoopStarts) {
  // Declared first and therefore destroyed last, which keeps the data folder in place until the
  // other locals are gone.
  ScopedDataDir data;
  std::FILE* err = std::tmpfile();
  // Takes the place of the real output start and fails at once. The quotes in its text show where
  // the message is passed on raw and where it is escaped.
  const AudioStarter failing = [](const SynthParams&) -> std::expected<std::unique_ptr<AudioRuntime>, std::string> {
    return std::unexpected(std::string("no \"default\" device"));
  };
  StartUp started = start_up(failing, err);
  std::rewind(err);
  char buffer[512] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, err);
  std::fclose(err);
  // The expected line has 53 characters, fewer than the cut at 58, so further output after it
  // would make the comparison fail.
  EXPECT_EQ(std::string(buffer, n).substr(0, 58), "moravox: live audio unavailable: no \"default\" device\n");
  EXPECT_EQ(started.start_error, "no \"default\" device");
  EXPECT_EQ(started.state->sample_rate->load(), kDefaultSampleRate);
  ASSERT_TRUE(started.app_handle_slot);
  // Before the hook runs the slot exists but has no sink, so the error has to wait in
  // `start_error`.
  EXPECT_FALSE(started.app_handle_slot->installed());

  auto sink = std::make_shared<RecordingSink>();
  setup_hook(*started.app_handle_slot, started.start_error, sink);
  EXPECT_TRUE(started.app_handle_slot->installed());
  const auto events = sink->audio_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "audio-error");
  // The payload is a JSON string, with outer quotes and escaped inner ones, unlike the raw text in
  // `start_error`.
  EXPECT_EQ(events[0].second, R"("no \"default\" device")");

  // Sounding commands answer that audio is not running.
  TaskPool pool(1);
  std::optional<std::pair<bool, std::string>> answer;
  CommandCall call;
  call.name = "note_on";
  call.payload = json::Json{{"note", 60}, {"velocity", 100}};
  // The reply writes into a local by reference, and `answer` is read right after deliver_command()
  // without waiting. The command must therefore be answered before that call returns; an empty
  // optional means that no answer came.
  call.reply = CommandReply([&](bool resolved, std::string text) { answer.emplace(resolved, std::move(text)); });
  call.state = started.state;
  deliver_command(std::move(call), pool);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second, reject_envelope("audio is not running"));
}

// The hook installs the sink even when there is no error to report. The later "midi-note" shows
// that: it passes through the slot, returns the sink's true and is the only event recorded.
TEST(StartupAudio, AStartedOutputEmitsNothingAtStart) {
  ScopedDataDir data;
  StartUp started;
  started.app_handle_slot = std::make_shared<AppHandleSlot>();
  auto sink = std::make_shared<RecordingSink>();
  setup_hook(*started.app_handle_slot, std::nullopt, sink);
  EXPECT_TRUE(sink->audio_events().empty());
  EXPECT_TRUE(started.app_handle_slot->emit("midi-note", "{}"));
  EXPECT_EQ(sink->audio_events().size(), 1u);
}

}  // namespace
}  // namespace moravox
