// The MIDI tile's commands through the dispatcher: `midi_prepare` for the generative piece
// (the minutes, the seed, the answered path, a poisoned settings lock) and `midi_drag`'s
// check of the path before the drag is handed to the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/commands_midi_export.hpp"
#include "command_harness.hpp"
#include "players/midi_drag.hpp"
#include "players/midi_export.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder through `TMPDIR` with `XDG_RUNTIME_DIR` cleared, so exports land
// under `temp_`, and a drag starter that records paths instead of opening a drag. `prepare` yields
// the path that `drag` later sends back.
class MidiCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("TMPDIR")) saved_tmpdir_ = v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_xdg_ = v;
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    // The starter captures this fixture, so `TearDown` has to clear it before the fixture is
    // destroyed.
    set_midi_drag_starter([this](const std::string& path) -> std::expected<void, std::string> {
      started_.push_back(path);
      return {};
    });
  }
  void TearDown() override {
    set_midi_drag_starter(nullptr);
    if (saved_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1); else ::unsetenv("TMPDIR");
    // No else branch is needed here: `SetUp` has already unset the variable, so one that was
    // absent at the start is still absent.
    if (saved_xdg_) ::setenv("XDG_RUNTIME_DIR", saved_xdg_->c_str(), 1);
  }
  // The length is pasted in as raw JSON, so callers pass number text such as `2.5` without quotes.
  // An answer that is not a JSON string comes back as an empty path.
  std::string prepare(std::string_view length) {
    const auto out = test::call(pool_, state_, "midi_prepare", std::string(R"({"kind":"gen","length":)") +
                                                                   std::string(length) + "}");
    EXPECT_TRUE(out.resolved) << out.text;
    auto v = json::parse_json(out.text);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  }
  test::Outcome drag(const std::string& path) {
    std::string args = "{\"path\":";
    json::append_json_string(args, path);
    args += "}";
    return test::call(pool_, state_, "midi_drag", args);
  }

  test::TempDir temp_;
  TaskPool pool_{1};
  std::shared_ptr<AppState> state_ = make_app_state();
  std::vector<std::string> started_;
  std::optional<std::string> saved_tmpdir_, saved_xdg_;
};

TEST_F(MidiCommands, PrepareExportsTheGenerativePieceOfTheSettingsSeed) {
  EXPECT_EQ(generative_export_minutes(0.0f), 0.5f);
  EXPECT_EQ(generative_export_minutes(-1.0f), 0.5f);
  // NaN fails every ordered comparison, so it needs its own check beside zero and the negative
  // value; it too must end at the lower bound of 0.5.
  EXPECT_EQ(generative_export_minutes(std::numeric_limits<float>::quiet_NaN()), 0.5f);
  EXPECT_EQ(generative_export_minutes(2.5f), 2.5f);
  EXPECT_EQ(generative_export_minutes(100.0f), 30.0f);

  (*state_->gen_settings.lock())->seed = 777;
  const fs::path folder = temp_.path() / ("Moravox MIDI-" + std::to_string(::geteuid()));
  // The file name carries the minutes after clamping, not the requested ones: a length of 0 is
  // named `0.5 min` and 100 is named `30 min`.
  for (auto [length, minutes] : {std::pair{"0", "0.5"}, {"2.5", "2.5"}, {"100", "30"}}) {
    const std::string path = prepare(length);
    EXPECT_EQ(path, (folder / ("Moravox Ambient - seed 777 - " + std::string(minutes) + " min.mid")).string());
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
  }

  // The temporary guard is released at the end of this statement, so the command below meets a
  // poisoned lock and not a held one.
  state_->gen_settings.lock()->poison();
  EXPECT_EQ(test::call(pool_, state_, "midi_prepare", R"({"kind":"gen","length":1})").error(),
            "poisoned lock: another task failed inside");
}

TEST_F(MidiCommands, TheAnsweredPathIsValidText) {
  const fs::path odd = temp_.path() / "caf\xE9";  // a Latin-1 byte, not UTF-8
  fs::create_directory(odd);
  ::setenv("TMPDIR", odd.c_str(), 1);
  const std::string path = prepare("0.5");
  // The byte E9 is answered as EF BF BD, the UTF-8 form of U+FFFD, so the text differs from the
  // real folder name. `rfind` from position 0 makes this a prefix test.
  EXPECT_EQ(path.rfind(temp_.path().string() + "/caf\xEF\xBF\xBD/Moravox MIDI-", 0), 0u) << path;
}

TEST_F(MidiCommands, DragAcceptsOnlyExportedFiles) {
  const std::string path = prepare("0.5");
  const fs::path folder = fs::path(path).parent_path();

  // The answered path, and the same with a doubled separator and a "." component.
  for (const std::string& ok : {path, folder.string() + "//" + fs::path(path).filename().string(),
                                folder.string() + "/./" + fs::path(path).filename().string()}) {
    const auto out = drag(ok);
    EXPECT_TRUE(out.resolved) << ok << " " << out.text;
    EXPECT_EQ(out.text, "null");
  }
  EXPECT_EQ(started_.size(), 3u);

  // This copy has a valid name and valid content, so only its folder can be the ground for
  // refusal.
  const fs::path home_copy = temp_.path() / fs::path(path).filename();
  fs::copy_file(path, home_copy);
  for (const char* name : {"song.MID", "song.midi", ".mid"}) std::ofstream(folder / name) << "x";
  fs::create_directory(folder / "x.mid");
  fs::create_directory(folder / "sub");
  // Created and removed again, so the path is well formed and in the right folder but names no
  // file.
  std::ofstream(folder / "gone.mid") << "x";
  fs::remove(folder / "gone.mid");
  // The link sits in the export folder, yet its target lies outside it.
  fs::create_symlink(home_copy, folder / "link.mid");
  const std::vector<std::string> refused{
      home_copy.string(),
      (folder / "song.MID").string(),
      (folder / "song.midi").string(),
      (folder / ".mid").string(),
      (folder / "gone.mid").string(),
      (folder / "x.mid").string(),
      folder.string() + "/sub/../" + fs::path(path).filename().string(),
      (folder / "link.mid").string(),
      "relative/song.mid",
      std::string("/"),
  };
  for (const std::string& bad : refused) {
    EXPECT_EQ(drag(bad).error(), "not a Moravox MIDI file: " + bad) << bad;
  }
  // The count is still the three accepted drags, so a refused path never got as far as the
  // starter.
  EXPECT_EQ(started_.size(), 3u);

  // Without a window nothing can start the drag.
  set_midi_drag_starter(nullptr);
  EXPECT_EQ(drag(path).error(), std::string(kNoDragWindowText));
}

}  // namespace
}  // namespace moravox
