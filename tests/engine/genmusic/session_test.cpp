// The generative session's construction and start: the seeded streams of a start (light
// picks, seq and bass patterns, wind and drone moves) checked against their draws, what a
// start resets and what it leaves alone, and that it allocates nothing.
#include "genmusic/session.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"

namespace moravox::genmusic {
namespace {

// Echo delays are checked in samples at this rate: a beat of 0.9 s is 43200 samples.
constexpr double kRate = 48000.0;
// XORed with the seed, this gives the starting state of a start's pattern stream. It has to agree
// with the session's own salt, or every expected draw below is wrong.
constexpr std::uint32_t kPatternSalt = 0x5BD1E995u;

// Sets only what these tests need from a start and leaves the rest, the noise and the oscillator
// tables among it, at the defaults. Nothing in this file renders audio.
StepContext context(double now = 0.0) {
  StepContext c;
  c.sample_rate = kRate;
  c.now = now;
  c.mood = 0.5;
  c.layer_gain.fill(1.0);
  c.send_on.fill(true);
  return c;
}

class GenSessionTest : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so no state passes from one test to another. The
  // second session serves as a reference or as a bystander that must stay unchanged.
  std::unique_ptr<GenSession> a = GenSession::make(kRate);
  std::unique_ptr<GenSession> b = GenSession::make(kRate);
};

TEST_F(GenSessionTest, IsBuiltIdleWithEveryPoolSized) {
  const GenSession& s = *a;
  EXPECT_EQ(s.pad_pool.size(), 10u);
  EXPECT_EQ(s.formant_pool.size(), 8u);
  EXPECT_EQ(s.bell_pool.size(), 48u);
  EXPECT_EQ(s.pluck_pool.size(), 64u);
  EXPECT_EQ(s.glass_pool.size(), 96u);
  EXPECT_EQ(s.metal_pool.size(), 48u);
  EXPECT_EQ(s.bass_pool.size(), 24u);
  EXPECT_EQ(s.gust_pool.size(), 4u);
  EXPECT_EQ(s.glide_pool.size(), 8u);
  EXPECT_EQ(s.mix_bus.size(), 25u * 128u);
  EXPECT_EQ(s.echo_a.stage1_left.buffer.size(), 144010u);
  EXPECT_EQ(s.echo_c.stage2_right.buffer.size(), 144010u);
  // Before any start a session already holds a complete piece, the one for seed 0.
  EXPECT_EQ(s.piece, piece_from_seed(0));
  EXPECT_FALSE(s.capture.has_value());
  EXPECT_EQ(s.engine_note_count, 0u);
  EXPECT_FALSE(s.active);
  // An infinite end time means no end is scheduled yet.
  EXPECT_TRUE(std::isinf(s.end_time));
  EXPECT_EQ(s.glass_rest, 4);
  EXPECT_EQ(s.metal_rest, 12);
  EXPECT_EQ(s.band_weight, 0.35f);
  for (bool pickd : s.light_pick) EXPECT_TRUE(pickd);
  for (const LayerMeter& m : s.meters) {
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.auto_gain, 1.0);
  }
  for (const MetalVoice& v : s.metal_pool) {
    EXPECT_FALSE(v.active);
    // NaN equals no frequency, so a cache that is tested by equality has to miss on its first use.
    EXPECT_TRUE(std::isnan(v.highpass.cached_frequency));
  }
  for (const PluckVoice& v : s.pluck_pool) {
    EXPECT_EQ(v.osc.pulse_index, 40u);
    EXPECT_TRUE(std::isnan(v.osc.cached_frequency));
  }
}

TEST_F(GenSessionTest, SameSeedStartsTheSamePerformance) {
  const StepContext ctx = context(10.0);
  for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    a->start(ctx, seed, 10.0, 10.3, 4.0, 0.8);
    // Leaves b with another seed's state and other times, so anything the next start fails to
    // reset shows up as a difference from a.
    b->start(ctx, 999, 3.0, 3.3, 4.0, 0.5);  // something else first
    b->start(ctx, seed, 10.0, 10.3, 4.0, 0.8);
    EXPECT_EQ(a->piece, b->piece);
    EXPECT_EQ(a->light_pick, b->light_pick);
    EXPECT_EQ(a->seq_pattern, b->seq_pattern);
    EXPECT_EQ(a->bass_pattern, b->bass_pattern);
    // Equal generator states mean both starts took the same number of draws and that later draws
    // will agree as well.
    EXPECT_EQ(a->rng, b->rng);
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(a->wind_moves[k].rate, b->wind_moves[k].rate);
      EXPECT_EQ(a->wind_moves[k].depth, b->wind_moves[k].depth);
      EXPECT_EQ(a->wind_moves[k].origin, b->wind_moves[k].origin);
    }
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(a->drone_moves[k].origin, b->drone_moves[k].origin);
    }
  }
}

TEST_F(GenSessionTest, LightModePicksExactlyTwoOfVoiceDroneSeqAndMetal) {
  const StepContext ctx = context();
  int picked[9] = {};
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    // The multiplication wraps in 32 bits and scatters the 2000 seeds over the whole range instead
    // of testing only small ones.
    a->start(ctx, seed * 2654435761u, 0.0, 0.3, 4.0, 1.0);
    int count = 0;
    for (std::size_t l = 0; l < 9; ++l) {
      if (!a->light_pick[l]) continue;
      ++count;
      ++picked[l];
      // These indices are the voice, drone, seq and metal layers, in that order.
      ASSERT_TRUE(l == 1 || l == 3 || l == 4 || l == 6) << l;
    }
    ASSERT_EQ(count, 2) << seed;
  }
  // Two picks out of four give each layer even odds, so about 1000 of 2000 starts. The bound of
  // 700 leaves room for chance but catches a pick that favours some layers.
  for (std::size_t l : {1u, 3u, 4u, 6u}) EXPECT_GT(picked[l], 700) << l;  // each about 1000
}

// The stream P of a start: 16 seq draws, beats_per_chord - 1 bass draws, 8 wind draws;
// then rng continues it with the two drone origins.
TEST_F(GenSessionTest, PatternsAndMovesFollowTheDrawOrder) {
  const StepContext ctx = context();
  const double t_start = 5.0;
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    a->start(ctx, seed, t_start, 5.3, 4.0, 0.75);
    const GenPiece& p = a->piece;
    const std::uint32_t p0 = seed ^ kPatternSalt;
    // Reads draw n of the stream directly by index, so the checks below can jump about without
    // advancing any state.
    auto r = [&](std::uint32_t n) { return Mulberry32::draw_f64_at(p0, n); };
    // The cap keeps the hit chances below 1: at 1.7 they are 0.55 * 1.7 = 0.935 on every fourth
    // step and 0.34 * 1.7 = 0.578 elsewhere.
    const double m = std::min(p.layer_mix[4], 1.7);
    std::array<std::uint8_t, 16> want{};
    bool any = false;
    for (std::uint32_t i = 0; i < 16; ++i) {
      want[i] = r(i) < (i % 4 == 0 ? 0.55 : 0.34) * m ? 1 : 0;
      any = any || want[i];
    }
    // A pattern with no hit at all gets one on the first step; this takes no draw, so the bass
    // draws still begin at index 16.
    if (!any) want[0] = 1;
    ASSERT_EQ(a->seq_pattern, want) << seed;
    std::uint32_t n = 16;
    ASSERT_EQ(a->bass_pattern[0], 1);
    for (std::uint32_t j = 1; j < 12; ++j) {
      // n advances only for slots inside the chord, and slot 0 takes no draw. A four-beat chord
      // therefore leaves n at 19 and a twelve-beat one at 27, and all the wind and drone draws
      // shift with it.
      const std::uint8_t want = j < p.beats_per_chord ? (r(n++) < 0.3 ? 1 : 0) : 0;
      ASSERT_EQ(a->bass_pattern[j], want) << seed << " slot " << j;
    }
    const double w = p.wind_motion;
    EXPECT_EQ(a->wind_moves[0].rate, (0.021 + 0.01 * r(n)) * w);
    EXPECT_EQ(a->wind_moves[0].origin, t_start + 20.0 * r(n + 1));
    EXPECT_EQ(a->wind_moves[1].rate, (0.013 + 0.008 * r(n + 2)) * w);
    EXPECT_EQ(a->wind_moves[2].origin, t_start + 20.0 * r(n + 5));
    // This rate is fixed apart from the wind motion factor and uses no draw, so the fourth move
    // takes only one, for its origin.
    EXPECT_EQ(a->wind_moves[3].rate, 0.017 * w);
    EXPECT_EQ(a->wind_moves[3].origin, t_start + 20.0 * r(n + 6));
    EXPECT_EQ(a->wind_moves[4].origin, t_start + 20.0 * r(n + 7));
    EXPECT_EQ(a->wind_moves[0].depth, 0.8 * p.wind_high_freq);
    EXPECT_EQ(a->drone_moves[0].origin, t_start + 10.0 * r(n + 8));
    EXPECT_EQ(a->drone_moves[1].origin, t_start + 10.0 * r(n + 9));
    // Each draw adds kStep to the state, so the state reveals how many were taken. With four-beat
    // chords n is 19, and 29 draws must have been used; one extra or missing draw anywhere in the
    // start fails here.
    EXPECT_EQ(a->rng, p0 + (n + 10) * Mulberry32::kStep);
  }
}

TEST_F(GenSessionTest, SeqAlwaysHasAHitEvenWhenEveryDrawMisses) {
  const StepContext ctx = context();
  int empty_draws = 0;
  bool tiny_seen = false;
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const GenPiece p = piece_from_seed(seed);
    const double m = std::min(p.layer_mix[4], 1.7);
    bool any = false;
    for (std::uint32_t i = 0; i < 16; ++i) {
      // Repeats the hit test on the raw draws to find the seeds where all sixteen miss. The short
      // circuit is harmless, because draws are read by index and not consumed in turn.
      any = any || Mulberry32::draw_f64_at(seed ^ kPatternSalt, i) < (i % 4 == 0 ? 0.55 : 0.34) * m;
    }
    a->start(ctx, seed, 0.0, 0.3, 4.0, 1.0);
    int hits = 0;
    for (std::uint8_t h : a->seq_pattern) hits += h;
    ASSERT_GE(hits, 1) << seed;
    if (!any) {
      ++empty_draws;
      EXPECT_EQ(hits, 1) << seed;
      EXPECT_EQ(a->seq_pattern[0], 1) << seed;
      // Notes whether the case was also met with a very low seq level, where misses are most
      // likely.
      tiny_seen = tiny_seen || p.layer_mix[4] < 0.3;
    }
  }
  // Without these two checks the test could pass without meeting a seed that needs the fallback
  // hit.
  EXPECT_GT(empty_draws, 0);
  EXPECT_TRUE(tiny_seen);
}

TEST_F(GenSessionTest, FourBeatChordsSetOnlyTheFirstFourBassSlots) {
  const StepContext ctx = context();
  int found = 0;
  for (std::uint32_t seed = 0; seed < 500; ++seed) {
    if (piece_from_seed(seed).beats_per_chord != 4) continue;
    ++found;
    // Fills every slot with a hit, so a start that wrote only the chord's own beats would leave
    // ones in slots 4 to 11.
    a->bass_pattern.fill(1);  // left over from a longer chord
    a->start(ctx, seed, 0.0, 0.3, 4.0, 1.0);
    for (std::size_t j = 4; j < 12; ++j) ASSERT_EQ(a->bass_pattern[j], 0) << seed;
  }
  EXPECT_GT(found, 20);
}

TEST_F(GenSessionTest, StartSilencesItsOwnVoicesOnly) {
  const StepContext ctx = context();
  // Both sessions get one active voice in each of the nine pools, some of them in the last slot,
  // so clearing a pool only in part is noticed.
  for (GenSession* s : {a.get(), b.get()}) {
    s->start(ctx, 77, 0.0, 0.3, 4.0, 1.0);
    s->pad_pool[3].active = true;
    s->formant_pool[7].active = true;
    s->bell_pool[0].active = true;
    s->pluck_pool[63].active = true;
    s->glass_pool[50].active = true;
    s->metal_pool[1].active = true;
    s->bass_pool[2].active = true;
    s->gust_pool[3].active = true;
    s->glide_pool[0].active = true;
  }
  a->start(ctx, 78, 1.0, 1.3, 4.0, 1.0);
  auto count = [](const GenSession& s) {
    int n = 0;
    for (const auto& v : s.pad_pool) n += v.active;
    for (const auto& v : s.formant_pool) n += v.active;
    for (const auto& v : s.bell_pool) n += v.active;
    for (const auto& v : s.pluck_pool) n += v.active;
    for (const auto& v : s.glass_pool) n += v.active;
    for (const auto& v : s.metal_pool) n += v.active;
    for (const auto& v : s.bass_pool) n += v.active;
    for (const auto& v : s.gust_pool) n += v.active;
    for (const auto& v : s.glide_pool) n += v.active;
    return n;
  };
  EXPECT_EQ(count(*a), 0);
  // The untouched session must keep all nine voices, which shows that the two share no pool.
  EXPECT_EQ(count(*b), 9);
  EXPECT_EQ(b->seed, 77u);
}

TEST_F(GenSessionTest, FadeInStartsAtTheLaterOfStartAndNow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double now, t_start, fade, t0, t1;
  } cases[] = {
      {nan, 2.0, 4.0, 2.0, 6.0},     // no clock: the given start
      {1.0, 2.0, 4.0, 2.0, 6.0},     // start ahead of now
      {3.0, 2.0, 0.05, 3.0, 3.05},   // a placed start begins in the past
      {0.0, 0.0, 0.0, 0.0, 0.0001},  // a zero fade still ramps
  };
  for (const auto& c : cases) {
    a->start(context(c.now), 5, c.t_start, c.t_start + 0.3, c.fade, 1.0);
    ASSERT_EQ(a->fade.count, 2u);
    EXPECT_EQ(a->fade.points[0].time, c.t0) << c.now;
    EXPECT_EQ(a->fade.points[1].time, c.t1) << c.now;
    EXPECT_EQ(a->fade.value_at(c.t0), 0.0);
    EXPECT_EQ(a->fade.value_at(c.t1), 1.0);
    // The start time stays as given even when the fade begins later: in the third case it is 2.0
    // while the fade starts at 3.0.
    EXPECT_EQ(a->start_time, c.t_start);
  }
}

TEST_F(GenSessionTest, StartResetsMetersLevelsAndClock) {
  StepContext ctx = context(4.0);
  ctx.layer_gain = {0.5, 0.6, 0.7, 0.8, 1, 1, 1, 1, 1, 1, 1};
  ctx.send_on.fill(true);
  ctx.send_on[6] = false;
  // Everything set from here to the start call is deliberately stale state that the start has to
  // overwrite.
  for (LayerMeter& m : a->meters) {
    m.enabled = true;
    m.auto_gain = 3.0;
    m.samples.fill(0.5f);
  }
  a->present.fill(true);
  a->note_counts[0].fill(9);
  a->ending = true;  // a session taken over while it was ending
  a->beat_index = 99;
  a->start(ctx, 4242, 4.0, 4.3, 4.0, 0.9);
  for (std::size_t l = 0; l < 9; ++l) {
    // All nine meters were switched on above, so this shows that a start enables the first four
    // and also switches the others off.
    EXPECT_EQ(a->meters[l].enabled, l < 4) << l;
    EXPECT_EQ(a->meters[l].auto_gain, 1.0);
    EXPECT_EQ(a->meters[l].samples[100], 0.0f);
    EXPECT_FALSE(a->present[l]);
    EXPECT_EQ(a->note_counts[0][l], 0u);
    EXPECT_EQ(a->send_levels[l].current, l == 6 ? 0.0 : 1.0);
  }
  for (std::size_t l = 0; l < 4; ++l) {
    EXPECT_EQ(a->main_levels[l].current, ctx.layer_gain[l]);
    // Current and target are equal, so the level sits at its gain at once and does not glide from
    // the previous performance's value.
    EXPECT_EQ(a->main_levels[l].target, ctx.layer_gain[l]);
  }
  EXPECT_FALSE(a->ending);
  EXPECT_TRUE(a->active);
  EXPECT_TRUE(a->current);
  EXPECT_EQ(a->beat_index, 0u);
  // The clock begins at the first beat passed in, 4.3, and not at the start time of 4.0.
  EXPECT_EQ(a->next_beat_time, 4.3);
  EXPECT_EQ(a->beat_seconds, 0.9);
  EXPECT_EQ(a->wind_high.current, a->piece.wind_high_freq);
  EXPECT_EQ(a->bass_level, std::min(a->piece.layer_mix[2], 1.6) * 0.055 * 1.15);
  // The drone lies an octave below the root: root 36 gives key 24, about 32.7 Hz.
  EXPECT_EQ(a->drone_freq, 440.0 * std::pow(2.0, (a->piece.root - 12 - 69) / 12.0));
  // Echo delays follow the beat.
  EXPECT_EQ(a->echo_a.stage1_target, a->piece.echo_beats * (0.9 * kRate));
  // This delay is three quarters of a beat, 32400 samples here, whatever the piece's echo_beats
  // says.
  EXPECT_EQ(a->echo_b.stage2_delay, 0.75 * (0.9 * kRate));
  EXPECT_TRUE(a->echo_a.output_filter.present());
  EXPECT_FALSE(a->echo_b.output_filter.present());
  EXPECT_TRUE(a->echo_c.split_taps);
}

TEST_F(GenSessionTest, StartClearsTheBellCompressor) {
  // A long loud input drives the compressor into gain reduction; if the start kept that state, the
  // quieter signal below would come out different from the fresh one's.
  for (int i = 0; i < 4000; ++i) a->compressor.process(0.9f, -0.9f);
  a->start(context(), 3, 0.0, 0.3, 4.0, 1.0);
  // The reference must be built with the same settings as the session's own compressor, so a
  // change to one needs the same change here.
  BusCompressor fresh(kRate, -48.0, 8.0, 20.0, 0.001, 0.35);
  for (int i = 0; i < 600; ++i) {
    const float x = 0.2f * std::sin(0.05f * static_cast<float>(i));
    const auto got = a->compressor.process(x, x);
    const auto want = fresh.process(x, x);
    ASSERT_EQ(got.first, want.first) << i;
    ASSERT_EQ(got.second, want.second) << i;
  }
}

TEST_F(GenSessionTest, DroneFollowsLightAndGain) {
  std::uint32_t seed = 0;
  // The light-mode check further down needs such a seed. Two of four layers are picked, so about
  // half of all seeds qualify and the loop ends quickly.
  while (true) {  // a seed whose light picks leave the drone out
    a->start(context(), seed, 0.0, 0.3, 4.0, 1.0);
    if (!a->light_pick[3]) break;
    ++seed;
  }
  StepContext ctx = context();
  a->start(ctx, seed, 0.0, 0.3, 4.0, 1.0);
  // The drone runs even though the pick left it out, because the picks count only in light mode.
  ASSERT_TRUE(a->drone_on);
  const double f = a->drone_freq;
  EXPECT_EQ(a->drone_oscs[0].frequency, f * 0.9971160533345892);
  EXPECT_EQ(a->drone_oscs[3].frequency, f * a->piece.drone_interval * 1.0028922878693671);
  EXPECT_EQ(a->drone_oscs[5].frequency, 2.0 * f * 1.0028922878693671);
  // The level depends on the wave: wave 3 is set to 0.06 and the others to 0.15.
  EXPECT_EQ(a->drone_oscs[4].level, a->piece.drone_wave == 3 ? 0.06f : 0.15f);
  EXPECT_EQ(a->drone_oscs[4].osc.wave, a->piece.drone_wave);
  EXPECT_EQ(a->drone_oscs[1].osc.wave, 0);

  a->update_drone(true, 1.0);  // light mode without the drone
  EXPECT_FALSE(a->drone_on);
  // Moves the phase while the drone is off, so that the reset on restart can be seen.
  a->drone_oscs[0].osc.phase = 0.7;
  a->update_drone(false, 1.0);  // restarts from phase 0
  EXPECT_TRUE(a->drone_on);
  EXPECT_EQ(a->drone_oscs[0].osc.phase, 0.0);
  a->update_drone(false, 0.0);
  EXPECT_FALSE(a->drone_on);
  a->ending = true;
  a->update_drone(false, 1.0);  // an ending session does not restart it
  EXPECT_FALSE(a->drone_on);

  ctx.layer_gain[3] = 0.0;
  a->start(ctx, seed, 0.0, 0.3, 4.0, 1.0);
  EXPECT_FALSE(a->drone_on);
}

TEST_F(GenSessionTest, StartAllocatesNothing) {
  const StepContext ctx = context(1.0);
  // The first start runs outside the counted scope, so work done only once is not charged to the
  // later ones.
  a->start(ctx, 1, 1.0, 1.3, 4.0, 1.0);
  moravox::test::AllocationScope scope;
  // The beat length changes from 1.0 to 0.7 s as well, so setting new echo delays must also work
  // without allocating.
  for (std::uint32_t seed : {2u, 12345u, 0xFFFFFFFFu}) a->start(ctx, seed, 1.0, 1.3, 4.0, 0.7);
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox::genmusic
