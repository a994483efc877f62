/*
 * Checks the chain from chord text to timed chords: numerals and symbols are parsed into pitch
 * classes, fitted to the local scale, given durations within the bar and stored as spans in a
 * Composer. Small tables test the single steps first; later tests run them together through
 * read_progression, choose_progressions and read_section_harmony, and the last compares whole
 * sections with a stored text file. Pitch classes count semitones from C as 0, and -1 in a
 * leading-tone or seventh field means there is none. Span times are in ticks, with 1920 to a 4/4
 * bar.
 */
#include "classical/theory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox::classical {
namespace {

// Splits on spaces and bar signs only. The returned views point into the caller's text, so that
// text must outlive them.
std::vector<std::string_view> tokens_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < s.size()) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '|')) ++at;
    std::size_t end = at;
    while (end < s.size() && s[end] != ' ' && s[end] != '|') ++end;
    // After trailing separators `end` equals `at`, and this test keeps an empty token out of the
    // list; later code reads token[0] and relies on that.
    if (end > at) out.push_back(s.substr(at, end - at));
    at = end;
  }
  return out;
}

// Walks all four styles in both modes and tries each chord token in all twelve keys, so a misspelt
// symbol fails here rather than turning into a fallback chord during reading.
TEST(ProgressionTables, EightTablesOfSixteenListsAllReadable) {
  std::size_t strings = 0;
  for (std::uint8_t style = 0; style < 4; ++style)
    for (bool minor : {false, true})
      for (std::size_t list = 0; list < kProgressionLists; ++list) {
        const auto l = progression_list(style, minor, list);
        ASSERT_FALSE(l.empty()) << int{style} << minor << list;
        strings += l.size();
        for (std::string_view s : l)
          for (std::string_view token : tokens_of(s)) {
            // A hold and the "@>" key token carry no numeral to parse. Other key tokens lose their
            // "@" and must then parse like a chord, as "@vi" does through "vi".
            if (token == "-" || token == "@>") continue;
            const std::string_view symbol = token[0] == '@' ? token.substr(1) : token;
            for (std::int32_t tonic = 0; tonic < 12; ++tonic)
              ASSERT_NE(parse_chord(symbol, tonic, minor).state, kUnreadable) << s << " token " << token << " tonic " << tonic;
          }
      }
  // The fixed total notices a string lost from or added to a table, which the readability checks
  // alone would let through.
  EXPECT_EQ(strings, 584u);
  EXPECT_TRUE(progression_list(4, false, 0).empty());
  EXPECT_TRUE(progression_list(0, false, 16).empty());
}

// Copies only the tones in use, so a triad compares as three values whatever the remaining slots
// hold.
std::vector<std::int32_t> tones(const Chord& c) {
  return std::vector<std::int32_t>(c.tones.begin(), c.tones.begin() + static_cast<std::ptrdiff_t>(c.tone_count));
}

// Degrees count from 0, so "vii" is 6, and a flat or sharp is -1 or 1. Whatever follows the
// numeral is handed back unread in `rest`: "viih7" leaves "h7". Mixed case fails outright, so "Vi"
// is not read as V with "i" left over, and an accidental without a numeral fails too.
TEST(ParseNumeral, DegreesAccidentalsAndCase) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t degree, accidental;
    bool upper;
    const char* rest;
  } cases[] = {
      {"I", true, 0, 0, true, ""},        {"vii", true, 6, 0, false, ""},   {"viih7", true, 6, 0, false, "h7"},
      {"iii6", true, 2, 0, false, "6"},   {"IVM7", true, 3, 0, true, "M7"}, {"bVI+", true, 5, -1, true, "+"},
      {"#iv", true, 3, 1, false, ""},     {"ii65", true, 1, 0, false, "65"}, {"V43", true, 4, 0, true, "43"},
      {"Vi", false, 0, 0, false, ""},     {"b", false, 0, 0, false, ""},    {"", false, 0, 0, false, ""},
      {"x", false, 0, 0, false, ""},      {"#", false, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    const auto n = parse_numeral(c.text);
    ASSERT_EQ(n.has_value(), c.ok) << c.text;
    if (!n) continue;
    EXPECT_EQ(n->degree, c.degree) << c.text;
    EXPECT_EQ(n->accidental, c.accidental) << c.text;
    EXPECT_EQ(n->upper, c.upper) << c.text;
    EXPECT_EQ(n->rest, c.rest) << c.text;
  }
}

// Tones are listed from the root upwards, not sorted, and the figures move only the bass: V65
// keeps {7, 11, 2, 5} but has 11 below. After a slash the chord is built on its target: V7/V in C
// takes 7 as its tonic, so its root is 2 and its leading tone 6. V in A minor counts as outside
// the key because of its raised third, 8. IVM7 has four tones yet reports no seventh, so that
// field doesn't follow from the tone count.
TEST(ParseChord, SpellsSymbolsInTheKey) {
  struct Case {
    const char* text;
    std::int32_t tonic;
    bool minor;
    std::vector<std::int32_t> tones;
    std::int32_t bass, leading, seventh;
    std::uint8_t quality, function, state;
  } cases[] = {
      {"I", 0, false, {0, 4, 7}, 0, -1, -1, kMajorTriad, 0, kInKey},
      {"V7", 0, false, {7, 11, 2, 5}, 7, 11, 5, kDominantSeventh, 2, kInKey},
      {"V65", 0, false, {7, 11, 2, 5}, 11, 11, 5, kDominantSeventh, 2, kInKey},
      {"V42", 0, false, {7, 11, 2, 5}, 5, 11, 5, kDominantSeventh, 2, kInKey},
      {"ii6", 0, false, {2, 5, 9}, 5, -1, -1, kMinorTriad, 1, kInKey},
      {"I64", 0, false, {0, 4, 7}, 7, -1, -1, kMajorTriad, 0, kInKey},
      {"V", 9, true, {4, 8, 11}, 4, 8, -1, kMajorTriad, 2, kOutsideKey},
      {"viio6", 9, true, {8, 11, 2}, 11, 8, -1, kDiminishedTriad, 2, kOutsideKey},
      {"viih7", 0, false, {11, 2, 5, 9}, 11, 11, 9, kHalfDiminishedSeventh, 2, kInKey},
      {"viio7", 9, true, {8, 11, 2, 5}, 8, 8, 5, kDiminishedSeventh, 2, kOutsideKey},
      {"IVM7", 0, false, {5, 9, 0, 4}, 5, -1, -1, kMajorSeventh, 1, kInKey},
      {"I+", 0, false, {0, 4, 8}, 0, -1, -1, kAugmentedTriad, 0, kOutsideKey},
      {"bVI", 0, false, {8, 0, 3}, 8, -1, -1, kMajorTriad, 0, kOutsideKey},
      {"V7/V", 0, false, {2, 6, 9, 0}, 2, 6, 0, kDominantSeventh, 2, kOutsideKey},
      {"viio65/ii", 0, false, {1, 4, 7, 10}, 4, 1, 10, kDiminishedSeventh, 2, kOutsideKey},
      {"Ger6", 0, false, {8, 0, 3, 6}, 8, 6, 8, kGermanSixth, 1, kOutsideKey},
      {"It6", 0, false, {8, 0, 6}, 8, 6, 8, kItalianSixth, 1, kOutsideKey},
      {"Fr6", 0, false, {8, 0, 2, 6}, 8, 6, 8, kFrenchSixth, 1, kOutsideKey},
      {"N6", 0, false, {1, 5, 8}, 5, -1, -1, kMajorTriad, 1, kOutsideKey},
      {"N", 9, true, {10, 2, 5}, 10, -1, -1, kMajorTriad, 1, kOutsideKey},
  };
  for (const Case& c : cases) {
    const Chord chord = parse_chord(c.text, c.tonic, c.minor);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tones(chord), c.tones);
    EXPECT_EQ(chord.bass, c.bass);
    EXPECT_EQ(chord.leading_tone, c.leading);
    EXPECT_EQ(chord.seventh, c.seventh);
    EXPECT_EQ(chord.quality, c.quality);
    EXPECT_EQ(chord.function, c.function);
    EXPECT_EQ(chord.state, c.state);
  }
  // A secondary chord's key is its target's, in the target's case.
  const Chord secondary = parse_chord("V7/vi", 0, false);
  EXPECT_EQ(secondary.chord_tonic, 9);
  EXPECT_EQ(secondary.chord_minor, 1);
  // A symbol holds ten characters; the last two of these twelve are dropped.
  EXPECT_EQ(label_text(parse_chord("0123456789AB", 0, false).symbol), "0123456789");
}

// Covers mixed case, a quality letter without its figure ("viih"), an unknown figure ("I9"),
// trailing text ("V7x") and a missing or unreadable target after the slash. "ger6" and "n6" show
// that the named chords depend on case as well.
TEST(ParseChord, SymbolsThatFail) {
  for (const char* text : {"X", "Vi", "vI", "Ih", "viih", "I9", "V7x", "V/x", "V/", "#", "", "@", "ger6", "n6"})
    EXPECT_EQ(parse_chord(text, 0, false).state, kUnreadable) << text;
}

// Tones outside the scale move to a neighbouring scale tone, and the label is then spelled anew
// from the result. The direction isn't fixed per tone: in C, 6 falls to 5 in V7/V but rises to 7
// in Ger6. The bass follows its own tone, so viio6 in A minor keeps 11 below while its root drops
// from 8 to 7.
TEST(FitChord, ToTheLocalScale) {
  struct Case {
    const char* text;
    std::int32_t tonic;
    bool minor;
    std::vector<std::int32_t> tones;
    std::int32_t bass;
    const char* label;
  } cases[] = {
      {"V", 9, true, {4, 7, 11}, 4, "v"},               // the raised third is not in natural minor
      {"V7/V", 0, false, {2, 5, 9, 0}, 2, "ii7"},       // F sharp falls to F
      {"viio6", 9, true, {7, 11, 2}, 11, "VII6"},        // G sharp falls to G
      {"Ger6", 0, false, {9, 0, 4, 7}, 9, "vi7"},        // every upper candidate: a minor seventh
      {"I", 0, false, {0, 4, 7}, 0, "I"},
      {"V65", 0, false, {7, 11, 2, 5}, 11, "V65"},
      {"V43", 0, false, {7, 11, 2, 5}, 2, "V43"},
      {"V42", 0, false, {7, 11, 2, 5}, 5, "V42"},
      {"viio6", 0, false, {11, 2, 5}, 2, "viio6"},
      {"viih7", 0, false, {11, 2, 5, 9}, 11, "viih7"},
      {"IVM65", 0, false, {5, 9, 0, 4}, 9, "IVM65"},
      {"ii64", 0, false, {2, 5, 9}, 9, "ii64"},
      {"I+", 0, false, {0, 4, 7}, 0, "I"},
  };
  for (const Case& c : cases) {
    const Chord parsed = parse_chord(c.text, c.tonic, c.minor);
    const Chord fitted = fit_chord(parsed, c.tonic, c.minor);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tones(fitted), c.tones);
    EXPECT_EQ(fitted.bass, c.bass);
    EXPECT_EQ(label_text(fitted.symbol), c.label);
    // Function, state and chord key still describe the chord as written. A V fitted to "v" in A
    // minor therefore keeps function 2 and stays marked as outside the key.
    EXPECT_EQ(fitted.function, parsed.function);
    EXPECT_EQ(fitted.state, parsed.state);
    EXPECT_EQ(fitted.chord_tonic, parsed.chord_tonic);
  }
  // The leading tone survives only when its fitted form is a chord tone.
  EXPECT_EQ(fit_chord(parse_chord("V", 9, true), 9, true).leading_tone, -1);
  EXPECT_EQ(fit_chord(parse_chord("V7", 0, false), 0, false).leading_tone, 11);
  EXPECT_EQ(fit_chord(parse_chord("V7", 0, false), 0, false).seventh, 5);
}

// `distance` is the number of semitones to the nearer neighbour and `down` the number to the lower
// one. A tone of the scale is its own neighbour on both sides with distance 0. The input wraps
// round the octave, so -1 is treated as 11.
TEST(ScaleNeighbours, UpperLowerAndDistance) {
  const Scale c_major = key_scale(0, false);
  struct Case {
    std::int32_t pc, upper, lower;
    float distance;
    std::int32_t down;
  } cases[] = {{6, 7, 5, 1.0f, 1}, {0, 0, 0, 0.0f, 0}, {1, 2, 0, 1.0f, 1}, {10, 11, 9, 1.0f, 1}, {-1, 11, 11, 0.0f, 0}};
  for (const Case& c : cases) {
    const Neighbours n = scale_neighbours(c.pc, c_major);
    EXPECT_EQ(n.upper, c.upper) << c.pc;
    EXPECT_EQ(n.lower, c.lower) << c.pc;
    EXPECT_EQ(n.distance, c.distance) << c.pc;
    EXPECT_EQ(n.down, c.down) << c.pc;
  }
  // A pentatonic-like gap: the nearest tone lies two semitones up and three down.
  const Scale gaps = {0, 0, 0, 0, 0, 0, 5};
  // Only 0 and 5 are in this scale; the repeated zeros just fill its slots. From 3 it is two up to
  // 5 and three down to 0, so `distance` and `down` differ here, unlike in the table.
  const Neighbours n = scale_neighbours(3, gaps);
  EXPECT_EQ(n.upper, 5);
  EXPECT_EQ(n.lower, 0);
  EXPECT_EQ(n.distance, 2.0f);
  EXPECT_EQ(n.down, 3);
}

// The pool is written to the front of the caller's array and only the first `count` entries are
// valid. The keys must rise strictly, which also rules out duplicates.
TEST(ModeCandidates, PoolsOfTheKeyAndTheFallback) {
  std::array<std::int32_t, kMaxModeCandidates> out{};
  const Scale c_major = key_scale(0, false);
  Mulberry32 rng(12345);
  const ModePool pool = mode_candidates(0, false, 48, 84, 6, rng, out);
  ASSERT_GE(pool.count, 6u);
  for (std::size_t i = 0; i < pool.count; ++i) {
    EXPECT_TRUE(in_scale(pc12(out[i]), c_major));
    EXPECT_GE(out[i], 48);
    EXPECT_LE(out[i], 84);
    if (i > 0) {
      EXPECT_LT(out[i - 1], out[i]);
    }
  }
  // No mode shape can give five keys in a range of one key: after 12 attempts (24 draws)
  // the pool is the key's scale in the range.
  Mulberry32 rng2(7);
  const ModePool fallback = mode_candidates(0, false, 60, 61, 5, rng2, out);
  ASSERT_EQ(fallback.count, 1u);
  EXPECT_EQ(out[0], 60);
  // Each draw moves the state on by kStep, so the final state proves how many draws were made. Any
  // other number would shift everything drawn later from the same generator.
  EXPECT_EQ(rng2.state(), 7u + 24u * Mulberry32::kStep);
  // The pool never exceeds 96 keys.
  Mulberry32 rng3(1);
  EXPECT_EQ(mode_candidates(0, false, 0, 1000, 200, rng3, out).count, 96u);
  Mulberry32 rng4(1);
  // A range whose low end lies above its high end gives an empty pool.
  EXPECT_EQ(mode_candidates(0, false, 70, 60, 1, rng4, out).count, 0u);
}

// Only the first n entries are durations in use, in the same unit as the bar; later slots repeat
// the last value. In a bar of 12, two chords take 8 + 4, or 6 + 6 if the meter is compound. More
// than four chords get the same values as four. A bar of 10 is divided evenly and rounded down, so
// three chords take 3 each and cover just 9. No duration drops below 1, as the bar of 3 shows.
TEST(ChordDurations, ByBarLengthAndChordCount) {
  using D = std::array<std::int32_t, 4>;
  struct Case {
    std::int64_t bar;
    bool compound;
    std::size_t n;
    D want;
  } cases[] = {
      {8, false, 1, {8, 8, 8, 8}},     {8, false, 2, {4, 4, 4, 4}},     {8, false, 3, {4, 2, 2, 2}},
      {8, false, 4, {2, 2, 2, 2}},     {8, false, 5, {2, 2, 2, 2}},     {12, false, 1, {12, 12, 12, 12}},
      {12, false, 2, {8, 4, 4, 4}},    {12, false, 3, {4, 4, 4, 4}},    {12, false, 4, {4, 4, 2, 2}},
      {12, false, 5, {4, 4, 2, 2}},    {12, true, 2, {6, 6, 6, 6}},     {12, true, 3, {6, 3, 3, 3}},
      {12, true, 4, {3, 3, 3, 3}},     {12, true, 5, {3, 3, 3, 3}},     {16, false, 1, {16, 16, 16, 16}},
      {16, false, 2, {8, 8, 8, 8}},    {16, false, 3, {8, 4, 4, 4}},    {16, false, 4, {4, 4, 4, 4}},
      {16, false, 5, {4, 4, 4, 4}},    {10, false, 1, {10, 10, 10, 10}}, {10, false, 2, {5, 5, 5, 5}},
      {10, false, 3, {3, 3, 3, 3}},    {10, false, 4, {2, 2, 2, 2}},    {10, false, 5, {2, 2, 2, 2}},
      {3, false, 5, {1, 1, 1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chord_durations(c.n, c.bar, c.compound), c.want) << c.bar << (c.compound ? "c" : "") << " n=" << c.n;
}

// A composer whose plan has one meter; spans are read straight into it.
std::unique_ptr<Composer> composer_in(std::int32_t beats, std::int32_t sixteenths, bool compound = false) {
  MovementPlan plan{};
  plan.beats_per_bar = beats;
  plan.sixteenths_per_beat = sixteenths;
  plan.compound = compound;
  plan.section_count = 1;
  plan.sections[0].bars = 4;
  return Composer::create(plan);
}

// The part of a stored span that the reading tests compare.
struct SpanWant {
  const char* label;
  std::int64_t start, length;
  std::int32_t local_tonic;
  std::uint8_t local_minor;
};

void expect_spans(const Composer& c, const std::vector<SpanWant>& want) {
  // The sizes must agree before the loop indexes both lists. ASSERT leaves only this helper, so
  // the calling test still goes on to its own checks.
  ASSERT_EQ(c.span_count, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("span " + std::to_string(i));
    EXPECT_EQ(label_text(c.spans[i].label), want[i].label);
    EXPECT_EQ(c.spans[i].start, want[i].start);
    EXPECT_EQ(c.spans[i].length, want[i].length);
    EXPECT_EQ(c.spans[i].local_tonic, want[i].local_tonic);
    EXPECT_EQ(c.spans[i].local_minor, want[i].local_minor);
  }
}

TEST(ReadProgression, HoldsKeyTokensAndFallbacks) {
  struct Case {
    const char* text;
    std::int32_t shift;
    std::vector<SpanWant> spans;
    std::int64_t end_tick;
  } cases[] = {
      {"I - V - | I -", 0, {{"I", 0, 960, 0, 0}, {"V", 960, 960, 0, 0}, {"I", 1920, 1920, 0, 0}}, 3840},
      {"@vi i iv | V", 0, {{"i", 0, 960, 9, 1}, {"iv", 960, 960, 9, 1}, {"v", 1920, 1920, 9, 1}}, 3840},
      {"@> I | V", 0, {{"I", 0, 1920, 0, 0}, {"V", 1920, 1920, 0, 0}}, 3840},
      {"@xyz I", 0, {{"I", 0, 1920, 0, 0}}, 1920},
      {"- I", 0, {{"I", 960, 960, 0, 0}}, 1920},
      {"Q V", 0, {{"I", 0, 960, 0, 0}, {"V", 960, 960, 0, 0}}, 1920},  // unreadable: the local tonic
      {"I\tV", 0, {{"I", 0, 960, 0, 0}, {"V", 960, 960, 0, 0}}, 1920},
      {"I V", 1, {{"I", 0, 1440, 0, 0}, {"V", 1440, 480, 0, 0}}, 1920},
      {"I V", -1, {{"I", 0, 480, 0, 0}, {"V", 480, 1440, 0, 0}}, 1920},
      {"I V vi", 1, {{"I", 0, 1200, 0, 0}, {"V", 1200, 240, 0, 0}, {"vi", 1440, 480, 0, 0}}, 1920},
      {"I", 1, {{"I", 0, 1920, 0, 0}}, 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto composer = composer_in(4, 4);
    ReadState state;
    state.shift = c.shift;
    read_progression(*composer, c.text, state);
    expect_spans(*composer, c.spans);
    EXPECT_EQ(state.tick, c.end_tick);
  }
}

// Twenty bars of four chords make 80, of which 64 are stored. The tick must still reach the end of
// bar 20, or whatever is read next would start too early.
TEST(ReadProgression, ChordsPastTheSixtyFourthStillTakeTime) {
  auto composer = composer_in(4, 4);
  std::string text;
  for (int bar = 0; bar < 20; ++bar) text += bar == 0 ? "I V vi IV" : " | I V vi IV";
  ReadState state;
  read_progression(*composer, text, state);
  EXPECT_EQ(composer->span_count, 64u);
  EXPECT_EQ(state.tick, 20 * 1920);
  // The last stored chord is the fourth of the sixteenth bar, hence 15 whole bars and three
  // quarters of 480 ticks.
  EXPECT_EQ(composer->spans[63].start, 15 * 1920 + 3 * 480);
}

// The section moves from key 0 to key 7, and from `second_from` on the strings belong to the
// second key. The first comes from list 5 and the second from list 3. The test asks only for
// membership in the right list, so it doesn't depend on which entry is picked.
TEST(ChooseProgressions, SecondKeyReadsTheSecondTable) {
  MovementPlan plan{};
  plan.style = kClassical;
  plan.beats_per_bar = 4;
  plan.sixteenths_per_beat = 4;
  plan.section_count = 1;
  PlanSection& s = plan.sections[0];
  s.bars = 2;
  s.tonic = 0;
  s.target_tonic = 7;
  s.harmonic_kind = 3;
  const Progressions p = choose_progressions(plan, 0);
  ASSERT_EQ(p.count, 2u);
  EXPECT_EQ(p.second_from, 1u);
  const auto l5 = progression_list(kClassical, false, 5);
  const auto l3 = progression_list(kClassical, false, 3);
  EXPECT_NE(std::find(l5.begin(), l5.end(), p.strings[0]), l5.end());
  EXPECT_NE(std::find(l3.begin(), l3.end(), p.strings[1]), l3.end());

  auto composer = Composer::create(plan);
  read_section_harmony(*composer, 0);
  ASSERT_GT(composer->span_count, 0u);
  EXPECT_EQ(composer->spans[0].local_tonic, 0);
  // The last span must already be in the target key, so the reader has changed key at
  // `second_from`.
  EXPECT_EQ(composer->spans[composer->span_count - 1].local_tonic, 7);
}

TEST(ChooseProgressions, SameMaterialAndKindGiveTheSameChords) {
  const MovementPlan plan = plan_movement(2024, kClassical, 0);
  // Sections 0 and 8 of the minuet: material 0, variation 0, harmonic kind 0, home key.
  ASSERT_EQ(plan.sections[0].material, plan.sections[8].material);
  // These two ASSERTs hold the premise. If the plan changed so that the sections no longer
  // matched, the test would stop here rather than blame the choice of chords.
  ASSERT_EQ(plan.sections[0].harmonic_kind, plan.sections[8].harmonic_kind);
  const Progressions a = choose_progressions(plan, 0);
  const Progressions b = choose_progressions(plan, 8);
  EXPECT_EQ(a.strings, b.strings);
  EXPECT_EQ(a.shift, b.shift);
}

TEST(ReadSectionHarmony, AllocatesNothing) {
  const MovementPlan plan = plan_movement(2024, kRomantic, 0);
  auto composer = Composer::create(plan);
  // Counting starts after the plan and the composer exist, because creating them may allocate. The
  // tick total shows that the loop really read some harmony.
  test::AllocationScope scope;
  std::int64_t ticks = 0;
  for (std::size_t i = 0; i < plan.section_count; ++i) ticks += read_section_harmony(*composer, i);
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_GT(ticks, 0);
}

// ---- Golden spans ----------------------------------------------------------------------

std::string span_line(const ChordSpan& s) {
  std::string out = "span label=";
  out += label_text(s.label);
  // std::to_chars writes plain decimals whatever the locale, so the text can match the file
  // exactly. The 32 characters are ample for a signed 64-bit value.
  auto num = [&out](const char* name, std::int64_t v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out += ' ';
    out += name;
    out += '=';
    out.append(buf, r.ptr);
  };
  // All four slots are printed whatever the tone count, so unused ones must match the file too.
  for (std::size_t i = 0; i < 4; ++i) num(("tone" + std::to_string(i)).c_str(), s.tones[i]);
  num("bass", s.bass);
  num("root", s.root);
  num("start", s.start);
  num("length", s.length);
  num("local_tonic", s.local_tonic);
  num("local_minor", s.local_minor);
  return out;
}

// The spans of a handful of plan sections, written by `plan_dump spans`: every pick from
// the streams, every parse, fit and label shows up here.
TEST(ReadSectionHarmony, MatchesTheGoldenSpans) {
  std::ifstream file(MORAVOX_TEST_DATA_DIR "/engine/classical/spans.txt");
  ASSERT_TRUE(file) << "golden spans missing";
  std::string line;
  std::unique_ptr<Composer> composer;
  std::size_t next = 0;
  std::size_t sections = 0;
  std::string where;
  // A "section" line starts a new composer, and the lines after it are that section's spans in
  // order. Lines before the first header are skipped.
  while (std::getline(file, line)) {
    if (line.rfind("section ", 0) == 0) {
      // A new header closes the section before it: all its spans must have been matched by then,
      // which catches a file with too few lines.
      if (composer) {
        EXPECT_EQ(next, composer->span_count) << where;
      }
      std::istringstream in(line.substr(8));
      // The style is read as a 32-bit number because extracting into a std::uint8_t would take a
      // single character instead of a value.
      std::uint32_t seed = 0, style = 0, movement = 0, index = 0;
      in >> seed >> style >> movement >> index;
      composer = Composer::create(plan_movement(seed, static_cast<std::uint8_t>(style), movement));
      read_section_harmony(*composer, index);
      where = line;
      next = 0;
      ++sections;
    } else if (composer) {
      // Too many lines for a section must stop the test here, before `next` indexes past the
      // stored spans.
      ASSERT_LT(next, composer->span_count) << where;
      EXPECT_EQ(line, span_line(composer->spans[next])) << where << " span " << next;
      ++next;
    }
  }
  // No header follows the last section, so its count is checked here.
  if (composer) {
    EXPECT_EQ(next, composer->span_count) << where;
  }
  // Without this an empty file would pass, since the loop would compare nothing.
  EXPECT_GT(sections, 0u);
}

}  // namespace
}  // namespace moravox::classical
