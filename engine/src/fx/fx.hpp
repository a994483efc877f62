// The effects rack: fifteen slots, one unit of each effect kind, run in the order the
// patch gives over every block an engine renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fx/amp.hpp"
#include "fx/fx_params.hpp"
#include "fx/bbd.hpp"
#include "drums/drumbox.hpp"
#include "drums/drumbox_seq.hpp"
#include "fx/echo.hpp"
#include "fx/distortion.hpp"
#include "fx/equaliser.hpp"
#include "fx/chorus.hpp"
#include "fx/flanger.hpp"
#include "fx/lofi.hpp"
#include "fx/phaser.hpp"
#include "fx/rotary.hpp"
#include "fx/tremolo.hpp"
#include "fx/vibrato.hpp"
#include "fx/sample_buffer.hpp"
#include "fx/wah.hpp"
#include "fx/vintage.hpp"

namespace moravox {

// One byte naming an effect kind; the values are the bytes of `FxParams::order`.
enum class FxKind : std::uint8_t {
  Chorus = 0,
  Flanger = 1,
  Phaser = 2,
  Dist = 3,
  Amp = 4,
  Lofi = 5,
  Rotary = 6,
  Tremolo = 7,
  Vibrato = 8,
  Wah = 9,
  Eq = 10,
  Echo = 11,
  Bbd = 12,
  Reverb = 13,
  Drumbox = 14,
};

// What `fx_kind_from_name` answers for a text that names no effect; never part of an order.
inline constexpr std::uint8_t kFxKindNone = 255;

// The program's word for each kind, indexed by the kind's byte.
inline constexpr std::array<std::string_view, kFxSlotCount> kFxKindNames = {
    "chorus", "flanger", "phaser", "dist", "amp",  "lofi", "rotary", "tremolo",
    "vibrato", "wah",    "eq",     "echo", "bbd", "reverb", "drumbox"};

// The effect kind a text names (after trimming white space, ASCII case-insensitive, with
// the aliases "rig", "guitar", "drum", "delay", "analog", "distortion" and the like), or
// kFxKindNone.
std::uint8_t fx_kind_from_name(std::string_view name);


// The chain of fifteen effect units of one engine (or of the engine stack's master bus),
// built for one sample rate. Every buffer a unit needs is allocated here; processing a
// block allocates nothing.
class FxRack {
 public:
  // Racks are built for real audio rates; the rate is held to this range so that every
  // unit's design limits (0.45 and 0.49 of the rate above 20 Hz) hold.
  static constexpr float kMinSampleRate = 1000.0f;
  static constexpr float kMaxSampleRate = 1536000.0f;

  explicit FxRack(float sample_rate);
  // A rack whose line storage (echo, reverb, delay-line units) is built only for the units
  // `used` switches on; the others get theirs through take_lines or provision_lines once a
  // later patch switches them on. Every line built is resident at once (fx/rack_lines.cpp).
  FxRack(float sample_rate, const FxParams& used);
  // Whether every unit `used` switches on has its lines.
  bool has_lines_for(const FxParams& used);
  // Gives the units `used` switches on the lines they lack, from `stock` (made for this
  // rack's rate by fx_line_stock); allocates nothing. Answers has_lines_for(used).
  bool take_lines(const FxParams& used, std::span<SampleBuffer> stock) noexcept;
  // Builds the lines the units `used` switches on lack. Allocates: off the audio thread.
  void provision_lines(const FxParams& used);
  // Fresh resident buffers for every line this rack lacks for `used`, in walk order.
  std::vector<SampleBuffer> line_stock_for(const FxParams& used);

  // Processes min(left.size(), right.size()) frames in place; the rest of the longer buffer
  // is left alone. Every output sample is held to +-4.
  void process(std::span<float> left, std::span<float> right, const FxParams& params);

  float sample_rate() const { return sample_rate_; }
  // The rig receives the user cabinet between blocks.
  AmpRig& amp_rig() { return amp_; }
  // The drum box's transport, fill-ins and status; hits from keys and commands go through
  // drum_hit so the lamps light.
  DrumSequencer& drum_sequencer() { return drum_seq_; }
  const DrumSequencer& drum_sequencer() const { return drum_seq_; }
  void drum_hit(int voice, float velocity);
  // Start phases (turns) of the chorus, flanger, phaser, tremolo, vibrato and wah LFOs,
  // then the rotary's horn and drum angles (radians): a new engine of a randomised patch
  // starts its modulation effects at these instead of at zero.
  void set_modulation_phases(const std::array<float, 8>& phases);

  // A stage run after the last slot and before the output guard, for tests that need a unit
  // to leave a non-finite sample behind (no unit does that from finite input). Null: none.
  using AfterSlotsStage = void (*)(std::span<float> left, std::span<float> right);
  void set_after_slots_stage_for_test(AfterSlotsStage stage) { after_slots_ = stage; }

 private:
  FxRack(float sample_rate, const SampleBuffer::Deferred& deferred);
  template <typename F>
  void for_each_line(const FxParams& used, F&& f);
  void set_up_block(const FxParams& params);
  void run_slot(std::uint8_t kind, std::span<float> left, std::span<float> right,
                const FxParams& params);
  void process_chunk(std::span<float> left, std::span<float> right, const FxParams& params);

  float sample_rate_;
  Distortion distortion_;
  LoFi lofi_;
  Equaliser equaliser_;
  AmpRig amp_;
  Reverb reverb_;
  DrumBox drum_box_;
  DrumSequencer drum_seq_;
  Echo echo_;
  Bbd bbd_;
  Chorus chorus_;
  Flanger flanger_;
  Phaser phaser_;
  Rotary rotary_;
  Tremolo tremolo_;
  Vibrato vibrato_;
  Wah wah_;
  AmpParams amp_params_{};
  // The drum box renders a whole block into these before the slot walk; its slot adds them.
  // Only the length of the longest block played becomes resident.
  SampleBuffer drum_left_;
  SampleBuffer drum_right_;
  // The drum box is switched off and its last rendered block was silent: it is not rendered.
  bool drum_quiet_ = false;
  AfterSlotsStage after_slots_ = nullptr;
};

}  // namespace moravox
