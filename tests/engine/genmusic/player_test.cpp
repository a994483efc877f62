// The generative player through its audio-thread interface, rendered offline at 48 kHz
// with a fixed random state: the render and its sub-block grid, transport and sessions,
// the sea, layer patches, reverb and output stage, the settings clamp, the status and the
// audition.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"
#include "engine_test_patch.hpp"
#include "genmusic/gen_slots.hpp"
#include "genmusic/mod.hpp"

namespace moravox::genmusic {
namespace {

// render_for and run_for turn seconds into frames with this rate, so a player made at another rate
// would get the wrong length of time from them. The ten-minute test at 8 kHz therefore counts its
// own blocks.
constexpr double kRate = 48000.0;
// The auto-advance test runs its own Mulberry32 from this state to predict the seed the player
// draws, so both must start from the same value.
constexpr std::uint32_t kState = 0x2468ACE0u;

std::unique_ptr<GenMusic> make_player(double rate = kRate) { return GenMusic::make(rate, kState); }

// `on` alone starts nothing: the transport has to play as well, by set_playing or, with sync_daw,
// by the host.
GenMusicSettings playing_settings(std::uint32_t seed = 12345) {
  GenMusicSettings s;
  s.seed = seed;
  s.on = true;
  return s;
}

// No session exists yet when this returns. Tests render at least one sub-block before they
// dereference current(), or start a session by hand.
std::unique_ptr<GenMusic> started_player(const GenMusicSettings& s = playing_settings()) {
  auto g = make_player();
  g->apply_settings(s);
  g->set_playing(true);
  return g;
}

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

// `seconds` of output in host blocks of `block` frames, into silent buffers.
Rendered render_for(GenMusic& g, double seconds, std::size_t block = 512) {
  // Rounded, not truncated: a product such as 128.0 / kRate * kRate may land just under 128, and
  // losing that frame would shift each later check of the clock.
  const auto frames = static_cast<std::size_t>(std::llround(seconds * kRate));
  Rendered out;
  out.left.assign(frames, 0.0f);
  out.right.assign(frames, 0.0f);
  for (std::size_t start = 0; start < frames; start += block) {
    const std::size_t n = std::min(block, frames - start);
    g.render(std::span<float>(out.left).subspan(start, n), std::span<float>(out.right).subspan(start, n));
  }
  return out;
}

// Rendering whose output nobody looks at, in blocks of 512 frames.
void run_for(GenMusic& g, double seconds) {
  // The buffers are reused from block to block without being cleared, so their contents mean
  // nothing afterwards.
  std::array<float, 512> l{}, r{};
  const auto frames = static_cast<std::size_t>(std::llround(seconds * kRate));
  for (std::size_t done = 0; done < frames; done += l.size()) {
    // The last block may be short: 0.1 s is 4800 frames, nine blocks of 512 and one of 192.
    const std::size_t n = std::min(l.size(), frames - done);
    g.render(std::span<float>(l.data(), n), std::span<float>(r.data(), n));
  }
}

// 64-bit FNV-1a over the bit patterns of the left channel, then the right. It is stricter than
// comparing floats, since 0.0 and -0.0 are equal but hash differently.
std::uint64_t fnv(const Rendered& r) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const auto* ch : {&r.left, &r.right}) {
    for (float x : *ch) {
      std::uint32_t bits;
      std::memcpy(&bits, &x, 4);
      // Shifting takes the low byte first whatever the machine's byte order.
      for (int k = 0; k < 4; ++k) h = (h ^ ((bits >> (8 * k)) & 0xFFu)) * 0x100000001b3ull;
    }
  }
  return h;
}

// The current session's position in beats as the player measures it against the host.
double session_position(const GenMusic& g, double now) {
  // Needs a current session. The beat numbered beat_index falls at next_beat_time, so the time
  // left until then is taken off in beats: index 9 with 0.5 s to go at 1 s a beat gives 8.5.
  const GenSession& s = g.session(*g.current());
  return static_cast<double>(s.beat_index) - (s.next_beat_time - now) / s.beat_seconds;
}

// ---- The render ----------------------------------------------------------------------

TEST(GenPlayer, Seed12345IsAudibleUnderTheClipperAndRepeatsWhateverTheHostBlock) {
  // The same render in another process, for its hash.
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  // Forked before this test makes a player, so the child builds its own from nothing. The eight
  // bytes of the hash fit in the pipe's buffer, so the child can finish while the parent is still
  // rendering.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fd[0]);
    auto g = started_player();
    const std::uint64_t h = fnv(render_for(*g, 60.0, 512));
    const ssize_t written = write(pipe_fd[1], &h, sizeof h);
    // _exit skips the test framework's teardown and the flushing of stdio buffers copied from the
    // parent, which could print output twice.
    _exit(written == static_cast<ssize_t>(sizeof h) ? 0 : 1);
  }
  // With the parent's write end open, the read below would wait forever if the child died without
  // writing; closed, it returns 0 and the assertion fails.
  close(pipe_fd[1]);

  auto a = started_player();
  auto b = started_player();
  const Rendered ra = render_for(*a, 60.0, 512);
  // 100 does not divide 128, so host blocks end inside sub-blocks here, while 512 is exactly four
  // of them.
  const Rendered rb = render_for(*b, 60.0, 100);
  EXPECT_TRUE(ra.left == rb.left && ra.right == rb.right);

  double peak = 0.0, sum = 0.0;
  for (const auto* ch : {&ra.left, &ra.right}) {
    for (float x : *ch) {
      peak = std::max(peak, static_cast<double>(std::fabs(x)));
      sum += static_cast<double>(x) * x;
    }
  }
  const double rms = std::sqrt(sum / (2.0 * static_cast<double>(ra.left.size())));
  // The lower bound matters because a silent render would pass both the repeat check and the peak
  // check.
  EXPECT_GT(rms, 0.005);
  EXPECT_LE(peak, 0.97);

  std::uint64_t other = 0;
  ASSERT_EQ(read(pipe_fd[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(other, fnv(ra));
}

// While music runs, the clock moves on by a whole sub-block as soon as its first frame is needed,
// so it may be ahead of the frames handed out.
TEST(GenPlayer, SubBlocksFallOnTheOverallFramesWhateverTheHostBlock) {
  for (std::size_t block : {100u, 512u}) {
    auto g = started_player();
    std::vector<float> l(block), r(block);
    for (std::size_t call = 1; call <= 40; ++call) {
      g->render(l, r);
      // One sub-block for every 128 frames begun: frames 0, 128, 256 ...
      const std::size_t expected = (call * block + 127) / 128;
      EXPECT_EQ(std::llround(g->clock() * kRate / 128.0), static_cast<long long>(expected)) << block << " " << call;
    }
  }
}

// With nothing to play the clock counts plain frames: 1000 a call, not the 1024 that eight begun
// sub-blocks would give. The different non-zero fills show up both clearing and writing.
TEST(GenPlayer, SwitchedOffWithNoHistoryLeavesTheBuffersAlone) {
  auto g = make_player();
  std::vector<float> l(1000, 0.25f), r(1000, -0.5f);
  for (int k = 1; k <= 5; ++k) {
    g->render(l, r);
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](float x) { return x == 0.25f; }));
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](float x) { return x == -0.5f; }));
    EXPECT_NEAR(g->clock(), k * 1000.0 / kRate, 1e-12);
  }
  EXPECT_FALSE(g->current().has_value());
}

// ---- Transport and sessions ------------------------------------------------------------

TEST(GenPlayer, PlayPausePlayResumesTheSamePieceWithAOneSecondRamp) {
  auto g = started_player();
  run_for(*g, 3.0);
  ASSERT_TRUE(g->current().has_value());
  const std::size_t cur = *g->current();
  const double start = g->session(cur).start_time;
  const std::uint64_t beat = g->session(cur).beat_index;

  g->set_playing(false);
  run_for(*g, 1.0);
  EXPECT_TRUE(g->paused());
  EXPECT_FALSE(g->session_running());
  EXPECT_EQ(g->current(), cur);
  EXPECT_TRUE(g->session(cur).fade_out.active);
  // The gain the fade-out had reached, kept so that the resume can be checked to start from this
  // level and not from zero.
  const double faded = g->session(cur).last_gain;
  EXPECT_LT(faded, 0.5);

  g->set_playing(true);
  // Read before rendering, because the resume takes effect in the next sub-block and its ramp is
  // measured from that block's start.
  const double now = g->clock();
  run_for(*g, 128.0 / kRate);
  GenSession& s = g->session(cur);
  EXPECT_FALSE(g->paused());
  EXPECT_EQ(g->current(), cur);
  EXPECT_EQ(s.start_time, start);
  EXPECT_GE(s.beat_index, beat);
  EXPECT_FALSE(s.fade_out.active);
  EXPECT_NEAR(s.fade.value_at(now), faded, 1e-12);
  // Linear from the faded level to 1: had the fade stopped at 0.2, the gain half a second later
  // would be 0.2 + 0.5 * 0.8 = 0.6.
  EXPECT_NEAR(s.fade.value_at(now + 0.5), faded + 0.5 * (1.0 - faded), 1e-9);
  EXPECT_DOUBLE_EQ(s.fade.value_at(now + 1.0), 1.0);
}

TEST(GenPlayer, ASeedChangeCrossfadesAndASecondOneTakesSessionZero) {
  auto g = started_player();
  run_for(*g, 2.0);
  ASSERT_EQ(g->current(), 0u);

  const double change = g->clock();
  g->apply_settings(playing_settings(777));
  // While the music runs, apply_settings switches sessions within the call, so this holds without
  // a render in between.
  ASSERT_EQ(g->current(), 1u);
  EXPECT_EQ(g->session(1).seed, 777u);
  EXPECT_FALSE(g->session(0).current);
  EXPECT_NEAR(g->session(0).end_time, change + 4.0, 1e-12);
  // The new one starts 0.3 s on with a 4 s fade-in.
  EXPECT_NEAR(g->session(1).next_beat_time, change + 0.3, 1e-12);
  EXPECT_NEAR(g->session(1).fade.value_at(change + 2.0), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(g->session(1).fade.value_at(change + 4.0), 1.0);

  run_for(*g, 3.0);
  EXPECT_TRUE(g->session(0).active);  // still heard while the new one fades in
  // Only 3 of the 4 seconds have passed, so session 0 is still fading out when the second change
  // takes it over. Session 1 then becomes the one that is left to fade.
  g->apply_settings(playing_settings(778));
  EXPECT_EQ(g->current(), 0u);
  EXPECT_EQ(g->session(0).seed, 778u);
  EXPECT_TRUE(g->session(1).active);
}

TEST(GenPlayer, FollowsTheHostStartPositionAndReplacesOnlyAfterAWholeBeat) {
  GenMusicSettings s;
  s.on = true;
  s.sync_daw = true;
  s.sync_tempo = true;
  s.tempo_ratio = 0.5f;
  auto g = make_player();
  g->apply_settings(s);
  run_for(*g, 0.5);
  // With sync_daw set and no host position yet, half a second of rendering starts no session.
  EXPECT_FALSE(g->current().has_value());

  auto host = [&](double position) {
    HostTransport t;
    t.has_position = true;
    t.position = position;
    t.playing = true;
    g->set_host_transport(t);
  };
  host(16.0);
  double now = g->clock();
  run_for(*g, 128.0 / kRate);
  ASSERT_TRUE(g->current().has_value());
  const std::size_t first = *g->current();
  EXPECT_TRUE(g->session_running());
  // Host beats are scaled by tempo_ratio: position 16 at a ratio of 0.5 is beat 8 of the music.
  EXPECT_NEAR(session_position(*g, now), 8.0, 1e-9);
  // Placed with the short fade: full level 0.05 s after the placement.
  EXPECT_DOUBLE_EQ(g->session(first).fade.value_at(now + 0.05), 1.0);
  EXPECT_NEAR(60.0 / g->session(first).beat_seconds, 60.0, 1e-9);  // 120 x 0.5

  // 17 * 0.5 is 8.5, while the session has moved on by one sub-block to about 8.003, so it is
  // kept.
  host(17.0);  // half a beat of the music
  run_for(*g, 128.0 / kRate);
  EXPECT_EQ(g->current(), first);

  host(18.0);  // a whole beat
  now = g->clock();
  run_for(*g, 128.0 / kRate);
  ASSERT_TRUE(g->current().has_value());
  EXPECT_NE(*g->current(), first);
  // 18 * 0.5 is 9, and the replacement is placed there in the other session, not moved along in
  // the old one.
  EXPECT_NEAR(session_position(*g, now), 9.0, 1e-9);

  // The host's stop pauses the music.
  HostTransport stop;
  g->set_host_transport(stop);
  run_for(*g, 128.0 / kRate);
  EXPECT_TRUE(g->paused());
}

TEST(GenPlayer, AutoAdvanceDrawsANewSeedAfterItsMinutesOfRunningTime) {
  GenMusicSettings s = playing_settings();
  s.auto_minutes = 1.0f;
  auto g = started_player(s);
  run_for(*g, 30.0);
  g->set_playing(false);
  run_for(*g, 20.0);  // paused: the timer stands still
  g->set_playing(true);
  // 30 s and 29.9 s of running time make 59.9 s, just short of the minute; had the 20 s of pause
  // counted, the seed would have changed by now. The next 0.2 s passes the minute.
  run_for(*g, 29.9);
  EXPECT_EQ(g->settings().seed, 12345u);
  run_for(*g, 0.2);
  Mulberry32 r(kState);
  const std::uint32_t expected = r.next_u32();
  EXPECT_EQ(g->settings().seed, expected);
  // The states agree only if the player has drawn exactly one number from this generator, so
  // nothing else may draw from it during the render.
  EXPECT_EQ(g->random_state(), r.state());
  ASSERT_TRUE(g->current().has_value());
  EXPECT_EQ(g->session(*g->current()).seed, expected);
}

TEST(GenPlayer, NewSeedWhileOffOrPausedStartsNothing) {
  auto off = make_player();
  off->apply_settings(playing_settings(4242));  // on, but not playing
  run_for(*off, 0.5);
  EXPECT_FALSE(off->current().has_value());

  auto g = started_player();
  run_for(*g, 1.0);
  g->set_playing(false);
  run_for(*g, 0.5);
  const std::size_t cur = *g->current();
  g->apply_settings(playing_settings(99));
  run_for(*g, 0.5);
  EXPECT_EQ(g->current(), cur);
  EXPECT_EQ(g->session(cur).seed, 12345u);
  // The tests use sessions 0 and 1, so `1 - cur` is the other one; a crossfade would have made it
  // active.
  EXPECT_FALSE(g->session(1 - cur).active);
  EXPECT_FALSE(g->session_running());
  // The seed is used at the next start.
  g->set_playing(true);
  run_for(*g, 128.0 / kRate);
  EXPECT_EQ(g->session(*g->current()).seed, 99u);
}

TEST(GenPlayer, TheSeaFollowsTheWindLayer) {
  auto g = started_player();
  run_for(*g, 1.0);
  EXPECT_TRUE(g->sea_active());
  GenMusicSettings s = playing_settings();
  s.levels[8] = 0.0f;
  g->apply_settings(s);
  run_for(*g, 128.0 / kRate);
  EXPECT_TRUE(g->sea_stopping());
  // With the sub-block before it this is about 4.803 s after the stop, inside the 5 s tail; the
  // 0.3 s that follows ends at about 5.103 s, beyond it.
  run_for(*g, 4.8);
  EXPECT_TRUE(g->sea_active());
  run_for(*g, 0.3);
  EXPECT_FALSE(g->sea_active());

  // Raised again within the 5 s: the sea starts again.
  g->apply_settings(playing_settings());
  run_for(*g, 0.1);
  s.levels[8] = 0.0f;
  g->apply_settings(s);
  run_for(*g, 2.0);
  EXPECT_TRUE(g->sea_stopping());
  g->apply_settings(playing_settings());
  run_for(*g, 128.0 / kRate);
  EXPECT_TRUE(g->sea_active());
  EXPECT_FALSE(g->sea_stopping());
}

// ---- Layer patches -------------------------------------------------------------------

TEST(GenPlayer, APatchEngineTakesOverItsLayerAndASwapDropsItsQueuedNotes) {
  GenMusicSettings s = playing_settings();
  s.levels[4] = 100.0f;  // a busy seq
  auto g = started_player(s);
  std::unique_ptr<Engine> first = std::make_unique<Engine>(test::sine_engine_patch(static_cast<float>(kRate)));
  // The swap returns the engine that held the layer, and the caller then owns it. The first swap
  // returns null because the layer had none.
  EXPECT_EQ(g->swap_layer_patch(4, std::move(first)), nullptr);
  EXPECT_TRUE(g->layer_mix_pending());
  // At level 100 the layer's own gain is 1.0. While an engine holds the layer it drops to a
  // ten-millionth of that, and it returns to 1.0 when the engine is swapped for null at the end.
  EXPECT_DOUBLE_EQ(g->build_layer_mix().gain[4], 1.0 * 0.0000001);
  EXPECT_DOUBLE_EQ(g->build_layer_mix().gain[5], 0.1);

  std::size_t most_voices = 0;
  // Voices come and go, so the count is sampled every 0.1 s for 8 s; a single look could fall
  // between two notes.
  for (int k = 0; k < 80; ++k) {
    run_for(*g, 0.1);
    most_voices = std::max(most_voices, g->slots().engine(4)->active_voice_count());
  }
  EXPECT_GT(most_voices, 0u);  // the seq's notes reach the engine
  const auto queued_for = [&](std::uint8_t layer) {
    const auto q = g->queued_events();
    return std::count_if(q.begin(), q.end(), [&](const GenEvent& e) { return e.layer == layer; });
  };
  EXPECT_GT(queued_for(4), 0);  // the look-ahead's notes wait for their time

  std::unique_ptr<Engine> back =
      g->swap_layer_patch(4, std::make_unique<Engine>(test::sine_engine_patch(static_cast<float>(kRate))));
  EXPECT_NE(back, nullptr);
  // Checked before any rendering: the swap itself must drop the notes, or those queued for the old
  // engine would reach the new one.
  EXPECT_EQ(queued_for(4), 0);
  // A layer outside the bank hands its engine back.
  std::unique_ptr<Engine> stray = std::make_unique<Engine>(test::sine_engine_patch(static_cast<float>(kRate)));
  // Kept for comparison only, since the unique_ptr is moved from in the next call.
  Engine* stray_ptr = stray.get();
  EXPECT_EQ(g->swap_layer_patch(11, std::move(stray)).get(), stray_ptr);
  back = g->swap_layer_patch(4, nullptr);
  EXPECT_NE(back, nullptr);
  EXPECT_DOUBLE_EQ(g->build_layer_mix().gain[4], 1.0);
}

// ---- Reverb, volume and output stage ---------------------------------------------------

TEST(GenPlayer, TheClipperMapsFullScaleToPointNineSeven) {
  EXPECT_FLOAT_EQ(GenMusic::soft_clip(1.0), 0.97f);
  EXPECT_FLOAT_EQ(GenMusic::soft_clip(2.0), 0.97f);
  EXPECT_FLOAT_EQ(GenMusic::soft_clip(-2.0), -0.97f);
  // Compared exactly, so that silence stays silence with no offset.
  EXPECT_EQ(GenMusic::soft_clip(0.0), 0.0f);
}

TEST(GenPlayer, ReverbLevelAndLengthAndVolumeChanges) {
  auto g = started_player();
  run_for(*g, 0.5);
  EXPECT_DOUBLE_EQ(g->reverb_send_level(), 0.81);

  // A volume-only change leaves the layer mix alone and ramps the volume.
  GenMusicSettings s = playing_settings();
  s.volume = 1.0f;
  g->apply_settings(s);
  // The half second rendered above has left no mix pending, so this shows the effect of the volume
  // change alone.
  EXPECT_FALSE(g->layer_mix_pending());
  run_for(*g, 2.0);
  EXPECT_NEAR(g->volume_level(), 0.55, 0.001);

  // revM 0 silences the reverb send with a 30 ms time constant.
  s.levels[10] = 0.0f;
  g->apply_settings(s);
  EXPECT_TRUE(g->layer_mix_pending());
  run_for(*g, 0.03);
  // One time constant leaves e^-1, about 0.37 of the level, which is under the 0.4 allowed. After
  // 0.23 s in all, about 0.0005 is left, under the 0.001 below.
  EXPECT_LT(g->reverb_send_level(), 0.81 * 0.4);
  run_for(*g, 0.2);
  EXPECT_LT(g->reverb_send_level(), 0.81 * 0.001);

  s.reverb_ms = 500;
  g->apply_settings(s);
  // 500 ms at 48 kHz is 24000 samples. It is read before the next render, while the new length is
  // still waiting.
  EXPECT_EQ(g->reverb().pending_length(), std::optional<std::uint64_t>(24000));
}

// ---- Settings --------------------------------------------------------------------------

TEST(GenSettings, ClampKeepsEveryFieldInItsRange) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    // One input goes into all the float settings at once, and the other members are what each
    // setting must come out as.
    float in;
    float ratio, volume, mood, level, minutes;
  };
  // A ratio of zero or less gives 0.5 and not the lower limit, while a small positive one such as
  // 0.01 is raised to 0.125. Infinity is handled like NaN and gets the fallback values, unlike
  // 1e9, which goes to the upper limits.
  const Case cases[] = {
      {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},       {-1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f},
      {0.01f, 0.125f, 0.01f, 0.01f, 0.01f, 0.01f}, {100.0f, 8.0f, 1.0f, 1.0f, 100.0f, 100.0f},
      {1.5f, 1.5f, 1.0f, 1.0f, 1.5f, 1.5f},       {1e9f, 8.0f, 1.0f, 1.0f, 300.0f, 240.0f},
      {kNaN, 0.5f, 0.6f, 0.0f, 100.0f, 0.0f},     {kInf, 0.5f, 0.6f, 0.0f, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    GenMusicSettings s;
    s.tempo_ratio = s.volume = s.mood = s.auto_minutes = c.in;
    s.levels.fill(c.in);
    const GenMusicSettings out = clamp_genmusic_settings(s);
    EXPECT_EQ(out.tempo_ratio, c.ratio) << c.in;
    EXPECT_EQ(out.volume, c.volume) << c.in;
    EXPECT_EQ(out.mood, c.mood) << c.in;
    EXPECT_EQ(out.levels[3], c.level) << c.in;
    EXPECT_EQ(out.auto_minutes, c.minutes) << c.in;
  }
  for (auto [in, out] : {std::pair<std::uint32_t, std::uint32_t>{0, 500}, {500, 500}, {501, 501},
                         {12000, 12000}, {20000, 12000}}) {
    GenMusicSettings s;
    s.reverb_ms = in;
    EXPECT_EQ(clamp_genmusic_settings(s).reverb_ms, out);
  }
}

// ---- Status --------------------------------------------------------------------------

TEST(GenStatus, WithoutASessionTheSettingsSeedAndTheSyncedTempo) {
  auto g = make_player();
  GenMusicSettings s;
  s.seed = 31337;
  s.sync_tempo = true;
  s.tempo_ratio = 0.5f;
  g->apply_settings(s);
  g->set_tempo(140.0);
  const moravox::GenStatus st = g->status();
  const GenPiece piece = piece_from_seed(31337);
  EXPECT_EQ(st.seed, 31337u);
  EXPECT_EQ(st.mode, piece.mode);
  EXPECT_EQ(st.root, piece.root);
  // The synced tempo replaces the piece's own: 140 * 0.5 = 70.
  EXPECT_FLOAT_EQ(st.tempo, 70.0f);
  EXPECT_FALSE(st.playing);
  EXPECT_EQ(st.beat, 0u);
  for (float db : st.layer_db) EXPECT_EQ(db, -99.0f);

  // The host tempo is held to 20..999; a NaN is not stored.
  g->set_tempo(5000.0);
  EXPECT_EQ(g->host_tempo(), 999.0);
  g->set_tempo(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(g->host_tempo(), 999.0);
  g->set_tempo(1.0);
  EXPECT_EQ(g->host_tempo(), 20.0);
}

TEST(GenStatus, MetersReadDecibelsAgainstTheirReferences) {
  auto g = started_player();
  // A session just started, before its first beats are stepped.
  g->restart_session(12345, false, 0.0);
  GenSession& s = g->session(*g->current());
  // Meters 4..8 are off until their layer sounds.
  for (std::size_t l = 4; l < 9; ++l) EXPECT_FALSE(s.meters[l].enabled);
  // A window filled with the reference value is at a ratio of 1, which is 0 dB. The zeros in meter
  // 1 have no finite decibel value and read as the floor of -99, as do meters that are off.
  s.meters[0].samples.fill(static_cast<float>(kMeterReference[0]));
  s.meters[1].samples.fill(0.0f);
  const moravox::GenStatus st = g->status();
  EXPECT_NEAR(st.layer_db[0], 0.0f, 1e-4);
  EXPECT_EQ(st.layer_db[1], -99.0f);
  for (std::size_t l = 4; l < 9; ++l) EXPECT_EQ(st.layer_db[l], -99.0f);
  EXPECT_FALSE(st.playing);  // started by hand, not by the transport
  EXPECT_EQ(st.seed, 12345u);
  EXPECT_NEAR(st.tempo, piece_from_seed(12345).tempo, 1e-4);
}

// ---- Audition --------------------------------------------------------------------------

// The notes an audition records, from a capture list opened just before it.
std::vector<GenEvent> audition_notes(GenMusic& g, std::uint64_t layer) {
  GenSession& s = g.session(*g.current());
  // A fresh list, so that notes recorded earlier do not mix with the audition's. Nothing is
  // rendered before it is copied, so the piece itself adds none.
  s.capture.emplace();
  g.audition(layer);
  std::vector<GenEvent> notes = *s.capture;
  s.capture.reset();
  return notes;
}

TEST(GenAudition, PhrasesFromTheCurrentChord) {
  GenMusicSettings set = playing_settings();
  auto g = started_player(set);
  run_for(*g, 1.0);
  GenSession& s = g->session(*g->current());
  const GenPiece& p = s.piece;
  // The whole chords passed, wrapped round the progression: with 4 beats a chord and 3 chords,
  // beat 13 gives 13 / 4 = 3, and 3 % 3 is chord 0 again.
  const GenChord& chord = p.chords[(s.beat_index / p.beats_per_chord) % p.chord_count];
  const std::int64_t m = p.scale_len;
  auto freq = [&](std::int64_t d) { return key_frequency(degree_key(p, d)); };
  // Saved to show that an audition leaves the session's generator alone; a draw would change the
  // notes the piece plays afterwards.
  const std::uint32_t rng = s.rng;

  std::vector<GenEvent> seq = audition_notes(*g, 4);
  ASSERT_EQ(seq.size(), 3u);
  // Event times count from the session's start, hence the subtraction. The phrase begins 0.05 s
  // after the current clock, and its notes are half a beat apart.
  const double w = g->clock() + 0.05 - s.start_time;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(seq[k].layer, 4);
    // A scale has scale_len degrees to the octave, so m * seq_octave moves the chord tone up by
    // whole octaves.
    EXPECT_DOUBLE_EQ(seq[k].frequency, freq(m * p.seq_octave + chord.tones[k % chord.tone_count]));
    EXPECT_NEAR(seq[k].start, w + 0.5 * s.beat_seconds * k, 1e-9);
  }
  EXPECT_EQ(s.rng, rng);

  // On a chord of two tones the third note is the first tone again.
  GenChord& c = s.piece.chords[(s.beat_index / p.beats_per_chord) % p.chord_count];
  const std::uint32_t tones = c.tone_count;
  c.tone_count = 2;
  seq = audition_notes(*g, 4);
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_DOUBLE_EQ(seq[2].frequency, seq[0].frequency);
  EXPECT_NE(seq[1].frequency, seq[0].frequency);
  c.tone_count = tones;

  EXPECT_TRUE(audition_notes(*g, 99).empty());
  EXPECT_TRUE(audition_notes(*g, 0).empty());  // the pad has no phrase
  const std::vector<GenEvent> bell = audition_notes(*g, 10);
  ASSERT_EQ(bell.size(), 1u);
  // Layer 10 has no notes of its own here: its audition is a bell recorded under layer 7, so
  // muting layer 7 silences both.
  EXPECT_EQ(bell[0].layer, 7);
  EXPECT_DOUBLE_EQ(bell[0].frequency, freq(2 * m + p.motif[0]));

  // A muted bell layer: neither layer 7 nor layer 10 plays one.
  set.mute[7] = true;
  g->apply_settings(set);
  EXPECT_TRUE(audition_notes(*g, 10).empty());
  EXPECT_TRUE(audition_notes(*g, 7).empty());
  // Nothing while paused.
  g->set_playing(false);
  run_for(*g, 0.1);
  EXPECT_TRUE(audition_notes(*g, 4).empty());
}

TEST(GenAudition, LeavesTheRestOfThePieceUnchanged) {
  auto with = started_player();
  auto without = started_player();
  run_for(*with, 5.0);
  run_for(*without, 5.0);
  for (std::uint64_t layer : {2u, 4u, 5u, 6u, 7u, 10u}) with->audition(layer);
  GenSession& a = with->session(*with->current());
  GenSession& b = without->session(*without->current());
  // Opened after the auditions, so the audition's own notes are not in the list and only the
  // piece's later notes are compared.
  a.capture.emplace();
  b.capture.emplace();
  run_for(*with, 20.0);
  run_for(*without, 20.0);
  // Two empty lists would be equal too, so there must be notes to compare.
  ASSERT_FALSE(b.capture->empty());
  EXPECT_EQ(*a.capture, *b.capture);
}

// ---- Real time -----------------------------------------------------------------------

TEST(GenPlayer, TenMinutesWithChangesAllocateNothing) {
  // At the players' lowest rate: the work per sub-block is what matters, not the rate.
  constexpr double kLowRate = 8000.0;
  auto g = GenMusic::make(kLowRate, kState);
  GenMusicSettings s = playing_settings();
  s.auto_minutes = 0.5f;
  g->apply_settings(s);
  g->set_playing(true);
  std::array<float, 256> l{}, r{};
  std::size_t allocations = 0;
  {
    test::AllocationScope scope;
    // 600 s at 8000 Hz in blocks of 256 frames is 18750 blocks.
    const auto blocks = static_cast<std::size_t>(600.0 * kLowRate / static_cast<double>(l.size()));
    for (std::size_t k = 0; k < blocks; ++k) {
      // Every 500 blocks, that is every 16 s, starting 8 s in. The remainders give different
      // settings and layers from one change to the next, the same in each run.
      if (k % 500 == 250) {
        s.seed = static_cast<std::uint32_t>(k);
        s.mood = static_cast<float>(k % 7) / 7.0f;
        s.levels[k % 9] = static_cast<float>(k % 200);
        s.reverb_ms = 500 + static_cast<std::uint32_t>(k % 5000);
        s.light = !s.light;
        g->apply_settings(s);
        g->audition(k % 11);
      }
      // Plays at block 1500, pauses at 4500, plays at 7500 and so on, so each pause or run between
      // switches lasts 3000 blocks, or 96 s.
      if (k % 3000 == 1500) g->set_playing(k % 6000 == 1500);
      g->render(l, r);
    }
    // Copied out inside the scope and checked after it, so that any memory the test framework
    // takes is not counted.
    allocations = scope.count();
  }
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
}  // namespace moravox::genmusic
