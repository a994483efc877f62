/*
 * Checks the two searches that give each chord span its bass pitch and its three inner voices. A
 * helper reads a chord text into a composer; the tests then run write_bass_line before
 * write_inner_voices, because the voices are built over the bass, or set pitches by hand to
 * isolate the second search. Results are read from the spans and from the search tables left in
 * the composer. The last bass and voicing also stay there and influence the next section, so the
 * closing tests compose sections in sequence.
 */
#include "classical/bass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "alloc_counter.hpp"
#include "classical/scales.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

// A composer whose section holds the chords of `text` read in C major (or the key given),
// in 4/4, with the plan's style replaced by `style`.
std::unique_ptr<Composer> section(std::string_view text, std::uint8_t style = kClassical, std::int32_t tonic = 0,
                                  bool minor = false) {
  // The generated plan supplies a complete record. Its metre is overwritten, so the chord lengths
  // do not depend on what the seed yields.
  MovementPlan plan = plan_movement(3, style, 0);
  plan.beats_per_bar = 4;
  plan.sixteenths_per_beat = 4;
  plan.compound = false;
  plan.style = style;
  auto c = Composer::create(plan);
  c->home_tonic = tonic;
  c->home_minor = minor;
  ReadState state{tonic, minor, tonic, minor, 0, 0};
  read_progression(*c, text, state);
  // Reading the text advances state.tick, so its final value is the length of the section.
  c->section_length = state.tick;
  return c;
}

int count_class(const Voicing& v, std::int32_t pitch_class) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [&](std::int32_t k) { return pc12(k) == pitch_class; }));
}

TEST(InnerVoices, TriadUnderAMelodyKeepsToItsBoundsAndDoesNotDoubleTheThird) {
  auto c = section("I");
  ASSERT_EQ(c->span_count, 1u);
  // Setting the pitches by hand replaces the bass search. The bounds checked below follow from
  // them: lowest voice 48 + 3 = 51, highest 76 - 2 = 74.
  c->spans[0].bass_pitch = 48;
  c->spans[0].melody_pitch = 76;
  write_inner_voices(*c, true);
  const SearchTables& t = c->search;
  ASSERT_GT(t.voicing_counts[0], 1);
  for (std::size_t i = 0; i < t.voicing_counts[0]; ++i) {
    const Voicing& v = t.voicings[0][i];
    EXPECT_GE(v[0], 51);
    EXPECT_LT(v[0], v[1]);
    EXPECT_LT(v[1], v[2]);
    EXPECT_LE(v[2], 74);
    for (std::int32_t k : v) EXPECT_TRUE(pc12(k) == 0 || pc12(k) == 4 || pc12(k) == 7) << k;
  }
  const Voicing chosen = c->spans[0].inner_voices;
  EXPECT_EQ(count_class(chosen, 4), 0) << "the melody already sounds the third";
  EXPECT_EQ(c->last_voicing, chosen);
  // Without a melody the ceiling is 79 and the third must come from the inner voices.
  auto free = section("I");
  free->spans[0].bass_pitch = 48;
  write_inner_voices(*free, false);
  EXPECT_GE(count_class(free->spans[0].inner_voices, 4), 1);
}

TEST(InnerVoices, DominantSeventhResolvesItsTendencyTones) {
  for (std::string_view text : {"V7 | I", "V7 | vi", "V65 | I"}) {
    auto c = section(text);
    ASSERT_EQ(c->span_count, 2u) << text;
    write_bass_line(*c);
    write_inner_voices(*c, false);
    const Voicing& before = c->spans[0].inner_voices;
    const Voicing& after = c->spans[1].inner_voices;
    // The checks in the loop run only for tones that occur, so these flags make sure the tones
    // were there at all.
    bool seventh = false, leading = false;
    for (std::size_t i = 0; i < 3; ++i) {
      if (pc12(before[i]) == 5) {  // F falls by step
        seventh = true;
        EXPECT_TRUE(after[i] - before[i] == -1 || after[i] - before[i] == -2) << text << " voice " << i;
      }
      if (pc12(before[i]) == 11) {  // B rises to C
        leading = true;
        EXPECT_EQ(after[i] - before[i], 1) << text << " voice " << i;
      }
    }
    EXPECT_TRUE(seventh) << text;
    // In V65 the bass itself has the B, and the inner voices need not repeat it.
    if (pc12(c->spans[0].bass_pitch) != 11) {
      EXPECT_TRUE(leading) << text;
    }
  }
}

TEST(InnerVoices, TransitionCostsOfMotionParallelsAndTendencies) {
  ChordSpan plain;
  // No pitch class equals -1, which switches the tendency terms off and leaves motion and
  // parallels to be measured alone.
  plain.leading_tone = plain.seventh = -1;
  plain.tones = {0, 4, 7, -1};
  plain.tone_count = 3;
  struct Case {
    const char* what;
    std::int32_t bass_before, bass_after, melody_before, melody_after;
    Voicing from, to;
    double cost;
  };
  // A held voice earns -0.15, one or two semitones cost nothing, and 4, 5 and 6 semitones cost
  // 0.4, 0.9 and 2.5. Bass 48 to 50 under 55 to 57 stays 7 apart in the same direction and adds
  // 18. With the bass falling to 45 the interval goes from 7 to 12 in contrary motion and adds 6.
  // A melody pitch of 0 means no melody, so it forms no octaves.
  const Case cases[] = {
      {"held voices", 48, 48, 0, 0, {55, 60, 64}, {55, 60, 64}, -0.45},
      {"steps", 48, 48, 0, 0, {55, 60, 64}, {57, 59, 65}, 0.0},
      {"leaps", 48, 48, 0, 0, {55, 60, 64}, {59, 65, 70}, 0.4 + 0.9 + 2.5},
      {"wide leap", 48, 48, 0, 0, {55, 60, 64}, {67, 61, 65}, (12 - 7) * 0.4 + 3.0},
      {"parallel fifths with the bass", 48, 50, 0, 0, {55, 59, 64}, {57, 60, 65}, 18.0},
      {"contrary fifth to octave", 48, 45, 0, 0, {55, 59, 64}, {57, 60, 65}, 6.0},
      {"bass not below the lowest voice", 48, 58, 0, 0, {55, 59, 64}, {57, 60, 65}, 6.0},
      {"octaves with the melody", 48, 48, 76, 77, {55, 59, 64}, {55, 59, 65}, -0.3 + 18.0},
      {"no melody in one span", 48, 48, 76, 0, {55, 59, 64}, {55, 59, 65}, -0.3},
  };
  for (const Case& k : cases) {
    ChordSpan a = plain, b = plain;
    a.bass_pitch = k.bass_before;
    b.bass_pitch = k.bass_after;
    a.melody_pitch = k.melody_before;
    b.melody_pitch = k.melody_after;
    EXPECT_NEAR(voicing_transition(a, k.from, b, k.to), k.cost, 1e-12) << k.what;
  }
  // Equal register cost: the contrary fifth costs 12 less than the parallel one.
  ChordSpan a = plain, up = plain, down = plain;
  a.bass_pitch = 48;
  up.bass_pitch = 50;
  down.bass_pitch = 45;
  EXPECT_LT(voicing_transition(a, {55, 59, 64}, down, {57, 60, 65}),
            voicing_transition(a, {55, 59, 64}, up, {57, 60, 65}));

  // Tendency tones: the leading tone (B) held in a voice must rise to C when C follows.
  ChordSpan dominant = plain;
  dominant.bass_pitch = 43;
  dominant.leading_tone = 11;
  dominant.seventh = 5;
  ChordSpan tonic = plain;
  tonic.bass_pitch = 48;
  struct Tendency {
    Voicing from, to;
    double cost;
  };
  // In the third row 55 is held for -0.15, B59 falls to 57 for 1.5, and F65 to E64 is free. In the
  // last row two held voices give -0.3, the four semitones from 71 to 67 cost 0.4, and the
  // unresolved B in the top voice costs 4.0.
  const Tendency tendencies[] = {
      {{59, 62, 65}, {60, 64, 67}, 0.0},                      // B up, F rises (+4 below)
      {{59, 62, 65}, {60, 62, 64}, -0.15},                    // B up, F down a step
      {{55, 59, 65}, {55, 57, 64}, -0.15 + 1.5},              // B falls in the middle voice
      {{55, 62, 71}, {55, 62, 67}, -0.3 + 0.4 + 4.0},         // B falls in the upper voice
  };
  // The first row is checked apart from the loop because its F65 rises to 67 and pays this extra
  // penalty.
  const double seventh_leap = 4.0;
  EXPECT_NEAR(voicing_transition(dominant, tendencies[0].from, tonic, tendencies[0].to),
              tendencies[0].cost + seventh_leap, 1e-12);
  for (std::size_t i = 1; i < std::size(tendencies); ++i)
    EXPECT_NEAR(voicing_transition(dominant, tendencies[i].from, tonic, tendencies[i].to), tendencies[i].cost, 1e-12)
        << i;
}

TEST(InnerVoices, ASpanWithoutAVoicingGetsTheBuiltOne) {
  auto c = section("I");
  c->spans[0].bass_pitch = 48;
  c->spans[0].melody_pitch = 50;  // ceiling 48: nothing fits under it
  write_inner_voices(*c, true);
  // The built voicing is stored as the span's single candidate at cost 0, so the span still has an
  // entry to choose from.
  EXPECT_EQ(c->search.voicing_counts[0], 1);
  EXPECT_EQ(c->search.voicing_costs[0][0], 0.0);
  // 53 is the bass 48 plus 5, and 55 and 57 are the next keys of C major above it.
  EXPECT_EQ(c->spans[0].inner_voices, (Voicing{53, 55, 57}));

  // In A minor over a bass of 60 under melody 70: nearest in key to max(65, 59) is 65 (F).
  auto m = section("i", kClassical, 9, true);
  m->spans[0].bass_pitch = 60;
  m->spans[0].melody_pitch = 64;
  write_inner_voices(*m, true);
  EXPECT_EQ(m->spans[0].inner_voices, (Voicing{65, 67, 69}));
}

TEST(InnerVoices, KeepsTheFortyEightCheapestAndStartsNearTheLastVoicing) {
  auto c = section("V65");
  c->spans[0].bass_pitch = 35;  // B1 holds the third; the voices start at 45: 64 voicings qualify
  write_inner_voices(*c, false);
  const SearchTables& t = c->search;
  const ChordSpan& first = c->spans[0];
  ASSERT_EQ(t.voicing_counts[0], SearchTables::kVoicings);
  // Each stored cost has to belong to the voicing in the same slot, since the comparison with the
  // worst kept cost relies on it.
  for (std::size_t i = 0; i < SearchTables::kVoicings; ++i)
    EXPECT_EQ(t.voicing_costs[0][i], voicing_cost(first, t.voicings[0][i]));
  const double worst = *std::max_element(t.voicing_costs[0].begin(), t.voicing_costs[0].end());
  std::size_t enumerated = 0;
  // This enumeration is independent of the search: lowest voice 45..67, neighbouring voices at
  // most 12 apart, and ceilings of 75 and 79 for the middle and top voice.
  for (std::int32_t x = 45; x <= 67; ++x)
    for (std::int32_t y = x + 1; y <= std::min(75, x + 12); ++y)
      for (std::int32_t z = y + 1; z <= std::min(79, y + 12); ++z) {
        const Voicing v{x, y, z};
        bool tones = true;
        for (std::int32_t k : v) tones = tones && (pc12(k) == 7 || pc12(k) == 11 || pc12(k) == 2 || pc12(k) == 5);
        if (!tones || count_class(v, 5) == 0) continue;  // the seventh must sound
        ++enumerated;
        const bool kept = std::find(t.voicings[0].begin(), t.voicings[0].end(), v) != t.voicings[0].end();
        // A voicing left out may tie with the worst one kept but may not be cheaper, so the check
        // does not depend on how ties are broken.
        if (!kept) {
          EXPECT_GE(voicing_cost(first, v), worst) << x << " " << y << " " << z;
        }
      }
  // With 48 candidates or fewer nothing would be left out, and the loop above would prove nothing.
  EXPECT_GT(enumerated, SearchTables::kVoicings);

  // A stored voicing pulls the first span's choice towards itself.
  auto low = section("I | IV | V | I");
  auto high = section("I | IV | V | I");
  // The two composers read the same chords and differ only in the stored voicing, so any
  // difference in the first span comes from it.
  low->last_voicing = {52, 55, 60};
  high->last_voicing = {64, 67, 72};
  for (Composer* k : {low.get(), high.get()}) {
    write_bass_line(*k);
    write_inner_voices(*k, false);
  }
  EXPECT_LT(low->spans[0].inner_voices[2], high->spans[0].inner_voices[2]);
}

TEST(BassLine, RegisterPullAndClosingTonic) {
  struct Case {
    const char* what;
    std::string_view text;
    std::uint8_t style;
    std::int32_t last_bass;
    std::int32_t first;
  };
  const Case cases[] = {
      // C under Classical: candidates 36 (cost 1.07) and 48 (0.27); nothing pulls.
      // ii7 then I: D2 and D3 cost the same all the way through, so the lower stays.
      {"equal totals keep the earlier candidate", "ii7 | I", kClassical, 0, 38},
      // F: 41 costs 0.15 and 53 costs 1.35 on their own.
      {"no pull", "IV", kClassical, 0, 41},
      {"a small step from the last bass", "IV", kClassical, 55, 53},
      {"a last bass near the register", "IV", kClassical, 43, 41},
      {"first section of a closing tonic", "I", kClassical, 0, 36},
      {"Cinematic register", "IV", kCinematic, 0, 41},
      {"Baroque register", "vi", kBaroque, 0, 45},
  };
  for (const Case& k : cases) {
    auto c = section(k.text, k.style);
    c->last_bass = k.last_bass;
    write_bass_line(*c);
    EXPECT_EQ(c->spans[0].bass_pitch, k.first) << k.what;
    EXPECT_EQ(c->last_bass, c->spans[c->span_count - 1].bass_pitch) << k.what;
  }
}

TEST(BassLine, ThePreviousSectionsLastBassCarriesOver) {
  auto first = section("I | V | I", kClassical);
  write_bass_line(*first);
  EXPECT_GT(first->last_bass, 0);
  auto second = section("IV | V", kClassical);
  second->last_bass = first->last_bass;
  write_bass_line(*second);
  const std::int32_t step = std::abs(second->spans[0].bass_pitch - first->last_bass);
  EXPECT_LE(step, 7);
  // A bass class outside the key takes its nearest key's class: D for C sharp.
  auto odd = section("I");
  // This overrides the bass class taken from the text. C sharp is one semitone from both C and D,
  // and D is expected.
  odd->spans[0].bass = 1;
  write_bass_line(*odd);
  EXPECT_EQ(pc12(odd->spans[0].bass_pitch), 2);
}

TEST(BassAndInnerVoices, RealSectionsKeepTheRulesAndAllocateNothing) {
  for (std::uint32_t seed : {1u, 77u, 2024u, 90210u})
    for (std::uint8_t style = 0; style < 4; ++style) {
      auto c = Composer::create(plan_movement(seed, style, seed % 3));
      // Sections run in order on one composer, because each starts from the bass and voicing left
      // by the one before.
      for (std::size_t i = 0; i < c->plan.section_count; ++i) {
        read_section_harmony(*c, i);
        std::size_t allocations = 0;
        {
          test::AllocationScope scope;
          write_bass_line(*c);
          write_inner_voices(*c, false);
          // The count is read inside the scope but compared outside it, so memory used by the test
          // macros does not enter it.
          allocations = scope.count();
        }
        EXPECT_EQ(allocations, 0u);
        for (std::size_t s = 0; s < c->span_count; ++s) {
          const ChordSpan& span = c->spans[s];
          const Voicing& v = span.inner_voices;
          EXPECT_TRUE(v[0] < v[1] && v[1] < v[2]) << seed << " " << int{style} << " " << i << " " << s;
          EXPECT_LE(v[2], 80);
          // The bass may use 21 semitones above its floor: 36..57, or 31..52 for Cinematic.
          EXPECT_GE(span.bass_pitch, style == kCinematic ? 31 : 36);
          EXPECT_LE(span.bass_pitch, (style == kCinematic ? 31 : 36) + 21);
        }
        // An empty section has no last span to index.
        if (c->span_count > 0) {
          EXPECT_EQ(c->last_bass, c->spans[c->span_count - 1].bass_pitch);
          EXPECT_EQ(c->last_voicing, c->spans[c->span_count - 1].inner_voices);
        }
      }
    }
}

// Writes each span as bass:low,middle,high followed by a space, so the expected strings end in a
// space too.
std::string voices_text(const Composer& c) {
  std::string out;
  for (std::size_t s = 0; s < c.span_count; ++s) {
    const ChordSpan& span = c.spans[s];
    out += std::to_string(span.bass_pitch) + ":" + std::to_string(span.inner_voices[0]) + "," +
           std::to_string(span.inner_voices[1]) + "," + std::to_string(span.inner_voices[2]) + " ";
  }
  return out;
}

// Sections composed in order from the first, each carrying the last bass and voicing to
// the next: every cost term and tie of both searches shows up here.
TEST(BassAndInnerVoices, SectionsArePinned) {
  struct Case {
    std::uint32_t seed;
    std::uint8_t style;
    std::uint32_t movement;
    std::size_t section;
    const char* voices;
  };
  const Case cases[] = {
      {2024, kBaroque, 0, 1, "41:53,60,69 46:53,62,70 40:55,58,67 45:52,60,69 41:50,60,69 43:50,59,67 48:52,60,67 "},
      {77, kClassical, 1, 2, "45:57,60,64 47:57,59,62 40:55,59,62 43:53,59,62 40:55,59,67 "},
      {90210, kCinematic, 2, 1, "44:59,63,68 42:58,64,70 35:59,63,68 40:56,59,68 42:49,58,66 "},
      {5, kRomantic, 0, 3, "43:59,62,67 45:57,60,72 40:55,60,72 38:54,62,72 43:55,62,71 "},
  };
  for (const Case& k : cases) {
    auto c = Composer::create(plan_movement(k.seed, k.style, k.movement));
    // The earlier sections run only for the state they leave behind; the text compared afterwards
    // holds the last section alone.
    for (std::size_t i = 0; i <= k.section; ++i) {
      read_section_harmony(*c, i);
      write_bass_line(*c);
      write_inner_voices(*c, false);
    }
    EXPECT_EQ(voices_text(*c), k.voices) << k.seed;
  }
}

}  // namespace
}  // namespace moravox::classical
