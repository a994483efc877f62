// Fake players that log what an output's players were told, in order, to one log shared by
// every output a test builds (a restart makes new players, and the test reads them all).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_harness.hpp"

namespace moravox::test {

struct PlayerLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string e) {
    std::lock_guard<std::mutex> held(mutex);
    entries.push_back(std::move(e));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> held(mutex);
    return std::exchange(entries, {});
  }
};

struct LoggingGenerative : FakeGenerative {
  explicit LoggingGenerative(std::shared_ptr<PlayerLog> l) : log(std::move(l)) {}
  void apply_settings(const GenMusicSettings& s) override {
    log->add("gen settings seed " + std::to_string(s.seed));
  }
  void set_playing(bool p) override { log->add(std::string("gen play ") + (p ? "on" : "off")); }
  std::shared_ptr<PlayerLog> log;
};

struct LoggingClassical : FakeClassical {
  explicit LoggingClassical(std::shared_ptr<PlayerLog> l) : log(std::move(l)) {}
  void apply_settings(const ClassicalSettings& s) override {
    log->add("cls settings seed " + std::to_string(s.seed));
  }
  void set_playing(bool p) override { log->add(std::string("cls play ") + (p ? "on" : "off")); }
  std::shared_ptr<PlayerLog> log;
};

}  // namespace moravox::test
