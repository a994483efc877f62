// The record that the MIDI thread and the callback of every connection share, and the two
// ways every MIDI path reaches out: posting an engine command and emitting a page event.
// Each holder has its own lock; MIDI code takes them one at a time, except the learn state
// before the parameters and the parameters before the wavetable cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "audio/audio_callback.hpp"  // monotonic_now
#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "moravox_engine.hpp"
#include "midi/learn_state.hpp"
#include "patch/synth_params.hpp"
#include "sources/wavetables.hpp"

namespace moravox {

// The external clock's tempo estimate (24 ticks per beat).
struct MidiClock {
  std::optional<MonoTime> last_tick;
  float tempo = 0.0f;
  std::uint32_t ticks = 0;  // accepted intervals since the last tempo was sent
};

struct MidiContext {
  std::shared_ptr<Guarded<SynthParams>> params;
  std::shared_ptr<EngineLink> engine;
  std::shared_ptr<Guarded<std::optional<std::string>>> wanted;
  std::shared_ptr<WavetableCache> wavetables;
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
  std::shared_ptr<Guarded<LearnState>> learn;
  std::shared_ptr<AppHandleSlot> app;
  Guarded<MidiClock> clock;
};

// Every holder present (made fresh where not given), the clock at its start.
std::shared_ptr<MidiContext> make_midi_context(std::shared_ptr<Guarded<SynthParams>> params,
                                               std::shared_ptr<EngineLink> engine,
                                               std::shared_ptr<Guarded<std::optional<std::string>>> wanted,
                                               std::shared_ptr<WavetableCache> wavetables,
                                               std::shared_ptr<std::atomic<std::uint32_t>> sample_rate,
                                               std::shared_ptr<Guarded<LearnState>> learn,
                                               std::shared_ptr<AppHandleSlot> app);

// Sends on the link when it holds a sender; dropped otherwise. The outcome is not looked at.
void post_engine_command(EngineLink* link, EngineCommand command);
inline void post_engine_command(MidiContext& ctx, EngineCommand command) {
  post_engine_command(ctx.engine.get(), std::move(command));
}

// Emits through the slot; dropped when no shell handle is installed yet.
void emit_midi_event(AppHandleSlot* app, std::string_view event, std::string_view payload_json);
void emit_midi_notes_off(AppHandleSlot* app);  // "midi-notes-off", null payload

}  // namespace moravox
