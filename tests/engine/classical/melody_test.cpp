#include "classical/melody.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/bass.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

std::unique_ptr<Composer> section(std::string_view text, std::int32_t tonic = 0, bool minor = false) {
  MovementPlan plan = plan_movement(3, kClassical, 0);
  plan.beats_per_bar = 4;
  plan.sixteenths_per_beat = 4;
  plan.compound = false;
  auto c = Composer::create(plan);
  c->home_tonic = tonic;
  c->home_minor = minor;
  ReadState state{tonic, minor, tonic, minor, 0, 0};
  read_progression(*c, text, state);
  c->section_length = state.tick;
  write_bass_line(*c);
  return c;
}

MelodyShape shape_for(std::uint8_t cadence, std::int32_t low = 60, std::int32_t high = 84) {
  MelodyShape s;
  s.low = low;
  s.high = high;
  s.cadence = cadence;
  s.centre = low + 0.44 * (high - low);
  s.span = (high - low) * 0.26;
  const ContourShape c = contour_shape(cadence, 0, 0.5);
  s.peak = c.peak;
  s.end_level = c.end_level;
  return s;
}

TEST(MelodyShape, RangeCadenceAndContour) {
  EXPECT_EQ(melody_range(kViolins1, 0), (KeyRange{62, 86}));
  EXPECT_EQ(melody_range(kFlutes, 12), (KeyRange{60, 81}));
  EXPECT_EQ(melody_range(kViolins2, -12), (KeyRange{74, 98}));

  auto c = section("I | V | I");
  PlanSection s;
  const std::uint8_t expected[15] = {1, 0, 0, 1, 2, 2, 0, 0, 0, 0, 0, 2, 2, 2, 2};
  for (std::uint8_t kind = 0; kind < 15; ++kind) {
    s.harmonic_kind = kind;
    EXPECT_EQ(cadence_type(s, *c), expected[kind]) << int{kind};
  }
  s.harmonic_kind = 11;
  s.variation = 1;
  EXPECT_EQ(cadence_type(s, *c), kAuthenticCadence);
  auto dominant_end = section("I | V");
  EXPECT_EQ(cadence_type(s, *dominant_end), kFreeCadence);

  const ContourShape authentic = contour_shape(kAuthenticCadence, 1, 0.5);
  EXPECT_DOUBLE_EQ(authentic.peak, 0.625);
  EXPECT_DOUBLE_EQ(authentic.end_level, -0.45);
  const ContourShape half = contour_shape(kHalfCadence, 0, 0.5);
  EXPECT_DOUBLE_EQ(half.peak, 0.6);
  EXPECT_DOUBLE_EQ(half.end_level, 0.25);
  EXPECT_DOUBLE_EQ(contour_shape(kFreeCadence, 12, 0.9).peak, 0.95);
  EXPECT_DOUBLE_EQ(contour_shape(kFreeCadence, 12, 0.9).end_level, 0.9);
  EXPECT_DOUBLE_EQ(contour_shape(kFreeCadence, 4, 0.9).peak, 0.55);
  EXPECT_DOUBLE_EQ(contour_shape(kFreeCadence, 4, 0.9).end_level, 0.0);
}

TEST(MelodyLine, CadencesDecideTheLastPitch) {
  struct Case {
    std::string_view text;
    std::uint8_t cadence;
    std::vector<std::int32_t> last_classes;
  };
  const Case cases[] = {
      {"I | IV | V | I", kAuthenticCadence, {0}},
      {"I | ii | V7 | vi", kAuthenticCadence, {9}},
      {"I | IV | V", kHalfCadence, {7, 11, 2}},
      {"I | vi | ii | V7", kHalfCadence, {7, 11, 2}},
  };
  for (const Case& k : cases) {
    auto c = section(k.text);
    melody_line(*c, shape_for(k.cadence), {});
    for (std::size_t j = 0; j < c->span_count; ++j) {
      EXPECT_GE(c->spans[j].melody_pitch, 60) << k.text;
      EXPECT_LE(c->spans[j].melody_pitch, 84) << k.text;
    }
    const std::int32_t last = pc12(c->spans[c->span_count - 1].melody_pitch);
    EXPECT_NE(std::find(k.last_classes.begin(), k.last_classes.end(), last), k.last_classes.end()) << k.text;
  }

  // At a half cadence the root ending costs 2.8 less than the seventh, beside the free cost.
  auto c = section("I | V7");
  const MelodyShape half = shape_for(kHalfCadence), free = shape_for(kFreeCadence);
  const double target = 70.0;
  auto cadence_term = [&](std::int32_t key) {
    return melody_own_cost(*c, 1, key, target, half) - melody_own_cost(*c, 1, key, target, free);
  };
  EXPECT_NEAR(cadence_term(67) - cadence_term(65), -2.8, 1e-12);  // G root, F seventh
  EXPECT_NEAR(cadence_term(71), 0.6, 1e-12);
  EXPECT_NEAR(cadence_term(74), 0.0, 1e-12);
}

TEST(MelodyLine, ForcedPitchesStartPitchAndAnEmptyRange) {
  auto c = section("I | IV | V | I");
  const std::array<std::int32_t, 4> forced{76, 0, 66, 0};  // F sharp is not in C major: ignored
  MelodyShape shape = shape_for(kAuthenticCadence);
  melody_line(*c, shape, forced);
  EXPECT_EQ(c->spans[0].melody_pitch, 76);
  EXPECT_EQ(c->search.melody_counts[0], 1);
  EXPECT_GT(c->search.melody_counts[2], 1);
  EXPECT_LE(c->search.melody_counts[2], SearchTables::kMelodyCandidates);
  // Chord tones come first among the candidates.
  for (std::size_t i = 0; i + 1 < c->search.melody_counts[1]; ++i) {
    const std::int32_t pc = pc12(c->search.melody_pitches[1][i]);
    const bool tone = pc == 5 || pc == 9 || pc == 0;
    if (!tone) {
      const std::int32_t next = pc12(c->search.melody_pitches[1][i + 1]);
      EXPECT_FALSE(next == 5 || next == 9 || next == 0);
    }
  }

  // A start pitch pulls the first span towards it.
  auto low = section("I");
  auto high = section("I");
  MelodyShape from_low = shape_for(kFreeCadence), from_high = shape_for(kFreeCadence);
  from_low.start_pitch = 60;
  from_high.start_pitch = 84;
  melody_line(*low, from_low, {});
  melody_line(*high, from_high, {});
  EXPECT_LT(low->spans[0].melody_pitch, high->spans[0].melody_pitch);

  // No range at all: the in-key key nearest the centre.
  auto empty = section("I | V");
  MelodyShape none = shape_for(kHalfCadence, 80, 70);
  none.centre = 72.6;
  melody_line(*empty, none, {});
  EXPECT_EQ(empty->spans[0].melody_pitch, 74);  // 73 rounds to C sharp; D above wins
  EXPECT_EQ(empty->search.melody_counts[1], 1);
}

TEST(MelodyLine, MoveCostsOfLeapsTendenciesAndParallels) {
  auto c = section("V7 | I");
  c->spans[0].bass_pitch = 43;
  c->spans[1].bass_pitch = 48;
  const MelodyShape free = shape_for(kFreeCadence);
  struct Case {
    std::int32_t u, v;
    double cost;
  };
  const Case cases[] = {
      // The bass rises from G (43) to C (48), more than two semitones.
      {71, 72, 1.2 + 1.0},               // leading tone rises, but into an octave with the bass
      {71, 67, 0.35 + 3.5},              // leading tone falls a third (against the bass: no hidden fifth)
      {71, 76, 0.9 + 3.5},               // leading tone leaps away from its resolution
      {65, 64, 0.0},                     // seventh falls by step
      {65, 67, 3.5 + 0.6 + 1.0},         // seventh rises, into a fifth
      {62, 62, 1.1},                     // a repeat
      {74, 67, 1.3 + 14.0},              // fifths by contrary motion
      {62, 74, 2.6},                     // an octave leap
      {62, 79, 8.0 + 14.0 + 2.2 + 1.0},  // parallel fifths, leaping with the bass
  };
  for (const Case& k : cases) EXPECT_NEAR(melody_move_cost(*c, 1, k.u, k.v, free), k.cost, 1e-12) << k.u << "->" << k.v;
}

TEST(MelodyLine, AllocatesNothing) {
  auto c = section("I | vi | ii | V7 | I | IV | V | I");
  const MelodyShape shape = shape_for(kAuthenticCadence);
  test::AllocationScope scope;
  melody_line(*c, shape, {});
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox::classical
