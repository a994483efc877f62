// The one shared application state of the process. Every stateful command receives it;
// the audio watchdog, the output restart and the background loaders reach the current
// patch, the engine link, the running output and the players' settings through it.
//
// Made once at start-up by `make_app_state` and shared by reference counting; `self_ref`
// lets code that holds only a plain reference get a counted one. Each field has its own
// lock (a `Guarded`) or is atomic, and no code holds two of them at once except in the
// documented orders: the audio slot before a shared block of the running output, the
// parameters before the engine link. The parameters and the wavetable cache are never
// held together.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/player_settings.hpp"
#include "audio/engine_link.hpp"
#include "moravox_engine.hpp"
#include "patch/synth_params.hpp"
#include "sources/wavetables.hpp"

namespace moravox {

// Defined by their own subsystems; only pointers to them are held here, so this header
// does not pull in the audio output, the MIDI input or the impulse responses.
struct AudioRuntime;     // audio/audio_thread.hpp: the running output stream
struct AudioConfig;      // audio/output_stream.hpp: the preferred sample rate and buffer size
struct ImpulseResponse;  // sources/impulse_response.hpp: a loaded amplifier impulse response
struct MidiPorts;        // midi/midi_ports.hpp: MIDI input names and the connected port
struct LearnState;       // midi/learn_state.hpp: MIDI learn

inline constexpr std::uint32_t kDefaultSampleRate = 44100;
inline constexpr std::size_t kGeneratorPlayer = 0;
inline constexpr std::size_t kComposerPlayer = 1;

struct AppState {
  // ---- The patch and the instruments built from it --------------------------------------
  // The current patch; shared with the MIDI thread.
  std::shared_ptr<Guarded<SynthParams>> params = std::make_shared<Guarded<SynthParams>>();
  // The running output's command sender; holds no sender until an output starts. Shared
  // with the MIDI thread.
  std::shared_ptr<EngineLink> engine_tx = std::make_shared<EngineLink>();
  // Built wavetables by id; the cache locks itself for each call. Shared with the MIDI thread.
  std::shared_ptr<WavetableCache> wavetables = std::make_shared<WavetableCache>();
  // The rate at which instruments are built; shared with the MIDI thread.
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate =
      std::make_shared<std::atomic<std::uint32_t>>(kDefaultSampleRate);
  // The order of instrument pushes (params/push.hpp). Each copy of the parameters taken for
  // a push is stamped under the parameters lock; `last_sent` is the newest stamp that went
  // to the audio callback, guarded by `mutex`, so an older copy finishing its build late is
  // dropped instead of replacing a newer instrument.
  struct PushOrder {
    std::atomic<std::uint64_t> next_stamp{0};
    std::mutex mutex;
    std::uint64_t last_sent = 0;
  } push_order;

  // ---- MIDI input (all shared with the MIDI thread) ----------------------------------------
  // Written by the MIDI port scan.
  std::shared_ptr<Guarded<MidiPorts>> midi_ports;
  // The MIDI input the user chose.
  std::shared_ptr<Guarded<std::optional<std::string>>> midi_wanted =
      std::make_shared<Guarded<std::optional<std::string>>>();
  std::shared_ptr<Guarded<LearnState>> learn;

  // ---- Audio output -------------------------------------------------------------------------
  // The running output, or none.
  Guarded<std::shared_ptr<AudioRuntime>> audio;
  // The text of a failed audio start; nothing but start-up writes it.
  Guarded<std::optional<std::string>> audio_start_error;
  // The output device stored by the output restart; none means the default device.
  Guarded<std::optional<std::string>> output_device;
  // The preferred rate and buffer size; empty means neither is set.
  Guarded<std::shared_ptr<const AudioConfig>> audio_config;
  // The last loaded amplifier impulse response, sent again after an output restart.
  Guarded<std::shared_ptr<const ImpulseResponse>> amp_ir;

  // ---- The players: the generator and the classical composer ---------------------------------
  Guarded<GenDto> gen_settings;
  Guarded<ClsDto> cls_settings;
  std::atomic<bool> gen_playing{false};
  std::atomic<bool> cls_playing{false};
  // Patch names loaded into each player's slots, by player (kGeneratorPlayer, kComposerPlayer).
  std::array<Guarded<std::vector<std::string>>, 2> loaded_slots;
  // The classical player's current sound set and the progress of its load.
  Guarded<std::string> sound_set;
  std::atomic<std::uint32_t> sound_set_done{0};
  std::atomic<std::uint32_t> sound_set_total{0};
  std::atomic<std::uint32_t> sound_set_generation{0};
  std::atomic<std::uint32_t> sound_set_ready{0};  // 0 or 1

  // ---- The shell ----------------------------------------------------------------------------
  // The shell's handle once its setup hook has run; the asynchronous commands report their
  // progress through it.
  std::shared_ptr<AppHandleSlot> app_handle_slot = std::make_shared<AppHandleSlot>();
  // Set once, right after creation.
  std::weak_ptr<AppState> self_ref;

  // A counted reference to this state (empty only while it is being destroyed).
  std::shared_ptr<AppState> counted() const { return self_ref.lock(); }
};

// The state with every field at its start value and `self_ref` set.
std::shared_ptr<AppState> make_app_state();

}  // namespace moravox
