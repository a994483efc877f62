// A temporary data folder for the maintenance and listing tests, an application handle that
// records every progress report, and helpers that lay out patch files and stamps.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/json_read.hpp"
#include "store/content_writers.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"

namespace moravox::test {

// Keeps every "patch-progress" payload as "stage done/total percent".
class ProgressRecorder final : public EventSink {
 public:
  // Formats before it takes the lock, which then guards just the append; a "patch-progress" object
  // becomes for example "listing 0/3 0".
  bool emit(std::string_view event, std::string_view payload) override {
    // An event of another name keeps that name in front, so it cannot pass for a progress line.
    std::string line = std::string(event) == "patch-progress" ? "" : std::string(event) + " ";
    if (auto v = json::parse_json(payload); v && v->is_object()) {
      line += (*v)["stage"].get<std::string>() + " " + std::to_string((*v)["done"].get<std::uint64_t>()) + "/" +
              std::to_string((*v)["total"].get<std::uint64_t>()) + " " +
              std::to_string((*v)["percent"].get<std::uint64_t>());
    } else {
      // A payload that is not a JSON object is kept as raw text instead of being dropped.
      line += std::string(payload);
    }
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    return true;
  }
  std::vector<std::string> lines() const {
    // Returns a copy made under the lock, so a test can walk it while another thread is still
    // emitting.
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Gives an empty string for a missing file as well as an empty one, since a stream that failed to
// open yields no characters.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A patch file through the real writer.
inline void write_patch(const std::filesystem::path& path, const std::string& name, const std::string& params = "{}",
                        std::optional<std::uint64_t> slot = std::nullopt, const std::string& mood = "") {
  PatchFile patch = new_patch_file(name, params);
  patch.slot = slot;
  patch.mood = mood;
  patch.category = "Cat";
  patch.bank = "Bank";
  patch.designer = "Dee";
  auto saved = save_patch_file(path, patch);
  // The assertion returns from this helper alone: the calling test is marked failed but runs on.
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id, suite and test name keep tests that run at the same time in separate folders.
    base_ = std::filesystem::temp_directory_path() /
            ("moravox-library-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(base_);
    std::filesystem::create_directories(base_ / "data");
    // Copied into a string before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_ = old;
    ::setenv("MORAVOX_DATA_DIR", (base_ / "data").c_str(), 1);
    data_ = base_ / "data";
    users_ = data_ / "patches" / "Users";
    // Installed writers outlast a test, so they are cleared at both ends.
    set_content_writers({});
  }
  void TearDown() override {
    set_content_writers({});
    if (saved_) ::setenv("MORAVOX_DATA_DIR", saved_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  std::filesystem::path base_, data_, users_;
  ProgressRecorder progress_;

 private:
  // Empty when the variable was not set before the test; TearDown then unsets it.
  std::optional<std::string> saved_;
};

}  // namespace moravox::test
