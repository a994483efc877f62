// Helpers for the command tests: calls with a recording reply, and two stand-ins for a
// running output: `LinkProbe` only collects what reaches the engine link, `LiveOutput` feeds
// the commands through the real audio callback and renders them.
#pragma once

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/dispatch.hpp"
#include "audio/audio_callback.hpp"
#include "audio/engine_link.hpp"
#include "audio/return_path.hpp"
#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "params/build_instrument.hpp"
#include "stack.hpp"

namespace moravox::test {

// What one call answered.
struct Outcome {
  bool answered = false;
  bool resolved = false;
  std::string text;  // the JSON text delivered

  // The rejection's error text (the envelope is a JSON string).
  std::string error() const {
    auto v = json::parse_json(text);
    if (resolved || !v || !v->is_string()) return "<not a rejection: " + text + ">";
    return v->get<std::string>();
  }
};

// The reply side of a call, readable from the test thread.
class ReplyProbe {
 public:
  CommandReply reply() {
    auto shared = state_;
    return CommandReply([shared](bool resolved, std::string text) {
      {
        std::lock_guard<std::mutex> held(shared->mutex);
        ++shared->count;
        shared->outcome = Outcome{true, resolved, std::move(text)};
      }
      shared->cv.notify_all();
    });
  }
  bool answered() const {
    std::lock_guard<std::mutex> held(state_->mutex);
    return state_->outcome.answered;
  }
  int count() const {
    std::lock_guard<std::mutex> held(state_->mutex);
    return state_->count;
  }
  Outcome wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> held(state_->mutex);
    state_->cv.wait_for(held, limit, [&] { return state_->outcome.answered; });
    return state_->outcome;
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable cv;
    Outcome outcome;
    int count = 0;
  };
  std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
};

inline json::Json args_of(std::string_view text) {
  auto v = json::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Json::object();
}

// Sends one call through the shell's entry and waits for its answer.
inline Outcome call_with(TaskPool& pool, const std::shared_ptr<AppState>& state, std::string name,
                         CommandPayload payload = json::Json::object()) {
  ReplyProbe probe;
  deliver_command(CommandCall{std::move(name), std::move(payload), probe.reply(), state}, pool);
  return probe.wait();
}
inline Outcome call(TaskPool& pool, const std::shared_ptr<AppState>& state, std::string name,
                    std::string_view args_json) {
  return call_with(pool, state, std::move(name), CommandPayload(args_of(args_json)));
}

// Magnitude-weighted mean frequency of a Hann-windowed DFT of the stretch.
inline double spectral_centroid(std::span<const float> x, double rate) {
  const std::size_t n = x.size();
  double weighted = 0.0, total = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
      const double phase = 2.0 * M_PI * static_cast<double>(k * i % n) / static_cast<double>(n);
      re += w * x[i] * std::cos(phase);
      im -= w * x[i] * std::sin(phase);
    }
    const double mag = std::sqrt(re * re + im * im);
    weighted += mag * static_cast<double>(k);
    total += mag;
  }
  return total > 0.0 ? weighted / total * rate / static_cast<double>(n) : 0.0;
}

// Marks the audio slot as holding a running output without one. The slot's pointer is only
// ever tested for emptiness by the code under test, never followed.
inline void mark_output_running(AppState& state, std::uint32_t rate) {
  static char marker;
  state.sample_rate->store(rate);
  **state.audio.lock() = std::shared_ptr<AudioRuntime>(std::shared_ptr<void>(), reinterpret_cast<AudioRuntime*>(&marker));
}
inline void mark_output_stopped(AppState& state) { (**state.audio.lock()).reset(); }

// Collects what reaches the engine link.
class LinkProbe {
 public:
  explicit LinkProbe(AppState& state) {
    auto [tx, rx] = make_command_channel();
    state.engine_tx->set(std::move(tx));
    receiver_.emplace(std::move(rx));
  }
  std::vector<EngineCommand> drain() {
    std::vector<EngineCommand> out;
    while (EngineCommand* c = receiver_->front()) {
      out.push_back(std::move(*c));
      receiver_->pop();
    }
    return out;
  }

 private:
  std::optional<CommandReceiver> receiver_;
};

// A running output without a device: the link's commands go to the real audio callback,
// which renders blocks on demand.
class LiveOutput {
 public:
  LiveOutput(AppState& state, std::uint32_t rate = 48000) : rate_(rate) {
    auto [tx, rx] = make_command_channel();
    auto [returns, owner] = make_return_channel();
    owner_.emplace(std::move(owner));
    std::vector<std::unique_ptr<Engine>> engines;
    SynthParams copy;
    if (auto p = state.params->lock()) copy = clone_synth_params(**p);
    engines.push_back(std::make_unique<Engine>(build_instrument(copy, WavetableMap{}, static_cast<float>(rate))));
    RenderState::Setup setup;
    setup.sample_rate = rate;
    setup.channels = 2;
    render_ = std::make_unique<RenderState>(std::move(rx), std::move(returns), std::make_shared<AudioBlocks>(),
                                            std::make_unique<EngineStack>(std::move(engines)), std::move(setup));
    state.engine_tx->set(std::move(tx));
    mark_output_running(state, rate);
  }
  // Renders `frames` frames and answers the left channel.
  std::vector<float> render(std::size_t frames, std::size_t block = 512) {
    std::vector<float> left;
    std::vector<float> out(block * 2);
    while (left.size() < frames) {
      audio_callback(*render_, std::span<float>(out));
      for (std::size_t i = 0; i < block; ++i) left.push_back(out[i * 2]);
      ReturnItem item;
      while (owner_->try_receive(item)) dispose_return_item(item);
    }
    left.resize(frames);
    return left;
  }
  std::uint32_t rate() const { return rate_; }
  Engine& engine() { return *render_->stack().engines().front(); }

 private:
  std::uint32_t rate_;
  std::optional<ReturnReceiver> owner_;
  std::unique_ptr<RenderState> render_;
};

}  // namespace moravox::test
