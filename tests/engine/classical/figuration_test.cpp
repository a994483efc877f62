#include "classical/figuration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/scales.hpp"

namespace moravox::classical {
namespace {

std::vector<std::int32_t> keys_of(const Figure& f) { return {f.keys.begin(), f.keys.begin() + static_cast<std::ptrdiff_t>(f.count)}; }

// A generator state whose first three draws fall in [lo, hi), above or below 0.45 (the
// reversal) and at or above 0.32 (no passing tone).
std::uint32_t state_for(double lo, double hi, bool reversed) {
  for (std::uint32_t s = 1;; ++s) {
    const double u0 = Mulberry32::draw_f64_at(s, 0), u1 = Mulberry32::draw_f64_at(s, 1), u2 = Mulberry32::draw_f64_at(s, 2);
    if (u0 >= lo && u0 < hi && (u1 < 0.45) == reversed && u2 >= 0.32) return s;
  }
}

TEST(FigurationPattern, IndexPatternsForOneToFourKeys) {
  struct Case {
    const char* shape;
    std::uint8_t kind;
    double lo, hi;
    std::vector<std::vector<std::int32_t>> by_n;  // n = 1..4
  };
  const std::vector<Case> cases = {
      {"Alberti", 1, 0.0, 0.42, {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 1, 2}, {0, 3, 1, 3}}},
      {"top and bottom", 1, 0.42, 0.62, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}}},
      {"up and down", 1, 0.62, 0.8, {{0}, {0, 1, 0}, {0, 1, 2, 1, 0}, {0, 1, 2, 3, 2, 1, 0}}},
      {"outside in", 1, 0.8, 0.92, {{0, 0}, {0, 1, 1, 0}, {0, 2, 1, 1, 2, 0}, {0, 3, 1, 2, 2, 1, 3, 0}}},
      {"bass and chord, 6", 1, 0.92, 1.0, {{0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 1, 0}, {0, 1, 0, 2, 1, 0}, {0, 1, 0, 2, 1, 0}}},
      {"bass and chord, 8", 7, 0.0, 0.5,
       {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 1, 1}, {0, 0, 2, 0, 1, 0, 2, 1}, {0, 0, 2, 0, 1, 0, 2, 1}}},
      {"Alberti for kind 2", 2, 0.0, 0.34, {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 1, 2}, {0, 3, 1, 3}}},
      {"outside in for kind 8", 8, 0.58, 0.8, {{0, 0}, {0, 1, 1, 0}, {0, 2, 1, 1, 2, 0}, {0, 3, 1, 2, 2, 1, 3, 0}}},
  };
  const std::array<std::int32_t, 4> chord{60, 64, 67, 71};
  const Scale c_major = key_scale(0, false);
  for (const Case& c : cases)
    for (bool reversed : {false, true})
      for (std::size_t n = 1; n <= 4; ++n) {
        Mulberry32 rng(state_for(c.lo, c.hi, reversed));
        const Figure f = figuration_pattern(c.kind, chord, n, 127, c_major, rng);
        std::vector<std::int32_t> indices;
        for (std::int32_t key : keys_of(f))
          indices.push_back(static_cast<std::int32_t>(std::find(chord.begin(), chord.end(), key) - chord.begin()));
        std::vector<std::int32_t> expected = c.by_n[n - 1];
        if (reversed) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(indices, expected) << c.shape << " n=" << n << (reversed ? " reversed" : "");
      }
}

TEST(FigurationPattern, OctavesUnderTheCeilingAndAboveTheBottom) {
  const Scale c_major = key_scale(0, false);
  bool saw40 = false, saw43 = false;
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    Mulberry32 rng(seed * 2654435761u);
    const Figure f = figuration_pattern(static_cast<std::uint8_t>(seed % 9), {48, 52, 55, 0}, 3, 50, c_major, rng);
    for (std::int32_t key : keys_of(f)) {
      EXPECT_LE(key, 50) << seed;
      EXPECT_NE(key, 52);
      EXPECT_NE(key, 55);
      saw40 = saw40 || key == 40;
      saw43 = saw43 || key == 43;
    }
    // One key, and one key only: no pair is far enough apart for a passing tone.
    Mulberry32 one(seed);
    const Figure single = figuration_pattern(static_cast<std::uint8_t>(seed % 9), {20, 0, 0, 0}, 1, 90, c_major, one);
    ASSERT_GT(single.count, 0u);
    EXPECT_LE(single.count, 8u);
    for (std::int32_t key : keys_of(single)) EXPECT_EQ(key, 32) << seed;
    Mulberry32 none(seed);
    const Figure empty = figuration_pattern(static_cast<std::uint8_t>(seed % 9), {64, 0, 0, 0}, 0, 90, c_major, none);
    for (std::int32_t key : keys_of(empty)) EXPECT_EQ(key, 64) << seed;
  }
  EXPECT_TRUE(saw40);
  EXPECT_TRUE(saw43);
}

TEST(FigurationPattern, PassingTonesAreScaleStepsBetweenNeighbours) {
  const Scale c_major = key_scale(0, false);
  std::size_t inserted = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    Mulberry32 rng(seed * 40503u + 1);
    const Figure f = figuration_pattern(1, {60, 64, 67, 72}, 4, 127, c_major, rng);
    for (std::size_t i = 0; i < f.count; ++i) {
      const std::int32_t k = f.keys[i];
      if (k == 60 || k == 64 || k == 67 || k == 72) continue;
      ++inserted;
      ASSERT_GT(i, 1u) << "the first pair is never filled";
      ASSERT_LT(i + 1, f.count);
      EXPECT_TRUE(in_scale(pc12(k), c_major));
      const std::int32_t before = f.keys[i - 1], after = f.keys[i + 1];
      EXPECT_TRUE((before < k && k < after) || (after < k && k < before)) << seed;
      EXPECT_LE(std::abs(k - before), 3);
    }
  }
  EXPECT_GT(inserted, 0u);
}

struct PianoCase {
  const char* what;
  std::uint8_t style;
  std::uint64_t movement_kind;
  std::int32_t beats;
  std::uint8_t harmonic_kind, texture;
  std::uint8_t pattern, legato;
  std::uint64_t melody_count;
  std::int32_t second_transposition;  // of melody voice 1 when two
  std::uint8_t counter;
  std::uint64_t bass_count;
};

TEST(PianoOrchestration, RulesByStyleMovementAndTexture) {
  // Draw-free cases, and those whose outcome does not depend on the draw.
  const PianoCase cases[] = {
      {"Cinematic Elegy, texture 4", kCinematic, 1, 4, 0, 4, 5, 1, 1, 0, kNoInstrument, 0},
      {"Cinematic Elegy, texture 1", kCinematic, 1, 4, 0, 1, 2, 1, 1, 0, kNoInstrument, 0},
      {"Cinematic Epic", kCinematic, 0, 4, 0, 1, 5, 1, 1, 0, kNoInstrument, 0},
      {"Cinematic texture 2 doubles an octave lower", kCinematic, 0, 4, 0, 2, 6, 1, 2, -12, kNoInstrument, 0},
      {"Baroque Largo with the melody", kBaroque, 1, 4, 0, 2, 4, 1, 1, 0, kPiano, 1},
      {"Baroque Largo without a melody", kBaroque, 1, 4, 14, 1, 4, 1, 0, 0, kNoInstrument, 1},
      {"Baroque Allegro without a melody", kBaroque, 0, 4, 14, 1, 4, 0, 0, 0, kNoInstrument, 0},
      {"Baroque Allegro, texture 2", kBaroque, 0, 4, 0, 2, 0, 0, 1, 0, kPiano, 1},
      {"Baroque keeps the melody for kind 5", kBaroque, 0, 4, 5, 2, 0, 0, 1, 0, kPiano, 1},
      {"Classical texture 2", kClassical, 0, 4, 0, 2, 6, 0, 2, -12, kNoInstrument, 0},
      {"Classical waltz Menuetto", kClassical, 2, 3, 0, 1, 3, 0, 1, 0, kNoInstrument, 0},
      {"Classical kind 5 has no melody", kClassical, 1, 4, 5, 2, 6, 1, 0, 0, kNoInstrument, 0},
      {"Romantic texture 2", kRomantic, 2, 4, 0, 2, 6, 1, 2, -12, kNoInstrument, 0},
      {"Romantic waltz", kRomantic, 2, 3, 14, 0, 3, 1, 0, 0, kNoInstrument, 0},
  };
  for (const PianoCase& k : cases)
    for (std::uint32_t seed : {1u, 12345u, 0xCAFEu}) {
      auto c = Composer::create(plan_movement(9, k.style, 0));
      c->plan.style = k.style;
      c->plan.movement_kind = k.movement_kind;
      c->plan.beats_per_bar = k.beats;
      c->plan.compound = false;
      Orchestration o;
      o.melody_voices[3] = {kFlutes, 5};  // reset clears what was there
      Mulberry32 rng(seed);
      piano_orchestration(o, *c, k.harmonic_kind, k.texture, rng);
      EXPECT_EQ(o.piano_pattern, k.pattern) << k.what;
      EXPECT_EQ(o.legato, k.legato) << k.what;
      EXPECT_EQ(o.melody_count, k.melody_count) << k.what;
      if (k.melody_count > 0) {
        EXPECT_EQ(o.melody_voices[0], (LineVoice{kPiano, 0})) << k.what;
      }
      if (k.melody_count > 1) {
        EXPECT_EQ(o.melody_voices[1], (LineVoice{kPiano, k.second_transposition})) << k.what;
      }
      EXPECT_EQ(o.melody_voices[3], LineVoice{}) << k.what;
      EXPECT_EQ(o.counter_instrument, k.counter) << k.what;
      EXPECT_EQ(o.bass_count, k.bass_count) << k.what;
      if (k.style == kBaroque) {
        EXPECT_EQ(o.bass_voices[0], (LineVoice{kPiano, 0})) << k.what;
        EXPECT_EQ(o.bass_pattern, 1) << k.what;
      }
    }
}

TEST(PianoOrchestration, DrawnChoicesFollowTheirThresholds) {
  auto c = Composer::create(plan_movement(9, kClassical, 0));
  c->plan.style = kClassical;
  c->plan.movement_kind = 0;  // Allegro, fast
  c->plan.beats_per_bar = 4;
  c->plan.compound = false;
  // Classical fast, texture 0: 7 below 0.35, else a second draw: 2 below 0.18, else 1.
  for (std::uint32_t s = 0; s < 200; ++s) {
    Orchestration o;
    Mulberry32 rng(s * 977u);
    piano_orchestration(o, *c, 0, 0, rng);
    const double u0 = Mulberry32::draw_f64_at(s * 977u, 0), u1 = Mulberry32::draw_f64_at(s * 977u, 1);
    const std::uint8_t expected = u0 < 0.35 ? 7 : u1 < 0.18 ? 2 : 1;
    EXPECT_EQ(o.piano_pattern, expected) << s;
  }
  // Kind 13 drops the melody on a first draw below 0.12.
  c->plan.style = kCinematic;
  for (std::uint32_t s = 0; s < 200; ++s) {
    Orchestration o;
    Mulberry32 rng(s * 31u);
    piano_orchestration(o, *c, 13, 1, rng);
    EXPECT_EQ(o.melody_count, Mulberry32::draw_f64_at(s * 31u, 0) < 0.12 ? 0u : 1u) << s;
    EXPECT_EQ(rng.state(), s * 31u + Mulberry32::kStep);
  }
}

TEST(Figuration, AllocatesNothing) {
  auto c = Composer::create(plan_movement(9, kRomantic, 0));
  const Scale scale = key_scale(2, true);
  test::AllocationScope scope;
  Mulberry32 rng(4);
  std::int64_t sum = 0;
  for (int i = 0; i < 50; ++i) {
    const Figure f = figuration_pattern(static_cast<std::uint8_t>(i % 9), {50, 53, 57, 60}, 1 + i % 4, 70, scale, rng);
    sum += f.count;
    Orchestration o;
    piano_orchestration(o, *c, static_cast<std::uint8_t>(i % 15), static_cast<std::uint8_t>(i % 5), rng);
    sum += o.piano_pattern;
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(sum, 0);
}

}  // namespace
}  // namespace moravox::classical
