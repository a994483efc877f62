/*
 * Checks the movement planner and its tempo rule in three ways: plans written out by hand for one
 * seed, rules tested over a sweep of seeds, styles and movements, and a text file of golden plans.
 * For the golden plans, parse_line splits a line into named fields, plan_movement plans again from
 * the seed, style and movement found there, and plan_fields or section_fields turns the result
 * back into text for expect_fields to compare. Section lines belong to the plan line before them,
 * so the order of lines and of fields in that file is part of what is tested.
 */
#include "classical/plan.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"

namespace moravox::classical {
namespace {

struct Expected {
  std::uint8_t kind;
  std::uint32_t bars;
  std::int32_t tonic;
  bool minor;
};

// The flags are not in the table but follow from the position: the last section alone must slow
// down and hold its ending, so this helper suits only plans without an introduction that slows
// down.
void expect_sections(const MovementPlan& plan, const std::vector<Expected>& want) {
  // The loop indexes plan.sections by the size of the wanted list, so a different count has to end
  // the helper here. ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(plan.section_count, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const PlanSection& s = plan.sections[i];
    SCOPED_TRACE("section " + std::to_string(i));
    // Comparing names makes a failure print words; the kinds themselves are 8-bit values, which
    // gtest prints as characters.
    EXPECT_EQ(section_kind_name(s.kind), section_kind_name(want[i].kind));
    EXPECT_EQ(s.bars, want[i].bars);
    EXPECT_EQ(s.tonic, want[i].tonic);
    EXPECT_EQ(s.minor, want[i].minor);
    const bool last = i + 1 == want.size();
    EXPECT_EQ(s.ritardando, last);
    EXPECT_EQ(s.held_ending, last);
  }
}

TEST(PlanMovement, ClassicalSeed2024IsAMinuetInF) {
  const MovementPlan plan = plan_movement(2024, kClassical, 0);
  EXPECT_EQ(plan.movement_kind, 2u);
  EXPECT_EQ(plan.title(), "Menuetto");
  EXPECT_EQ(plan.tonic, 5);
  EXPECT_FALSE(plan.minor);
  EXPECT_EQ(plan.beats_per_bar, 3);
  EXPECT_EQ(plan.sixteenths_per_beat, 4);
  EXPECT_FALSE(plan.compound);
  // Rounding to three decimals allows an exact comparison: 127298 / 1000.0 is the same double as
  // the literal 127.298. Digits beyond the third are left to the golden plans.
  EXPECT_EQ(std::round(plan.tempo * 1000.0) / 1000.0, 127.298);
  EXPECT_EQ(std::round(plan.character * 10000.0) / 10000.0, 0.7408);
  EXPECT_EQ(plan.ensemble, 0);
  EXPECT_EQ(plan.style, kClassical);
  // Tonics count semitones from C: the middle section sets out from 0 (C) and returns to 5 (F),
  // the trio moves to 10 (B flat) and its last part leads back to 5 before the theme returns.
  expect_sections(plan, {{kTheme1, 4, 5, false},
                         {kTheme1, 4, 5, false},
                         {kMiddleSection, 4, 0, false},
                         {kMiddleSection, 6, 5, false},
                         {kTheme1, 4, 5, false},
                         {kTrio, 4, 10, false},
                         {kTrio, 4, 10, false},
                         {kTrio, 3, 5, false},
                         {kTheme1, 4, 5, false},
                         {kTheme1, 4, 5, false},
                         {kCoda, 4, 5, false}});
}

TEST(PlanMovement, BaroqueSeed2024IsARitornelloFormInF) {
  const MovementPlan plan = plan_movement(2024, kBaroque, 0);
  EXPECT_EQ(plan.title(), "Vivace");
  EXPECT_EQ(plan.tonic, 5);
  EXPECT_FALSE(plan.minor);
  EXPECT_EQ(plan.beats_per_bar, 4);
  EXPECT_EQ(plan.sixteenths_per_beat, 4);
  // An ASSERT, because the checks below read sections up to index 12.
  ASSERT_EQ(plan.section_count, 13u);
  // No introduction; the subdominant pair (B flat) is there; Ritornello and Coda close it.
  EXPECT_EQ(plan.sections[0].kind, kRitornello);
  EXPECT_EQ(plan.sections[8].kind, kRitornello);
  EXPECT_EQ(plan.sections[8].tonic, 10);
  EXPECT_EQ(plan.sections[11].kind, kRitornello);
  EXPECT_EQ(plan.sections[12].kind, kCoda);
  // The episode after the subdominant ritornello starts there and leads home.
  EXPECT_EQ(plan.sections[9].tonic, 10);
  EXPECT_EQ(plan.sections[9].target_tonic, 5);
}

// Properties every plan keeps, over a sweep of seeds (the extremes included), all styles
// and movements 0..9.
TEST(PlanMovement, SweepKeepsTheFormsInvariants) {
  std::vector<std::uint32_t> seeds = {0u, 1u, 2u, 2024u, 0x7FFFFFFFu, 0x80000000u, 4294967294u, 4294967295u};
  // The mixed seeds are the same in every run, so a failure can be repeated. With the eight above
  // they make 208 seeds, times 4 styles and 10 movements: 8320 plans.
  for (std::uint32_t i = 0; i < 200; ++i) seeds.push_back(mix(i) ^ 0xA5A5A5A5u);
  for (std::uint32_t seed : seeds) {
    for (std::uint8_t style = 0; style < 4; ++style) {
      const MovementPlan first = plan_movement(seed, style, 0);
      const MovementPlan home_probe = plan_movement(seed, style, 0);
      ASSERT_EQ(first, home_probe) << "the planner must be pure";
      for (std::uint32_t movement = 0; movement < 10; ++movement) {
        const MovementPlan plan = plan_movement(seed, style, movement);
        SCOPED_TRACE("seed " + std::to_string(seed) + " style " + std::to_string(style) + " movement " +
                     std::to_string(movement));
        ASSERT_GE(plan.section_count, 1u);
        ASSERT_LE(plan.section_count, kMaxSections);
        // The character belongs to the seed and style: all movements must carry the value that
        // movement 0 got.
        EXPECT_EQ(plan.character, first.character);
        EXPECT_GE(plan.tonic, 0);
        EXPECT_LE(plan.tonic, 11);
        const MovementType& type = movement_type(style, plan.movement_kind);
        // Fast and slow alternate, starting fast when the character is above 0.35.
        EXPECT_EQ(type.fast, (plan.character > 0.35) != (movement % 2 == 1));
        if (movement == 0) {
          // The home key: the third draw of the piece stream, minor by the first.
          const std::uint32_t piece = mix(seed ^ 0x15270DB9u);
          // Draw indices start at 0, so index 2 is the third draw. The cast cuts off the fraction:
          // a draw of 0.45 gives 5.4 and so tonic 5.
          EXPECT_EQ(plan.tonic, static_cast<std::int32_t>(Mulberry32::draw_f64_at(piece, 2) * 12.0));
          EXPECT_EQ(plan.minor, Mulberry32::draw_f64_at(piece, 0) < minor_key_probability(style));
        }
        // Compound meters may be scaled down by 0.78, so only the lower bound moves: a type
        // starting at 100 may go down to 78. The upper bound stays, since scaling never raises a
        // tempo.
        const double lo = type.lowest_tempo * (plan.compound ? 0.78 : 1.0);
        EXPECT_GE(plan.tempo, lo);
        EXPECT_LE(plan.tempo, type.highest_tempo);
        std::size_t held = 0;
        for (std::size_t i = 0; i < plan.section_count; ++i) {
          const PlanSection& s = plan.sections[i];
          EXPECT_GE(s.bars, 3u);
          EXPECT_LE(s.bars, 8u);
          EXPECT_LT(s.kind, kSectionKindCount);
          EXPECT_GE(s.tonic, 0);
          EXPECT_LE(s.tonic, 11);
          EXPECT_GE(s.target_tonic, 0);
          EXPECT_LE(s.target_tonic, 11);
          EXPECT_LE(s.texture, 4);
          EXPECT_LE(s.harmonic_kind, 14);
          EXPECT_LE(s.activity, 2);
          if (s.held_ending) ++held;
          // A ritardando before the last section is allowed in an introduction only, where the
          // music slows into the main part.
          if (s.ritardando && i + 1 != plan.section_count) {
            EXPECT_EQ(s.kind, kIntroduction);
          }
        }
        // Together with the next check this means that the one held ending is in the last section
        // and nowhere else.
        EXPECT_EQ(held, 1u);
        EXPECT_TRUE(plan.sections[plan.section_count - 1].held_ending);
        // Slots past section_count must stay equal to a default section, so nothing half planned
        // is left behind the end.
        for (std::size_t i = plan.section_count; i < kMaxSections; ++i)
          EXPECT_EQ(plan.sections[i], PlanSection{}) << "unused slot " << i;
      }
    }
  }
}

TEST(PlanMovement, BarStreamIsSharedAcrossMovementsAndStylesOfASeed) {
  // A Baroque two-part form and a Classical minuet both take their first variable bar
  // count from the first L draw with the B rule, so any two of them agree for one seed.
  for (std::uint32_t seed = 0; seed < 64; ++seed) {
    // Collects the counts of both forms across all twelve movements of one seed, so they are
    // compared with each other and not just within a style.
    std::vector<std::uint32_t> counts;
    for (std::uint32_t movement = 0; movement < 12; ++movement) {
      const MovementPlan b = plan_movement(seed, kBaroque, movement);
      if (b.movement_kind == 1) counts.push_back(b.sections[2].bars);
      const MovementPlan c = plan_movement(seed, kClassical, movement);
      // The section with the variable count is the fourth if that one has free material, otherwise
      // the fifth.
      if (c.movement_kind == 2) counts.push_back(c.sections[c.sections[3].material == kFreeMaterial ? 3 : 4].bars);
    }
    // A seed with neither form leaves the list empty; the loop then does not run and front() is
    // not called.
    for (std::uint32_t n : counts) EXPECT_EQ(n, counts.front()) << "seed " << seed;
  }
}

TEST(PlanMovement, MovementOneHasTheOppositeFastFlag) {
  for (std::uint32_t seed : {0u, 99u, 2024u, 4294967295u})
    for (std::uint8_t style = 0; style < 4; ++style) {
      const MovementPlan a = plan_movement(seed, style, 0);
      const MovementPlan b = plan_movement(seed, style, 1);
      EXPECT_NE(movement_type(style, a.movement_kind).fast, movement_type(style, b.movement_kind).fast);
    }
}

TEST(PlanMovement, LargeMovementNumbersPlanNormally) {
  for (std::uint32_t movement : {4294967295u, 4294967294u, 0x9E3779B9u}) {
    const MovementPlan plan = plan_movement(4294967295u, kCinematic, movement);
    EXPECT_GE(plan.section_count, 10u);
    // The number must come back unchanged, neither clamped nor wrapped, even at the top of the
    // 32-bit range.
    EXPECT_EQ(plan.movement, movement);
  }
}

// The player plans inside the audio callback, so planning may not touch the heap.
TEST(PlanMovement, AllocatesNothing) {
  // Counting starts here, so the loop below holds nothing but planning: a trace message or a
  // string built inside it could allocate and be counted as well.
  test::AllocationScope scope;
  std::uint64_t sections = 0;
  for (std::uint32_t movement = 0; movement < 64; ++movement)
    sections += plan_movement(movement * 7919u, static_cast<std::uint8_t>(movement % 4), movement).section_count;
  EXPECT_EQ(scope.count(), 0u);
  // Using the sum shows that plans were really made while the allocations were counted.
  EXPECT_GT(sections, 0u);
}

// Character and draw are equal in each row, so the tempo before scaling lies at that fraction of
// the range: 0.5 between 100 and 120 is 110, and 0.6 between 90 and 100 is 96. Only compound tempi
// strictly above 96 are then multiplied by 0.78.
TEST(MovementTempo, CompoundAbove96IsScaledDown) {
  constexpr Meter k68[] = {{2, 6, true}};
  constexpr Meter k44[] = {{4, 4, false}};
  const MovementType compound{"t", k68, 100.0, 120.0, true};
  const MovementType compound_low{"t", k68, 90.0, 100.0, true};
  const MovementType simple{"t", k44, 100.0, 120.0, true};
  struct Case {
    const MovementType* type;
    double character, draw, tempo;
  } cases[] = {
      {&compound, 0.5, 0.5, 110.0 * 0.78},  // 110 becomes 85.8
      {&compound_low, 0.6, 0.6, 96.0},      // 96 is not above 96
      {&simple, 0.5, 0.5, 110.0},
      {&compound, 0.0, 0.0, 100.0 * 0.78},
  };
  for (const Case& c : cases) {
    const double tempo = movement_tempo(*c.type, c.type->meters[0], c.character, c.draw);
    EXPECT_DOUBLE_EQ(tempo, c.tempo);
  }
  // Repeats the first row against a number worked out by hand, so the table's own multiplication
  // is not the only witness.
  EXPECT_NEAR(movement_tempo(compound, compound.meters[0], 0.5, 0.5), 85.8, 1e-9);
}

// ---- The golden plans ------------------------------------------------------------------

using Fields = std::vector<std::pair<std::string, std::string>>;

// Without a precision, to_chars writes the shortest text that reads back as the same
// floating-point value, so equal strings mean equal numbers and no tolerance is needed. It takes
// no bool, which is therefore written as 1 or 0. The text has no terminating null; r.ptr marks its
// end.
template <class T>
std::string text_of(T value) {
  char buf[64];
  std::to_chars_result r;
  if constexpr (std::is_same_v<T, bool>)
    r = std::to_chars(buf, buf + sizeof buf, value ? 1 : 0);
  else
    r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Names and order must match the plan lines of the golden file, because expect_fields compares by
// position. A new field here needs the file written again.
Fields plan_fields(const MovementPlan& p) {
  return {{"seed", text_of(p.seed)},
          {"style", text_of(unsigned{p.style})},
          {"movement", text_of(p.movement)},
          {"tonic", text_of(p.tonic)},
          {"minor", text_of(p.minor)},
          {"kind", text_of(p.movement_kind)},
          {"tempo", text_of(p.tempo)},
          {"sections", text_of(p.section_count)},
          {"character", text_of(p.character)},
          {"beats", text_of(p.beats_per_bar)},
          {"sixteenths", text_of(p.sixteenths_per_beat)},
          {"compound", text_of(p.compound)},
          {"ensemble", text_of(unsigned{p.ensemble})}};
}

// The same contract as plan_fields, for the section lines.
Fields section_fields(const PlanSection& s) {
  return {{"bars", text_of(s.bars)},
          {"start", text_of(s.start_level)},
          {"end", text_of(s.end_level)},
          {"tonic", text_of(s.tonic)},
          {"minor", text_of(s.minor)},
          {"target_tonic", text_of(s.target_tonic)},
          {"target_minor", text_of(s.target_minor)},
          {"material", text_of(unsigned{s.material})},
          {"variation", text_of(unsigned{s.variation})},
          {"activity", text_of(unsigned{s.activity})},
          {"kind", text_of(unsigned{s.kind})},
          {"harmonic", text_of(unsigned{s.harmonic_kind})},
          {"texture", text_of(unsigned{s.texture})},
          {"rit", text_of(s.ritardando)},
          {"held", text_of(s.held_ending)},
          {"option", text_of(s.option)}};
}

// "word a=1 b=2" into its word and its fields.
std::pair<std::string, Fields> parse_line(const std::string& line) {
  std::istringstream in(line);
  std::string word, token;
  in >> word;
  Fields fields;
  while (in >> token) {
    const auto eq = token.find('=');
    // A token "tempo=96" becomes the pair tempo and 96. One without an equals sign keeps its whole
    // text as the name and gets an empty value.
    fields.emplace_back(token.substr(0, eq), eq == std::string::npos ? "" : token.substr(eq + 1));
  }
  return {word, fields};
}

// Returns the first field of that name. A missing one is reported as a failure and read as 0, so
// the caller still gets a value to plan with.
std::uint32_t number(const Fields& f, const std::string& name) {
  for (const auto& [k, v] : f)
    if (k == name) {
      std::uint32_t out = 0;
      std::from_chars(v.data(), v.data() + v.size(), out);
      return out;
    }
  ADD_FAILURE() << "no field " << name;
  return 0;
}

void expect_fields(const Fields& want, const Fields& got, const std::string& where) {
  // Has to stop on a different size, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(want.size(), got.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].first, got[i].first) << where;
    EXPECT_EQ(want[i].second, got[i].second) << where << " field " << want[i].first;
  }
}

// The file written by plan_dump pins every draw of the three streams: any change of draw
// order, rule or constant shows up here as the first field that differs.
TEST(PlanMovement, MatchesTheGoldenPlans) {
  std::ifstream file(MORAVOX_TEST_DATA_DIR "/engine/classical/plans.txt");
  ASSERT_TRUE(file) << "golden plans missing";
  std::string line;
  MovementPlan plan{};
  // Counts the section lines read since the last plan line, and so is also the index of the next
  // section to compare.
  std::size_t section = 0;
  std::size_t plans = 0;
  std::string where;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const auto [word, fields] = parse_line(line);
    if (word == "plan") {
      // A plan's section count can only be checked once its lines are over, that is when the next
      // plan starts. The last plan has no successor and is checked after the loop.
      if (plans > 0) {
        EXPECT_EQ(section, plan.section_count) << where << ": sections in the file";
      }
      // Only these three fields are input; the others on the line are the expected output.
      plan = plan_movement(number(fields, "seed"), static_cast<std::uint8_t>(number(fields, "style")),
                           number(fields, "movement"));
      where = line.substr(0, line.find(" tonic"));
      expect_fields(fields, plan_fields(plan), where);
      section = 0;
      ++plans;
    } else {
      ASSERT_EQ(word, "section");
      // Checked before indexing, so a surplus section line ends the test instead of reading past
      // the plan's sections.
      ASSERT_LT(section, plan.section_count) << where;
      expect_fields(fields, section_fields(plan.sections[section]), where + " section " + std::to_string(section));
      ++section;
    }
  }
  EXPECT_EQ(section, plan.section_count) << where;
  // An empty file would pass every other check, so at least one plan is required.
  EXPECT_GT(plans, 0u);
}

}  // namespace
}  // namespace moravox::classical
