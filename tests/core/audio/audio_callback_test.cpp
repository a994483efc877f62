// The audio callback: MIDI notes placed in the block, the sustain hold list, the clamps and
// ignored values of the commands, the players' commands, the return path under pressure,
// the per-block command cap, the published blocks, the conversions and the allocation-free
// steady state.
#include "audio/audio_callback.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "alloc_counter.hpp"
#include "audio_harness.hpp"

namespace moravox {
namespace {

using test::AudioHarness;
using test::HarnessSetup;

// The key and channel are cut to one byte, so a test can go above the note range with 128 to 255,
// but 256 would wrap to 0. With `t` empty the note has no time of receipt and starts at frame 0.
cmd::MidiNoteOn midi_on(int key, std::optional<MonoTime> t, int channel = 0, bool keyed = false) {
  return {t, 0.8f, keyed, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(channel)};
}
cmd::MidiNoteOff midi_off(int key, std::optional<MonoTime> t, int channel = 0, bool keyed = false) {
  return {t, keyed, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(channel)};
}

// Frames a voice has rendered in the block it started in: the block's length less the frame
// it started at.
std::uint64_t frames_sounded(const Engine& e, int key) {
  // With no sounding voice of the key the result is the largest 64-bit value, so a comparison
  // fails plainly instead of reading an empty optional.
  const auto slot = test::sounding_slot(e, key);
  return slot ? e.slot_voice(*slot).samples : ~std::uint64_t{0};
}

// A note is placed by how long after the previous block's start it was received: the delay times
// the rate, rounded down. 2.5 ms at 48 kHz gives frame 120, and 1 ms at 44.1 kHz gives 44.1, so
// frame 44. The result is held to the block, which is why a delay of 1 s lands on frame 255 of
// 256.
TEST(AudioCallback, MidiNotesStartAtTheirOffsetInTheBlock) {
  struct Case {
    const char* what;
    std::uint32_t rate;
    std::size_t frames;
    bool first_block;            // no previous block time yet
    std::optional<std::int64_t> received_ns;  // after the previous block's start
    std::uint64_t start_frame;
  };
  const Case cases[] = {
      {"2.5 ms at 48 kHz", 48000, 512, false, 2'500'000, 120},
      {"1 s into a 256-frame block: the last frame", 48000, 256, false, 1'000'000'000, 255},
      {"received before the previous block", 48000, 256, false, -1'000'000, 0},
      {"no time of receipt", 48000, 256, false, std::nullopt, 0},
      {"the first block", 48000, 256, true, 2'500'000, 0},
      {"44.1 kHz, 1 ms", 44100, 256, false, 1'000'000, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioHarness h({.rate = c.rate});
    const MonoTime previous = h.now;
    // The clock still reads `previous` here, so this block records it as the reference time. Left
    // out, there is nothing to measure from and the note falls back to frame 0.
    if (!c.first_block) h.block(c.frames);  // sets the previous block time
    h.advance_ns(5'000'000);
    std::optional<MonoTime> t;
    if (c.received_ns) t = AudioHarness::after(previous, *c.received_ns);
    h.send(midi_on(60, t));
    h.block(c.frames);
    EXPECT_EQ(frames_sounded(h.engine(), 60), c.frames - c.start_frame);
  }
}

// Notes are ordered by their frame, and those with the same frame must keep the order they were
// sent in. An unstable sort could turn on-then-off into off-then-on and leave key 60 sounding.
TEST(AudioCallback, EqualOffsetsKeepArrivalOrder) {
  AudioHarness h;
  const MonoTime start = h.now;
  h.block(256);
  // The integer division rounds down to 2083333 ns, which is a hair before frame 100 and would
  // floor to 99. The extra 1000 ns moves it to about 100.05, safely inside the frame.
  const MonoTime at100 = AudioHarness::after(start, 100 * 1'000'000'000LL / 48000 + 1000);
  const MonoTime at50 = AudioHarness::after(start, 50 * 1'000'000'000LL / 48000 + 1000);
  // Key 60: on then off at frame 100 (released); key 64: off then on at frame 100
  // (sounding), with an earlier note between them to make the sort move things.
  h.send(midi_on(60, at100));
  h.send(midi_off(64, at100));
  h.send(midi_on(62, at50));
  h.send(midi_off(60, at100));
  h.send(midi_on(64, at100));
  h.block(256);
  const Engine& e = h.engine();
  // Key 60 was started and released at the same frame, so its voice no longer counts as sounding.
  // The other two sounded for the rest of the block: 256 - 100 = 156 and 256 - 50 = 206 frames.
  EXPECT_FALSE(test::sounding_slot(e, 60).has_value());
  EXPECT_EQ(frames_sounded(e, 64), 156u);
  EXPECT_EQ(frames_sounded(e, 62), 206u);
}

// A block has room for a limited number of timed notes. After 255 fillers the note-on still gets a
// place and starts at frame 100, so it sounds for 156 frames; after 256 it gets none and starts at
// frame 0, sounding for all 256. It is never dropped.
TEST(AudioCallback, NotesBeyondTheTimedCapSoundFromTheBlockStart) {
  for (const std::size_t fillers : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(fillers);
    AudioHarness h;
    const MonoTime start = h.now;
    h.block(256);
    const MonoTime at100 = AudioHarness::after(start, 100 * 1'000'000'000LL / 48000 + 1000);
    // Note-offs for a key that is not sounding use up the timed places without starting or
    // stopping a voice.
    for (std::size_t i = 0; i < fillers; ++i) h.send(midi_off(1, at100));
    h.send(midi_on(60, at100));
    h.block(256);
    EXPECT_EQ(frames_sounded(h.engine(), 60), fillers < kTimedNoteRoom ? 156u : 256u);
  }
}

TEST(AudioCallback, KeysAboveTheNoteRangeAreIgnored) {
  AudioHarness h;
  h.send(cmd::NoteOn{1.0f, 200});
  h.send(midi_on(128, std::nullopt));
  h.send(cmd::PolyPressure{1.0f, 255});
  // The pedal goes down before the note-offs, so a bad key that was let through would show up in
  // the hold list.
  h.send(cmd::Sustain{true});
  h.send(cmd::NoteOff{200});
  h.send(midi_off(130, std::nullopt));
  h.block(128);
  EXPECT_EQ(h.engine().active_voice_count(), 0u);
  EXPECT_EQ(h.state().hold_list().size(), 0u);
}

// While the pedal is down a note-off is stored instead of releasing the voice. The stored entry is
// the key, channel and keying together, so the repeated MIDI note-off adds nothing, and neither
// does the page note-off for a key already stored. Lifting the pedal releases what was stored and
// empties the list.
TEST(AudioCallback, SustainHoldsMidiNoteOffsOncePerKeyChannelAndKeying) {
  AudioHarness h;
  h.send(midi_on(60, std::nullopt, 1, true));
  h.send(cmd::Sustain{true});
  h.send(midi_off(60, std::nullopt, 1, true));
  h.send(midi_off(60, std::nullopt, 1, true));
  h.send(cmd::NoteOff{60});  // a page note-off: the key is already held, on any channel
  h.block(128);
  ASSERT_EQ(h.state().hold_list().size(), 1u);
  EXPECT_EQ(h.state().hold_list().items()[0], (HeldNote{60, 1, true}));
  EXPECT_TRUE(test::sounding_slot(h.engine(), 60).has_value());
  h.send(cmd::Sustain{false});
  h.block(128);
  EXPECT_EQ(h.state().hold_list().size(), 0u);
  EXPECT_FALSE(test::sounding_slot(h.engine(), 60).has_value());
}

// A new note-on must cancel the note-off stored for its key. If the entry for key 60 stayed in the
// list, lifting the pedal would release the note that was just played.
TEST(AudioCallback, PageNoteOnAfterAHeldNoteOffIsNotCutByThePedal) {
  AudioHarness h;
  h.send(cmd::NoteOn{0.8f, 60});
  h.send(cmd::Sustain{true});
  h.send(cmd::NoteOff{60});
  h.block(128);
  EXPECT_EQ(h.state().hold_list().size(), 1u);
  h.send(cmd::NoteOn{0.8f, 60});
  h.send(cmd::Sustain{false});
  h.block(128);
  EXPECT_EQ(h.state().hold_list().size(), 0u);
  EXPECT_TRUE(test::sounding_slot(h.engine(), 60).has_value());
}

// The note is released although the pedal is down, and the stored note-off goes with it. The pedal
// state itself stays, so later note-offs are held again.
TEST(AudioCallback, AllNotesOffEmptiesTheHoldListAndKeepsThePedal) {
  AudioHarness h;
  h.send(cmd::NoteOn{0.8f, 60});
  h.send(cmd::Sustain{true});
  h.send(cmd::NoteOff{60});
  h.send(cmd::AllNotesOff{});
  h.block(128);
  EXPECT_EQ(h.state().hold_list().size(), 0u);
  EXPECT_TRUE(h.state().sustain());
  EXPECT_FALSE(test::sounding_slot(h.engine(), 60).has_value());
}

// The cases run in order on one engine with one note held, so each case sees the values left by
// those before it. Adding or moving a case can change what another one proves.
TEST(AudioCallback, ControllersBendAndFinalGainAreHeldToTheirRanges) {
  AudioHarness h;
  h.send(cmd::NoteOn{0.8f, 60});
  h.block(64);
  const auto slot = test::sounding_slot(h.engine(), 60);
  ASSERT_TRUE(slot.has_value());
  struct Case {
    const char* what;
    EngineCommand command;
    std::size_t controller;  // kControllerCount: look at the final gain instead
    float expected;
  };
  // The cases are pushed one by one because a braced list would have to copy its elements, while
  // the loop below moves each command out of its case.
  std::vector<Case> cases;
  cases.push_back({"mod wheel", cmd::ControlChange{1, 127}, kCtlModWheel, 1.0f});
  cases.push_back({"controller 1 itself", cmd::ControlChange{1, 127}, 1, 1.0f});
  cases.push_back({"value above 127", cmd::ControlChange{7, 200}, 7, 1.0f});
  // The value sent is 0, so a controller number that was wrapped or clamped into the table could
  // overwrite a stored value. The mod wheel must still read the 1.0 set by the first case.
  cases.push_back({"controller 128 ignored", cmd::ControlChange{128, 0}, kCtlModWheel, 1.0f});
  cases.push_back({"bend 0.5 with range 2", cmd::PitchBend{0.5f}, kCtlPitchBend, 1.0f});
  // The bend is clamped to 1 before it is multiplied by the range: 5.0 becomes 1.0, times 2 gives
  // 2.0. The half bend above gives 0.5 * 2 = 1.0.
  cases.push_back({"bend held to 1", cmd::PitchBend{5.0f}, kCtlPitchBend, 2.0f});
  cases.push_back({"channel pressure held", cmd::ChannelPressure{3.0f}, kCtlChannelPressure, 1.0f});
  cases.push_back({"final gain 3.5", cmd::FinalGain{3.5f}, kControllerCount, 2.0f});
  cases.push_back({"final gain below 0", cmd::FinalGain{-1.0f}, kControllerCount, 0.0f});
  // A NaN that reached the gain would fail the comparison, as NaN is equal to nothing, and would
  // spoil every sample multiplied by it.
  cases.push_back({"final gain NaN", cmd::FinalGain{std::numeric_limits<float>::quiet_NaN()}, kControllerCount, 0.0f});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.send(std::move(c.command));
    h.block(64);
    if (c.controller == kControllerCount) {
      EXPECT_EQ(h.stack().final_gain(), c.expected);
    } else {
      EXPECT_EQ(h.engine().controllers()[c.controller], c.expected);
      // The sounding voice has its own set of controller values, so a change must reach it as well
      // as the engine.
      EXPECT_EQ(h.engine().slot_voice(*slot).controllers[c.controller], c.expected);
    }
  }
}

// The first block sends only values just outside or far outside the ranges and expects no trace of
// them; the second sends valid ones, including the highest fill index 3, to show that the same
// commands do work. A drum hit is published as one bit per voice, so voice 0 sets bit 0.
TEST(AudioCallback, OutOfRangeTransportValuesChangeNothing) {
  AudioHarness h;
  const DrumSequencer& drums = h.engine().rack().drum_sequencer();
  h.send(cmd::DrumFillIn{4});
  h.send(cmd::ExternalTempo{0.0f});
  h.send(cmd::ExternalTempo{-90.0f});
  h.send(cmd::ExternalTempo{std::numeric_limits<float>::infinity()});
  h.send(make_drum_hit(16, 1.0f));
  // Cut to a byte, 256 would become 0, so the range must be checked on the full number before it
  // is narrowed.
  h.send(make_drum_hit(256, 1.0f));  // not voice 0
  h.block(128);
  EXPECT_EQ(drums.fill_index(), -1);
  EXPECT_EQ(h.engine().external_tempo_age(), kNoExternalTempoAge);
  EXPECT_EQ(h.blocks().drum.hits, 0u);
  h.send(make_drum_hit(0, 0.9f));
  h.send(cmd::DrumFillIn{3});
  h.send(cmd::ExternalTempo{100.0f});
  h.block(128);
  EXPECT_EQ(drums.fill_index(), 3);
  EXPECT_EQ(h.engine().external_tempo(), 100.0f);
  EXPECT_EQ(h.blocks().drum.hits & 1u, 1u);
}

TEST(AudioCallback, PlayerCommandsReachThePlayersThatArePresent) {
  AudioHarness h;
  auto gen_owned = std::make_unique<test::FakeGenerative>();
  auto cls_owned = std::make_unique<test::FakeClassical>();
  // The stack takes ownership of the players below, so the test keeps plain references, which stay
  // valid as long as the stack holds the players.
  test::FakeGenerative& gen = *gen_owned;
  test::FakeClassical& cls = *cls_owned;
  h.stack().install_generative(std::move(gen_owned));
  h.stack().install_classical(std::move(cls_owned));
  GenMusicSettings gs;
  gs.seed = 99;
  ClassicalSettings cs;
  cs.seed = 77;
  h.send(make_gen_settings(gs));
  h.send(cmd::GenPlay{true});
  h.send(cmd::GenAudition{4});
  h.send(make_classical_settings(cs));
  h.send(cmd::ClsPlay{true});
  h.send(cmd::ClsSeek{100});
  h.send(cmd::ClsSeek{-3});
  h.send(cmd::ClsStop{});
  h.send(cmd::MidiTransport{std::numeric_limits<double>::quiet_NaN(), true});
  h.block(128);
  EXPECT_EQ(gen.settings.seed, 99u);
  EXPECT_TRUE(gen.playing);
  EXPECT_EQ(gen.auditioned, 4u);
  EXPECT_EQ(cls.settings.seed, 77u);
  EXPECT_TRUE(cls.playing);
  // Each seek is clamped on its own before the player adds it up: 100 becomes 64, and 64 - 3 = 61.
  // Clamping the sum of 97 instead would give 64.
  EXPECT_EQ(cls.seek, 61);
  EXPECT_TRUE(cls.stop_requested);
  // A position that is not a number is passed on as no position, with value 0, but the playing
  // flag sent with it still counts. The fakes start with the opposite of all three, so these
  // checks fail if the command never arrives.
  for (const HostTransport& t : {gen.transport, cls.transport}) {
    EXPECT_EQ(t.value, 0u);
    EXPECT_FALSE(t.has_position);
    EXPECT_TRUE(t.playing);
  }
  // Position 0.0 is a real position, the start, and must not be mistaken for a missing one.
  h.send(cmd::MidiTransport{0.0, false});
  h.block(128);
  EXPECT_TRUE(gen.transport.has_position);
  EXPECT_FALSE(gen.transport.playing);
  {
    // The status blocks are shared with readers on other threads, so they are read under their
    // mutex, as a reader outside the callback would do.
    const std::lock_guard lock(h.blocks().gen_mutex);
    ASSERT_TRUE(h.blocks().gen.has_value());
    EXPECT_EQ(h.blocks().gen->seed, 99u);
  }
  {
    const std::lock_guard lock(h.blocks().cls_mutex);
    ASSERT_TRUE(h.blocks().cls.has_value());
    EXPECT_EQ(h.blocks().cls->seed, 77u);
  }
}

// A slot swap hands back the previous engine; an engine for a slot outside the player, or
// for a player that is absent, comes back itself. None is freed by the callback.
TEST(AudioCallback, SlotEnginesComeBackOnTheReturnChannel) {
  for (const bool players : {false, true}) {
    SCOPED_TRACE(players);
    AudioHarness h;
    test::FakeGenerative* gen = nullptr;
    if (players) {
      auto g = std::make_unique<test::FakeGenerative>();
      gen = g.get();
      h.stack().install_generative(std::move(g));
      h.stack().install_classical(std::make_unique<test::FakeClassical>());
    }
    auto make = [] { return std::make_unique<Engine>(test::default_engine_patch()); };
    std::vector<Engine*> sent;
    auto send_slot = [&](auto command) {
      // The address is noted before the move, since afterwards the command no longer holds the
      // engine.
      sent.push_back(command.engine.get());
      h.send(std::move(command));
    };
    send_slot(cmd::GenSlotPatch{2, make()});
    send_slot(cmd::GenSlotPatch{2, make()});  // replaces the first when the player is there
    // Cut to 32 bits this slot number would be 1, a slot that exists. The check that layer 1 is
    // still empty catches that.
    send_slot(cmd::GenSlotPatch{(std::uint64_t{1} << 32) + 1, make()});  // not slot 1
    send_slot(cmd::ClsSlotPatch{9, make()});
    // The sound set of the fake has 92 slots, 0 to 91, so this is the first one outside.
    send_slot(cmd::SoundSetSlotPatch{92, make()});
    h.block(64);
    std::set<void*> back;
    for (const ReturnItem& item : h.take_returns(false)) {
      EXPECT_EQ(item.kind, ReturnKind::Engine);
      back.insert(item.object);
      dispose_return_item(item);
    }
    if (players) {
      // Back come the first engine, replaced by the second, and the two with slots out of range.
      // The second stays in layer 2 and the fourth in part 9. An empty slot that is filled hands
      // back nothing, so no null pointer appears in the set.
      EXPECT_EQ(back, (std::set<void*>{sent[0], sent[2], sent[4]}));
      EXPECT_EQ(gen->layers[2].get(), sent[1]);
      EXPECT_EQ(gen->layers[1], nullptr);
    } else {
      EXPECT_EQ(back, std::set<void*>(sent.begin(), sent.end()));
    }
  }
}

// When the way back is full the callback must neither free an instrument nor lose it, so it stops
// taking patches until there is room. Patch i asks for 1 + i voices, which makes the polyphony
// tell which patch was applied last: 16 after the first block, 17 once the owner has made room.
TEST(AudioCallback, SeventeenInstrumentsInOneBlockAllComeBackToTheOwner) {
  AudioHarness h;
  std::vector<void*> sent;
  for (int i = 0; i < 17; ++i) {
    EngineCommand c = make_apply_patch(test::default_engine_patch(48000.0f, 1 + i));
    sent.push_back(std::get<cmd::ApplyPatch>(c.payload()).instrument.get());
    h.send(std::move(c));
  }
  h.block(64);
  // The channel holds 8, the pending list 8; the seventeenth waits in the command channel.
  EXPECT_EQ(h.state().pending().size(), 8u);
  EXPECT_EQ(h.engine().polyphony(), 16u);
  std::vector<void*> back;
  // Each round empties the channel and then runs a block, which refills it from the pending list.
  // That takes 8, 8 and 1 instruments; the limit of 4 rounds ends the loop if some never come
  // back.
  for (int round = 0; round < 4 && back.size() < sent.size(); ++round) {
    for (const ReturnItem& item : h.take_returns(false)) {
      if (item.kind == ReturnKind::Instrument) back.push_back(item.object);
      dispose_return_item(item);
    }
    h.block(64);
  }
  for (const ReturnItem& item : h.take_returns(false)) {
    if (item.kind == ReturnKind::Instrument) back.push_back(item.object);
    dispose_return_item(item);
  }
  EXPECT_EQ(back, sent);  // in order, every one
  EXPECT_EQ(h.engine().polyphony(), 17u);
}

TEST(AudioCallback, APatchWaitsWhileTheEnginesReleaseListIsNearlyFull) {
  AudioHarness h;
  int freed = 0;
  // This leaves one place fewer than a patch may need, the smallest fill at which the patch has to
  // wait.
  const std::size_t kept = DeferredRelease::kHandleRoom - DeferredRelease::kRoomForOnePatch + 1;
  for (std::size_t i = 0; i < kept; ++i) {
    // The counting deleter shows when the last handle goes away. The engine's list holds the only
    // one, so a count above 0 during a block would mean that the callback freed memory.
    h.engine().released().keep(std::shared_ptr<int>(new int(0), [&freed](int* p) {
      ++freed;
      delete p;
    }));
  }
  h.send(make_apply_patch(test::default_engine_patch(48000.0f, 3)));
  h.block(64);
  // The waiting patch is not lost: the first block ends by emptying the release list, and the next
  // one applies the patch, taking the polyphony from 8 to 3.
  EXPECT_EQ(h.engine().polyphony(), 8u);  // held back
  EXPECT_EQ(h.engine().released().size(), 0u);  // handed over at the block's end
  EXPECT_EQ(freed, 0);
  h.block(64);
  EXPECT_EQ(h.engine().polyphony(), 3u);
  EXPECT_EQ(freed, 0);  // nothing freed by the callback
  h.take_returns();
  EXPECT_EQ(freed, static_cast<int>(kept));  // freed by the owner
}

TEST(AudioCallback, TakesAtMost4096CommandsPerBlock) {
  AudioHarness h;
  // Each gain is different and well under the limit of 2.0, so the gain left after a block tells
  // how many commands it took: 4096 in the first, the other 904 in the second.
  for (int i = 1; i <= 5000; ++i) h.send(cmd::FinalGain{static_cast<float>(i) / 10000.0f});
  h.block(64);
  EXPECT_EQ(h.stack().final_gain(), 4096.0f / 10000.0f);
  h.block(64);
  EXPECT_EQ(h.stack().final_gain(), 5000.0f / 10000.0f);
}

// One command serves both engines, yet only one box comes back, so each engine keeps its own
// cabinet data and none may point into the box after it is returned.
TEST(AudioCallback, UserCabinetIsInstalledInTheLiveEnginesAndItsBoxComesBack) {
  AudioHarness h({.engines = 2});
  const std::vector<float> ir = {1.0f, 0.5f, 0.25f};
  EngineCommand c = make_user_cab_ir(ir, 48000.0f, 48000.0);
  void* box = std::get<cmd::UserCabIr>(c.payload()).cabinet.get();
  h.send(std::move(c));
  h.block(64);
  for (std::size_t i = 0; i < 2; ++i) {
    const UserCabinetIr& installed = h.engine(i).rack().amp_rig().user_cabinet();
    EXPECT_TRUE(installed.present);
    EXPECT_GT(installed.taps[0], installed.taps[1]);
  }
  // The owner has already freed the box when this returns. Its address may be compared below but
  // not followed.
  const auto items = h.take_returns();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, ReturnKind::Cabinet);
  EXPECT_EQ(items[0].object, box);
}

TEST(AudioCallback, ScopeRingAndCounterFollowTheRenderedFrames) {
  AudioHarness h;
  h.send(cmd::NoteOn{1.0f, 57});
  std::vector<float> left;
  for (int b = 0; b < 20; ++b) {
    const auto out = h.block(512);
    for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
    if (b == 9) {
      EXPECT_EQ(h.blocks().scope_frames.load(), 5120u);
      // Up to here the ring has not wrapped, so frame f sits at its own index. The ring is
      // interleaved, with the left sample at 2 * f.
      for (std::size_t f = 0; f < 5120; ++f) ASSERT_EQ(h.blocks().scope[2 * f], left[f]) << f;
    }
  }
  EXPECT_EQ(h.blocks().scope_frames.load(), 10240u);
  // By now 10240 frames went into a ring of 8192, so the oldest were overwritten. The copy puts
  // the ring back in time order, and its first frame is frame 10240 - 8192 = 2048 of the output.
  const std::vector<float> ordered = copy_scope_samples(h.blocks().scope, h.blocks().scope_frames.load());
  ASSERT_EQ(ordered.size(), 2 * kScopeFrames);
  for (std::size_t k = 0; k < kScopeFrames; ++k) {
    ASSERT_EQ(ordered[2 * k], left[left.size() - kScopeFrames + k]) << k;
  }
  EXPECT_GT(h.blocks().vu[0], 0.0f);
}

// A block longer than the ring would overwrite its own start, so only its last 8192 frames are
// written and the counter grows by 8192, not 10000. The first frame kept is 10000 - 8192 = 1808.
TEST(AudioCallback, LongBlocksWriteOnlyTheirLastFramesToTheScope) {
  // Render buffers of the block's size, and of the default size (the block in stretches).
  for (const std::size_t max_block : {std::size_t{10000}, kMinRenderFrames}) {
    SCOPED_TRACE(max_block);
    AudioHarness h({.max_block = max_block});
    h.send(cmd::NoteOn{1.0f, 57});
    const MonoTime start = h.now;
    h.block(256);
    // A MIDI note in the second stretch of the long block starts where it should.
    const MonoTime at9000 = AudioHarness::after(start, 9000LL * 1'000'000'000LL / 48000 + 1000);
    h.send(midi_on(64, at9000));
    const auto out = h.block(10000);
    EXPECT_EQ(h.blocks().scope_frames.load(), 256u + 8192u);
    const std::vector<float> ordered = copy_scope_samples(h.blocks().scope, h.blocks().scope_frames.load());
    for (std::size_t k = 0; k < kScopeFrames; ++k) {
      ASSERT_EQ(ordered[2 * k], out[2 * (10000 - kScopeFrames + k)]) << k;
    }
    // The note's offset counts from the start of the whole block, not of a stretch: 10000 - 9000 =
    // 1000 frames sounded, with either buffer size.
    EXPECT_EQ(frames_sounded(h.engine(), 64), 1000u);
  }
}

TEST(AudioCallback, BusyBlocksAreSkippedAndTheScopeCounterHolds) {
  AudioHarness h;
  h.block(256);
  EXPECT_EQ(h.blocks().scope_frames.load(), 256u);
  {
    // The guards play a reader that is in the middle of a copy. The callback may not wait for
    // them: it would never return here, and on a real audio thread it would miss its deadline.
    const std::lock_guard scope(h.blocks().scope_mutex);
    const std::lock_guard vu(h.blocks().vu_mutex);
    h.send(cmd::NoteOn{1.0f, 60});
    h.block(256);
  }
  EXPECT_EQ(h.blocks().scope_frames.load(), 256u);
  EXPECT_EQ(h.blocks().vu[0], 0.0f);
  // The guards are gone, so publishing goes on from where it stopped. The count is 512, not 768,
  // because the frames of the skipped block are not made up for.
  h.block(256);
  EXPECT_EQ(h.blocks().scope_frames.load(), 512u);
}

TEST(AudioCallback, VoiceLevelsCoverTheFirstEnginesSlots) {
  AudioHarness h({.voices = 16});
  // The filler is above any valid level, so an entry the callback does not write stands out.
  // Entries with no sounding voice must be set to 0, not left as they were.
  for (float& v : h.blocks().voice_levels) v = 9.0f;
  h.send(cmd::NoteOn{1.0f, 60});
  h.block(512);
  EXPECT_EQ(h.blocks().voice_count.load(), 16u);
  const auto slot = test::sounding_slot(h.engine(), 60);
  ASSERT_TRUE(slot.has_value());
  for (std::size_t i = 0; i < kVoiceLevelCount; ++i) {
    const float v = h.blocks().voice_levels[i];
    if (i == *slot) {
      EXPECT_GT(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    } else {
      EXPECT_EQ(v, 0.0f) << i;
    }
  }
  EXPECT_GT(h.blocks().osc_levels[0], 0.0f);

  // With no engines there is no voice to report, so the count is reset from 5 to 0, while the
  // sequencer steps keep their starting value.
  AudioHarness none({.engines = 0});
  none.blocks().voice_count = 5;
  none.block(64);
  EXPECT_EQ(none.blocks().voice_count.load(), 0u);
  EXPECT_EQ(none.blocks().sequencer_steps.load(), kNoSequencerSteps);  // not written
}

TEST(AudioCallback, AnEnabledButStoppedSequencerPublishesNoSteps) {
  AudioHarness h;
  EnginePatch p = test::default_engine_patch();
  p.seq.enabled = true;
  h.send(make_apply_patch(std::move(p)));
  // The field starts out as kNoSequencerSteps, so it is changed first; otherwise the check would
  // pass without the callback writing anything.
  h.blocks().sequencer_steps = 0;
  h.block(256);
  EXPECT_EQ(h.blocks().sequencer_steps.load(), kNoSequencerSteps);
}

TEST(AudioCallback, SampleConversions) {
  const std::vector<float> left = {1.5f, -1.0f, 0.5f, -2.0f, 0.0f};
  // A sample that is not a number is written as silence, not as a full-scale value.
  const std::vector<float> right = {0.0f, -1.0f, -0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  {
    std::vector<std::int16_t> out(10);
    convert_frames(left, right, 2, std::span<std::int16_t>(out));
    // Samples are scaled by 32768 and saturated: 0.5 gives 16384 and -1.0 gives -32768, but 1.0
    // would be 32768 and is held to 32767.
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, 0, -32768, -32768, 16384, -16384, -32768, 32767, 0, 0}));
  }
  {
    std::vector<std::uint16_t> out(10);
    convert_frames(left, right, 2, std::span<std::uint16_t>(out));
    // Unsigned samples have their silence at 32768, so 0.5 becomes 16384 + 32768 = 49152, and a
    // NaN also ends up at 32768.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{65535, 32768, 0, 0, 49152, 16384, 0, 65535, 32768, 32768}));
  }
  {
    std::vector<float> out(5);
    convert_frames(left, right, 1, std::span<float>(out));  // mono: (L + R) / 2 of the clamped pair
    // The first pair shows the order: 1.5 is clamped to 1.0 and averaged with 0 to 0.5, where
    // averaging first would give 0.75.
    EXPECT_EQ(out, (std::vector<float>{0.5f, -1.0f, 0.0f, 0.0f, 0.0f}));
  }
  {
    std::vector<std::uint16_t> out(4 * 2);
    convert_frames(std::span<const float>(left).first(2), std::span<const float>(right).first(2), 4,
                   std::span<std::uint16_t>(out));
    // Left and right fill the first two channels, and the others get silence, which for this
    // format is 32768 and not 0.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{65535, 32768, 32768, 32768, 0, 0, 32768, 32768}));
  }
  {
    // The buffer starts at 7.0, so a channel the conversion failed to write would show.
    std::vector<float> out(3 * 1, 7.0f);
    convert_frames(std::span<const float>(left).first(1), std::span<const float>(right).first(1), 3,
                   std::span<float>(out));
    EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f}));
  }
}

TEST(AudioCallback, EveryFormatCarriesTheSameBlock) {
  AudioHarness f;
  AudioHarness i16;
  // LFOs from phase 0: a free-running LFO's start phase is a draw from the process-wide
  // counter, so two engines would start their notes apart.
  EnginePatch p = test::default_engine_patch();
  for (LfoPatch& lfo : p.lfos) lfo.trigSync = static_cast<std::uint8_t>(TrigSync::Single);
  for (AudioHarness* h : {&f, &i16}) {
    h->send(make_apply_patch(p));
    h->send(cmd::NoteOn{1.0f, 60});
  }
  std::vector<float> ref;
  for (int b = 0; b < 4; ++b) {
    const auto out = f.block(256);
    ref.assign(out.begin(), out.end());
  }
  std::vector<std::int16_t> ints(512);
  // This calls the callback directly because the harness renders only float blocks. Both sides
  // keep just their fourth block, so the samples compared are from the same stretch of time.
  for (int b = 0; b < 4; ++b) audio_callback(i16.state(), std::span<std::int16_t>(ints));
  for (std::size_t k = 0; k < ints.size(); ++k) {
    ASSERT_EQ(ints[k], saturating_cast<std::int16_t>(ref[k] * 32768.0f)) << k;
  }
}

// The message is printed for both kinds of error, but only a lost device asks for a restart.
TEST(AudioCallback, StreamErrorsSetTheRestartFlagOnlyForALostDevice) {
  for (const bool gone : {false, true}) {
    std::atomic<bool> restart{false};
    testing::internal::CaptureStderr();
    stream_error_callback("device went away", gone, restart);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "moravox: audio stream error: device went away\n");
    EXPECT_EQ(restart.load(), gone);
  }
}

// Ten seconds of 256-frame blocks with commands of every kind arriving between them: the
// callback itself allocates nothing (the senders and the owner do their part off it).
TEST(AudioCallback, TenSecondsOfCommandsOfEveryKindAllocateNothing) {
  AudioHarness h;
  auto gen = std::make_unique<test::FakeGenerative>();
  h.stack().install_generative(std::move(gen));
  h.stack().install_classical(std::make_unique<test::FakeClassical>());
  const std::vector<float> ir(300, 0.1f);
  const int blocks = 10 * 48000 / 256;
  std::size_t counted = 0;
  for (int b = 0; b < blocks; ++b) {
    const int key = 40 + (b % 40);
    h.send(cmd::NoteOn{0.7f, static_cast<std::uint8_t>(key)});
    h.send(cmd::NoteOff{static_cast<std::uint8_t>(key - 3)});
    h.send(cmd::Sustain{(b % 7) < 3});
    h.send(cmd::PolyPressure{0.3f, static_cast<std::uint8_t>(key)});
    // Both times lie before the previous block's start, which is the clock's reading before it is
    // advanced below, so these notes are placed at frame 0.
    h.send(midi_on(key + 2, AudioHarness::after(h.now, -1'000'000), b % 16, (b % 2) == 0));
    h.send(midi_off(key - 1, AudioHarness::after(h.now, -2'000'000), b % 16, (b % 2) == 0));
    h.send(cmd::MpeExpression{0.2f, 0.6f, static_cast<std::uint8_t>(b % 16)});
    h.send(cmd::ControlChange{static_cast<std::uint8_t>(b % 128), static_cast<std::uint8_t>(b % 128)});
    h.send(cmd::PitchBend{0.1f * static_cast<float>(b % 10)});
    h.send(cmd::ChannelPressure{0.5f});
    h.send(cmd::FinalGain{1.0f});
    h.send(cmd::SeqTransport{(b % 50) < 25});
    h.send(cmd::DrumTransport{(b % 60) < 30});
    h.send(cmd::DrumFillIn{static_cast<std::uint64_t>(b % 5)});
    // The remainder reaches 16, one past the last drum voice, so the path that ignores a hit is
    // counted too; the fill index above reaches 4 for the same reason.
    h.send(make_drum_hit(static_cast<std::uint64_t>(b % 17), 0.8f));
    h.send(cmd::ExternalTempo{120.0f});
    h.send(make_gen_settings({}));
    h.send(cmd::GenPlay{true});
    h.send(cmd::GenAudition{1});
    h.send(cmd::MidiTransport{1.0, true});
    h.send(make_classical_settings({}));
    h.send(cmd::ClsPlay{true});
    h.send(cmd::ClsSeek{1});
    h.send(cmd::ClsStop{});
    // Patches, cabinets and engines are costly to build, so they come only every 47th block, 40
    // times in the 1875 blocks.
    if (b % 47 == 0) {
      h.send(make_apply_patch(test::default_engine_patch(48000.0f, 4 + b % 8)));
      h.send(make_user_cab_ir(ir, 44100.0f, 48000.0));
      h.send(cmd::GenSlotPatch{static_cast<std::uint64_t>(b % 12), std::make_unique<Engine>(test::default_engine_patch())});
      h.send(cmd::ClsSlotPatch{3, nullptr});
      h.send(cmd::SoundSetSlotPatch{5, nullptr});
    }
    if (b % 100 == 0) h.send(cmd::AllNotesOff{});
    h.advance_ns(256LL * 1'000'000'000LL / 48000);
    {
      // The count covers only the block itself. Building and sending commands before it, and
      // freeing returned items after it, may allocate and must stay outside this scope.
      const test::AllocationScope scope;
      h.block(256);
      counted += scope.count();
    }
    h.take_returns();
  }
  EXPECT_EQ(counted, 0u);
}

// The callback cannot rebuild an instrument for its own rate, so one made for 96 kHz is refused at
// 48 kHz: the engine keeps its 8 voices and the very same object goes back to the owner to be
// freed.
TEST(AudioCallback, AnInstrumentBuiltForAnotherRateComesBackUnplayed) {
  AudioHarness h;  // 48 kHz, 8 voices
  EngineCommand c = make_apply_patch(test::default_engine_patch(96000.0f, 3));
  void* sent = std::get<cmd::ApplyPatch>(c.payload()).instrument.get();
  h.send(std::move(c));
  h.block(64);
  EXPECT_EQ(h.engine().polyphony(), 8u) << "the patch was not applied";
  const auto back = h.take_returns(false);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].kind, ReturnKind::Instrument);
  EXPECT_EQ(back[0].object, sent);
  dispose_return_item(back[0]);
}

}  // namespace
}  // namespace moravox
