// The learn and map command tests: a fresh application state, a temporary data folder named
// by MORAVOX_DATA_DIR for the length of one test, and calls through the dispatcher.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/command_harness.hpp"
#include "app/dispatch.hpp"
#include "json/json_read.hpp"
#include "midi/factory_maps.hpp"
#include "midi/learn_state.hpp"
#include "midi/map_doc.hpp"
#include "midi_fixture.hpp"
#include "store/content_writers.hpp"

namespace moravox::midi_test {

class DataFolder {
 public:
  DataFolder() : DataFolder(std::filesystem::path()) {}
  // `data` replaces the folder named by the variable (for a data folder reached by a link).
  explicit DataFolder(const std::filesystem::path& data) {
    if (const char* old = std::getenv("MORAVOX_DATA_DIR")) old_ = old;
    path_ = data.empty() ? tmp_.path() / "data" : data;
    ::setenv("MORAVOX_DATA_DIR", path_.c_str(), 1);
  }
  ~DataFolder() {
    if (old_) ::setenv("MORAVOX_DATA_DIR", old_->c_str(), 1);
    else ::unsetenv("MORAVOX_DATA_DIR");
  }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& scratch() const { return tmp_.path(); }

 private:
  TempDir tmp_;
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CommandRig {
  CommandRig() { use_the_built_in_maps(); }
  explicit CommandRig(const std::filesystem::path& data_folder) : data(data_folder) { use_the_built_in_maps(); }
  // Other tests may leave writers of their own with the library's installer.
  static void use_the_built_in_maps() { register_controller_maps_writer(write_factory_midi_maps); }

  DataFolder data;
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{2};

  test::Outcome call(std::string name, std::string_view args = "{}") {
    return test::call(pool, state, std::move(name), args);
  }
  // The reply of a call that must succeed, as a JSON value.
  json::Json ok(std::string name, std::string_view args = "{}") {
    const test::Outcome out = call(name, args);
    EXPECT_TRUE(out.resolved) << name << " " << args << ": " << out.text;
    auto v = json::parse_json(out.text);
    return v ? *v : json::Json();
  }
  std::string fails(std::string name, std::string_view args = "{}") {
    const test::Outcome out = call(name, args);
    EXPECT_FALSE(out.resolved) << name << " " << args << ": " << out.text;
    return out.error();
  }
  template <class F>
  void with_learn(F&& f) {
    auto held = state->learn->lock();
    ASSERT_TRUE(held.has_value());
    f(**held);
  }
  // Poisons the learn lock the way a failing task does: by an exception while holding it.
  void poison_learn() {
    try {
      auto held = state->learn->lock();
      throw std::runtime_error("injected");
    } catch (const std::runtime_error&) {
    }
  }
};

}  // namespace moravox::midi_test
