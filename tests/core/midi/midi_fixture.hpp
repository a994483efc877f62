// Shared pieces of the MIDI tests: a context whose engine link records every command, a
// page sink that records every event, and a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine_link.hpp"
#include "midi/midi_context.hpp"

namespace moravox::midi_test {

struct Event {
  std::string name;
  std::string payload;
};

// Keeps the events in order of arrival. The mutex lets one thread emit while another takes.
class RecordingSink final : public EventSink {
 public:
  bool emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    // Copies both texts, because the views need not outlive the call.
    events_.push_back({std::string(event), std::string(payload)});
    return true;
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so the next call returns just what came since.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

struct MidiRig {
  std::shared_ptr<MidiContext> ctx;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Optional because the channel is made in the constructor body; its sending half goes to the
  // engine link.
  std::optional<CommandReceiver> receiver;

  MidiRig() {
    ctx = make_midi_context(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    auto [tx, rx] = make_command_channel();
    ctx->engine->set(std::move(tx));
    receiver.emplace(std::move(rx));
    ctx->app->install(sink);
  }

  // Drains the queue, moving each command out before pop removes its slot. A later call, or
  // kinds(), sees newer commands only.
  std::vector<EngineCommand> commands() {
    std::vector<EngineCommand> out;
    while (EngineCommand* c = receiver->front()) {
      out.push_back(std::move(*c));
      receiver->pop();
    }
    return out;
  }
  std::vector<CommandKind> kinds() {
    std::vector<CommandKind> out;
    for (const auto& c : commands()) out.push_back(c.kind());
    return out;
  }
  std::vector<Event> events() { return sink->take(); }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name);
    return out;
  }
  void clear() {
    (void)commands();
    (void)events();
  }
  // The lock is held while f runs, so f should just read or set values. A failed ASSERT leaves
  // this helper but not the calling test, which goes on with its own starting values.
  template <class F>
  void with_params(F&& f) {
    auto held = ctx->params->lock();
    ASSERT_TRUE(held.has_value());
    f(**held);
  }
  template <class F>
  void with_learn(F&& f) {
    auto held = ctx->learn->lock();
    ASSERT_TRUE(held.has_value());
    f(**held);
  }
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "moravox-midi-XXXXXX").string();
    // Replaces the six X in place, hence the writable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Removes links without following them, which the link loop test needs. The error code form
    // keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace moravox::midi_test
