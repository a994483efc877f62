/*
 * Checks how a tuning name and a note lead to an offset in cents. A name is first looked up among
 * the presets, each a table of twelve offsets, one per scale degree. When the lookup finds
 * nothing, the caller's own list fills the table instead. A note and a root then give the degree
 * that indexes it. The tests share no state, so their order does not matter.
 */
#include "voice/tuning.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace moravox {
namespace {

TEST(TuningPresets, StoredAndComputedTables) {
  struct Case {
    const char* name;
    TuningTable table;
    // Zero demands the exact float; only meantone is allowed a small margin.
    float tolerance;
  } cases[] = {
      {"equal", {}, 0.0f},
      {"just",
       {0, 11.73129f, 3.910002f, 15.64129f, -13.68629f, -1.955001f, -9.776284f, 1.955001f,
        13.68629f, -15.64129f, 17.59629f, -11.73129f},
       0.0f},
      {"pythagorean",
       {0, -9.775004f, 3.910002f, -5.865003f, 7.820004f, -1.955001f, 11.73001f, 1.955001f,
        -7.820004f, 5.865003f, -3.910002f, 9.775004f},
       0.0f},
      {"werckmeister",
       {0, -9.775f, -7.82f, -5.865f, -9.775f, -1.955f, -11.73f, -3.91f, -7.82f, -11.73f, -3.91f,
        -7.82f},
       0.0f},
      {"rast", {0, 0, 0, 0, -50, 0, 0, 0, 0, 0, 0, -50}, 0.0f},
      {"meantone",
       {0, -23.951f, -6.843143f, 10.26471f, -13.68629f, 3.421571f, -20.52943f, -3.421571f,
        -27.37257f, -10.26471f, 6.843143f, -17.10786f},
       1e-4f},
  };
  for (const auto& c : cases) {
    const auto got = lookup_tuning_preset(c.name);
    // Must stop the test on a missing preset, because the loop below dereferences the result.
    ASSERT_TRUE(got) << c.name;
    for (std::size_t d = 0; d < kTuningDegrees; ++d) {
      EXPECT_NEAR((*got)[d], c.table[d], c.tolerance) << c.name << " degree " << d;
    }
  }
}

TEST(TuningPresets, NameMatching) {
  const TuningTable just = *lookup_tuning_preset("just");
  // Case is ignored and surrounding blanks are trimmed, including the non-ASCII U+3000 and U+00A0.
  for (const char* name : {"Just", "JUST", "  just ", "\tjust\n", "\u3000just\u00a0"}) {
    const auto got = lookup_tuning_preset(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, just) << name;
  }
  for (const char* name : {"", "   ", "EQUAL", " Equal"}) {
    const auto got = lookup_tuning_preset(name);
    ASSERT_TRUE(got) << '"' << name << '"';
    EXPECT_EQ(*got, TuningTable{});
  }
  // Inner blanks and partial or longer words are no match.
  for (const char* name : {"just intonation", "custom", "jus", "justt", "ju st", "mean tone"}) {
    EXPECT_FALSE(lookup_tuning_preset(name)) << name;
  }
}

TEST(TuningPresets, OwnOffsetsForOtherNames) {
  const std::vector<float> five = {10, -20, 250, -250, 5};
  const TuningTable t = resolve_tuning_table("custom", five);
  // Values are limited to 100 either way, so 250 becomes 100, and the seven degrees the list lacks
  // stay 0.
  EXPECT_EQ(t, (TuningTable{10, -20, 100, -100, 5, 0, 0, 0, 0, 0, 0, 0}));

  std::vector<float> fourteen(14, 7.0f);
  fourteen[3] = std::numeric_limits<float>::quiet_NaN();
  fourteen[4] = std::numeric_limits<float>::infinity();
  const TuningTable u = resolve_tuning_table("whatever", fourteen);
  // Entries past the twelfth are dropped; NaN becomes 0, while infinity is limited to 100.
  EXPECT_EQ(u, (TuningTable{7, 7, 7, 0, 100, 7, 7, 7, 7, 7, 7, 7}));

  // A preset name wins over the list.
  EXPECT_EQ(resolve_tuning_table(" RAST ", five), *lookup_tuning_preset("rast"));
}

TEST(TuningPresets, ScaleDegrees) {
  struct Case {
    int note;
    int root;
    std::size_t degree;
  } cases[] = {
      {60, 0, 0}, {64, 0, 4}, {71, 0, 11}, {66, 2, 4}, {61, 2, 11}, {59, 2, 9}, {0, 11, 1},
      {127, 0, 7}, {-1, 0, 11},
  };
  // The degree is note minus root, wrapped into 0 to 11 even when negative: note 0 over root 11
  // gives -11, hence 1.
  for (const auto& c : cases) EXPECT_EQ(tuning_degree(c.note, c.root), c.degree) << c.note << "/" << c.root;

  // With "rast", the degrees 4 and 11 sound 50 cents flat: F sharp and C sharp over D,
  // E and B over C.
  const TuningTable rast = *lookup_tuning_preset("rast");
  for (int note : {66, 61}) EXPECT_EQ(rast[tuning_degree(note, 2)], -50.0f) << note;
  for (int note : {64, 71}) EXPECT_EQ(rast[tuning_degree(note, 0)], -50.0f) << note;
  for (int note : {62, 67, 69}) EXPECT_EQ(rast[tuning_degree(note, 2)], 0.0f) << note;
}

}  // namespace
}  // namespace moravox
