// A temporary data folder with real patch files, a recording engine link and a stand-in
// running output, for the ensemble loader and the players' commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app_state.hpp"
#include "audio/engine_command.hpp"
#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"
#include "app/command_harness.hpp"

namespace moravox::test {

// Standard error sent to a file for the life of the object.
class StderrCapture {
 public:
  explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  // Restores standard error and answers the lines written meanwhile.
  std::vector<std::string> lines() {
    restore();
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

class EnsembleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = std::filesystem::temp_directory_path() /
            ("moravox-ensemble-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(base_);
    data_ = base_ / "data";
    patches_ = data_ / "patches";
    std::filesystem::create_directories(patches_ / "Users");
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_env_ = old;
    ::setenv("MORAVOX_DATA_DIR", data_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_env_) ::setenv("MORAVOX_DATA_DIR", saved_env_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  // Writes a patch file through the library's writer and answers its path as a name.
  std::string save(const std::filesystem::path& path, const SynthParams& params = SynthParams{}) {
    auto text = write_synth_params_json(params);
    EXPECT_TRUE(text.has_value());
    auto saved = save_patch_file(path, new_patch_file(path.stem().string(), text ? *text : "{}"));
    EXPECT_TRUE(saved.has_value()) << (saved ? "" : saved.error());
    return path.string();
  }
  std::string user_patch(const std::string& stem, const SynthParams& params = SynthParams{}) {
    return save(patches_ / "Users" / (stem + ".moravox"), params);
  }
  std::vector<std::string> loaded(std::size_t player) { return **state_->loaded_slots[player].lock(); }

  std::filesystem::path base_, data_, patches_;
  std::shared_ptr<AppState> state_ = make_app_state();

 private:
  std::optional<std::string> saved_env_;
};

// The slot commands (kinds 29 and 30) among the drained ones: slot and whether an engine came.
struct SlotSend {
  std::size_t kind = 0;
  std::uint64_t slot = 0;
  const Engine* engine = nullptr;
};
inline std::vector<SlotSend> slot_sends(const std::vector<EngineCommand>& commands) {
  std::vector<SlotSend> out;
  for (const EngineCommand& c : commands) {
    if (const auto* g = std::get_if<cmd::GenSlotPatch>(&c.payload())) out.push_back({29, g->slot, g->engine.get()});
    if (const auto* p = std::get_if<cmd::ClsSlotPatch>(&c.payload())) out.push_back({30, p->slot, p->engine.get()});
  }
  return out;
}

}  // namespace moravox::test
