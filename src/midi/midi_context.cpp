/*
 * Assembles the shared context so that none of its holders is null, and gives MIDI code its
 * outlets to the engine and the page, which ignore a null pointer and discard the result.
 */
#include "midi/midi_context.hpp"

#include <utility>

namespace moravox {

std::shared_ptr<MidiContext> make_midi_context(std::shared_ptr<Guarded<SynthParams>> params,
                                               std::shared_ptr<EngineLink> engine,
                                               std::shared_ptr<Guarded<std::optional<std::string>>> wanted,
                                               std::shared_ptr<WavetableCache> wavetables,
                                               std::shared_ptr<std::atomic<std::uint32_t>> sample_rate,
                                               std::shared_ptr<Guarded<LearnState>> learn,
                                               std::shared_ptr<AppHandleSlot> app) {
  auto ctx = std::make_shared<MidiContext>();
  // A holder that is passed in stays shared with the caller; a fresh one is known only through
  // this context. The same goes for each line below.
  ctx->params = params ? std::move(params) : std::make_shared<Guarded<SynthParams>>();
  ctx->engine = engine ? std::move(engine) : std::make_shared<EngineLink>();
  ctx->wanted = wanted ? std::move(wanted) : std::make_shared<Guarded<std::optional<std::string>>>();
  ctx->wavetables = wavetables ? std::move(wavetables) : std::make_shared<WavetableCache>();
  // A fresh rate holder starts at 44100, so an instrument can be built before a rate has been
  // stored.
  ctx->sample_rate = sample_rate ? std::move(sample_rate) : std::make_shared<std::atomic<std::uint32_t>>(44100);
  ctx->learn = learn ? std::move(learn) : std::make_shared<Guarded<LearnState>>();
  ctx->app = app ? std::move(app) : std::make_shared<AppHandleSlot>();
  return ctx;
}

void post_engine_command(EngineLink* link, EngineCommand command) {
  if (link != nullptr) (void)send_engine_command(*link, std::move(command));
}

// The payload is passed on as it stands, so the caller must supply finished JSON.
void emit_midi_event(AppHandleSlot* app, std::string_view event, std::string_view payload_json) {
  if (app != nullptr) (void)app->emit(event, payload_json);
}

void emit_midi_notes_off(AppHandleSlot* app) { emit_midi_event(app, "midi-notes-off", "null"); }


}  // namespace moravox
