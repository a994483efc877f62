/*
 * Checks the state that make_app_state() hands out before any command has run, and how
 * AppHandleSlot treats events on either side of install(). RecordingSink plays the receiving end:
 * it stores events in arrival order and returns a settable answer, so a test can tell delivery
 * apart from the value that emit() passes back. Neither test opens an audio output.
 */
#include "app/app_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"

namespace moravox {
namespace {

class RecordingSink final : public EventSink {
 public:
  bool emit(std::string_view event, std::string_view payload) override {
    events.emplace_back(std::string(event), std::string(payload));
    return answer;
  }
  std::vector<std::pair<std::string, std::string>> events;
  bool answer = true;
};

TEST(AppStateTest, StartValues) {
  auto state = make_app_state();
  ASSERT_EQ(state->counted(), state);
  {
    // The lock result lives in its own block and is gone before the other members are read.
    // Comparing JSON text covers the fields the record writes.
    auto params = state->params->lock();
    ASSERT_TRUE(params.has_value());
    EXPECT_EQ(json::record_of<SynthParams>().to_json(**params), json::record_of<SynthParams>().to_json(init_patch()));
  }
  EXPECT_EQ(state->sample_rate->load(), 44100u);
  EXPECT_EQ(state->wavetables->size(), 0u);
  ASSERT_TRUE(state->engine_tx);
  EXPECT_FALSE(state->engine_tx->has_sender());
  EXPECT_FALSE(**state->audio.lock());
  EXPECT_FALSE(**state->audio_start_error.lock());
  EXPECT_FALSE(**state->output_device.lock());
  EXPECT_FALSE(**state->midi_wanted->lock());
  EXPECT_EQ(**state->gen_settings.lock(), GenDto{});
  EXPECT_EQ(**state->cls_settings.lock(), ClsDto{});
  EXPECT_TRUE((*state->loaded_slots[kGeneratorPlayer].lock())->empty());
  EXPECT_TRUE((*state->loaded_slots[kComposerPlayer].lock())->empty());
  EXPECT_TRUE((*state->sound_set.lock())->empty());
  // One sum checks four counters, so a failure shows the total and not which counter was off.
  EXPECT_EQ(state->sound_set_generation.load() + state->sound_set_ready.load() + state->sound_set_done.load() +
                state->sound_set_total.load(),
            0u);
  EXPECT_FALSE(state->gen_playing.load());
  EXPECT_FALSE(state->cls_playing.load());
  std::weak_ptr<AppState> weak = state;
  state.reset();
  EXPECT_TRUE(weak.expired());  // self_ref holds no count
}

TEST(AppHandleSlotTest, EventsBeforeTheHandleAreDroppedAndAfterItDelivered) {
  AppHandleSlot slot;
  EXPECT_FALSE(slot.installed());
  EXPECT_FALSE(slot.emit("audio-error", "\"early\""));
  auto sink = std::make_shared<RecordingSink>();
  slot.install(sink);
  EXPECT_TRUE(slot.installed());
  EXPECT_TRUE(slot.emit("midi-note", "{\"note\":60}"));
  EventSink& as_sink = slot;
  EXPECT_TRUE(as_sink.emit("audio-error", "\"late\""));
  // A sink that answers false has still received the event, so "midi-learn" belongs in the
  // expected list. The early "audio-error" does not: it was dropped, not queued for install().
  sink->answer = false;
  EXPECT_FALSE(slot.emit("midi-learn", "null"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"midi-note", "{\"note\":60}"}, {"audio-error", "\"late\""}, {"midi-learn", "null"}};
  EXPECT_EQ(sink->events, expected);
}

}  // namespace
}  // namespace moravox
