// Whole sections and movements through `compose`: the golden table of movement digests,
// the order and bounds of every note over a sweep, the section-length rules, the clamped
// section index, equal material giving equal chords, and no allocation.
#include "classical/compose.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "classical/scales.hpp"
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

void put(std::string& bytes, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
}

// Every field of every note, little-endian, then each section's length.
std::string movement_bytes(std::uint32_t seed, std::uint8_t style, std::uint8_t ensemble,
                           std::uint32_t movement) {
  const MovementPlan plan = ensemble_plan(seed, style, ensemble, movement);
  auto c = Composer::create(plan);
  std::string bytes;
  std::int64_t start = 0;
  for (std::uint64_t i = 0; i < plan.section_count; ++i) {
    compose(*c, i, start);
    for (const ScoreNote& n : c->notes.items()) {
      put(bytes, static_cast<std::uint64_t>(n.tick), 8);
      put(bytes, static_cast<std::uint64_t>(n.duration), 8);
      put(bytes, static_cast<std::uint32_t>(n.key), 4);
      put(bytes, std::bit_cast<std::uint32_t>(n.velocity), 4);
      put(bytes, std::bit_cast<std::uint32_t>(n.second_velocity), 4);
      put(bytes, n.instrument, 1);
      put(bytes, n.articulation, 1);
      put(bytes, n.melody, 1);
    }
    put(bytes, static_cast<std::uint64_t>(c->section_length), 8);
    start += c->section_length;
  }
  return bytes;
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

struct Case {
  std::uint32_t seed;
  std::uint8_t style, ensemble;
  std::uint32_t movement;
};

std::vector<Case> golden_cases() {
  std::vector<Case> out;
  for (std::uint32_t seed : {2024u, 7u, 3141592653u})
    for (std::uint8_t style = 0; style < 4; ++style)
      for (std::uint8_t ensemble = 0; ensemble < 3; ++ensemble)
        for (std::uint32_t movement : {0u, 1u, 2u}) out.push_back({seed, style, ensemble, movement});
  return out;
}

std::string case_line(const Case& k, const std::string& digest) {
  return std::to_string(k.seed) + " " + std::to_string(k.style) + " " + std::to_string(k.ensemble) + " " +
         std::to_string(k.movement) + " " + digest;
}

TEST(Compose, MovementDigestsMatchTheGoldenTable) {
  std::vector<std::string> got;
  for (const Case& k : golden_cases())
    got.push_back(case_line(k, sha256_hex(movement_bytes(k.seed, k.style, k.ensemble, k.movement))));
  const std::string path = MORAVOX_TEST_DATA_DIR "/engine/classical/movement_digests.txt";
  if (const char* write = std::getenv("MORAVOX_WRITE_GOLDEN"); write && std::string(write) == "1") {
    std::ofstream out(path);
    for (const std::string& l : got) out << l << "\n";
  }
  std::ifstream file(path);
  ASSERT_TRUE(file) << "golden movement digests missing";
  std::vector<std::string> want;
  for (std::string l; std::getline(file, l);)
    if (!l.empty()) want.push_back(l);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

TEST(Compose, SameMovementSameBytes) { EXPECT_EQ(movement_bytes(99, 2, 2, 1), movement_bytes(99, 2, 2, 1)); }

// Over seeds, styles, ensembles and movements 0..5: order, count, range, scale, duration.
TEST(Compose, EveryNoteIsOrderedInRangeInScaleAndLasts) {
  std::size_t notes_seen = 0;
  for (std::uint32_t seed : {1u, 2024u, 55555u})
    for (std::uint8_t style = 0; style < 4; ++style)
      for (std::uint8_t ensemble = 0; ensemble < 3; ++ensemble)
        for (std::uint32_t movement = 0; movement < 6; ++movement) {
          const MovementPlan plan = ensemble_plan(seed, style, ensemble, movement);
          auto c = Composer::create(plan);
          std::int64_t start = 0;
          for (std::uint64_t i = 0; i < plan.section_count; ++i) {
            compose(*c, i, start);
            const auto notes = c->notes.items();
            ASSERT_LE(notes.size(), kMaxNotes);
            notes_seen += notes.size();
            for (std::size_t j = 0; j < notes.size(); ++j) {
              const ScoreNote& n = notes[j];
              SCOPED_TRACE(testing::Message() << seed << "/" << int(style) << "/" << int(ensemble) << "/"
                                              << movement << " section " << i << " note " << j);
              if (j > 0) {
                const ScoreNote& p = notes[j - 1];
                ASSERT_TRUE(p.tick < n.tick || (p.tick == n.tick && p.key <= n.key));
              }
              ASSERT_GT(n.duration, 0);
              ASSERT_LT(n.instrument, kInstrumentCount);
              const KeyRange& range = instrument_range(n.instrument);
              ASSERT_GE(n.key, range.low);
              ASSERT_LE(n.key, range.high);
              ASSERT_GE(n.tick, start);
              if (n.instrument == kGranCassa || n.instrument == kCymbals) continue;
              const ChordSpan* span = span_at(*c, n.tick - start);
              ASSERT_NE(span, nullptr);
              ASSERT_TRUE(in_scale(pc12(n.key), key_scale(span->chord_tonic, span->chord_minor != 0)));
            }
            start += c->section_length;
          }
        }
  EXPECT_GT(notes_seen, 100000u);
}

std::int64_t planned_length(const MovementPlan& plan, const PlanSection& s) {
  return static_cast<std::int64_t>(s.bars) * bar_sixteenths(plan) * kTicksPerSixteenth;
}

// The chords' own end, read by a separate composer.
std::int64_t harmony_end(const MovementPlan& plan, std::size_t index) {
  auto c = Composer::create(plan);
  return read_section_harmony(*c, index);
}

TEST(Compose, SectionLengthFollowsHeldEndingsAndPlannedBars) {
  std::size_t held = 0, short_sections = 0, long_sections = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed)
    for (std::uint8_t style = 0; style < 4; ++style) {
      const MovementPlan plan = ensemble_plan(seed, style, 0, seed % 3);
      auto c = Composer::create(plan);
      for (std::size_t i = 0; i < plan.section_count; ++i) {
        compose(*c, i, 0);
        const PlanSection& s = plan.sections[i];
        const std::int64_t chords = harmony_end(plan, i);
        const std::int64_t planned = planned_length(plan, s);
        const ChordSpan& last = c->spans[std::min<std::uint64_t>(c->span_count, kMaxSpans) - 1];
        if (s.held_ending) {
          ++held;
          EXPECT_EQ(c->section_length, chords + bar_ticks(plan));
          EXPECT_EQ(last.start + last.length, c->section_length);
        } else if (chords < planned) {
          ++short_sections;
          EXPECT_EQ(c->section_length, planned);
          EXPECT_EQ(last.start + last.length, planned);
        } else {
          if (chords > planned) ++long_sections;
          EXPECT_EQ(c->section_length, chords);
        }
      }
    }
  EXPECT_GT(held, 0u);
  EXPECT_GT(short_sections + long_sections, 0u);
}

TEST(Compose, OnePlanSectionComposesForAnyIndex) {
  MovementPlan plan = ensemble_plan(2024, 1, 0, 0);
  plan.section_count = 1;
  auto a = Composer::create(plan);
  auto b = Composer::create(plan);
  compose(*a, 0, 0);
  compose(*b, 17, 0);
  ASSERT_GT(a->notes.size(), 0u);
  EXPECT_TRUE(std::equal(a->notes.items().begin(), a->notes.items().end(), b->notes.items().begin(),
                         b->notes.items().end()));
  EXPECT_EQ(a->section_length, b->section_length);
}

TEST(Compose, EqualMaterialKindVariationAndKeyGiveEqualChords) {
  std::size_t pairs = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed)
    for (std::uint8_t style = 0; style < 4; ++style) {
      const MovementPlan plan = ensemble_plan(seed, style, 0, 0);
      for (std::size_t i = 0; i < plan.section_count; ++i)
        for (std::size_t j = i + 1; j < plan.section_count; ++j) {
          const PlanSection& a = plan.sections[i];
          const PlanSection& b = plan.sections[j];
          if (a.material == kFreeMaterial || a.material != b.material || a.harmonic_kind != b.harmonic_kind ||
              a.variation != b.variation || a.tonic != b.tonic || a.minor != b.minor ||
              a.target_tonic != b.target_tonic || a.target_minor != b.target_minor || a.bars != b.bars ||
              a.held_ending != b.held_ending)
            continue;
          auto ca = Composer::create(plan);
          auto cb = Composer::create(plan);
          compose(*ca, i, 0);
          compose(*cb, j, 0);
          ASSERT_EQ(ca->span_count, cb->span_count);
          for (std::size_t s = 0; s < ca->span_count; ++s) {
            EXPECT_EQ(ca->spans[s].tones, cb->spans[s].tones);
            EXPECT_EQ(ca->spans[s].label, cb->spans[s].label);
            EXPECT_EQ(ca->spans[s].start, cb->spans[s].start);
            EXPECT_EQ(ca->spans[s].length, cb->spans[s].length);
          }
          ++pairs;
        }
    }
  EXPECT_GT(pairs, 0u);
}

TEST(Compose, SortKeepsTheWritersOrderOfEqualPairs) {
  for (std::size_t n : {5u, 20u, 21u, 300u, 8192u}) {
    std::vector<ScoreNote> notes(n), work(n);
    Mulberry32 rng(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      notes[i].tick = rng.next_u32() % 16;
      notes[i].key = static_cast<std::int32_t>(rng.next_u32() % 4);
      notes[i].duration = static_cast<std::int64_t>(i);  // the writer's order
    }
    std::vector<ScoreNote> want = notes;
    std::stable_sort(want.begin(), want.end(), [](const ScoreNote& a, const ScoreNote& b) {
      return a.tick < b.tick || (a.tick == b.tick && a.key < b.key);
    });
    sort_score_notes(notes, work);
    EXPECT_EQ(notes, want) << n;
  }
}

TEST(Compose, AllocatesNothing) {
  for (std::uint8_t style = 0; style < 4; ++style) {
    const MovementPlan plan = ensemble_plan(2024, style, 2, 1);
    auto c = Composer::create(plan);
    std::int64_t start = 0;
    moravox::test::AllocationScope scope;
    for (std::uint64_t i = 0; i < plan.section_count; ++i) {
      compose(*c, i, start);
      start += c->section_length;
    }
    EXPECT_EQ(scope.count(), 0u) << int(style);
  }
}

}  // namespace
}  // namespace moravox::classical
