// A temporary data folder for the effect-preset command tests, with calls through the
// dispatcher and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/command_harness.hpp"
#include "file_text.hpp"
#include "fxpresets/fxpreset.hpp"
#include "json/json_read.hpp"

namespace moravox::test {

namespace fs = std::filesystem;

// A preset file's text with the given name and tweaks.
inline std::string preset_text(const std::string& name, const std::string& mood = "", const std::string& note = "") {
  // The effects stay at their defaults, so a listing shows such a preset with no effects in use.
  return fxpreset_to_json(make_fxpreset(name, "", mood, note, FxDto{}));
}

class FxCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process number and the test name keep runs side by side apart; whatever an earlier run
    // left under the same name is removed first.
    tmp_ = fs::temp_directory_path() / ("moravox-fxcmd-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(tmp_);
    data_ = tmp_ / "data";
    // Just the data folder is made. The preset root below it stays absent, which tests rely on to
    // see whether a command created it.
    fs::create_directories(data_);
    // Kept as an optional, so that TearDown can tell a variable that was unset from one that was
    // empty.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) old_env_ = old;
    ::setenv("MORAVOX_DATA_DIR", data_.c_str(), 1);
  }
  void TearDown() override {
    if (old_env_) ::setenv("MORAVOX_DATA_DIR", old_env_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(tmp_);
  }

  Outcome run(const std::string& command, const json::Json& args = json::Json::object()) {
    return call_with(pool_, state_, command, args);
  }
  // The answer as JSON, failing the test when the call was rejected.
  json::Json answer(const std::string& command, const json::Json& args = json::Json::object()) {
    const Outcome out = run(command, args);
    EXPECT_TRUE(out.resolved) << command << ": " << out.text;
    auto v = json::parse_json(out.text);
    // A rejected or unreadable answer becomes a null value, so the caller's checks fail on it
    // instead of reading an empty result.
    return out.resolved && v ? *v : json::Json();
  }
  std::string text_answer(const std::string& command, const json::Json& args) {
    const json::Json v = answer(command, args);
    return v.is_string() ? v.get<std::string>() : std::string("<not a string>");
  }

  fs::path root() const { return data_ / "fxpresets"; }
  fs::path users() const { return root() / "Users"; }
  fs::path factory() const { return root() / "factory"; }
  fs::path marker() const { return factory() / "factory-version.txt"; }

  fs::path tmp_, data_;
  std::optional<std::string> old_env_;
  // Pool and state are built with the fixture, before SetUp sets the variable, so the data folder
  // must be looked up later, when a command runs.
  TaskPool pool_{4};
  std::shared_ptr<AppState> state_ = make_app_state();
};

}  // namespace moravox::test
