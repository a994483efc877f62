/*
 * Checks how free text becomes a single file name, and the table of code point ranges for letters
 * and digits outside ASCII. Names are compared as UTF-8 bytes, while the table is checked for its
 * order and probed with single code points.
 */
#include "util/sanitize.hpp"

#include <gtest/gtest.h>

#include <span>
#include <utility>

namespace moravox {
namespace detail {
// The extern is needed: a const at namespace scope would otherwise be local to this file and not
// refer to the table defined elsewhere.
extern const std::span<const std::pair<std::uint32_t, std::uint32_t>> kUnicodeAlphanumericRanges;
}  // namespace detail
namespace {

// The results match trimming spaces, then dots, then spaces once more: "  .. a . ." becomes ".. a
// . .", " a . " and finally "a .", whose last dot stays. Reserved device names are matched without
// regard to case on the part before the dot, yet the underscore goes at the very end, as in
// "lpt9.map_".
TEST(SanitizeFileName, MakesOneSafeName) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  My Map  ", "My Map"},
      {"Keys/Pads: A", "Keys_Pads_ A"},
      {"...x...", "x"},
      {"", "Untitled"},
      {"...", "Untitled"},
      {"  ..  ", "Untitled"},
      {"  ..a..  ", "a"},
      {". a .", "a"},
      {"  .. a . .", "a ."},
      {"nul", "nul_"},
      {"CON", "CON_"},
      {"lpt9.map", "lpt9.map_"},
      {"Com1.backup", "Com1.backup_"},
      {"CON2", "CON2"},
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"Café Ω 2", "Café Ω 2"},
      {"a\tb", "a_b"},
      {"a\nb\rc", "a_b_c"},
      {"a/../b", "a_.._b"},
      {"..\\..", "_"},
      {"x\xc2\xa0y", "x_y"},                       // no-break space
      {"\xc2\xbd \xc2\xb2 \xd9\xa3 \xe2\x85\xab", "\xc2\xbd \xc2\xb2 \xd9\xa3 \xe2\x85\xab"},  // ½ ² ٣ Ⅻ
      {"\xe0\xa4\x95\xe0\xa4\xbf", "\xe0\xa4\x95\xe0\xa4\xbf"},  // a Devanagari vowel sign is Alphabetic
      {"e\xcc\x81", "e_"},                           // a combining accent is not
      {"\xe5\xa3\xb0 \xe3\x82\xab", "\xe5\xa3\xb0 \xe3\x82\xab"},
      {"\xf0\x9f\x8e\xb9 piano", "_ piano"},         // an emoji
      {"bad\xff\xfe", "bad__"},                      // bytes that are not UTF-8
      {"\xe2\x80\x83x\xe3\x80\x80", "_x_"},          // Unicode blanks other than the space
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
  // Long names are not cut, so a caller that needs a length limit must apply its own.
  const std::string long_name(300, 'k');
  EXPECT_EQ(sanitize_file_name(long_name), long_name);
}

TEST(SanitizeFileName, TheLetterTableIsSortedAndDisjoint) {
  const auto ranges = detail::kUnicodeAlphanumericRanges;
  ASSERT_FALSE(ranges.empty());
  // The first range starts above ASCII, so plain letters and digits are not found in this table.
  EXPECT_EQ(ranges.front().first, 0xAAu);
  EXPECT_LE(ranges.back().second, 0x10FFFFu);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i].first, ranges[i].second);
    if (i > 0) {
      // Neighbouring ranges must be written as one: 10 to 20 followed by 21 to 30 would fail, as
      // 21 is not greater than 20 + 1.
      EXPECT_GT(ranges[i].first, ranges[i - 1].second + 1) << i;  // merged, so never touching
    }
  }
  for (std::uint32_t cp : {0xAAu, 0xB2u, 0xC0u, 0x3A9u, 0x4E00u, 0x2F800u}) EXPECT_TRUE(is_unicode_alphanumeric(cp)) << cp;
  // 0xD7, the multiplication sign, lies among accented letters and shows that a gap inside a
  // letter block is respected.
  for (std::uint32_t cp : {0xA0u, 0xB4u, 0xD7u, 0x301u, 0x3000u, 0x1F3B9u, 0x10FFFFu}) EXPECT_FALSE(is_unicode_alphanumeric(cp)) << cp;
}

}  // namespace
}  // namespace moravox
