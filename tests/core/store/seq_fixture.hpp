// A temporary data folder for the sequence store and command tests, calls through the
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
#include <set>
#include <string>

#include "app/command_harness.hpp"
#include "file_text.hpp"
#include "json/json_read.hpp"
#include "patch/seq.hpp"
#include "store/sequence_files.hpp"

namespace moravox::test {

namespace fs = std::filesystem;

// Every file and folder below `root`, as paths relative to it, links not followed.
inline std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  // A missing root gives the same empty set as an empty folder, so a test that cares about the
  // difference has to check fs::exists itself.
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string());
  return out;
}

// A sequence that differs from the default in a few recognisable places.
inline SeqDto sample_seq(float note = 7.0f) {
  SeqDto seq = default_seq();
  seq.enabled = true;
  seq.swing = 56.5f;
  seq.division = 9;
  seq.direction = "pingpong";
  // Saving and renaming put their own name and origin into the file, so these two values must not
  // turn up in what is read back.
  seq.name = "whatever the page held";
  seq.origin = "factory";
  seq.latch = true;
  seq.tracks[0].on = true;
  seq.tracks[0].length = 12;
  seq.tracks[0].steps[3].on = true;
  // The marker by which a test tells which saved sequence a file holds.
  seq.tracks[0].steps[3].note = note;
  seq.tracks[0].steps[3].velocity = 0.1f;
  seq.tracks[2].steps[63].modValue = -0.25f;
  return seq;
}

class SeqStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep test processes that run side by side out of each
    // other's folders.
    tmp_ = fs::temp_directory_path() /
           ("moravox-seq-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(tmp_);
    // One level below tmp_, so a test can put files outside the data folder and TearDown still
    // removes them.
    data_ = tmp_ / "data";
    fs::create_directories(data_);
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable leaves
    // the optional empty, which TearDown tells apart from one set to an empty string.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) old_env_ = old;
    ::setenv("MORAVOX_DATA_DIR", data_.c_str(), 1);
  }
  void TearDown() override {
    if (old_env_) ::setenv("MORAVOX_DATA_DIR", old_env_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    fs::remove_all(tmp_);
  }

  fs::path folder() const { return data_ / "patches" / "sequences"; }

  Outcome run(const std::string& command, const json::Json& args = json::Json::object()) {
    return call_with(pool_, state_, command, args);
  }
  // The answer as JSON, failing the test when the call was rejected.
  json::Json answer(const std::string& command, const json::Json& args = json::Json::object()) {
    const Outcome out = run(command, args);
    EXPECT_TRUE(out.resolved) << command << ": " << out.text;
    auto v = json::parse_json(out.text);
    // A rejected call gives null, which is also what a successful delete answers, so the
    // EXPECT_TRUE above is what tells the two apart.
    return out.resolved && v ? *v : json::Json();
  }
  std::string error_of(const std::string& command, const json::Json& args) {
    const Outcome out = run(command, args);
    EXPECT_FALSE(out.resolved) << command << " resolved: " << out.text;
    return out.error();
  }
  static json::Json seq_arg(const SeqDto& seq) { return seq_dto_to_value(seq); }
  json::Json save(const std::string& name, const std::string& genre, const SeqDto& seq = sample_seq()) {
    return answer("save_sequence", {{"name", name}, {"genre", genre}, {"seq", seq_arg(seq)}});
  }

  fs::path tmp_, data_;
  std::optional<std::string> old_env_;
  TaskPool pool_{4};
  // Built with the fixture object, before SetUp changes MORAVOX_DATA_DIR, so anything
  // make_app_state reads from the environment sees the old value.
  std::shared_ptr<AppState> state_ = make_app_state();
};

}  // namespace moravox::test
