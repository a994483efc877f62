/*
 * Compares the writer's output byte for byte, first for single strings and then for whole values,
 * and parses some of it back to show that the reader accepts it. The last test covers
 * strict_equal, which compares two values more tightly than the library's == does.
 */
#include "json/json_write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/json_read.hpp"

namespace moravox::json {
namespace {

// Takes a view rather than a C string, so a text with a zero byte inside can be passed with its
// length.
std::string as_json_string(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonWriter, EscapesTextsExactly) {
  // The explicit length 7 covers q, the quote, b, the backslash, n, the newline and the byte 0x01.
  EXPECT_EQ(as_json_string(std::string_view("q\"b\\n\n\x01", 7)), "\"q\\\"b\\\\n\\n\\u0001\"");
  EXPECT_EQ(as_json_string("\b\t\n\f\r\x1f"), "\"\\b\\t\\n\\f\\r\\u001f\"");
  EXPECT_EQ(as_json_string(std::string_view("\0", 1)), "\"\\u0000\"");
  // The slash stays plain, although the reader also accepts it escaped.
  EXPECT_EQ(as_json_string("a/b\x7f \xc3\xa9 \xf0\x9f\x8e\xb9"), "\"a/b\\u007f \xc3\xa9 \xf0\x9f\x8e\xb9\"");
  // U+0080..U+009F are controls too: escaped, so a one-line text stays exactly as it was
  // whatever cleans controls from the line; U+00A0 and up stay as they are.
  EXPECT_EQ(as_json_string("A\xc2\x85" "B\xc2\x80\xc2\x9f\xc2\xa0"), "\"A\\u0085B\\u0080\\u009f\xc2\xa0\"");
  EXPECT_EQ(as_json_string(""), "\"\"");
}

TEST(JsonWriter, ReplacesBytesThatAreNoUtf8SoTheTextReadsBack) {
  // Each byte that fits no valid sequence becomes its own U+FFFD: one each for 0xFF and 0xFE, one
  // for 0xC3, whose follower "(" is kept, and three for the encoded surrogate ED A0 80. The reader
  // would reject these bytes if they were written raw.
  const std::string bad = "ir/\xff\xfe-\xc3(-\xed\xa0\x80.wav";
  const std::string text = as_json_string(bad);
  EXPECT_EQ(text, "\"ir/\\ufffd\\ufffd-\\ufffd(-\\ufffd\\ufffd\\ufffd.wav\"");
  EXPECT_TRUE(parse_json(text).has_value());
}

TEST(JsonWriter, WritesGenericValuesCompactWithSortedKeys) {
  Json v = Json::object();
  v["zeta"] = Json::array({1, -2, 0.5, true, nullptr, "s"});
  v["Alpha"] = Json::object();
  // The float is widened first, so the shortest digits of the double are written, not 0.8.
  v["alpha"] = static_cast<double>(0.8f);
  v["nan"] = std::numeric_limits<double>::quiet_NaN();
  v["big"] = 18446744073709551615u;
  EXPECT_EQ(write_json(v),
            "{\"Alpha\":{},\"alpha\":0.800000011920929,\"big\":18446744073709551615,\"nan\":null,"
            "\"zeta\":[1,-2,0.5,true,null,\"s\"]}");
  EXPECT_EQ(write_json(Json::array()), "[]");
}

TEST(JsonWriter, TextReadAndWrittenAgainIsStable) {
  const char* text = "{\"a\":[1.5,-0.0,1e-7,123456789012],\"b\":{\"c\":\"\\u00e9\\n\"},\"d\":-9}";
  auto v = parse_json(text);
  ASSERT_TRUE(v.has_value());
  const std::string once = write_json(*v);
  EXPECT_EQ(once, "{\"a\":[1.5,-0.0,1e-7,123456789012],\"b\":{\"c\":\"\xc3\xa9\\n\"},\"d\":-9}");
  EXPECT_EQ(write_json(*parse_json(once)), once);
}

TEST(StrictEqual, TellsNumberKindsApart) {
  // Dereferences unchecked, so each text given must be valid JSON.
  const auto p = [](const char* t) { return *parse_json(t); };
  EXPECT_FALSE(strict_equal(p("1"), p("1.0")));
  EXPECT_TRUE(p("1") == p("1.0"));  // the library's own equality does not
  // Signed and unsigned storage of the same integer are equal; only integer against float counts
  // as a different kind.
  EXPECT_TRUE(strict_equal(p("1"), Json(static_cast<std::int64_t>(1))));
  // Both have the same 64 bits, so comparing them after a cast would wrongly match.
  EXPECT_FALSE(strict_equal(p("-1"), Json(18446744073709551615u)));
  EXPECT_TRUE(strict_equal(p("{\"a\":[1,2.5,\"x\",null]}"), p("{\"a\":[1,2.5,\"x\",null]}")));
  EXPECT_FALSE(strict_equal(p("{\"a\":[1,2.5]}"), p("{\"a\":[1,2.5,3]}")));
  EXPECT_FALSE(strict_equal(p("{\"a\":1}"), p("{\"b\":1}")));
  EXPECT_FALSE(strict_equal(p("true"), p("1")));
  EXPECT_FALSE(strict_equal(p("\"1\""), p("1")));
  // Floats compare by value, not by bits: the two zeros are equal and NaN differs even from
  // itself.
  EXPECT_TRUE(strict_equal(p("0.0"), p("-0.0")));
  EXPECT_FALSE(strict_equal(Json(std::numeric_limits<double>::quiet_NaN()), Json(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace moravox::json
