// The session step and the layer note starters: the note record of whole runs (checked-in
// hashes, placed against real-time stepping), the beat rules of each layer, and the
// starters' pitch folding, durations, waves and levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"
#include "genmusic/session.hpp"
#include "step_fixture.hpp"

namespace moravox::genmusic {
namespace {

constexpr double kRate = test::kStepRate;

StepContext context(double mood = 0.5) { return test::step_context(mood); }
using test::free_ended;

// A session of `seed` started at 0 whose beats last `s`, with a capture list.
std::unique_ptr<GenSession> started(std::uint32_t seed, const StepContext& ctx, double s = 0.0,
                                    bool capture = true) {
  // A beat length of 0 falls back to the piece's own tempo: 75 beats a minute gives 60 / 75 = 0.8
  // s. The capture list is created before start(), so it is in place before the first beat is
  // stepped.
  auto session = GenSession::make(kRate);
  if (capture) session->capture.emplace();
  const double beat = s > 0.0 ? s : 60.0 / piece_from_seed(seed).tempo;
  session->start(ctx, seed, 0.0, 0.0, 4.0, beat);
  return session;
}

// Steps in real time: each beat a little before it is due, ended voices freed first.
void step_in_time(GenSession& s, StepContext ctx, int beats) {
  // The step moves next_beat_time on, so the clock is read from it again for every beat. ctx is a
  // copy, which leaves the caller's clock alone. Voices are freed before the step so that the new
  // notes find free slots.
  for (int k = 0; k < beats; ++k) {
    ctx.now = s.next_beat_time - 0.25;
    free_ended(s, ctx.now);
    s.step(ctx);
  }
}

std::uint64_t hash_events(const std::vector<GenEvent>& events) {
  // Each byte is xored in and the sum multiplied, so the order of notes and fields counts. The
  // start value and multiplier belong to the checked-in hashes: changing either one invalidates
  // them all.
  std::uint64_t h = 1469598103934665603ull;
  auto eat = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (const GenEvent& e : events) {
    // Fields are hashed one by one, 29 bytes a note, because padding inside the struct has no
    // defined value. The raw bits count, so a change in the last place of a double gives another
    // hash.
    eat(&e.start, 8);
    eat(&e.duration, 8);
    eat(&e.frequency, 8);
    eat(&e.velocity, 4);
    eat(&e.layer, 1);
  }
  return h;
}

std::map<std::uint32_t, std::uint64_t> read_hashes() {
  // A line holds the seed in decimal, one space and the hash in hex; blank lines and those
  // starting with # are skipped. A file that can't be opened gives an empty map, which the
  // caller's size check reports.
  std::ifstream in(std::string(MORAVOX_TEST_DATA_DIR) + "/engine/genmusic/capture_hashes.txt");
  std::map<std::uint32_t, std::uint64_t> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    out[static_cast<std::uint32_t>(std::stoul(line.substr(0, space)))] =
        std::stoull(line.substr(space + 1), nullptr, 16);
  }
  return out;
}

TEST(GenSessionStep, FiveHundredBeatsGiveTheCheckedInNoteList) {
  const auto hashes = read_hashes();
  ASSERT_EQ(hashes.size(), 3u);
  for (const auto& [seed, want] : hashes) {
    std::vector<GenEvent> runs[2];
    // Two runs per seed tell two failures apart: runs that differ from each other mean the step
    // isn't repeatable, while equal runs with a wrong hash mean the note list itself has changed.
    // The clock stays at 0 and no voice is freed here, so the hash covers recorded notes, not what
    // could be voiced.
    for (auto& run : runs) {
      const StepContext ctx = context();
      auto s = started(seed, ctx);
      for (int k = 0; k < 500; ++k) s->step(ctx);
      run = *s->capture;
    }
    EXPECT_EQ(runs[0], runs[1]) << seed;
    EXPECT_GT(runs[0].size(), 500u) << seed;
    // On failure the new hash is printed in hex, the form the data file uses.
    EXPECT_EQ(hash_events(runs[0]), want)
        << seed << " " << std::hex << hash_events(runs[0]);
  }
}

// A placed start steps from beat 0 with the clock far ahead: no voice starts, but the
// notes and the random stream are those of a session stepped in time.
TEST(GenSessionStep, LateSteppingMatchesRealTime) {
  for (std::uint32_t seed : {3u, 12345u, 0xFFFFFFFFu}) {
    StepContext late = context(0.8);
    const StepContext ctx = context(0.8);
    auto placed = started(seed, ctx);
    auto live = started(seed, ctx);
    // A million seconds lies far past the end of 300 beats, so the notes are over before their
    // beat is stepped.
    late.now = 1.0e6;
    for (int k = 0; k < 300; ++k) {
      placed->step(late);
      step_in_time(*live, ctx, 1);
      // Comparing the random state after every beat stops at the first beat that draws
      // differently. The note lists alone might show it only many beats later.
      ASSERT_EQ(placed->rng, live->rng) << seed << " beat " << k;
      ASSERT_EQ(placed->capture->size(), live->capture->size()) << seed << " beat " << k;
    }
    EXPECT_EQ(*placed->capture, *live->capture) << seed;
    EXPECT_EQ(placed->bass_pattern, live->bass_pattern);
    for (const auto& v : placed->pad_pool) EXPECT_FALSE(v.active);
    for (const auto& v : placed->glass_pool) EXPECT_FALSE(v.active);
  }
}

TEST(GenSessionStep, FirstBeatStartsAChordAndKeepsTheBassPattern) {
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    const StepContext ctx = context();
    auto s = started(seed, ctx);
    // Copied before the step, since later chord changes may rewrite the pattern. Beat 0 also opens
    // a chord but must leave the pattern as start() made it.
    const auto pattern = s->bass_pattern;
    s->step(ctx);
    EXPECT_EQ(s->bass_pattern, pattern) << seed;
    int pad_notes = 0;
    // Adds 1 for a pad note at exactly 0.0. The exact comparison holds because the session was
    // started at 0.0.
    for (const GenEvent& e : *s->capture) pad_notes += e.layer == 0 && e.start == 0.0;
    EXPECT_EQ(pad_notes, static_cast<int>(s->piece.chords[0].tone_count)) << seed;
    EXPECT_TRUE(s->pad_pool[0].active);
    EXPECT_EQ(s->beat_index, 1u);
  }
}

// Doubles the pitch until it reaches 70 Hz: 20 goes to 40, then 80. f must be above zero, as
// doubling 0 would never end the loop.
double folded_bass(double f) {
  while (f < 70.0) f *= 2.0;
  return f;
}

TEST(GenSessionStep, BassPlaysTheFifthOnlyOnEveryThirdBeatOfTheChord) {
  int fifths = 0;
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    const StepContext ctx = context();
    // With beats of exactly 1 s, beat k falls at time k with no rounding, so the start times below
    // can be compared for equality.
    auto s = started(seed, ctx, 1.0);
    const GenPiece& p = s->piece;
    for (std::uint64_t k = 0; k < 200; ++k) {
      const std::size_t before = s->capture->size();
      s->step(ctx);
      // e is the beat inside the chord. With 8 beats per chord, beat 10 is e = 2 of the second
      // chord, and the fifth falls on e = 2 and 5. A chord of fewer than three tones has no
      // tones[2] to play and stays on its root.
      const std::uint64_t e = k % p.beats_per_chord;
      const GenChord& chord = p.chords[(k / p.beats_per_chord) % p.chord_count];
      const bool fifth = chord.tone_count >= 3 && e % 3 == 2;
      const std::int64_t tone = fifth ? chord.tones[2] : chord.tones[0];
      // Taking off one scale length lowers the tone by a whole turn of the scale. The cast keeps
      // this signed: tone 0 in a scale of 7 must become -7, not wrap to a huge unsigned number.
      const double want =
          folded_bass(key_frequency(degree_key(p, tone - static_cast<std::int64_t>(p.scale_len))));
      // Only the notes added by this step are looked at; a beat without a bass note passes
      // unchecked.
      for (std::size_t i = before; i < s->capture->size(); ++i) {
        const GenEvent& ev = (*s->capture)[i];
        if (ev.layer != 2) continue;
        ASSERT_EQ(ev.frequency, want) << seed << " beat " << k;
        ASSERT_EQ(ev.start, static_cast<double>(k));
        fifths += fifth;
      }
    }
  }
  // Without this the test would also pass if no fifth had ever been played.
  EXPECT_GT(fifths, 0);
}

// From a start pattern of one to twelve hits, every chord change leaves at least two and
// never adds a hit beyond four; a start with more sheds them one change at a time.
TEST(GenSessionStep, ChordChangesKeepTwoToFourBassHits) {
  int shed = 0;
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const StepContext ctx = context();
    auto s = started(seed, ctx, 1.0, false);
    const std::uint32_t d = s->piece.beats_per_chord;
    auto hits = [&] {
      int c = 0;
      for (std::uint8_t b : s->bass_pattern) c += b;
      return c;
    };
    int previous = hits();
    for (std::uint64_t k = 0; k < 40 * d; ++k) {
      s->step(ctx);
      // Only chord changes are checked, and beat 0 is left out because it keeps the start pattern.
      // Of the 40 chords stepped, 39 changes remain.
      if (k % d != 0 || k == 0) continue;
      const int now = hits();
      ASSERT_GE(now, 2) << seed;
      // A pattern of 7 hits may stay at 7 or lose some but not grow, while one of 3 may grow to 4
      // at most.
      ASSERT_LE(now, std::max(4, previous)) << seed;
      if (now < previous && previous > 4) ++shed;
      // The pattern has 12 slots but a chord uses only the first d; with 8 beats, slots 8 to 11
      // must stay 0. The chord's first beat keeps its hit.
      for (std::size_t j = d; j < 12; ++j) ASSERT_EQ(s->bass_pattern[j], 0);
      ASSERT_EQ(s->bass_pattern[0], 1);
      previous = now;
    }
  }
  EXPECT_GT(shed, 0);
}

std::array<int, 9> notes_by_layer(const std::vector<GenEvent>& events) {
  std::array<int, 9> n{};
  // The layer is used as an index with no check, so it must be below 9.
  for (const GenEvent& e : events) ++n[e.layer];
  return n;
}

TEST(GenSessionStep, LightModeWithoutSeqSilencesOnlyTheSeq) {
  std::uint32_t seed = 0;
  StepContext ctx = context();
  ctx.light = true;
  // Looks for the first seed whose light choice leaves out layer 4, the seq. The loop has no upper
  // limit and relies on such a seed existing.
  for (;; ++seed) {
    auto probe = started(seed, ctx, 0.0, false);
    if (!probe->light_pick[4]) break;
  }
  auto s = started(seed, ctx);
  // The seq pattern must hold at least one hit, or a count of zero seq notes would prove nothing
  // about light mode.
  ASSERT_GT(std::count(s->seq_pattern.begin(), s->seq_pattern.end(), 1), 0);
  step_in_time(*s, ctx, 400);
  const auto n = notes_by_layer(*s->capture);
  EXPECT_EQ(n[4], 0);
  for (std::size_t layer : {0u, 2u, 5u, 7u}) EXPECT_GT(n[layer], 0) << layer;
  for (const auto& v : s->pluck_pool) EXPECT_FALSE(v.active);

  // The same seed with light mode off does play the seq, which shows that the mode caused the
  // silence above.
  ctx.light = false;
  auto full = started(seed, ctx);
  step_in_time(*full, ctx, 400);
  EXPECT_GT(notes_by_layer(*full->capture)[4], 0);
}

TEST(GenSessionStep, GlassPhrasesAlternateWithRestsThatShrinkWithLevel) {
  const double levels[] = {0.4, 1.0, 2.0, 2.4};
  double mean_rest[4] = {};
  for (int li = 0; li < 4; ++li) {
    // The level counts only up to 2, so 2.4 is held to the same bounds as 2.0. At level 1 a rest
    // lasts 6 to 23 beats; at level 2 it lasts 3 to 12, since 11.5 rounds up.
    const double m = std::min(levels[li], 2.0);
    const StepContext ctx = context();
    auto s = started(7, ctx, 1.0, false);
    s->piece.layer_mix[5] = levels[li];
    int rests = 0;
    double rest_sum = 0;
    for (int k = 0; k < 4000; ++k) {
      // The count is read before the step, because the step changes it. From 0 to above 0 means a
      // phrase has just been drawn; a count of 1 means this step plays the phrase's last beat,
      // reaches 0 and draws the rest.
      const std::int64_t run = s->glass_run;
      s->step(ctx);
      if (run == 0 && s->glass_run > 0) {
        ASSERT_GE(s->glass_run, 3);
        ASSERT_LE(s->glass_run, 12);
      }
      if (run == 1) {
        ASSERT_EQ(s->glass_run, 0);
        ASSERT_GE(s->glass_rest, std::llround(6.0 / m));
        ASSERT_LE(s->glass_rest, std::llround(23.0 / m));
        rest_sum += static_cast<double>(s->glass_rest);
        ++rests;
      }
    }
    ASSERT_GT(rests, 10);
    mean_rest[li] = rest_sum / rests;
  }
  EXPECT_GT(mean_rest[0], mean_rest[1]);
  EXPECT_GT(mean_rest[1], mean_rest[2]);
}

TEST(GenSessionStep, GlassSoundsOnlyInsidePhrases) {
  const StepContext ctx = context();
  auto s = started(11, ctx, 1.0);
  for (int k = 0; k < 600; ++k) {
    // Taken before the step counts down: on a phrase's last beat it is 1 here but 0 afterwards,
    // and a note on that beat is still allowed.
    const std::int64_t run = s->glass_run;
    const std::size_t before = s->capture->size();
    s->step(ctx);
    for (std::size_t i = before; i < s->capture->size(); ++i) {
      if ((*s->capture)[i].layer == 5) {
        ASSERT_GE(run, 1) << k;
      }
    }
  }
}

TEST(GenSessionStep, PadChordsAreRecordedEvenWhenNotVoiced) {
  const StepContext base = context();
  const double s_beat = 1.0;
  // The pad voice would end at T + D + 3.4: a step at that moment voices nothing.
  {
    auto s = started(5, base, s_beat);
    StepContext late = base;
    // The chord starts at T = 0 and lasts D beats of 1 s, so with 8 beats the limit is 11.4 s.
    late.now = static_cast<double>(s->piece.beats_per_chord) * s_beat + 3.4;
    s->step(late);
    for (const auto& v : s->pad_pool) EXPECT_FALSE(v.active);
    EXPECT_EQ(notes_by_layer(*s->capture)[0], static_cast<int>(s->piece.chords[0].tone_count));
    // The largest double below the limit is enough to get a voice, which pins the comparison to
    // the exact end time.
    late.now = std::nextafter(late.now, 0.0);
    auto t = started(5, base, s_beat);
    t->step(late);
    EXPECT_TRUE(t->pad_pool[0].active);
  }
  // All ten pad voices busy.
  {
    auto s = started(5, base, s_beat);
    for (auto& v : s->pad_pool) {
      v.active = true;
      // The odd start time marks the busy voices. If the step had taken one over for its own note,
      // the mark would be gone.
      v.start_time = -50.0;
    }
    s->step(base);
    for (const auto& v : s->pad_pool) EXPECT_EQ(v.start_time, -50.0);
    EXPECT_EQ(notes_by_layer(*s->capture)[0], static_cast<int>(s->piece.chords[0].tone_count));
  }
}

TEST(GenSessionStep, VoiceLayerNotesStartOneSecondAfterTheirChord) {
  int voice_notes = 0;
  for (std::uint32_t seed = 0; seed < 60; ++seed) {
    const StepContext ctx = context();
    auto s = started(seed, ctx, 1.0);
    const std::uint32_t d = s->piece.beats_per_chord;
    for (int k = 0; k < 100; ++k) s->step(ctx);
    for (const GenEvent& e : *s->capture) {
      if (e.layer != 1) continue;
      ++voice_notes;
      // Taking off the one second must give a chord's start, a whole multiple of d. With 8 beats
      // per chord, a note at 17 belongs to the chord at 16.
      const double chord_time = e.start - 1.0;
      ASSERT_EQ(std::fmod(chord_time, static_cast<double>(d)), 0.0) << seed;
      ASSERT_EQ(e.duration, static_cast<double>(d));
      ASSERT_EQ(e.velocity, 0.45f);
    }
  }
  EXPECT_GT(voice_notes, 0);
}

TEST(GenSessionStep, GustsOnlyOnTheEighthBeatOfSixteenAndThumpsOnlyOnDarkMoods) {
  // 0.75 and 0.76 lie on either side of the thump threshold, and 0.75 itself must still give none.
  const double moods[] = {0.5, 0.75, 0.76, 1.0};
  for (double mood : moods) {
    const StepContext ctx = context(mood);
    auto s = started(21, ctx, 1.0, false);
    int gusts = 0, thumps = 0;
    for (std::uint64_t k = 0; k < 320; ++k) {
      // These sessions have no capture list, so a gust is noticed by its note counter going up. It
      // may do so on beats 7, 23, 39 and so on.
      const std::uint32_t before = s->note_counts[0][8];
      // The context's clock stays at 0, so ended voices are freed by beat time instead; otherwise
      // the pools would fill up and later gusts and thumps might find no slot.
      free_ended(*s, static_cast<double>(k) - 0.1);
      s->step(ctx);
      if (s->note_counts[0][8] != before) {
        ASSERT_EQ(k % 16, 7u);
        ++gusts;
      }
      // A glide can sound for longer than one beat, so only those that start on this beat are
      // counted.
      for (const auto& v : s->glide_pool) thumps += v.active && v.start == static_cast<double>(k);
    }
    EXPECT_GT(gusts, 0) << mood;
    EXPECT_EQ(thumps > 0, mood > 0.75) << mood;
  }
}

class StarterTest : public ::testing::Test {
 protected:
  // ctx must be declared before s: members are initialised in declaration order, and started()
  // reads it. last() needs at least one recorded note, as back() on an empty list is undefined.
  StepContext ctx = context();
  std::unique_ptr<GenSession> s = started(12345, ctx, 1.0);
  const GenEvent& last() const { return s->capture->back(); }
};

TEST_F(StarterTest, BassIsFoldedUpBeforeItIsRecorded) {
  const struct {
    double in, recorded;
  } cases[] = {{20.0, 80.0}, {35.0, 70.0}, {70.0, 70.0}, {69.9, 139.8}, {110.0, 110.0}};
  // Doubling a binary floating-point number is exact, so even 69.9 to 139.8 can be compared for
  // equality.
  for (const auto& c : cases) {
    s->play_bass(0.0, c.in, 1.0, 2.0);
    EXPECT_EQ(last().frequency, c.recorded) << c.in;
    EXPECT_EQ(last().duration, 2.0);
    EXPECT_EQ(last().layer, 2);
  }
  s->play_bass(0.0, 0.0, 1.0, 2.0);  // a zero pitch is recorded as it is, not looped on
  EXPECT_EQ(last().frequency, 0.0);
}

TEST_F(StarterTest, MetalFoldsDownToRecordAndUpToSound) {
  GenPiece& p = s->piece;
  // With a ceiling of 300, a pitch of 1000 is halved twice, to 500 and then 250. Nothing is freed
  // in this test, so the four notes take slots 0 to 3 in order.
  p.metal_floor = 100.0;
  p.metal_ceiling = 300.0;
  p.metal_partials = {1.0, 3.93, 9.38, 15.1};
  s->play_metal(ctx, 1000.0, 1.0, 0.0);
  EXPECT_EQ(last().frequency, 250.0);
  const MetalVoice& v = s->metal_pool[0];
  ASSERT_TRUE(v.active);
  ASSERT_EQ(v.partial_count, 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    // The tolerance is relative, 0.21 % of each partial, so it grows with the partial's frequency.
    EXPECT_NEAR(v.partials[k].frequency, 250.0 * p.metal_partials[k], 250.0 * p.metal_partials[k] * 0.0021);
  }
  // Below the floor: recorded as given, sounding octaves higher.
  s->play_metal(ctx, 30.0, 1.0, 0.0);
  EXPECT_EQ(last().frequency, 30.0);
  // 30 is doubled twice, to 60 and then 120, to get above the floor of 100.
  EXPECT_NEAR(s->metal_pool[1].partials[0].frequency, 120.0, 0.25);
  // Partials above 16 kHz are skipped.
  p.metal_ceiling = 1.0e6;
  // 2000 Hz now stays unfolded. Its partials would be 2000, 7860, 18760 and 30200 Hz, of which two
  // lie below 16 kHz. At 20000 Hz none does, yet the strike noise still sounds.
  s->play_metal(ctx, 2000.0, 1.0, 0.0);
  EXPECT_EQ(s->metal_pool[2].partial_count, 2u);
  s->play_metal(ctx, 20000.0, 1.0, 0.0);
  EXPECT_EQ(s->metal_pool[3].partial_count, 0u);
  EXPECT_GT(s->metal_pool[3].noise_remaining, 0u);
}

TEST_F(StarterTest, BellIsRecordedForAtMostOneAndAHalfSeconds) {
  const struct {
    double decay, recorded;
  } cases[] = {{4.0, 1.5}, {1.5, 1.5}, {1.0, 1.0}};
  for (const auto& c : cases) {
    s->play_bell(0.0, 1.0, 440.0, 1.0, c.decay, 0.06, 0.0);
    EXPECT_EQ(last().duration, c.recorded);
    // A level of 0.06 gives 4 * 0.06 + 0.4 = 0.64, below the cap of 1.
    EXPECT_EQ(last().velocity, static_cast<float>(std::min(4.0 * 0.06 + 0.4, 1.0)));
  }
  EXPECT_TRUE(s->present[7]);
  EXPECT_TRUE(s->meters[7].enabled);
  EXPECT_EQ(s->note_counts[0][7], 3u);
  EXPECT_EQ(s->note_counts[1][7], 0u);
}

TEST_F(StarterTest, GlassWavesAndPulseWidths) {
  GenPiece& p = s->piece;
  p.glass_wave_count = 2;
  p.glass_waves = {3, 0, 0};
  for (int i = 0; i < 200; ++i) {
    // Freeing everything first puts the new note into slot 0, which is the one read below.
    free_ended(*s, 1e9);
    s->play_glass(0.0, 1.0, 880.0, 1.0, 0.0);
    const std::uint8_t wave = s->glass_pool[0].osc.wave;
    ASSERT_TRUE(wave == 3 || wave == 0);
  }
  p.glass_wave_count = 3;
  p.glass_waves = {4, 1, 2};
  int pulses = 0;
  for (int i = 0; i < 300; ++i) {
    free_ended(*s, 1e9);
    s->play_glass(0.0, 1.0, 880.0, 1.0, 0.0);
    const BandLimitedOsc& o = s->glass_pool[0].osc;
    // Only wave 4 draws a pulse width; the others must keep index 40.
    if (o.wave != 4) {
      ASSERT_EQ(o.pulse_index, 40u);
      continue;
    }
    ++pulses;
    ASSERT_LE(o.pulse_index, 35u);  // widths 10..45 %
  }
  EXPECT_GT(pulses, 50);
}

TEST_F(StarterTest, SquareSeqIsHalfAsLoudAsSine) {
  auto amplitude_of = [&](std::uint8_t wave) {
    s->piece.seq_wave = wave;
    free_ended(*s, 1e9);
    s->play_pluck(ctx, 440.0, 1.0, 0.0);
    // The envelope's second point carries the note's amplitude.
    return s->pluck_pool[0].amp_env.points[1].value;
  };
  const double sine = amplitude_of(0);
  EXPECT_GT(sine, 0.0);
  EXPECT_EQ(amplitude_of(2), 0.5 * sine);
  EXPECT_EQ(amplitude_of(1), sine);
  EXPECT_EQ(last().duration, 0.45 * s->beat_seconds);
}

// A starter takes the same draws whether or not its note has already ended.
TEST_F(StarterTest, DrawsDoNotDependOnTheClock) {
  auto session_pair = [&] { return std::pair{started(99, ctx, 1.0), started(99, ctx, 1.0)}; };
  StepContext late = ctx;
  late.now = 1.0e6;
  {
    auto [a, b] = session_pair();
    a->play_metal(ctx, 200.0, 1.0, 0.3);
    b->play_metal(late, 200.0, 1.0, 0.3);
    EXPECT_EQ(a->rng, b->rng);
    // A fresh session with the same seed must differ, or the equality above would hold just
    // because nothing was drawn.
    EXPECT_NE(a->rng, started(99, ctx, 1.0)->rng);
    EXPECT_TRUE(a->metal_pool[0].active);
    EXPECT_FALSE(b->metal_pool[0].active);
    EXPECT_EQ(a->capture->back(), b->capture->back());
  }
  for (std::uint8_t wave : {0, 4}) {
    auto [a, b] = session_pair();
    a->piece.glass_wave_count = b->piece.glass_wave_count = 2;
    // Both choices are the same wave, so whichever one is drawn, the round tests the wave it is
    // meant to.
    a->piece.glass_waves = b->piece.glass_waves = {wave, wave, 0};
    a->play_glass(0.0, 1.0, 880.0, 1.0, 0.0);
    b->play_glass(1.0e6, 1.0, 880.0, 1.0, 0.0);
    EXPECT_EQ(a->rng, b->rng) << int(wave);
    EXPECT_TRUE(a->glass_pool[0].active);
    EXPECT_FALSE(b->glass_pool[0].active);
    // The layer counts as present even though its note came too late for a voice.
    EXPECT_TRUE(b->present[5]);
  }
}

TEST_F(StarterTest, EngineNotesOnlyForEngineLayersAndAtMost128) {
  // Only bit 7 is set, so the bells of layer 7 are passed on and the bass notes of layer 2 are
  // not. Of the 200 bells, those past the 128th are dropped.
  s->engine_mask = 1u << 7;
  for (int i = 0; i < 200; ++i) {
    s->play_bell(0.0, 1.0, 440.0, 1.0 + i, 2.0, 0.05, 0.0);
    s->play_bass(0.0, 100.0, 1.0 + i, 1.0);
  }
  EXPECT_EQ(s->engine_note_count, 128u);
  for (const GenEvent& e : s->engine_notes) EXPECT_EQ(e.layer, 7);
  // The sixth bell has i = 5 and so starts at 1 + 5 = 6.
  EXPECT_EQ(s->engine_notes[5].start, 6.0);  // the player's clock, not relative
}

TEST(GenSessionStep, StepsWithoutCaptureAllocateNothing) {
  // Mood 0.9 is above 0.75, so the thumps are part of the run too.
  const StepContext ctx = context(0.9);
  for (std::uint32_t seed : {1u, 12345u}) {
    auto s = started(seed, ctx, 0.0, false);
    // Nine bits, layers 0 to 8, so engine notes are collected for every note layer.
    s->engine_mask = 0x1FF;
    step_in_time(*s, ctx, 8);
    // Counting starts only here, because making the session allocates and the first eight beats
    // are left out. Capture is off, as a growing note list would allocate by itself.
    moravox::test::AllocationScope scope;
    StepContext c = ctx;
    for (int k = 0; k < 500; ++k) {
      c.now = s->next_beat_time - 0.25;
      free_ended(*s, c.now);
      s->step(c);
      s->engine_note_count = 0;  // the player drains them each sub-block
    }
    EXPECT_EQ(scope.count(), 0u) << seed;
  }
}

}  // namespace
}  // namespace moravox::genmusic
