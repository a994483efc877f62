// The players on the real output with the paced test card: an application state whose data
// folder is the fixture's own (patches saved under patches/Users), commands through the
// dispatcher, and an output that stops before the card goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_harness.hpp"
#include "audio/paced_card.hpp"
#include "patch/synth_params.hpp"
#include "store/patch_file.hpp"

namespace moravox::test {

class PlayersOutputFixture : public PacedCardFixture {
 protected:
  void SetUp() override {
    PacedCardFixture::SetUp();
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) saved_data_ = old;
    ::setenv("MORAVOX_DATA_DIR", (dir_ / "data").c_str(), 1);
    std::filesystem::create_directories(dir_ / "data" / "patches" / "Users");
  }
  void TearDown() override {
    stop();
    if (saved_data_) ::setenv("MORAVOX_DATA_DIR", saved_data_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
    PacedCardFixture::TearDown();
  }
  Outcome call(const std::string& name, std::string_view args) { return test::call(pool_, state_, name, args); }
  void stop() {
    state_->engine_tx->set(std::nullopt);
    (**state_->audio.lock()).reset();
  }
  // The patch saved as a user patch named `stem`; answers its path.
  std::string saved_patch(const std::string& stem, const SynthParams& params) {
    const auto path = dir_ / "data" / "patches" / "Users" / (stem + ".moravox");
    auto saved = save_patch_file(path, new_patch_file(stem, *write_synth_params_json(params)));
    EXPECT_TRUE(saved.has_value());
    return path.string();
  }

  std::shared_ptr<AppState> state_ = make_app_state();
  TaskPool pool_{1};
  std::optional<std::string> saved_data_;
};

}  // namespace moravox::test
