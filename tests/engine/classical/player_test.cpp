// The classical player through the offline rig at 48 kHz with a fixed humanising seed:
// start, pause, seek, stop, the idle tail, auto-advance, host tempo, end of a movement, its
// status, the composer thread's slots held busy, and no allocation while it plays.
#include "classical/player.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "alloc_counter.hpp"
#include "player_rig.hpp"

namespace moravox::classical {
namespace {

using test::PlayerRig;

// Bars count from 1. The signed result can be compared with plain integer literals without mixing
// signs.
std::int64_t bar_of(const ClassicalPlayer& p) { return static_cast<std::int64_t>(p.status().bar); }

TEST(ClassicalPlayer, OnAndPlayIsAudibleWhileTickAndBarAdvance) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  rig.run(6.0);
  const moravox::ClsStatus s = rig.player->status();
  EXPECT_TRUE(s.playing);
  EXPECT_GT(s.tick, 0);
  // Bar 1 is the first, so 2 means that at least one bar line has been crossed.
  EXPECT_GE(s.bar, 2u);
  EXPECT_GT(PlayerRig::rms_db(rig.left), -40.0);
  EXPECT_GT(s.level, -40.0f);
}

// The split into host blocks must not show in the sound, so whole sample vectors are compared for
// exact equality. Four seconds are 192000 frames: 375 full blocks of 512, but 46 blocks of 4096
// and a shorter one.
TEST(ClassicalPlayer, HostBlockSizesGiveTheSameSamples) {
  std::vector<float> first;
  for (std::size_t block : {100u, 512u, 4096u}) {
    PlayerRig rig(block);
    rig.player->apply_classical_settings(rig.on_settings(77, 2));
    rig.player->set_playing(true);
    rig.run(4.0);
    if (first.empty())
      first = rig.left;
    else
      EXPECT_EQ(rig.left, first) << block;
  }
  // With the composer thread the start waits, silent, for the thread's score (the hall's
  // modulation runs on meanwhile, so the samples are not the same as above); the score is
  // note for note the one composed in place, and so are the sections that follow, whether
  // the thread's results arrive or not.
  PlayerRig direct(512);
  direct.player->apply_classical_settings(direct.on_settings(77, 2));
  direct.player->set_playing(true);
  direct.run(512.0 / direct.rate);
  PlayerRig threaded(512, true);
  threaded.player->apply_classical_settings(threaded.on_settings(77, 2));
  threaded.player->set_playing(true);
  const ComposerSlots slots = threaded.player->composer_slots();
  // The loop below looks into this slot, so the test cannot go on without it.
  ASSERT_TRUE(slots.jump_result);
  threaded.run(512.0 / threaded.rate);
  // A wall-clock limit, so a thread that never delivers makes the test fail instead of hang.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (threaded.player->awaiting_jump() && std::chrono::steady_clock::now() < limit) {
    bool published = false;
    // The lock can fail while the slot is in use; published then stays false and the loop tries
    // again. The guard ends with this statement, before the render below, so the player finds the
    // slot free when it fetches the score.
    if (auto held = slots.jump_result->lock()) published = (**held).has_value();
    // Renders only once a score is there. Rendering while waiting would put this player further
    // behind the direct one, which the later comparison needs close by.
    if (published) threaded.run(512.0 / threaded.rate);
    else std::this_thread::yield();
  }
  ASSERT_FALSE(threaded.player->awaiting_jump());
  const auto same_sections = [&](const char* when) {
    SCOPED_TRACE(when);
    // Both getters go through the same checks by member pointer, so the section now playing and
    // the one prepared after it are compared by index, start and notes.
    for (auto pick : {&ClassicalPlayer::current_section, &ClassicalPlayer::next_section}) {
      const PlayerSection& a = ((*threaded.player).*pick)();
      const PlayerSection& b = ((*direct.player).*pick)();
      EXPECT_EQ(a.index, b.index);
      EXPECT_EQ(a.start, b.start);
      EXPECT_EQ(a.notes, b.notes);
    }
  };
  same_sections("at the start");
  // Both run on into later sections (the threaded one a few sub-blocks behind).
  threaded.run(12.0, false);
  direct.run(12.0, false);
  // The threaded player started a little later, so at this moment the two may stand on either side
  // of a section border. Their sections are compared only when both are in the same one.
  if (threaded.player->current_section().index == direct.player->current_section().index)
    same_sections("twelve seconds on");
}

TEST(ClassicalPlayer, OffDoesNotStartAndTheTailRingsOutThenNothingRuns) {
  PlayerRig rig;
  ClassicalSettings off = rig.on_settings();
  off.on = false;
  rig.player->apply_classical_settings(off);
  rig.player->set_playing(true);
  rig.run(1.0);
  EXPECT_FALSE(rig.player->running());
  // Play was pressed while the player was off, so not a single sample has been processed.
  EXPECT_EQ(rig.player->sample_clock(), 0u);

  rig.player->apply_classical_settings(rig.on_settings());
  // No second set_playing: the earlier press still counts, and switching on is enough to start.
  rig.run(3.0);
  EXPECT_TRUE(rig.player->running());
  rig.player->apply_classical_settings(off);
  rig.run(0.2);
  EXPECT_FALSE(rig.player->running());
  // Taken 0.2 s after switching off, so the tail measured below leaves out that first part.
  const std::uint64_t stopped_at = rig.player->sample_clock();
  rig.run(12.0);
  const double tail = (rig.player->sample_clock() - stopped_at) / 48000.0;
  EXPECT_GT(tail, 9.4);
  EXPECT_LT(tail, 15.0);
  // The clock runs on while the tail sounds. That it stands still for two more seconds shows the
  // tail had ended by now.
  const std::uint64_t resting = rig.player->sample_clock();
  rig.run(2.0);
  EXPECT_EQ(rig.player->sample_clock(), resting);  // nothing runs any more
}

TEST(ClassicalPlayer, PauseResumesTheSameBarAndANewSeedStartsMovementZero) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  rig.run(8.0, false);
  const double paused_at = rig.player->position();
  rig.player->set_playing(false);
  rig.run(0.5, false);
  EXPECT_FALSE(rig.player->running());
  // Exact equality: half a second of rendering while paused must not move the position at all.
  EXPECT_EQ(rig.player->position(), paused_at);
  rig.player->set_playing(true);
  rig.run(0.01, false);
  EXPECT_TRUE(rig.player->running());
  // At 480 ticks to a quarter note the margin is a little over four quarters, while only 0.01 s
  // has been played. The next check rules out a step backwards.
  EXPECT_NEAR(rig.player->position(), paused_at, 2000.0);
  EXPECT_GE(rig.player->position(), paused_at);

  rig.player->set_playing(false);
  rig.run(0.1, false);
  // The seed changes during the pause, so the next play must start the new piece from its
  // beginning instead of resuming the old position.
  rig.player->apply_classical_settings(rig.on_settings(999));
  rig.player->set_playing(true);
  rig.run(0.01, false);
  EXPECT_EQ(rig.player->plan().seed, 999u);
  EXPECT_EQ(rig.player->plan().movement, 0u);
  EXPECT_LT(rig.player->position(), 2000.0);
}

TEST(ClassicalPlayer, SeeksLandWhereTheMovementsLie) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  // Renders a moment so the start has taken effect before the plan is read.
  rig.run(0.01, false);
  const std::int64_t bar = bar_ticks(rig.player->plan());
  rig.player->set_position_for_test(static_cast<double>(bar) + 10.0);  // bar 2
  rig.player->add_seek(-3);
  // Three bars back from bar 2 would lie before the piece, so the seek must stop at its start.
  // Only 128 frames are rendered, which keeps the position close to where the seek landed.
  rig.run(128 / 48000.0, false);
  EXPECT_EQ(rig.player->plan().movement, 0u);
  EXPECT_LT(rig.player->position(), 400.0);

  // Past the end of movement 0: into movement 1, after its 2-bar gap.
  const MovementPlan first = plan_movement(2024, 1, 0);
  const std::int64_t length = planned_movement_length(first);
  // One bar before the end, plus 4, is 3 bars past it. The gap takes 2 of them, which leaves 1 bar
  // into movement 1, the position expected below.
  rig.player->set_position_for_test(static_cast<double>(length - bar));
  rig.player->add_seek(4);
  rig.run(128 / 48000.0, false);
  EXPECT_EQ(rig.player->plan().movement, 1u);
  EXPECT_NEAR(rig.player->position(), static_cast<double>(bar), 400.0);

  // Beyond 64 movements: the first bar of the piece.
  for (int i = 0; i < 2000; ++i) rig.player->add_seek(64);
  // The 2000 calls come before this one render, so together they ask for 2000 * 64 = 128000 bars
  // forward.
  rig.run(128 / 48000.0, false);
  EXPECT_EQ(rig.player->plan().movement, 0u);
  EXPECT_LT(rig.player->position(), 400.0);
}

TEST(ClassicalPlayer, LocateWalksMovementsWithTheirGaps) {
  const MovementPlan m0 = plan_movement(5, 2, 0);
  // The length of movement 0 with its two-bar gap, turned from ticks into quarter notes, the unit
  // that locate_position takes.
  const double span0 = static_cast<double>(planned_movement_length(m0) + 2 * bar_ticks(m0)) / 480.0;
  EXPECT_EQ(locate_position(5, 2, 0.0).movement, 0u);
  // Positions before the start are held at tick 0.
  EXPECT_EQ(locate_position(5, 2, -7.0).tick, 0);
  const Located in1 = locate_position(5, 2, span0 + 1.0);
  EXPECT_EQ(in1.movement, 1u);
  // One quarter note past the gap is 480 ticks into movement 1.
  EXPECT_EQ(in1.tick, 480);
  // Far beyond the movements it walks through, the search gives the start of the piece.
  const Located far = locate_position(5, 2, 1e12);
  EXPECT_EQ(far.movement, 0u);
  EXPECT_EQ(far.tick, 0);
}

TEST(ClassicalPlayer, StopReturnsToBarOneAndPlaysOn) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  rig.run(6.0, false);
  // The music has to be well past bar 1, or the return below would prove nothing.
  EXPECT_GT(bar_of(*rig.player), 2);
  rig.player->request_stop();
  rig.run(0.01, false);
  EXPECT_EQ(bar_of(*rig.player), 1);
  EXPECT_TRUE(rig.player->running());
  rig.run(2.0, false);
  EXPECT_TRUE(rig.player->running());
  EXPECT_GT(rig.player->position(), 0.0);
}

TEST(ClassicalPlayer, AutoAdvanceStartsANewSeedAfterTheSectionAndABar) {
  PlayerRig rig;
  ClassicalSettings s = rig.on_settings();
  s.auto_minutes = 1.0f;
  rig.player->apply_classical_settings(s);
  rig.player->set_playing(true);
  // Stops just short of the one minute set above; the next 0.2 s carry the player past it.
  rig.run(59.9, false);
  EXPECT_EQ(rig.player->plan().seed, 2024u);
  rig.run(0.2, false);
  // The timer ran out: a new seed waits in the settings while the section plays out.
  const std::uint32_t new_seed = rig.player->settings().seed;
  EXPECT_NE(new_seed, 2024u);
  EXPECT_EQ(rig.player->plan().seed, 2024u);
  // Nothing may follow the current section any more, so the old piece ends with it.
  EXPECT_EQ(rig.player->next_section().index, kNoSection);
  const std::int64_t end = rig.player->current_section().start + rig.player->current_section().length;
  const std::int64_t bar = bar_ticks(rig.player->plan());
  // The limit of 200 rendered seconds ends the loop if the change never comes, and the checks
  // after it then fail.
  while (rig.player->plan().seed == 2024u && rig.frames < 48000u * 200u) {
    rig.run(0.05, false);
    if (rig.player->plan().seed == 2024u) {
      // The change is due one bar after the section's end. The extra 1000 ticks cover the 0.05 s
      // steps in which the position is looked at.
      EXPECT_LT(rig.player->position(), static_cast<double>(end + bar) + 1000.0);
    }
  }
  EXPECT_EQ(rig.player->plan().seed, new_seed);
  EXPECT_EQ(rig.player->plan().movement, 0u);
  EXPECT_EQ(rig.player->status().seed, new_seed);
}

TEST(ClassicalPlayer, SyncTempoFollowsTheHostWithinItsRange) {
  PlayerRig rig;
  ClassicalSettings s = rig.on_settings();
  s.sync_tempo = true;
  rig.player->apply_classical_settings(s);
  rig.player->set_tempo(10.0);
  // A host tempo of 10 is below the range and is raised to its lower end, 20.
  EXPECT_EQ(rig.player->current_tempo(), 20.0);
  rig.player->set_playing(true);
  rig.run(6.0, false);
  // 20 quarter notes a minute: one quarter every 3 s.
  EXPECT_NEAR(rig.player->position(), 2.0 * 480.0, 20.0);
  rig.player->set_tempo(150.0);
  s.tempo_ratio = 2.0f;
  rig.player->apply_classical_settings(s);
  // The ratio multiplies the host tempo: 150 * 2 = 300.
  EXPECT_EQ(rig.player->current_tempo(), 300.0);
}

TEST(ClassicalPlayer, AfterTheLastSectionItWaitsTwoBarsThenPlaysTheNextMovement) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings(31, 3));
  rig.player->set_playing(true);
  rig.run(0.01, false);
  // Kept as a copy, because the length of movement 0's bars is still needed when the player has
  // moved on.
  const MovementPlan plan = rig.player->plan();
  // Jump into the last section.
  rig.player->add_seek(static_cast<std::int32_t>(
      std::min<std::int64_t>(planned_movement_length(plan) / bar_ticks(plan) - 2, 64)));
  // Carries out the seek to two bars before the end, or 64 bars ahead if the movement is longer:
  // 45 bars give 43, 100 bars give 64. After a capped seek the last section may still be far off,
  // so the loop below plays on until no section follows.
  rig.run(0.01, false);
  while (rig.player->next_section().index != kNoSection && rig.frames < 48000u * 300u) rig.run(0.5, false);
  const std::int64_t end = rig.player->current_section().start + rig.player->current_section().length;
  const std::int64_t bar = bar_ticks(plan);
  while (rig.player->plan().movement == 0 && rig.frames < 48000u * 400u) {
    rig.run(0.02, false);
    if (rig.player->plan().movement == 0) {
      // While movement 0 is still the plan, the position may pass the end of its last section by
      // the two bars of the gap, plus 500 ticks for the 0.02 s steps.
      EXPECT_LT(rig.player->position(), static_cast<double>(end + 2 * bar) + 500.0);
    }
  }
  EXPECT_EQ(rig.player->plan().movement, 1u);
  EXPECT_GE(rig.player->position(), 0.0);
}

TEST(ClassicalPlayerStatus, BeforeAStartAndAtTheBarsAndTempi) {
  PlayerRig rig;
  ClassicalSettings s;
  s.seed = 4321;
  s.style = 2;
  s.ensemble = 1;
  rig.player->apply_classical_settings(s);
  // Nothing has been rendered or played yet, so seed, style and ensemble come straight from the
  // settings, with the bar at 1 and the level at its resting value of -99.
  moravox::ClsStatus st = rig.player->status();
  EXPECT_EQ(st.seed, 4321u);
  EXPECT_EQ(st.style, 2u);
  EXPECT_EQ(st.ensemble, 1u);
  EXPECT_EQ(st.tick, 0);
  EXPECT_EQ(st.bar, 1u);
  EXPECT_EQ(st.level, -99.0f);
  EXPECT_FALSE(st.playing);

  rig.player->set_position_for_test(-500.0);
  // A position before the start must show as tick 0 and bar 1, not as a negative tick or bar 0.
  EXPECT_EQ(rig.player->status().tick, 0);
  EXPECT_EQ(rig.player->status().bar, 1u);
}

// Finds a (seed, style) whose first movement has the wanted meter.
std::optional<std::uint32_t> seed_with_meter(std::uint8_t style, std::int32_t beats,
                                             std::int32_t sixteenths) {
  // Returns the first match among seeds 1 to 3999. Movement 0 alone is planned, since that is
  // where a player starts.
  for (std::uint32_t seed = 1; seed < 4000; ++seed) {
    const MovementPlan p = plan_movement(seed, style, 0);
    if (p.beats_per_bar == beats && p.sixteenths_per_beat == sixteenths) return seed;
  }
  return std::nullopt;
}

TEST(ClassicalPlayerStatus, BarsAndBeatTempoFollowTheMeter) {
  for (std::uint8_t style = 0; style < 4; ++style) {
    if (auto seed = seed_with_meter(style, 4, 4)) {
      PlayerRig rig;
      rig.player->apply_classical_settings(rig.on_settings(*seed, style));
      rig.player->set_playing(true);
      rig.run(0.01, false);
      // Four beats of 480 ticks make a bar of 1920, so 3840 is the first tick of bar 3.
      rig.player->set_position_for_test(3840.0);
      EXPECT_EQ(rig.player->status().bar, 3u);
      break;
    }
  }
  bool compound = false;
  for (std::uint8_t style = 0; style < 4 && !compound; ++style)
    if (auto seed = seed_with_meter(style, 2, 6)) {
      PlayerRig rig;
      rig.player->apply_classical_settings(rig.on_settings(*seed, style));
      rig.player->set_playing(true);
      rig.run(0.01, false);
      rig.player->set_position_for_test(10.0);
      const double beat_tempo = rig.player->plan().tempo;
      // A beat of six sixteenths is one and a half quarter notes. The plan and the status count
      // beats and current_tempo counts quarters, so 80 beats a minute are 120 quarters.
      EXPECT_NEAR(rig.player->current_tempo(), beat_tempo * 1.5, 1e-9);
      EXPECT_NEAR(rig.player->status().tempo, beat_tempo, 1e-3);
      compound = true;
    }
  // Fails if no style yields a 2 by 6 meter, so the compound half of the test cannot be skipped
  // unnoticed.
  EXPECT_TRUE(compound);
}

TEST(ClassicalPlayerStatus, AfterASeekBackTheKeyAndChordFollow) {
  PlayerRig rig;
  rig.player->apply_classical_settings(rig.on_settings(2024, 1));
  rig.player->set_playing(true);
  rig.run(0.01, false);
  const moravox::ClsStatus at_start = rig.player->status();
  // A copy, because the player's current section changes with the seeks below.
  const KeySegment first = rig.player->current_section().segments[0];
  rig.player->add_seek(20);
  // The render between the two seeks makes the player really go there; given together, +20 and -20
  // would cancel out.
  rig.run(0.01, false);
  rig.player->add_seek(-20);
  rig.run(0.01, false);
  const moravox::ClsStatus back = rig.player->status();
  // Back in the first bar, the status must show the key and chord of the first segment again, not
  // those of the place it came from.
  EXPECT_EQ(back.local_tonic, first.local_tonic);
  EXPECT_EQ(back.chord, first.label);
  EXPECT_EQ(back.local_tonic, at_start.local_tonic);
}

TEST(ClassicalPlayer, RendersOnWhileAnotherThreadHoldsBothSlots) {
  PlayerRig rig(512, true);
  rig.player->apply_classical_settings(rig.on_settings());
  rig.player->set_playing(true);
  rig.run(1.0, false);
  const ComposerSlots slots = rig.player->composer_slots();
  ASSERT_TRUE(slots.request && slots.result);
  std::atomic<bool> holding{false}, release{false};
  // The guards live until release is set, so both slots stay taken during the whole render below.
  // No ASSERT may stand between here and the join: an early return would destroy a running
  // std::thread, which ends the program.
  std::thread holder([&] {
    auto request = slots.request->lock();
    auto result = slots.result->lock();
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding) std::this_thread::yield();
  const double before = rig.player->position();
  const std::uint64_t composed_before = rig.player->sync_composes();
  const auto t0 = std::chrono::steady_clock::now();
  rig.run(20.0, false);  // sections change hands: every one composed here, none waited for
  [[maybe_unused]] const auto spent = std::chrono::steady_clock::now() - t0;
  // Must come before the join, which would otherwise wait forever for the holder.
  release = true;
  holder.join();
  // Asks for more than 480 ticks a second on average, that is over 60 quarter notes a minute, so
  // the music moved on at a musical pace.
  EXPECT_GT(rig.player->position(), before + 20.0 * 480.0);
  EXPECT_GT(rig.player->sync_composes(), composed_before) << "the sections were composed in the callback";
#if !defined(__SANITIZE_ADDRESS__)
  // Faster than real time, so no callback sat waiting for the slots; the sanitizer build
  // renders slower than real time on a busy machine, so only the optimised build is timed.
  EXPECT_LT(spent, std::chrono::seconds(20));
#endif
}

TEST(ClassicalPlayer, NothingAllocatesWhilePlaying) {
  PlayerRig rig(512, true);
  rig.player->apply_classical_settings(rig.on_settings(2024, 2));
  rig.player->set_playing(true);
  // The start may allocate, so it is played before the counting begins.
  rig.run(0.5, false);
  moravox::test::AllocationScope scope;
  // The output is not kept: growing the rig's own vectors would allocate and be counted.
  rig.run(60.0, false);
  EXPECT_EQ(scope.count(), 0u);
  // Shows that the run included composing: more than four sections came from the thread or were
  // composed in place.
  EXPECT_GT(rig.player->thread_results() + rig.player->sync_composes(), 4u);
}

}  // namespace
}  // namespace moravox::classical
