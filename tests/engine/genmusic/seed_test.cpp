// The piece from a seed: golden records written by an independent transcription of the
// draw orders, the ranges and invariants over a large sweep of seeds, and the places where
// the draw order is easy to get wrong (the draw a sine pad skips, negative degrees).
#include "genmusic/seed.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alloc_counter.hpp"
#include "dsp/seeded.hpp"

namespace moravox::genmusic {
namespace {

using Fields = std::vector<std::pair<std::string, std::vector<double>>>;

// Widens a whole fixed array to doubles, unused trailing slots included, so scale always yields
// seven values even when scale_len is 5.
template <class T, std::size_t N>
std::vector<double> all(const std::array<T, N>& a) {
  return std::vector<double>(a.begin(), a.end());
}

// Every field of a piece, in the order of the golden file.
Fields fields_of(const GenPiece& p) {
  // The golden comparison pairs fields by position and then checks the name, so the names and
  // their order here must match the file. Adding a field means adding it here and to every golden
  // record at the same place.
  Fields f;
  f.push_back({"mode", {double(p.mode)}});
  f.push_back({"scale", all(p.scale)});
  f.push_back({"scale_len", {double(p.scale_len)}});
  f.push_back({"root", {double(p.root)}});
  f.push_back({"tempo", {p.tempo}});
  f.push_back({"chord_count", {double(p.chord_count)}});
  // Each chord becomes its tone count followed by its full tones array. Entries past chord_count
  // and tones past tone_count are written too, so stray values in unused slots also show up as
  // differences.
  for (std::size_t c = 0; c < p.chords.size(); ++c) {
    std::vector<double> v{double(p.chords[c].tone_count)};
    for (std::int32_t t : p.chords[c].tones) v.push_back(t);
    f.push_back({"chord" + std::to_string(c), v});
  }
  f.push_back({"beats_per_chord", {double(p.beats_per_chord)}});
  f.push_back({"motif_len", {double(p.motif_len)}});
  f.push_back({"motif", all(p.motif)});
  f.push_back({"texture", {double(p.texture)}});
  f.push_back({"layer_mix", all(p.layer_mix)});
  f.push_back({"pad_wave", {double(p.pad_wave)}});
  f.push_back({"pad_brightness", {p.pad_brightness}});
  f.push_back({"pad_pulse_width", {p.pad_pulse_width}});
  f.push_back({"pad_mix", {p.pad_mix}});
  f.push_back({"pad_cutoff", {p.pad_cutoff}});
  f.push_back({"pad_cutoff_depth", {p.pad_cutoff_depth}});
  f.push_back({"pad_cutoff_period", {p.pad_cutoff_period}});
  f.push_back({"pad_cutoff_phase", {p.pad_cutoff_phase}});
  f.push_back({"pad_q", {p.pad_q}});
  f.push_back({"pad_q_depth", {p.pad_q_depth}});
  f.push_back({"pad_q_period", {p.pad_q_period}});
  f.push_back({"pad_q_phase", {p.pad_q_phase}});
  f.push_back({"pad_detune", {p.pad_detune}});
  f.push_back({"pad_attack", {p.pad_attack}});
  f.push_back({"pad_octave", {double(p.pad_octave)}});
  f.push_back({"voice_wave", {double(p.voice_wave)}});
  // The formants are flattened into frequency, q, gain triples, so index i in a failure message
  // belongs to formant i / 3: vowel[4] is the q of the second one.
  std::vector<double> vowel;
  for (const Formant& fm : p.vowel) vowel.insert(vowel.end(), {fm.frequency, fm.q, fm.gain});
  f.push_back({"vowel", vowel});
  f.push_back({"bass_wave", all(p.bass_wave)});
  f.push_back({"bass_octave_level", {p.bass_octave_level}});
  f.push_back({"drone_interval", {p.drone_interval}});
  f.push_back({"drone_wave", {double(p.drone_wave)}});
  f.push_back({"seq_wave", {double(p.seq_wave)}});
  f.push_back({"seq_pulse_width", {p.seq_pulse_width}});
  f.push_back({"seq_gate", {p.seq_gate}});
  f.push_back({"seq_octave", {double(p.seq_octave)}});
  f.push_back({"seq_stride", {double(p.seq_stride)}});
  f.push_back({"echo_beats", {p.echo_beats}});
  f.push_back({"echo_feedback", {p.echo_feedback}});
  f.push_back({"glass_wave_count", {double(p.glass_wave_count)}});
  f.push_back({"glass_waves", all(p.glass_waves)});
  f.push_back({"glass_octave", {double(p.glass_octave)}});
  f.push_back({"metal_partials", all(p.metal_partials)});
  f.push_back({"metal_floor", {p.metal_floor}});
  f.push_back({"metal_ceiling", {p.metal_ceiling}});
  f.push_back({"bell_ratio", {p.bell_ratio}});
  f.push_back({"bell_index", {p.bell_index}});
  f.push_back({"bell_wave", {double(p.bell_wave)}});
  f.push_back({"wind_high_freq", {p.wind_high_freq}});
  f.push_back({"wind_low_freq", {p.wind_low_freq}});
  f.push_back({"wind_motion", {p.wind_motion}});
  return f;
}

double parse_number(const std::string& token) {
  // from_chars leaves v untouched when the token does not start with a number. The NaN then
  // survives, and since NaN equals nothing, the field comparison fails instead of passing on a
  // default of 0.
  double v = std::nan("");
  std::from_chars(token.data(), token.data() + token.size(), v);
  return v;
}

struct GoldenPiece {
  std::uint32_t seed = 0;
  Fields fields;
};

std::vector<GoldenPiece> read_golden() {
  // If the file cannot be opened, the first getline fails and the result is empty, which the
  // caller's check on the record count turns into a test failure.
  std::ifstream in(std::string(MORAVOX_TEST_DATA_DIR) + "/engine/genmusic/seed_music_golden.txt");
  std::vector<GoldenPiece> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, token;
    words >> name;
    // A "seed" line opens a new record, and the field lines after it are added to that record
    // until the next one.
    if (name == "seed") {
      // The seed is read as an integer; stoul covers the full 32-bit range, since unsigned long
      // has at least 32 bits.
      words >> token;
      out.push_back({static_cast<std::uint32_t>(std::stoul(token)), {}});
      continue;
    }
    std::vector<double> values;
    while (words >> token) values.push_back(parse_number(token));
    // Field lines ahead of the first seed are dropped, because back() on an empty vector is
    // undefined.
    if (!out.empty()) out.back().fields.push_back({name, values});
  }
  return out;
}

TEST(PieceFromSeed, MatchesTheGoldenRecordsFieldByField) {
  const std::vector<GoldenPiece> golden = read_golden();
  // Without this check an empty or shortened file would let the loop below pass with little or
  // nothing compared.
  ASSERT_EQ(golden.size(), 12u);
  std::set<std::uint32_t> seeds;
  for (const GoldenPiece& g : golden) {
    seeds.insert(g.seed);
    const Fields got = fields_of(piece_from_seed(g.seed));
    // The size has to be asserted before the loop, which indexes both lists with the same k and
    // would otherwise run past the shorter one.
    ASSERT_EQ(got.size(), g.fields.size()) << "seed " << g.seed;
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].first, g.fields[k].first) << "seed " << g.seed;
      ASSERT_EQ(got[k].second.size(), g.fields[k].second.size())
          << "seed " << g.seed << " " << got[k].first;
      for (std::size_t i = 0; i < got[k].second.size(); ++i) {
        // The doubles are compared exactly, with no tolerance, so even a reordering of
        // floating-point operations in the piece's arithmetic that changes a last bit fails here.
        EXPECT_EQ(got[k].second[i], g.fields[k].second[i])
            << "seed " << g.seed << " " << got[k].first << "[" << i << "]";
      }
    }
  }
  for (std::uint32_t s : {0u, 1u, 12345u, 4294967295u}) EXPECT_TRUE(seeds.count(s)) << s;
}

// Both ends are inclusive, and NaN is rejected because both comparisons with it are false.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

TEST(PieceFromSeed, EveryFieldStaysInItsRangeOverManySeeds) {
  // Rows are indexed by texture and columns by layer. The sweep allows 0.8 to 1.2 times the base,
  // so layer 5 of texture 0, with base 1.8, must land between 1.44 and 2.16.
  constexpr double kTextures[8][9] = {
      {0.7, 0.8, 0.7, 0.8, 0.8, 1.8, 0.8, 1.6, 0.8}, {1.2, 0.6, 1.8, 1.6, 0.4, 0.4, 0.5, 0.6, 1.2},
      {1.0, 2.0, 1.0, 1.0, 0.5, 0.6, 0.4, 0.8, 0.6}, {0.8, 0.3, 1.0, 0.7, 1.8, 1.0, 0.8, 0.7, 0.4},
      {0.8, 0.5, 1.0, 0.9, 0.8, 0.8, 2.5, 1.4, 0.6}, {1.4, 0.8, 0.8, 1.2, 0.3, 0.5, 0.3, 0.5, 1.8},
      {1.5, 0.4, 1.2, 1.3, 0.5, 0.4, 0.4, 0.6, 0.5}, {0.6, 0.3, 0.5, 0.6, 1.5, 1.2, 0.6, 1.9, 0.4}};
  const std::set<std::uint32_t> beats{4, 6, 8, 12};
  // The seed arithmetic relies on unsigned wrap-around. Even i give i * 42950, while odd i come
  // out as i * 42949 - 1: for i = 1 the sum 42950 + 4294967294 wraps to 42948.
  for (std::uint32_t i = 0; i < 100000; ++i) {
    // Spread the sweep over the whole seed space, ends included.
    const std::uint32_t seed = i * 42950u + (i & 1u ? 0xFFFFFFFFu - i : 0u);
    const GenPiece p = piece_from_seed(seed);
    // Adds the seed to the message of any assertion that fails in this pass. As these are ASSERTs,
    // the sweep stops at the first bad seed.
    SCOPED_TRACE(seed);
    ASSERT_LE(p.mode, 13u);
    ASSERT_TRUE(p.scale_len == 5 || p.scale_len == 6 || p.scale_len == 7);
    for (std::size_t k = p.scale_len; k < 7; ++k) ASSERT_EQ(p.scale[k], 0);
    ASSERT_TRUE(within(p.root, 36, 47));
    ASSERT_TRUE(within(p.tempo, 46, 85));
    ASSERT_EQ(p.tempo, std::floor(p.tempo));
    ASSERT_TRUE(within(p.chord_count, 3, 6));
    ASSERT_TRUE(beats.count(p.beats_per_chord));
    ASSERT_TRUE(within(p.motif_len, 4, 8));
    // The top degree may lie beyond one octave of the scale: with five notes, degree 7 is the
    // third note of the next octave up.
    const std::int32_t motif_top = p.scale_len == 5 ? 7 : p.scale_len == 7 ? 10 : 8;
    for (std::size_t j = 0; j < 8; ++j) {
      if (j < p.motif_len) {
        ASSERT_TRUE(within(p.motif[j], 0, motif_top));
      } else {
        ASSERT_EQ(p.motif[j], 0);
      }
    }
    // The progression opens on the tonic and never repeats a degree at once.
    ASSERT_EQ(p.chords[0].tones[0], 0);
    for (std::size_t c = 0; c < 6; ++c) {
      const GenChord& ch = p.chords[c];
      if (c >= p.chord_count) {
        // Slots past chord_count must equal a default-constructed chord, not merely have a zero
        // tone count.
        ASSERT_EQ(ch, GenChord{});
        continue;
      }
      ASSERT_TRUE(ch.tone_count == 3 || ch.tone_count == 4);
      ASSERT_TRUE(within(ch.tones[0], 0, std::int32_t(p.scale_len) - 1));
      if (c > 0) {
        ASSERT_NE(ch.tones[0], p.chords[c - 1].tones[0]);
      }
      for (std::size_t k = ch.tone_count; k < 4; ++k) ASSERT_EQ(ch.tones[k], 0);
    }
    ASSERT_LE(p.texture, 7u);
    for (std::size_t k = 0; k < 9; ++k) {
      const double base = kTextures[p.texture][k];
      ASSERT_TRUE(within(p.layer_mix[k], base * 0.8, base * 1.2)) << k;
    }
    ASSERT_LE(p.pad_wave, 4);
    ASSERT_TRUE(within(p.pad_brightness, 0.5, 1.0));
    ASSERT_TRUE(within(p.pad_pulse_width, 0.12, 0.45));
    if (p.pad_wave == 0) {
      // A sine pad has a fixed balance and uses no draw for it; SinePadSkipsTheBalanceDraw checks
      // what that does to the later draws.
      ASSERT_EQ(p.pad_mix, 1.0);
    } else {
      ASSERT_TRUE(within(p.pad_mix, 0.25, 0.75));
    }
    ASSERT_TRUE(within(p.pad_cutoff, 350, 1500));
    ASSERT_TRUE(within(p.pad_cutoff_depth, 0.5, 1.4));
    ASSERT_TRUE(within(p.pad_cutoff_period, 35, 145));
    ASSERT_TRUE(within(p.pad_cutoff_phase, 0, 6.283));
    ASSERT_TRUE(within(p.pad_q, 1.7, 3.0));
    ASSERT_TRUE(within(p.pad_q_depth, 0.4, 1.2));
    ASSERT_TRUE(within(p.pad_q_period, 25, 120));
    ASSERT_TRUE(within(p.pad_q_phase, 0, 6.283));
    ASSERT_TRUE(within(p.pad_detune, 3, 16));
    ASSERT_TRUE(within(p.pad_attack, 1.6, 4.0));
    ASSERT_TRUE(p.pad_octave == 0 || p.pad_octave == 1);
    ASSERT_TRUE(p.voice_wave == 3 || p.voice_wave == 2);
    ASSERT_EQ(p.vowel[0].q, 6.0);
    ASSERT_LE(p.bass_wave[0], 1);
    ASSERT_LE(p.bass_wave[1], 3);
    ASSERT_TRUE(within(p.bass_octave_level, 0.07, 0.4));
    ASSERT_TRUE(within(p.drone_interval, 4.0 / 3.0, 2.0));
    ASSERT_TRUE(p.drone_wave == 0 || p.drone_wave == 1 || p.drone_wave == 3);
    ASSERT_LE(p.seq_wave, 4);
    ASSERT_TRUE(within(p.seq_pulse_width, 0.10, 0.45));
    ASSERT_TRUE(within(p.seq_gate, 0.05, 0.17));
    ASSERT_TRUE(within(p.seq_octave, 2, 4));
    ASSERT_TRUE(p.seq_stride == 3 || p.seq_stride == 1 || p.seq_stride == 2 || p.seq_stride == 5);
    ASSERT_TRUE(std::set<double>({0.75, 0.5, 0.375, 1.0, 1.5}).count(p.echo_beats));
    ASSERT_TRUE(within(p.echo_feedback, 0.5, 0.68));
    ASSERT_TRUE(p.glass_wave_count == 2 || p.glass_wave_count == 3);
    std::set<std::uint8_t> kinds;
    for (std::size_t k = 0; k < p.glass_wave_count; ++k) {
      ASSERT_LE(p.glass_waves[k], 4);
      // insert reports false in second for a value already in the set, so the waves in use must
      // all differ: {1, 1} fails on its second entry.
      ASSERT_TRUE(kinds.insert(p.glass_waves[k]).second) << "repeated glass wave";
    }
    if (p.glass_wave_count == 2) {
      ASSERT_EQ(p.glass_waves[2], 0);
    }
    ASSERT_TRUE(within(p.glass_octave, 4, 6));
    ASSERT_EQ(p.metal_partials[0], 1.0);
    ASSERT_TRUE(std::set<double>({70, 85, 100, 140}).count(p.metal_floor));
    ASSERT_EQ(p.metal_ceiling, 3.0 * p.metal_floor);
    ASSERT_TRUE(std::set<double>({2.0, 3.0, 1.5, 3.5, 1.0, 4.0}).count(p.bell_ratio));
    ASSERT_TRUE(within(p.bell_index, 0.5, 1.4));
    ASSERT_LE(p.bell_wave, 1);
    ASSERT_TRUE(within(p.wind_high_freq, 2200, 4200));
    ASSERT_TRUE(within(p.wind_low_freq, 100, 220));
    ASSERT_TRUE(within(p.wind_motion, 0.6, 1.6));
  }
}

TEST(PieceFromSeed, SameSeedSamePieceAndNoAllocation) {
  for (std::uint32_t seed : {0u, 7u, 12345u, 0xFFFFFFFFu}) {
    GenPiece a, b;
    {
      // The scope encloses just the two calls and the count check; the comparison of the pieces
      // stays outside it.
      moravox::test::AllocationScope scope;
      a = piece_from_seed(seed);
      b = piece_from_seed(seed);
      EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(a, b) << seed;
  }
  // Guards against a generator that ignores its seed, which would satisfy the equality checks
  // above.
  EXPECT_NE(piece_from_seed(1), piece_from_seed(2));
}

// A sine pad takes no draw for its balance, so its sweep fields come one draw earlier:
// generator A's draws are mode, root, tempo, wave, brightness, width, [mix], cutoff ...
TEST(PieceFromSeed, SinePadSkipsTheBalanceDraw) {
  // Notes whether a sine pad (index 0) and another wave (index 1) have turned up. The search ends
  // once both have, or after 400 seeds.
  bool seen[2] = {false, false};
  for (std::uint32_t seed = 0; seed < 400 && !(seen[0] && seen[1]); ++seed) {
    const GenPiece p = piece_from_seed(seed);
    // Rebuilds generator A's starting state by hand, with 32-bit wrap-around, so that single draws
    // can be read by index without running the generator.
    const std::uint32_t state = seed * 0x9E3779B1u + 0x9E3779B9u;
    const bool sine = p.pad_wave == 0;
    seen[sine ? 0 : 1] = true;
    // Draws count from 0: mode 0, root 1, tempo 2, wave 3, brightness 4, width 5. The balance
    // takes draw 6 if there is one, which moves the cutoff to 7.
    const std::uint32_t cutoff_draw = sine ? 6 : 7;
    EXPECT_EQ(p.pad_cutoff, 350.0 + 1150.0 * Mulberry32::draw_f64_at(state, cutoff_draw)) << seed;
    // The wind motion comes eight draws after the cutoff, at 14 for a sine pad and 15 otherwise.
    // It shows that the shift carries through the later fields and that no draw is added or lost
    // between them.
    EXPECT_EQ(p.wind_motion, 0.6 + Mulberry32::draw_f64_at(state, cutoff_draw + 8)) << seed;
    if (!sine) {
      EXPECT_EQ(p.pad_mix, 0.25 + 0.5 * Mulberry32::draw_f64_at(state, 6)) << seed;
    }
  }
  // Fails if the seeds tried never gave one of the two cases, since the checks in the loop would
  // then have covered only the other.
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(PieceFromSeed, DegreesMapWithFloorDivision) {
  GenPiece p;
  p.scale = {0, 3, 5, 7, 10, 0, 0};  // minor pentatonic
  p.scale_len = 5;
  p.root = 40;
  // Degree -1 floors to octave -1 and index 4, giving 40 - 12 + 10 = 38; truncating division would
  // give octave 0 and index -1 instead. Degree -11 floors to octave -3 and index 4, giving 40 - 36
  // + 10 = 14.
  const struct {
    std::int64_t degree;
    std::int32_t key;
  } cases[] = {{0, 40}, {4, 50}, {5, 52}, {7, 57}, {-1, 38}, {-5, 28}, {-6, 26}, {-11, 14}};
  for (const auto& c : cases) EXPECT_EQ(degree_key(p, c.degree), c.key) << c.degree;
  EXPECT_DOUBLE_EQ(key_frequency(69), 440.0);
  EXPECT_DOUBLE_EQ(key_frequency(57), 220.0);
}

TEST(PieceFromSeed, ModeNamesByIndex) {
  // Index 14 is one past the highest mode the sweep allows, so it covers the out-of-range lookup.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {0, "dorian"}, {4, "minor pentatonic"}, {11, "whole tone"}, {12, "in sen"},
      {13, "double harmonic"}, {14, ""}};
  for (const auto& [mode, name] : cases) EXPECT_EQ(mode_name(mode), name) << mode;
}

}  // namespace
}  // namespace moravox::genmusic
