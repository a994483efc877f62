// Note handling: drum keys, mono release order, channel-keyed note-offs, the tail cap, MPE
// expression, swell notes, all-notes-off and the controller commands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine.hpp"
#include "engine_test_patch.hpp"

namespace moravox {
namespace {

// At this rate 480 samples last 10 ms, which gives the render lengths below their durations.
constexpr float kRate = 48000.0f;

using test::render_samples;

// With the drum box enabled for MIDI, key 36 strikes a drum and takes no voice, while key 34 falls
// through to the synth voices. A drum key at velocity 0 does neither.
TEST(EngineNotes, DrumKeysHitTheDrumBoxAndStartNoVoice) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.fx.drumboxMidiGm = 1;
  p.fx.drumboxEnabled = 1;
  Engine e(p);
  e.note_on(36, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 0u);
  EXPECT_NE(e.rack().drum_sequencer().status().hits, 0u);
  e.note_on(34, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 1u);
  // A fresh engine is needed, since the first one already has a hit in its status.
  Engine quiet(p);
  quiet.note_on(36, 0.0f);
  EXPECT_EQ(quiet.active_voice_count(), 0u);
  EXPECT_EQ(quiet.rack().drum_sequencer().status().hits, 0u);
}

TEST(EngineNotes, MonoReleaseOrderGlidesBackThroughHeldKeys) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.mono = true;
  p.glide = 0.05f;
  Engine e(p);
  for (int k : {60, 64, 67}) e.note_on(k, 0.8f);
  // Lets the envelope clock run before t0 is taken, so that a restarted attack would show as a
  // changed time.
  render_samples(e, 480);
  ASSERT_EQ(e.active_voice_count(), 1u);
  const double t0 = e.slot_voice(0).envs[0].time;
  const float offset = e.slot_voice(0).glide_offset;
  e.note_off(67);  // back to 64, gliding from where the pitch is, no new attack
  EXPECT_EQ(e.slot_voice(0).key, 64);
  EXPECT_FALSE(e.slot_voice(0).released);
  EXPECT_EQ(e.slot_voice(0).envs[0].time, t0);
  // Key plus offset is the sounding pitch and must not jump when the key changes. With an offset
  // of -1 the pitch is 66, so the new offset from key 64 is 2.
  EXPECT_FLOAT_EQ(e.slot_voice(0).glide_offset, (67.0f + offset) - 64.0f);
  e.note_off(60);  // not sounding: nothing audible changes
  EXPECT_EQ(e.slot_voice(0).key, 64);
  EXPECT_FALSE(e.slot_voice(0).released);
  // Releasing 67 and 60 leaves 64 as the only held key.
  EXPECT_EQ(e.mono_stack_size(), 1u);
  // Press 60 again and release it: back to 64.
  e.note_on(60, 0.8f);
  e.note_off(60);
  EXPECT_EQ(e.slot_voice(0).key, 64);
  e.note_off(64);  // the last key: the voice is released
  EXPECT_TRUE(e.slot_voice(0).released);
}

// Releasing keys in the reverse order of pressing steps back through the stack, 67 to 64 to 60.
// The single voice is released only when the last key goes up.
TEST(EngineNotes, MonoPressAndReleaseInTheGivenOrder) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.mono = true;
  p.glide = 0.05f;
  Engine e(p);
  for (int k : {60, 64, 67}) e.note_on(k, 0.8f);
  e.note_off(67);
  EXPECT_EQ(e.slot_voice(0).key, 64);
  e.note_off(64);
  EXPECT_EQ(e.slot_voice(0).key, 60);
  EXPECT_FALSE(e.slot_voice(0).released);
  e.note_off(60);
  EXPECT_TRUE(e.slot_voice(0).released);
}

// The same key on two channels gives two voices, told apart by the channel in the map key.
TEST(EngineNotes, ChannelKeyedNoteOffReleasesOnlyThatChannel) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(test::sine_engine_patch(kRate)));
  Engine& e = *engines.front();
  e.note_on_channel(60, 2, true, 0.8f);
  e.note_on_channel(60, 5, true, 0.8f);
  ASSERT_EQ(e.active_voice_count(), 2u);
  note_off_channel(engines, 60, 2, true);
  // Looked up after the note-off: a voice in its release still has its entry in the key map.
  const std::size_t on2 = *e.key_map().find(note_key_of(60, 2, true));
  const std::size_t on5 = *e.key_map().find(note_key_of(60, 5, true));
  EXPECT_TRUE(e.slot_voice(on2).released);
  EXPECT_FALSE(e.slot_voice(on5).released);
  e.note_off(60);  // the user interface's note-off: every channel
  EXPECT_TRUE(e.slot_voice(on5).released);
}

TEST(EngineNotes, TheSeventeenthRetiredVoiceCutsTheOldestTail) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.voices = 1;
  Engine e(p);
  // Eighteen notes on one slot make 17 steals, one more than the tail list holds. Tails are kept
  // oldest first, so keys 41 to 56 remain and 57 holds the slot.
  for (int k = 40; k < 58; ++k) e.note_on(k, 0.8f);  // each steals the only slot
  EXPECT_EQ(e.active_voice_count(), 1u);
  ASSERT_EQ(e.tail_count(), kMaxTailVoices);
  EXPECT_EQ(e.tail_voice(0).key, 41);  // key 40 was cut
  EXPECT_EQ(e.tail_voice(15).key, 56);
  EXPECT_EQ(e.slot_voice(0).key, 57);
}

TEST(EngineNotes, MpeBendOnOneChannelOnly) {
  std::vector<std::unique_ptr<Engine>> engines;
  EnginePatch p = test::sine_engine_patch(kRate);
  p.bendRange = 12.0f;
  // With one voice, each new note pushes the previous one to the tail list, so the test covers
  // expression on tails as well as on the slot.
  p.voices = 1;
  engines.push_back(std::make_unique<Engine>(p));
  Engine& e = *engines.front();
  e.note_on_channel(60, 3, true, 0.8f);
  e.note_on_channel(62, 3, true, 0.8f);  // the first goes to the tail list
  e.note_on(64, 0.8f);
  // slot: key 64 on channel 0; tails: 60 and 62 on channel 3
  apply_mpe_expression(engines, 3, true, false, 0.5f, 0.0f);
  EXPECT_EQ(e.slot_voice(0).mpe_bend, 0.0f);
  ASSERT_EQ(e.tail_count(), 2u);
  // The bend is the input times the bend range: 0.5 * 12 = 6. Tails follow it too, as they are
  // still sounding on their channel.
  EXPECT_FLOAT_EQ(e.tail_voice(0).mpe_bend, 6.0f);
  EXPECT_FLOAT_EQ(e.tail_voice(1).mpe_bend, 6.0f);
  // Only the low four bits of the channel count, 19 & 15 = 3. The two flags choose what is
  // written, here the timbre and not the bend.
  apply_mpe_expression(engines, 19, false, true, 0.0f, 1.0f);  // channel 19 is channel 3
  EXPECT_FLOAT_EQ(e.tail_voice(0).mpe_timbre, 1.0f);
  EXPECT_FLOAT_EQ(e.tail_voice(0).mpe_timbre_unipolar, 1.0f);
  EXPECT_FLOAT_EQ(e.slot_voice(0).mpe_timbre, 0.0f);

  EnginePatch negative = p;
  // A negative range counts as zero, so even a full bend of 1.0 leaves the pitch alone rather than
  // moving it by -3.
  negative.bendRange = -3.0f;
  Engine n(negative);
  n.note_on_channel(60, 3, true, 0.8f);
  n.apply_mpe(3, true, false, 1.0f, 0.0f);
  EXPECT_EQ(n.slot_voice(0).mpe_bend, 0.0f);
}

// An ordinary voice takes the start velocity of 0.2; the ramp length and the target of 0.9 do not
// change it.
TEST(EngineNotes, SwellNotesWithoutASubEnginePlayAtTheStartVelocity) {
  Engine e(test::sine_engine_patch(kRate));
  e.note_on_swell(60, 48000, 0.2f, 0.9f);
  ASSERT_EQ(e.active_voice_count(), 1u);
  EXPECT_FLOAT_EQ(e.slot_voice(0).velocity, 0.2f);
}

TEST(EngineNotes, SwellNotesOnTheSubEngineRampTowardsTheTarget) {
  Engine e(test::plain_soundfont_patch(test::sine_soundfont_preset(), kRate));
  ASSERT_TRUE(e.sub_engine_in_use());
  // The ramp lasts 4800 samples, exactly the first render, so the second render is heard at the
  // target velocity.
  e.note_on_swell(69, 4800, 0.2f, 0.8f);
  std::vector<float> a(4800, 0.0f), b(4800, 0.0f);
  e.render(a, b);
  std::vector<float> c(4800, 0.0f), d(4800, 0.0f);
  e.render(c, d);
  float early = 0.0f, late = 0.0f;
  // Only the first 480 samples, a tenth of the ramp, count as early. The level already rises
  // within them, hence the bound of 4 rather than the full ratio of 16.
  for (std::size_t i = 0; i < 480; ++i) early = std::max(early, std::fabs(a[i]));
  for (float x : c) late = std::max(late, std::fabs(x));
  EXPECT_GT(late, 4.0f * early);  // (0.8 / 0.2)^2 = 16 times the level at the end
}

// In mono mode both notes share slot 0. Key map, mono stack and last note are emptied at once, but
// the voice only enters its release and frees the slot later.
TEST(EngineNotes, AllNotesOffReleasesEverythingAndClearsTheLists) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.mono = true;
  Engine e(p);
  e.note_on(60, 0.8f);
  e.note_on(62, 0.8f);
  e.all_notes_off();
  EXPECT_TRUE(e.slot_voice(0).released);
  EXPECT_EQ(e.key_map().size(), 0u);
  EXPECT_EQ(e.mono_stack_size(), 0u);
  EXPECT_FALSE(e.last_note_set());
  // 200 ms is long enough here for the release to finish and the slot to be freed.
  render_samples(e, 9600);
  EXPECT_EQ(e.active_voice_count(), 0u);
}

// Keys go to the arpeggiator's held list instead of to voices. A repeated press is stored once, so
// three presses leave two keys, and the arpeggiator stops when the last is released.
TEST(EngineNotes, ArpeggiatorModeCollectsKeysAndStartsNoVoice) {
  EnginePatch p = test::sine_engine_patch(kRate);
  p.seq.enabled = false;
  p.arp.enabled = true;
  Engine e(p);
  e.note_on(60, 0.8f);
  e.note_on(60, 0.8f);
  e.note_on(64, 0.8f);
  EXPECT_EQ(e.active_voice_count(), 0u);
  EXPECT_EQ(e.scheduler().arp().held().size(), 2u);
  EXPECT_TRUE(e.scheduler().arp().running());
  e.note_off(60);
  e.note_off(64);
  EXPECT_FALSE(e.scheduler().arp().running());
}

// A key held while the arpeggiator (or the sequencer) was on and released after it was
// switched off must not stay held: switched back on with no key down, nothing plays.
TEST(EngineNotes, AKeyReleasedWhileTheArpeggiatorIsOffDoesNotPlayLater) {
  // The route the note-off takes: Plain calls the engine's note_off, the other two go through
  // note_off_channel with its last argument true or false.
  enum class Off { Plain, Keyed, Unkeyed };
  struct Case {
    const char* what;
    bool seq;
    Off off;
  };
  const Case cases[] = {
      {"arpeggiator, note_off", false, Off::Plain},
      {"arpeggiator, channel-keyed note-off", false, Off::Keyed},
      {"arpeggiator, MIDI note-off not keyed", false, Off::Unkeyed},
      {"sequencer, note_off", true, Off::Plain},
      {"sequencer, channel-keyed note-off", true, Off::Keyed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnginePatch on = test::sine_engine_patch(kRate);
    if (c.seq) {
      on.seq.enabled = true;
      on.seq.tracks[0].on = true;
      on.seq.tracks[0].length = 4;
      // Every step is switched on, so a track left running could not pass as silent merely because
      // its pattern is empty.
      for (auto& st : on.seq.tracks[0].steps) st.on = true;
    } else {
      on.arp.enabled = true;
    }
    EnginePatch off = on;
    off.arp.enabled = false;
    off.seq.enabled = false;
    // Copied before any patch is applied: apply_patch takes a non-const reference, so a patch
    // already handed over is not reused.
    EnginePatch again = on;

    std::vector<std::unique_ptr<Engine>> engines;
    engines.push_back(std::make_unique<Engine>(on));
    Engine& e = *engines[0];
    if (c.off == Off::Plain) {
      e.note_on(60, 0.8f);
    } else {
      // The press uses the same channel and flag as the release below, so that both refer to the
      // same note.
      e.note_on_channel(60, 2, c.off == Off::Keyed, 0.8f);
    }
    render_samples(e, 12000);
    // The mode goes off while the key is still down, so the release that follows arrives with
    // arpeggiator and sequencer both disabled.
    e.apply_patch(off);
    if (c.off == Off::Plain) {
      e.note_off(60);
    } else {
      note_off_channel(engines, 60, 2, c.off == Off::Keyed);
    }
    render_samples(e, 4800);
    e.apply_patch(again);
    EXPECT_TRUE(e.scheduler().arp().held().empty());
    EXPECT_FALSE(e.scheduler().seq().running());
    int sounding_blocks = 0;
    // Four seconds in 750 blocks. Each block counts at most once, and voices already in release
    // are left out, so fading tails do not fail the test.
    for (int b = 0; b < 48000 * 4 / 256; ++b) {
      render_samples(e, 256);
      for (std::size_t s = 0; s < e.polyphony(); ++s) {
        if (e.slot_in_use(s) && !e.slot_voice(s).released) {
          ++sounding_blocks;
          break;
        }
      }
    }
    EXPECT_EQ(sounding_blocks, 0);
  }
}

// Controller values are scaled by 127, and numbers 11 and 64 also show up under the expression and
// sustain entries. Number 200 is outside the range and dropped, while a pressure of 3.0 is clamped
// to 1.
TEST(EngineControllers, CommandsReachTheEngineAndEveryVoice) {
  Engine e(test::initial_engine_patch(kRate));
  e.note_on(60, 0.8f);
  e.note_on(61, 0.8f);
  e.set_controller(11, 64);
  e.set_controller(64, 127);
  e.set_controller(200, 127);  // ignored
  e.set_channel_pressure(3.0f);
  EXPECT_FLOAT_EQ(e.controllers()[11], 64.0f / 127.0f);
  EXPECT_FLOAT_EQ(e.controllers()[kCtlExpression], 64.0f / 127.0f);
  EXPECT_EQ(e.controllers()[kCtlSustain], 1.0f);
  EXPECT_EQ(e.controllers()[kCtlChannelPressure], 1.0f);
  for (std::size_t s = 0; s < 2; ++s) {
    // Both sounding voices must hold the same controller values as the engine after each change.
    EXPECT_EQ(e.slot_voice(s).controllers, e.controllers());
  }
  // Poly pressure is addressed by key, so it reaches the voice of key 61 in slot 1 and leaves slot
  // 0 at zero.
  e.set_poly_pressure(61, 0.4f);
  EXPECT_FLOAT_EQ(e.slot_voice(1).poly_pressure, 0.4f);
  EXPECT_EQ(e.slot_voice(0).poly_pressure, 0.0f);
}

// Keys are limited to 0 to 127 and velocities to 0 to 1. The note with velocity -1 still takes
// slot 1, sounding at velocity 0.
TEST(EngineNotes, KeysOutsideTheByteRangeAreClamped) {
  Engine e(test::sine_engine_patch(kRate));
  e.note_on(-40, 2.0f);
  e.note_on(400, -1.0f);
  EXPECT_EQ(e.slot_voice(0).key, 0);
  EXPECT_EQ(e.slot_voice(0).velocity, 1.0f);
  EXPECT_EQ(e.slot_voice(1).key, 127);
  EXPECT_EQ(e.slot_voice(1).velocity, 0.0f);
  e.note_on_channel(60, 99, true, 0.5f);  // channel's low four bits
  // 99 is 96 + 3, so the stored channel is 3.
  EXPECT_EQ(e.slot_voice(2).channel, 99 & 15);
}

}  // namespace
}  // namespace moravox
