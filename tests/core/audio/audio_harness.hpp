// A test harness around the audio callback: a render state with its command channel,
// return channel and shared blocks, an injected block clock, and recording fake players.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_callback.hpp"
#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"

namespace moravox::test {

// The voice count is set after the build and doubles as a label: tests give each patch its own
// count and read the engine's polyphony to see which one was applied.
inline EnginePatch default_engine_patch(float rate = 48000.0f, int voices = 8) {
  EnginePatch p = build_instrument(SynthParams{}, WavetableMap{}, rate);
  p.voices = voices;
  return p;
}

struct FakeGenerative : GenerativeStackPlayer {
  void set_tempo(double) override {}
  void render(std::span<float>, std::span<float>) override {}
  void apply_settings(const GenMusicSettings& s) override { settings = s; ++settings_count; }
  void set_playing(bool p) override { playing = p; }
  void audition(std::uint64_t layer) override { auditioned = layer; }
  void set_host_transport(const HostTransport& t) override { transport = t; }
  // The swap leaves the new engine in the slot and returns the old one, or null if the slot was
  // empty. An engine for a slot out of range is returned itself, so the caller gets back whatever
  // the player does not keep.
  std::unique_ptr<Engine> swap_layer_patch(std::uint64_t slot, std::unique_ptr<Engine> e) override {
    if (slot >= kGenerativeLayers) return e;
    std::swap(layers[slot], e);
    return e;
  }
  GenStatus status() const override {
    GenStatus s;
    s.seed = settings.seed;
    s.playing = playing;
    return s;
  }
  GenMusicSettings settings{};
  int settings_count = 0;
  bool playing = false;
  // All bits set means that nothing was auditioned yet, so a request for layer 0 can be told
  // apart.
  std::uint64_t auditioned = ~std::uint64_t{0};
  // The starting values are ones the tests do not expect, so a transport that never arrives is
  // noticed.
  HostTransport transport{7, true, -1.0, false};
  std::array<std::unique_ptr<Engine>, kGenerativeLayers> layers;
};

struct FakeClassical : ClassicalStackPlayer {
  void set_tempo(double) override {}
  void render(std::span<float>, std::span<float>) override {}
  void apply_settings(const ClassicalSettings& s) override { settings = s; }
  void set_playing(bool p) override { playing = p; }
  // Seeks are summed, so a test sees the total of several commands and whether each was clamped
  // before it got here.
  void add_seek(std::int32_t bars) override { seek += bars; }
  void request_stop() override { stop_requested = true; }
  void set_host_transport(const HostTransport& t) override { transport = t; }
  std::unique_ptr<Engine> swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> e) override {
    if (slot >= kClassicalParts) return e;
    std::swap(parts[slot], e);
    return e;
  }
  std::unique_ptr<Engine> swap_sound_set_patch(std::uint64_t slot, std::unique_ptr<Engine> e) override {
    if (slot >= sound_set.size()) return e;
    std::swap(sound_set[slot], e);
    return e;
  }
  ClsStatus status() const override {
    ClsStatus s;
    s.seed = settings.seed;
    s.playing = playing;
    return s;
  }
  ClassicalSettings settings{};
  bool playing = false;
  std::int32_t seek = 0;
  bool stop_requested = false;
  HostTransport transport{7, true, -1.0, false};
  std::array<std::unique_ptr<Engine>, kClassicalParts> parts;
  std::array<std::unique_ptr<Engine>, 92> sound_set;
};

struct HarnessSetup {
  std::size_t engines = 1;
  int voices = 8;
  std::uint32_t rate = 48000;
  std::uint32_t channels = 2;
  std::size_t max_block = kMinRenderFrames;
};

// Plays both sides on one thread: the test sends commands and takes returned items as the owner
// would, and runs the callback by hand between them. Nothing happens until `block` is called.
class AudioHarness {
 public:
  explicit AudioHarness(HarnessSetup setup = {}) : setup_(setup) {
    auto [sender, receiver] = make_command_channel();
    auto [returns, owner] = make_return_channel();
    sender_ = std::make_unique<CommandSender>(std::move(sender));
    owner_ = std::make_unique<ReturnReceiver>(std::move(owner));
    // This copy must be made before `returns` is moved into the render state below, or the harness
    // would be left with a null pointer.
    returns_ = returns;
    blocks_ = std::make_shared<AudioBlocks>();
    std::vector<std::unique_ptr<Engine>> engines;
    for (std::size_t i = 0; i < setup.engines; ++i) {
      engines.push_back(std::make_unique<Engine>(default_engine_patch(static_cast<float>(setup.rate), setup.voices)));
    }
    RenderState::Setup rs;
    rs.sample_rate = setup.rate;
    rs.channels = setup.channels;
    rs.max_block_frames = setup.max_block;
    // The clock reads `now` through `this`, so a harness has to stay where it was built; after a
    // move the callback would still read the old object.
    rs.clock = [this] { return now; };
    state_ = std::make_unique<RenderState>(std::move(receiver), std::move(returns), blocks_,
                                           std::make_unique<EngineStack>(std::move(engines)), std::move(rs));
    // Room for 16384 frames of 4 channels, so that filling the buffer in `block` does not allocate
    // and upset the tests that count allocations.
    out_.reserve(16384 * 4);
  }

  void send(EngineCommand c) { sender_->send(std::move(c)); }
  // One block of `frames`; the clock moves on by the block's length first when `advance`.
  std::span<const float> block(std::size_t frames) {
    // 7.0 is outside the sample range, so samples the callback leaves unwritten stand out. The
    // span returned shows this same buffer and is overwritten by the next call.
    out_.assign(frames * setup_.channels, 7.0f);
    audio_callback(*state_, std::span<float>(out_));
    return out_;
  }
  void advance_ns(std::int64_t ns) { now = after(now, ns); }
  static MonoTime after(MonoTime t, std::int64_t ns) {
    std::int64_t total = static_cast<std::int64_t>(t.nanoseconds) + ns;
    std::int64_t sec = t.seconds + total / 1'000'000'000;
    // The remainder takes the sign of the total, so going back in time needs a borrow: 1 ms before
    // {1000, 0} leaves -1000000, which becomes 999000000 with the seconds lowered to 999.
    total %= 1'000'000'000;
    if (total < 0) {
      total += 1'000'000'000;
      --sec;
    }
    return {sec, static_cast<std::uint32_t>(total)};
  }

  // Every item on the return channel, taken off (and freed) by the owner.
  std::vector<ReturnItem> take_returns(bool dispose = true) {
    std::vector<ReturnItem> items;
    ReturnItem item;
    while (owner_->try_receive(item)) {
      items.push_back(item);
      // With `dispose` the objects are already freed when the list is returned, so only their kind
      // and address are of use. Without it the caller must dispose of each item.
      if (dispose) dispose_return_item(item);
    }
    return items;
  }

  RenderState& state() { return *state_; }
  EngineStack& stack() { return state_->stack(); }
  Engine& engine(std::size_t i = 0) { return *stack().engines()[i]; }
  AudioBlocks& blocks() { return *blocks_; }
  ReturnChannel& return_channel() { return *returns_; }

  // Changed only by the test, directly or through `advance_ns`. Blocks run without a call between
  // them all see the same time.
  MonoTime now{1000, 0};

 private:
  HarnessSetup setup_;
  std::unique_ptr<CommandSender> sender_;
  std::unique_ptr<ReturnReceiver> owner_;
  std::shared_ptr<ReturnChannel> returns_;
  std::shared_ptr<AudioBlocks> blocks_;
  std::unique_ptr<RenderState> state_;
  std::vector<float> out_;
};

// The slot of the sounding (not released) voice of `key`, if any.
inline std::optional<std::size_t> sounding_slot(const Engine& e, int key) {
  // A released voice can still be in use while it fades out, so the flag is checked as well. If
  // several voices match, the lowest slot wins.
  for (std::size_t s = 0; s < e.polyphony(); ++s) {
    if (e.slot_in_use(s) && e.slot_voice(s).key == key && !e.slot_voice(s).released) return s;
  }
  return std::nullopt;
}

}  // namespace moravox::test
