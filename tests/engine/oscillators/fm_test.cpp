/*
 * Checks the table of routings for eight FM operators. A layout places the operators in stages,
 * each stage modulating the next and the last one being the carriers; links, counts and render
 * order all follow from that. A few layouts are compared with rows written out by hand, then every
 * layout is tested against those rules, which covers the ones not listed.
 */
#include "oscillators/fm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace moravox {
namespace {

using Row = FmLayout::Row;

TEST(FmLayout, NamedCases) {
  // The index wraps at 70 while number counts from 1, so indexes 0 and 70 are both layout 1. The
  // counts tell how many operators modulate each one, and order holds zero-based operators.
  struct Case {
    std::uint64_t index;
    std::uint8_t number;
    std::uint8_t stage_count;
    Row carriers;
    Row counts;
    Row order;
  } cases[] = {
      {0, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {70, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {69, 70, 8, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 0}, {7, 6, 5, 4, 3, 2, 1, 0}},
      {1, 2, 2, {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 2, 3, 4, 5, 6, 7}},
      {34, 35, 3, {1, 0, 0, 0, 0, 0, 0, 0}, {4, 3, 0, 3, 0, 3, 0, 3}, {2, 4, 6, 1, 3, 5, 7, 0}},
      // 2^64 - 1 = 15 (mod 70): layout 16, 4 > 3 > 1 2 5 6 7 8.
      {std::numeric_limits<std::uint64_t>::max(), 16, 3, {1, 1, 0, 0, 1, 1, 1, 1},
       {1, 1, 1, 0, 1, 1, 1, 1}, {3, 2, 0, 1, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    const FmLayout l = build_fm_layout(c.index);
    EXPECT_EQ(l.number, c.number) << c.index;
    EXPECT_EQ(l.stage_count, c.stage_count) << c.index;
    EXPECT_EQ(l.carriers, c.carriers) << c.index;
    EXPECT_EQ(l.modulator_counts, c.counts) << c.index;
    EXPECT_EQ(l.order, c.order) << c.index;
  }

  const FmLayout one = build_fm_layout(0);
  for (const Row& r : one.links) EXPECT_EQ(r, Row{});

  // The longest chain: operator 8 feeds 7, and so on down to 1, so each row of links has its
  // single mark one column to the left and the first row is empty.
  const FmLayout chain = build_fm_layout(69);
  for (std::size_t j = 0; j < 8; ++j) {
    for (std::size_t x = 0; x < 8; ++x) {
      EXPECT_EQ(chain.links[j][x], j >= 1 && x == j - 1 ? 1 : 0) << j << "->" << x;
    }
  }

  const FmLayout two = build_fm_layout(1);  // operator 2 modulates 1 and 3..8
  EXPECT_EQ(two.links[1], (Row{1, 0, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(two.modulators, (Row{0, 1, 0, 0, 0, 0, 0, 0}));

  const FmLayout l35 = build_fm_layout(34);  // 3 5 7 > 2 4 6 8 > 1
  // Three modulators feed each of operators 2, 4, 6 and 8, and those four feed operator 1,
  // matching the counts 3 and 4 in the case above.
  for (std::size_t j : {2u, 4u, 6u}) EXPECT_EQ(l35.links[j], (Row{0, 1, 0, 1, 0, 1, 0, 1}));
  for (std::size_t j : {1u, 3u, 5u, 7u}) EXPECT_EQ(l35.links[j], (Row{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FmLayout, EveryLayoutIsConsistent) {
  for (std::uint64_t i = 0; i < kFmLayoutCount; ++i) {
    const FmLayout l = build_fm_layout(i);
    SCOPED_TRACE(testing::Message() << "layout " << i + 1);
    EXPECT_EQ(l.number, i + 1);
    ASSERT_GE(l.stage_count, 1);
    ASSERT_LE(l.stage_count, 8);

    // Every operator lies in exactly one stage; rows past the last stage are empty and the
    // ones before it are not.
    Row stage_of{};
    // Fills stage_of for the link and order checks further down, which mean something only if each
    // operator has exactly one stage.
    for (std::size_t k = 0; k < 8; ++k) {
      int memberships = 0;
      for (std::size_t s = 0; s < 8; ++s) {
        if (l.stages[s][k]) {
          ++memberships;
          stage_of[k] = static_cast<std::uint8_t>(s);
        }
      }
      EXPECT_EQ(memberships, 1) << "operator " << k + 1;
    }
    for (std::size_t s = 0; s < 8; ++s) {
      const bool empty = l.stages[s] == Row{};
      EXPECT_EQ(empty, s >= l.stage_count) << "stage " << s;
    }

    EXPECT_EQ(l.carriers, l.stages[l.stage_count - 1]);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(l.modulators[k], 1 - l.carriers[k]);

    // Links join exactly the operators of consecutive stages; counts are column sums.
    for (std::size_t x = 0; x < 8; ++x) {
      int column = 0;
      for (std::size_t j = 0; j < 8; ++j) {
        // Holds for all 64 pairs, so it also rules out links within a stage, backwards, or across
        // a skipped stage.
        EXPECT_EQ(l.links[j][x], stage_of[x] == stage_of[j] + 1 ? 1 : 0);
        column += l.links[j][x];
      }
      EXPECT_EQ(l.modulator_counts[x], column);
    }

    // The order is a permutation that runs through the stages in turn, ascending within
    // each, so every modulator comes before what it modulates.
    Row sorted = l.order;
    // Sorting a copy shows that no operator is missing or repeated; the neighbour comparison below
    // then needs the unsorted order.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Row{0, 1, 2, 3, 4, 5, 6, 7}));
    for (std::size_t p = 1; p < 8; ++p) {
      const auto a = l.order[p - 1], b = l.order[p];
      EXPECT_TRUE(stage_of[a] < stage_of[b] || (stage_of[a] == stage_of[b] && a < b));
    }
  }
  // The table repeats every 70 indexes.
  const FmLayout a = build_fm_layout(12), b = build_fm_layout(12 + 70 * 1000);
  EXPECT_EQ(a.links, b.links);
  EXPECT_EQ(a.order, b.order);
}

}  // namespace
}  // namespace moravox
