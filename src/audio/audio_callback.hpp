// The audio callback: once per block it takes the waiting engine commands and applies them,
// renders the engine stack with MIDI notes placed at their own frame, publishes levels,
// status and scope data, hands replaced objects back to the audio thread and converts the
// block into the device's sample format.
//
// It never waits, allocates or frees. Everything it needs is sized when the render state
// is built: the hold list has a place for every distinct held note (128 keys x 16 channels
// x keyed or not), the render buffers are as long as the longest block the output asked
// for (at least 8,192 frames; a longer block is rendered in stretches of that length), the
// timed queue holds 256 notes and the pending returns 8. A command that returns an object
// is taken only while the pending list has room, and an instrument only while every live
// engine's release list has room for one patch change; otherwise it and every command
// after it wait for the next block, so nothing is ever freed here. What the engines let go
// of travels back in release batches of the return channel's pool.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "audio/return_path.hpp"
#include "audio/status_blocks.hpp"
#include "moravox_engine.hpp"

namespace moravox {

inline constexpr std::size_t kMaxCommandsPerBlock = 4096;
inline constexpr std::size_t kTimedNoteRoom = 256;
inline constexpr std::size_t kMinRenderFrames = 8192;

// The monotonic clock, as MIDI input stamps its notes.
MonoTime monotonic_now();

// A MIDI note as the callback places and applies it.
struct MidiNote {
  bool off = false;
  std::uint8_t key = 0;
  std::uint8_t channel = 0;
  bool keyed = false;
  float velocity = 0.0f;  // note-on only
};

struct HeldNote {
  std::uint8_t key = 0;
  std::uint8_t channel = 0;
  bool keyed = false;
  bool operator==(const HeldNote&) const = default;
};

// The notes released while the sustain pedal is down, in the order they were released.
class HoldList {
 public:
  static constexpr std::size_t kRoom = 128 * 16 * 2;
  std::span<const HeldNote> items() const { return {items_.data(), count_}; }
  std::size_t size() const { return count_; }
  bool contains(const HeldNote& note) const;
  bool contains_key(std::uint8_t key) const;
  // Appends unless the room is spent (it cannot be: entries are distinct).
  void push_back(const HeldNote& note);
  // Removes every entry of `key`, keeping the order of the rest.
  void remove_key(std::uint8_t key);
  void clear() { count_ = 0; }

 private:
  std::array<HeldNote, kRoom> items_{};
  std::size_t count_ = 0;
};

// Releases a MIDI note-off (held while the pedal is down) or starts a MIDI note-on.
void apply_midi_note(const MidiNote& note, EngineStack& stack, HoldList& held, bool sustain);

class RenderState {
 public:
  struct Setup {
    std::uint32_t sample_rate = 48000;
    std::uint32_t channels = 2;
    // The longest block expected; the render buffers get at least kMinRenderFrames.
    std::size_t max_block_frames = kMinRenderFrames;
    // The block clock; the monotonic clock unless a test injects one.
    std::function<MonoTime()> clock;
  };

  RenderState(CommandReceiver commands, std::shared_ptr<ReturnChannel> returns, std::shared_ptr<AudioBlocks> blocks,
              std::unique_ptr<EngineStack> stack, Setup setup);

  EngineStack& stack() { return *stack_; }
  const HoldList& hold_list() const { return held_; }
  bool sustain() const { return sustain_; }
  const PendingReturns& pending() const { return pending_; }
  std::uint32_t channels() const { return channels_; }
  std::size_t render_frames() const { return left_.size(); }

 private:
  template <typename Sample>
  friend void run_callback(RenderState& state, std::span<Sample> out);
  friend struct CommandApplier;

  struct TimedNote {
    std::uint64_t offset = 0;
    MidiNote note;
  };

  void take_commands(std::uint64_t latest);
  bool may_take(const EngineCommand& command) const {
    // Room for whatever it hands back, so that nothing is freed here.
    if (!command.returns_object()) return true;
    return !pending_.full() && (command.kind() != CommandKind::ApplyPatch || engines_have_room_for_patch());
  }
  bool engines_have_room_for_patch() const;
  void queue_midi_note(const MidiNote& note, const std::optional<MonoTime>& received, std::uint64_t latest);
  void sort_timed_queue();
  void render_stretch(std::size_t from, std::size_t to);
  void publish(std::size_t frames, std::size_t last_stretch);
  void publish_voices();
  void hand_over_released();
  void give_back(ReturnKind kind, void* object);

  // Order matters: the pending list refers into the return channel's pool, so it goes first.
  std::shared_ptr<ReturnChannel> returns_;
  PendingReturns pending_;
  CommandReceiver commands_;
  std::shared_ptr<AudioBlocks> blocks_;
  std::unique_ptr<EngineStack> stack_;
  std::uint32_t sample_rate_;
  std::uint32_t channels_;
  std::function<MonoTime()> clock_;
  HoldList held_;
  bool sustain_ = false;
  std::vector<float> left_;
  std::vector<float> right_;
  std::array<TimedNote, kTimedNoteRoom> timed_{};
  std::size_t timed_count_ = 0;
  std::optional<MonoTime> previous_block_;
};

// One block of interleaved samples, `channels` per frame, in the device's format.
void audio_callback(RenderState& state, std::span<float> out);
void audio_callback(RenderState& state, std::span<std::int16_t> out);
void audio_callback(RenderState& state, std::span<std::uint16_t> out);

// The conversion step: min(left, right) frames into `out` (which holds `channels` samples
// per frame for each of them), each channel clamped to -1..1; one channel gets (L + R) / 2,
// two or more get L, R and silence (0, or 32,768 unsigned). Signed 16-bit is value x 32,768
// held to the type's range and truncated toward zero; unsigned 16-bit is that plus 32,768.
void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<float> out);
void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<std::int16_t> out);
void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<std::uint16_t> out);

// The stream's error callback: the message on standard error; the restart flag is set only
// when the error says the device is no longer available.
void stream_error_callback(std::string_view description, bool device_gone, std::atomic<bool>& restart_flag);

}  // namespace moravox
