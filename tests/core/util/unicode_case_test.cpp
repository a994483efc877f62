/*
 * Checks upper and lower case mapping of single code points, the table of case entries, the case
 * predicates, and the decoding of UTF-8 into code points. The mapping functions append UTF-8 to a
 * string, so two small helpers start from an empty one and return the mapping alone.
 */
#include "util/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace moravox {
namespace {

std::string upper(std::uint32_t cp) {
  std::string out;
  append_upper_case(out, cp);
  return out;
}

std::string lower(std::uint32_t cp) {
  std::string out;
  append_lower_case(out, cp);
  return out;
}

TEST(UnicodeCaseTable, SortedUniqueAndWithinItsBounds) {
  const auto entries = detail::kUnicodeCaseEntries;
  // An empty table would pass the loop below without a single check, so a minimum size is required
  // first.
  ASSERT_GT(entries.size(), 2500u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const detail::UnicodeCaseEntry& e = entries[i];
    if (i > 0) {
      // Strictly rising code points rule out duplicates as well as disorder.
      EXPECT_LT(entries[i - 1].cp, e.cp) << std::hex << e.cp;
    }
    EXPECT_GE(e.lower_count, 1) << std::hex << e.cp;
    EXPECT_LE(e.lower_count, 3) << std::hex << e.cp;
    EXPECT_GE(e.upper_count, 1) << std::hex << e.cp;
    EXPECT_LE(e.upper_count, 3) << std::hex << e.cp;
    EXPECT_LE(e.cp, 0x10FFFFu);
  }
}

TEST(UnicodeCaseTable, FullAndSimpleMappings) {
  // One code point can become several: 0xDF gives "SS" and 0xFB03 gives "FFI". Those without an
  // upper case form, such as 0x4E00, come back unchanged.
  const std::pair<std::uint32_t, const char*> uppers[] = {
      {'a', "A"},       {'Z', "Z"},          {0xDF, "SS"},         {0xFB03, "FFI"},
      {0x390, "\xCE\x99\xCC\x88\xCC\x81"},    {0x3C2, "Σ"},        {0x1C6, "Ǆ"},         {0x1C5, "Ǆ"},
      {0x49, "I"},      {0x4E00, "一"},      {0x10428, "𐐀"},       {0xFF41, "Ａ"}};
  for (const auto& [cp, want] : uppers) EXPECT_EQ(upper(cp), want) << std::hex << cp;
  // The mapping sees one code point without its neighbours, so 0x3A3 gives σ and not the
  // word-final ς. It need not reverse either: 0x1E9E lowers to ß, while ß raises to "SS".
  const std::pair<std::uint32_t, const char*> lowers[] = {
      {'A', "a"},       {0x130, "i\xCC\x87"}, {0x2126, "ω"},       {0x1E9E, "ß"},
      {0x3A3, "σ"},     {0x1C5, "ǆ"},         {0x10400, "𐐨"},      {0x7F, "\x7F"}};
  for (const auto& [cp, want] : lowers) EXPECT_EQ(lower(cp), want) << std::hex << cp;
}

TEST(UnicodeCaseTable, CaseKinds) {
  EXPECT_TRUE(unicode_is_upper(0xC4));
  EXPECT_FALSE(unicode_is_lower(0xC4));
  EXPECT_TRUE(unicode_is_lower(0xDF));
  EXPECT_TRUE(unicode_is_cased_letter(0x1C5));  // title case
  EXPECT_FALSE(unicode_is_upper(0x1C5));
  EXPECT_FALSE(unicode_is_cased_letter('1'));
  EXPECT_FALSE(unicode_is_cased_letter(0x4E00));
}

TEST(UnicodeCaseTable, CodePointsOfText) {
  EXPECT_EQ(utf8_to_code_points("aß€𐐀"), (std::vector<std::uint32_t>{'a', 0xDF, 0x20AC, 0x10400}));
  // A bad byte becomes 0xFFFD and decoding goes on with the next one; a sequence cut off by the
  // end does the same. The literal is split because "\xFFb" would be read as one longer hex
  // escape.
  EXPECT_EQ(utf8_to_code_points("a\xFF" "b\xC3"), (std::vector<std::uint32_t>{'a', 0xFFFD, 'b', 0xFFFD}));
}

}  // namespace
}  // namespace moravox
