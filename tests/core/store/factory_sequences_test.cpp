// The genre table and the 500 factory sequences made from it: the table's shape, the named
// entries and the first draws, what holds over the whole bank, and an independent python3
// maker of the bank compared value for value with get_sequence's answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "dsp/dsp_common.hpp"
#include "json/json_number.hpp"
#include "seq_fixture.hpp"
#include "store/factory_sequences.hpp"
#include "store/sequence_genres.hpp"

namespace moravox {
namespace {

using namespace test;

// An unknown name fails the test but still returns the first row, so the caller has a valid
// reference and the test can run on.
const SequenceGenre& genre_named(std::string_view name) {
  for (const SequenceGenre& g : sequence_genre_table())
    if (g.name == name) return g;
  ADD_FAILURE() << "no genre " << name;
  return sequence_genre_table()[0];
}

bool is_arpeggio(std::string_view genre) { return genre_named(genre).style == MelodyStyle::Arpeggio; }

// Turns a scale step into semitones; steps outside the scale move by octaves. The floor matters
// below zero: with seven notes, d = -1 gives q = -1 and index 6, so a last note of 10 becomes -12
// + 10 = -2. Plain integer division would give q = 0 and a negative index.
int scale_note(const SequenceGenre& g, int d) {
  const int n = static_cast<int>(g.scale.size());
  const int q = static_cast<int>(std::floor(static_cast<double>(d) / n));
  return 12 * q + g.scale[static_cast<std::size_t>(d - q * n)];
}

// Moves a note by whole octaves until it lies within -24 to 24, so its pitch class stays: 29
// becomes 17 and -25 becomes -13. The limits themselves are left alone.
int fold(int x) {
  while (x > 24) x -= 12;
  while (x < -24) x += 12;
  return x;
}

// The first three choices of a sequence's stream: its length and its patterns A and B.
struct Start {
  std::size_t length;
  std::string_view a, b;
};
// Replays the start of a sequence's random stream, so that tests know which patterns to expect.
// The order of the three picks is fixed, since each takes one draw: length, then A, then B. B is
// drawn even when the track is too short to use it.
Start start_of(std::size_t g, std::size_t i) {
  const SequenceGenre& genre = sequence_genre_table()[g];
  SplitMix64 rng{factory_sequence_seed(g, i)};
  // Scales one draw to an index. The cap at n - 1 keeps the index in range should the product
  // reach n.
  auto pick = [&](std::size_t n) {
    const float u = unit24_from_u32(rng.next_upper32());
    return std::min(static_cast<std::size_t>(u * static_cast<float>(n)), n - 1);
  };
  Start s{};
  s.length = genre.track_lengths[pick(genre.track_lengths.size())];
  s.a = genre.main_patterns[pick(genre.main_patterns.size())];
  s.b = genre.main_patterns[pick(genre.main_patterns.size())];
  return s;
}

// The other tests index patterns by 16 and genres by blocks of 25, so the shape checked here is
// what they stand on.
TEST(SequenceGenreTable, HoldsTwentyWellFormedRowsInTheGenreListsOrder) {
  const auto table = sequence_genre_table();
  ASSERT_EQ(table.size(), 20u);
  ASSERT_EQ(sequence_genre_names().size(), 20u);
  std::set<std::string> names;
  const std::set<std::string_view> with_polymeter = {"Techno", "Progressive", "Electro", "Ambient", "Minimal"};
  for (std::size_t g = 0; g < table.size(); ++g) {
    const SequenceGenre& row = table[g];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, sequence_genre_names()[g]);
    ASSERT_FALSE(row.scale.empty());
    EXPECT_EQ(row.scale[0], 0);
    // With less_equal an equal neighbour also counts as out of order, so the scale has to rise
    // strictly.
    EXPECT_TRUE(std::is_sorted(row.scale.begin(), row.scale.end(), std::less_equal<>()));
    EXPECT_TRUE(std::adjacent_find(row.scale.begin(), row.scale.end()) == row.scale.end());
    // Staying below 12 keeps the scale within one octave, which scale_note needs for its octave
    // steps to keep rising.
    EXPECT_LT(row.scale.back(), 12);
    EXPECT_FALSE(row.main_patterns.empty());
    for (const auto* patterns : {&row.main_patterns, &row.accent_patterns})
      for (std::string_view p : *patterns) {
        EXPECT_EQ(p.size(), 16u) << p;
        EXPECT_EQ(p.find_first_not_of("x."), std::string_view::npos) << p;
      }
    EXPECT_EQ(row.accent_patterns.empty(), row.name == "Acid");
    EXPECT_EQ(!row.polymeter_lengths.empty(), with_polymeter.contains(row.name));
    EXPECT_FALSE(row.track_lengths.empty());
    for (std::uint32_t l : row.track_lengths) EXPECT_TRUE(l >= 12 && l <= 32) << l;
    // An odd length shares no factor with 16, so such a track drifts against a 16-step one: 3
    // steps line up with 16 again only after 48.
    for (std::uint32_t l : row.polymeter_lengths) EXPECT_TRUE(l % 2 == 1 && l < 16) << l;
    EXPECT_TRUE(row.division == 9 || row.division == 10);
    EXPECT_TRUE(row.gate_min >= 5.0f && row.gate_min < row.gate_max && row.gate_max <= 150.0f);
    for (float p : {row.ratchet_probability, row.reduced_chance_probability}) EXPECT_TRUE(p >= 0.0f && p < 1.0f);
    // One set collects the names of all genres, so a pair of words may not come up twice anywhere
    // in the table, not just within its row.
    for (std::string_view first : row.first_words)
      for (std::string_view second : row.second_words)
        EXPECT_TRUE(names.insert(std::string(first) + " " + std::string(second)).second) << first << " " << second;
  }
  EXPECT_EQ(names.size(), 500u);
  // Repeated lengths stay separate entries, so they are drawn more often.
  EXPECT_EQ(std::vector<std::uint32_t>(genre_named("Techno").track_lengths.begin(),
                                       genre_named("Techno").track_lengths.end()),
            (std::vector<std::uint32_t>{16, 16, 32}));
  EXPECT_EQ(genre_named("Progressive").track_lengths.size(), 3u);
  EXPECT_EQ(genre_named("Hip-Hop").nudge_max, 22.0f);
  EXPECT_EQ(genre_named("Dubstep").ratchet_probability, 0.25f);
}

// Entries lie in blocks of 25 per genre: 24 is the last of Techno, 25 the first of House, 275 = 11
// × 25 the first of Acid and 499 the end of the bank.
TEST(FactorySequences, TheNamedEntriesAndTheFirstDrawsOfTechno) {
  const auto& bank = factory_sequences();
  ASSERT_EQ(bank.size(), 500u);
  const std::pair<std::size_t, std::pair<const char*, const char*>> named[] = {
      {0, {"Warehouse Pulse", "Techno"}}, {24, {"Hollow Strobe", "Techno"}}, {25, {"Sunday Groove", "House"}},
      {499, {"Shadow Rise", "Cinematic"}}, {275, {"Squelchy Line", "Acid"}}};
  for (const auto& [k, name_genre] : named) {
    EXPECT_EQ(bank[k].name, name_genre.first) << k;
    EXPECT_EQ(bank[k].genre, name_genre.second) << k;
    EXPECT_EQ(bank[k].seq.name, name_genre.first) << k;
  }
  EXPECT_EQ(factory_sequence_seed(0, 0), 0x216F3ED563AE99ACull);
  // Takes the seed apart: for genre 0 and entry 0 it is the exclusive or of these two constants.
  EXPECT_EQ(factory_sequence_seed(0, 0) ^ 0xBF58476D1CE4E5B9ull, 0x9E3779B87F4A7C15ull);
  SplitMix64 rng{factory_sequence_seed(0, 0)};
  // Elements of a braced list are evaluated from left to right, so these are the first three draws
  // in order.
  const float u[] = {unit24_from_u32(rng.next_upper32()), unit24_from_u32(rng.next_upper32()),
                     unit24_from_u32(rng.next_upper32())};
  // The first draw picks the length: 0.0596 × 3 entries is about 0.18, so index 0, which is 16
  // steps. The second picks pattern A, also index 0. The third picks B, which a 16-step track
  // never reaches.
  EXPECT_NEAR(u[0], 0.0596, 5e-5);
  EXPECT_NEAR(u[1], 0.0327, 5e-5);
  EXPECT_NEAR(u[2], 0.0728, 5e-5);
  const SeqTrackDto& first = bank[0].seq.tracks[0];
  EXPECT_EQ(first.length, 16u);
  for (std::size_t j = 0; j < 16; ++j) EXPECT_EQ(first.steps[j].on, genre_named("Techno").main_patterns[0][j] == 'x');
}

// Walks through the bank once and checks each entry against its genre's row and the replayed start
// of its stream. Many checks depend on a condition, so seen counts how often the rarer cases came
// up; the end of the test then demands that none of them was missed.
TEST(FactorySequences, WhatHoldsOverTheWholeBank) {
  const auto& bank = factory_sequences();
  ASSERT_EQ(bank.size(), 500u);
  // A default track. Comparing with it shows that an unused track was left exactly as it was made,
  // steps included.
  const SeqTrackDto untouched{};
  std::map<std::string, int> seen;  // which corners the bank reaches
  for (std::size_t k = 0; k < bank.size(); ++k) {
    const FactorySequence& e = bank[k];
    const SequenceGenre& genre = sequence_genre_table()[k / 25];
    const SeqDto& seq = e.seq;
    SCOPED_TRACE(std::to_string(k) + " " + e.name);
    ASSERT_EQ(e.genre, genre.name);
    EXPECT_TRUE(seq.enabled);
    EXPECT_EQ(seq.origin, "factory");
    EXPECT_EQ(seq.name, e.name);
    EXPECT_EQ(seq.division, genre.division);
    EXPECT_EQ(seq.swing, genre.swing);
    EXPECT_FALSE(seq.latch || seq.midiTempo);
    ASSERT_EQ(seq.tracks.size(), 8u);
    for (std::size_t t = 3; t < 8; ++t) EXPECT_EQ(seq.tracks[t], untouched) << t;
    // A track carries 64 steps whatever its length. This is asserted because the loops below index
    // that far.
    for (const SeqTrackDto& track : seq.tracks) ASSERT_EQ(track.steps.size(), 64u);
    if (seq.direction == "pingpong") {
      EXPECT_TRUE(is_arpeggio(e.genre));
      ++seen["pingpong"];
    } else {
      EXPECT_EQ(seq.direction, "forward");
    }

    const Start start = start_of(k / 25, k % 25);
    const SeqTrackDto& main = seq.tracks[0];
    ASSERT_TRUE(main.on);
    // Asserted before use: L bounds the steps read below, and a wrong length would make the step
    // checks meaningless.
    ASSERT_EQ(main.length, start.length);
    const std::size_t L = main.length;
    for (std::size_t j = 0; j < 64; ++j) {
      const SeqStepDto& s = main.steps[j];
      // Steps past the track's length must be left at their defaults.
      if (j >= L) {
        EXPECT_EQ(s, SeqStepDto{}) << j;
        continue;
      }
      // Steps 0 to 15 follow pattern A and later ones B, counted from its start again: step 17
      // looks at B's second character.
      EXPECT_EQ(s.on, (j < 16 ? start.a : start.b)[j % 16] == 'x') << j;
      EXPECT_TRUE(s.note >= -24 && s.note <= 24 && s.note == std::trunc(s.note)) << j;
      EXPECT_TRUE(s.velocity >= 0.05f && s.velocity <= 1.0f) << j;
      EXPECT_TRUE(s.gate >= genre.gate_min && s.gate <= genre.gate_max) << j;
      EXPECT_TRUE(s.modValue >= -1.0f && s.modValue <= 1.0f) << j;
      EXPECT_TRUE(s.nudge >= 0 && s.nudge <= genre.nudge_max && s.nudge == std::trunc(s.nudge)) << j;
      EXPECT_TRUE(s.chance == 100 || s.chance == 50 || s.chance == 66 || s.chance == 75) << j;
      EXPECT_TRUE(s.ratchet >= 1 && s.ratchet <= 4 && s.ratchet == std::trunc(s.ratchet)) << j;
      // Steps 0, 4, 8 and so on are the strong ones: they always play and are at least 0.88 loud.
      // The others stay at or below about 0.84, so the two ranges do not meet.
      if (j % 4 == 0) {
        EXPECT_EQ(s.chance, 100.0f) << j;
        EXPECT_GE(s.velocity, 0.88f) << j;
      } else {
        // The limit lies a hair above 0.84 so that float rounding at the top of the range does not
        // fail.
        EXPECT_LT(s.velocity, 0.8400001f) << j;
      }
      // A rest keeps the defaults for ratchet, nudge and chance, even though its note and velocity
      // may differ from them.
      if (!s.on) {
        EXPECT_EQ(s.ratchet, 1.0f) << j;
        EXPECT_EQ(s.nudge, 0.0f) << j;
        EXPECT_EQ(s.chance, 100.0f) << j;
      }
      // Only odd steps may be delayed, so the strong steps and the eighths between them stay on
      // the grid.
      if (s.nudge != 0.0f) {
        EXPECT_EQ(j % 2, 1u) << j;
      }
      if (s.chance != 100.0f) ++seen["reduced chance"];
      if (s.ratchet != 1.0f) ++seen["ratchet"];
    }
    if (L == 32) ++seen["32 steps"];
    if (L == 20) ++seen["20 steps"];
    // Rising: from -1 on step 0 to 1 on the last step, in equal steps.
    if (main.steps[0].modValue == -1.0f && main.steps[L - 1].modValue == 1.0f &&
        main.steps[1].modValue == 2.0f / static_cast<float>(L - 1) - 1.0f) {
      ++seen["rising"];
      // The ends and step 1 have marked this as a ramp; now each step has to fit it. For L = 16
      // the increment is 2/15, so step 1 is about -0.867 and step 15 is exactly 1.
      for (std::size_t j = 0; j < L; ++j)
        EXPECT_FLOAT_EQ(main.steps[j].modValue, 2.0f * static_cast<float>(j) / static_cast<float>(L - 1) - 1.0f);
    }
    // Arpeggios shift every step from 16 on, hit or not, by one of three chord steps.
    if (is_arpeggio(e.genre) && L > 16) {
      // The possible shifts are scale steps 3, -1 and 5, the last an octave lower, each folded
      // into the note range.
      const std::set<int> shifts = {fold(scale_note(genre, 3)), fold(scale_note(genre, -1)),
                                    fold(scale_note(genre, 5) - 12)};
      // Rests show the shift by itself: a hit's note also contains the melody, while a rest starts
      // from 0. Rests before step 16 must therefore still be 0, and those after it must share one
      // single shift.
      std::set<float> rest_notes;
      for (std::size_t j = 16; j < L; ++j)
        if (!main.steps[j].on) rest_notes.insert(main.steps[j].note);
      for (std::size_t j = 0; j < 16; ++j)
        if (!main.steps[j].on) {
          EXPECT_EQ(main.steps[j].note, 0.0f) << j;
        }
      // A tail without rests shows nothing to check, so it is not counted as a case reached.
      if (!rest_notes.empty()) {
        EXPECT_EQ(rest_notes.size(), 1u);
        EXPECT_TRUE(shifts.contains(static_cast<int>(*rest_notes.begin()))) << *rest_notes.begin();
        ++seen["arpeggio shift"];
      }
    }

    const SeqTrackDto& accent = seq.tracks[1];
    if (genre.accent_patterns.empty()) {
      EXPECT_EQ(accent, untouched);
    }
    // An accent track is either complete or untouched, and the same goes for the polymeter track
    // below.
    if (accent.on) {
      ++seen["accent"];
      EXPECT_EQ(accent.length, 16u);
      const std::string_view* pattern = nullptr;
      for (std::string_view p : genre.accent_patterns) {
        bool same = true;
        for (std::size_t j = 0; j < 16; ++j) same = same && accent.steps[j].on == (p[j] == 'x');
        if (same) pattern = &p;
      }
      EXPECT_NE(pattern, nullptr);
      // The accent holds one pitch throughout, rests included. Ratchets are allowed in Trap alone,
      // and there just on hits.
      for (std::size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(accent.steps[j].note, accent.steps[0].note);
        EXPECT_TRUE(accent.steps[j].velocity >= 0.5f && accent.steps[j].velocity <= 0.7f);
        EXPECT_TRUE(accent.steps[j].gate >= 20.0f && accent.steps[j].gate <= 45.0f);
        if (accent.steps[j].ratchet != 1.0f) {
          EXPECT_EQ(e.genre, "Trap");
          EXPECT_TRUE(accent.steps[j].on);
        }
      }
    } else {
      EXPECT_EQ(accent, untouched);
    }

    const SeqTrackDto& poly = seq.tracks[2];
    if (poly.on) {
      ++seen["polymeter"];
      EXPECT_FALSE(genre.polymeter_lengths.empty());
      EXPECT_TRUE(std::find(genre.polymeter_lengths.begin(), genre.polymeter_lengths.end(), poly.length) !=
                  genre.polymeter_lengths.end());
      // Looks at all 64 steps, so a hit beyond the track's length would show up too.
      std::vector<std::size_t> on;
      for (std::size_t j = 0; j < 64; ++j)
        if (poly.steps[j].on) on.push_back(j);
      // A short track has a single hit on step 0. From length 5 on there is a second, softer one
      // at half the length, rounded down: 7 gives step 3.
      if (poly.length < 5) {
        EXPECT_EQ(on, std::vector<std::size_t>{0});
        ++seen["polymeter of 3"];
      } else {
        EXPECT_EQ(on, (std::vector<std::size_t>{0, poly.length / 2}));
        EXPECT_EQ(poly.steps[poly.length / 2].velocity, 0.45f);
      }
      EXPECT_EQ(poly.steps[0].velocity, 0.55f);
    } else {
      EXPECT_EQ(poly, untouched);
    }
  }
  // The bank reaches each of these at least once, so the checks above ran on them.
  for (const char* corner : {"pingpong", "reduced chance", "ratchet", "32 steps", "20 steps", "rising",
                             "arpeggio shift", "accent", "polymeter", "polymeter of 3"})
    EXPECT_GT(seen[corner], 0) << corner;
}

TEST(FactorySequences, AMinimalTrackOfTwentyStepsTakesItsLastFourFromPatternB) {
  const auto& bank = factory_sequences();
  int found = 0;
  for (std::size_t i = 0; i < 25; ++i) {
    // Genre 18 starts at entry 18 × 25 = 450. The same pair of indices goes to start_of, so the
    // entry and the replay belong together.
    const std::size_t k = 18 * 25 + i;
    const Start start = start_of(18, i);
    if (start.length != 20) continue;
    ++found;
    // Steps 16 to 19 are compared with the first four characters of B, not with its last four.
    for (std::size_t j = 16; j < 20; ++j) EXPECT_EQ(bank[k].seq.tracks[0].steps[j].on, start.b[j - 16] == 'x');
    if (start.a != start.b) ++found;
  }
  EXPECT_GT(found, 1);
}

TEST(FactorySequences, BuildingAgainGivesTheSameBank) {
  // Builds a second bank from scratch, so the comparison shows that building depends on no state
  // left by an earlier build.
  const std::vector<FactorySequence> again = build_factory_sequences();
  EXPECT_TRUE(again == factory_sequences());
  // Repeated calls return the same object, not a fresh copy.
  EXPECT_EQ(&factory_sequences(), &factory_sequences());
}

// Every float of a sequence's compact JSON as its 32-bit pattern, in the reference's lines.
std::string lines_of_answer(std::size_t k, std::string_view genre, const json::Json& seq) {
  // Goes from the JSON number to the nearest float and then to its bits, so 1.0 is written as
  // 1065353216. How many digits the JSON shows does not matter, but a difference in the last bit
  // does.
  auto bits = [](const json::Json& v) { return std::to_string(std::bit_cast<std::uint32_t>(json::nearest_float(v.get<double>()))); };
  std::string out = "seq " + std::to_string(k) + " " + seq["name"].get<std::string>() + "|";
  out.append(genre).append("|");
  out += std::string(seq["enabled"].get<bool>() ? "true" : "false") + "|" + std::to_string(seq["division"].get<std::uint64_t>()) +
         "|" + bits(seq["swing"]) + "|" + seq["direction"].get<std::string>() + "|" + seq["origin"].get<std::string>() + "\n";
  for (std::size_t t = 0; t < seq["tracks"].size(); ++t) {
    const json::Json& track = seq["tracks"][t];
    out += "track " + std::to_string(k) + " " + std::to_string(t) + " " + (track["on"].get<bool>() ? "true" : "false") + " " +
           std::to_string(track["length"].get<std::uint64_t>()) + "\n";
    for (std::size_t s = 0; s < track["steps"].size(); ++s) {
      const json::Json& step = track["steps"][s];
      out += "step " + std::to_string(k) + " " + std::to_string(t) + " " + std::to_string(s) + " " +
             (step["on"].get<bool>() ? "true" : "false");
      // The order of these keys is part of the line format and has to match the one the Python
      // script writes.
      for (const char* key : {"note", "velocity", "gate", "chance", "ratchet", "nudge", "modValue"}) out += " " + bits(step[key]);
      out += "\n";
    }
  }
  return out;
}

using FactoryReferenceTest = SeqStoreTest;

TEST_F(FactoryReferenceTest, AnIndependentMakerGivesAllFiveHundredValueForValue) {
  // Tries the imports as well as the interpreter. Where that fails the test is skipped, so a skip
  // says nothing about the bank.
  if (std::system("python3 -c 'import struct, re' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const std::string script = std::string(MORAVOX_SOURCE_DIR) + "/tests/core/store/seq_bank_reference.py";
  // The script is given the C++ source of the genre rows, so both makers share the table and
  // differ only in how they build from it. A change to how that source is laid out can therefore
  // affect this test.
  const std::string rows = std::string(MORAVOX_SOURCE_DIR) + "/src/store/sequence_genre_rows.cpp";
  const fs::path out = tmp_ / "reference.txt";
  // The exit status is checked first, so a failed script is reported as such and not as a
  // difference in the bank.
  ASSERT_EQ(std::system(("python3 " + script + " " + rows + " > " + out.string()).c_str()), 0);
  std::istringstream reference(slurp(out));

  const auto& bank = factory_sequences();
  std::size_t compared = 0;
  for (std::size_t k = 0; k < 500; ++k) {
    // Fetched through the command rather than taken from the bank, so the JSON conversion is
    // compared too.
    const json::Json seq = answer("get_sequence", {{"id", "factory:" + std::to_string(k)}});
    ASSERT_TRUE(seq.is_object()) << k;
    const std::string mine = lines_of_answer(k, bank[k].genre, seq);
    // The same number of lines from the reference.
    std::string theirs;
    // A sequence takes 1 + 8 × 65 = 521 lines: its own, then for each of 8 tracks one line and 64
    // steps. Reading exactly that many keeps the reference in step with k.
    for (std::size_t n = 0; n < 1 + 8 * 65; ++n) {
      std::string line;
      // If the reference ends early, what was read so far is compared and reported as a
      // difference.
      if (!std::getline(reference, line)) break;
      theirs += line + "\n";
    }
    if (mine != theirs) {
      // Name the first line that differs rather than printing 500 lines.
      std::istringstream a(mine), b(theirs);
      std::string la, lb;
      // The body is empty on purpose: the condition reads both texts side by side and stops at the
      // first unequal pair, leaving it in la and lb for the message.
      while (std::getline(a, la) && std::getline(b, lb) && la == lb) {
      }
      ADD_FAILURE() << "sequence " << k << " differs:\n  ours      " << la << "\n  reference " << lb;
      // One difference is enough; a fault in the maker would likely repeat in hundreds of
      // sequences.
      return;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 500u);
  // After 500 sequences the reference must be used up, or the script made more than the bank
  // holds.
  std::string rest;
  EXPECT_FALSE(std::getline(reference, rest)) << "the reference made more: " << rest;
}

}  // namespace
}  // namespace moravox
