// The messages every producer (the page's commands, MIDI input, the players' loaders) sends
// to the audio callback. A command is a plain fixed-size value; the only payloads that own
// memory are boxes that the callback takes over as they are and hands back on its return
// path (`return_path.hpp`), so receiving and applying a command never allocates or frees.
// The players' settings blocks are boxed too: they are rare and large, and keeping every
// command small keeps a block's worth of waiting commands in the cache.
//
// Everything a box needs is made by the sender, off the audio thread: the copies of an
// instrument for the engines after the first, and the user cabinet already resampled and
// normalised for the output's rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "moravox_engine.hpp"

namespace moravox {

// A time on the monotonic clock.
struct MonoTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// The instrument of an ApplyPatch: the patch for the first engine and the copies for the
// engines after it. After the callback applied it, each holds the previous patch of its
// engine, and the whole box travels back to be freed.
struct InstrumentBox {
  EnginePatch patch;
  std::vector<EnginePatch> copies;
};

// A user cabinet prepared for one rate; it goes back on the return path once installed.
struct CabinetBox {
  UserCabinetIr ir;
  double rate = 0.0;  // the rate it was prepared for
};

namespace cmd {

struct NoteOn { float velocity = 0.0f; std::uint8_t key = 0; };
struct NoteOff { std::uint8_t key = 0; };
struct AllNotesOff {};
struct Sustain { bool on = false; };
struct PolyPressure { float pressure = 0.0f; std::uint8_t key = 0; };
struct MidiNoteOff { std::optional<MonoTime> received; bool keyed = false; std::uint8_t key = 0; std::uint8_t channel = 0; };
struct MidiNoteOn {
  std::optional<MonoTime> received;
  float velocity = 0.0f;
  bool keyed = false;
  std::uint8_t key = 0;
  std::uint8_t channel = 0;
};
struct MpeExpression { std::optional<float> bend; std::optional<float> timbre; std::uint8_t channel = 0; };
struct UserCabIr { std::unique_ptr<CabinetBox> cabinet; };
struct ControlChange { std::uint8_t controller = 0; std::uint8_t value = 0; };
struct PitchBend { float bend = 0.0f; };
struct ChannelPressure { float pressure = 0.0f; };
struct ApplyPatch { std::unique_ptr<InstrumentBox> instrument; };
struct FinalGain { float gain = 0.0f; };
struct SeqTransport { bool play = false; };
struct DrumTransport { bool play = false; };
struct DrumFillIn { std::uint64_t index = 0; };
struct DrumHit { float velocity = 0.0f; std::uint8_t voice = 0; };
struct ExternalTempo { float bpm = 0.0f; };
struct GenSettings { std::unique_ptr<GenMusicSettings> settings; };
struct GenPlay { bool play = false; };
struct GenAudition { std::uint64_t layer = 0; };
struct MidiTransport { std::optional<double> position; bool playing = false; };
struct ClsSettings { std::unique_ptr<ClassicalSettings> settings; };
struct ClsPlay { bool play = false; };
struct ClsSeek { std::int32_t bars = 0; };
struct ClsStop {};
struct GenSlotPatch { std::uint64_t slot = 0; std::unique_ptr<Engine> engine; };
struct ClsSlotPatch { std::uint64_t slot = 0; std::unique_ptr<Engine> engine; };
struct SoundSetSlotPatch { std::uint64_t slot = 0; std::unique_ptr<Engine> engine; };

}  // namespace cmd

// The kinds, numbered 2 to 31 in the order of the payloads above.
enum class CommandKind : std::uint8_t {
  None = 0,
  NoteOn = 2, NoteOff, AllNotesOff, Sustain, PolyPressure, MidiNoteOff, MidiNoteOn, MpeExpression,
  UserCabIr, ControlChange, PitchBend, ChannelPressure, ApplyPatch, FinalGain, SeqTransport,
  DrumTransport, DrumFillIn, DrumHit, ExternalTempo, GenSettings, GenPlay, GenAudition,
  MidiTransport, ClassicalSettings, ClsPlay, ClsSeek, ClsStop, GenSlotPatch, ClsSlotPatch,
  SoundSetSlotPatch,
};

// One command. The payload's alternative index is its kind less one (index 0: no command).
class EngineCommand {
 public:
  using Payload = std::variant<std::monostate, cmd::NoteOn, cmd::NoteOff, cmd::AllNotesOff, cmd::Sustain,
                               cmd::PolyPressure, cmd::MidiNoteOff, cmd::MidiNoteOn, cmd::MpeExpression,
                               cmd::UserCabIr, cmd::ControlChange, cmd::PitchBend, cmd::ChannelPressure,
                               cmd::ApplyPatch, cmd::FinalGain, cmd::SeqTransport, cmd::DrumTransport,
                               cmd::DrumFillIn, cmd::DrumHit, cmd::ExternalTempo, cmd::GenSettings,
                               cmd::GenPlay, cmd::GenAudition, cmd::MidiTransport, cmd::ClsSettings,
                               cmd::ClsPlay, cmd::ClsSeek, cmd::ClsStop, cmd::GenSlotPatch,
                               cmd::ClsSlotPatch, cmd::SoundSetSlotPatch>;

  EngineCommand() = default;
  template <typename P>
    requires(!std::is_same_v<std::remove_cvref_t<P>, EngineCommand>)
  EngineCommand(P&& payload) : payload_(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  CommandKind kind() const {
    return payload_.index() == 0 ? CommandKind::None : static_cast<CommandKind>(payload_.index() + 1);
  }
  Payload& payload() { return payload_; }
  const Payload& payload() const { return payload_; }
  // Whether applying it hands an object back on the return path.
  bool returns_object() const {
    switch (kind()) {
      case CommandKind::UserCabIr:
      case CommandKind::ApplyPatch:
      case CommandKind::GenSettings:
      case CommandKind::ClassicalSettings:
      case CommandKind::GenSlotPatch:
      case CommandKind::ClsSlotPatch:
      case CommandKind::SoundSetSlotPatch:
        return true;
      default:
        return false;
    }
  }

 private:
  Payload payload_;
};

// An ApplyPatch with a copy for every engine after the first of a stack of `engines`.
EngineCommand make_apply_patch(EnginePatch patch, std::size_t engines = 1);
// A DrumHit from the command's unsigned voice number: held to 255 before it narrows to the
// voice byte, so 256 does not become voice 0 (the callback ignores voices above 15); the
// velocity held to 0..1.
EngineCommand make_drum_hit(std::uint64_t voice, float velocity);
EngineCommand make_gen_settings(const GenMusicSettings& settings);
EngineCommand make_classical_settings(const ClassicalSettings& settings);
// A UserCabIr with the response resampled and normalised for `output_rate`.
EngineCommand make_user_cab_ir(std::span<const float> samples, float ir_rate, double output_rate);

}  // namespace moravox
