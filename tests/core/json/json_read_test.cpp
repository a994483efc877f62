/*
 * Feeds texts to the JSON reader and compares either the value it builds or the exact error text
 * with its position. Accepted texts are mostly judged by writing the parsed value back with
 * write_json, so these checks rest on the writer as well. The EnvDto record serves as a second way
 * into the same reader, which shows that limits and syntax errors hold there too, also inside
 * values that no field takes. The last test damages one good text at random and looks only for a
 * clean answer or a positioned error.
 */
#include "json/json_read.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json/json_write.hpp"
#include "patch/env.hpp"

namespace moravox::json {
namespace {

// The innermost array is empty, so depth counts the brackets open at the deepest point. Depth must
// not be negative, since it is cast to an unsigned size.
std::string nested_arrays(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

// Folds both outcomes into one string so that a table can compare them alike. The "ok: " prefix
// keeps an accepted text from passing for an error, and a mismatch shows what was read instead.
std::string error_of(std::string_view text, bool reject_duplicates = false) {
  auto v = parse_json(text, reject_duplicates);
  return v ? std::string("ok: ") + write_json(*v) : v.error();
}

// Texts that read, with the compact form they give back.
TEST(JsonReader, ReadsWellFormedText) {
  // Keys come back in byte order: "B" before "a", and the two-byte é last. An integer -0 loses its
  // sign and is written 0, while -1e-400 has an exponent, is read as a float and keeps its sign as
  // -0.0. For a repeated key the last value wins.
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {" \t\r\n{ \"b\" : [ 1 , -2 , 3.5e0 ] , \"a\" : null } \n", "{\"a\":null,\"b\":[1,-2,3.5]}"},
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\\u00e9\\ud83c\\udfb9\"", "\"\\\"\\\\/\\b\\f\\n\\r\\tA\xc3\xa9\xf0\x9f\x8e\xb9\""},
      {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9\"", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9\""},
      {"[true,false,null,0,-0,18446744073709551615,-9223372036854775808]",
       "[true,false,null,0,0,18446744073709551615,-9223372036854775808]"},
      // Integers beyond 64 bits become floats; tiny magnitudes read as zero.
      {"[18446744073709551616,-9223372036854775809,1e-400,-1e-400,4.9e-324]",
       "[1.8446744073709552e+19,-9.223372036854776e+18,0.0,-0.0,5e-324]"},
      {"{\"k\":1,\"k\":2}", "{\"k\":2}"},
      {"{\"b\":1,\"B\":2,\"a\":3,\"\xc3\xa9\":4}", "{\"B\":2,\"a\":3,\"b\":1,\"\xc3\xa9\":4}"},
      {"[1E2,1e+2,0.5e-1]", "[100.0,100.0,0.05]"},
      {"{}", "{}"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text), std::string("ok: ") + c.written);
  }
  // 127 levels is the deepest nesting accepted; one more is refused in the rejection table below.
  // Eight characters cover the "ok: " prefix and the first four brackets.
  EXPECT_EQ(error_of(nested_arrays(127)).substr(0, 8), "ok: [[[[");
}

// The spelling decides the kind, not the value: 1.0 and 1e0 are whole but stay floats because of
// the fraction or exponent. is_number_integer also holds for unsigned numbers, so -1 needs the
// second check to show that it is signed.
TEST(JsonReader, KeepsNumberKinds) {
  auto v = parse_json("[1,-1,1.0,1e0]");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_integer() && !(*v)[1].is_number_unsigned());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_float());
}

// The fixed texts (depth, duplicate, trailing) and the reader's own syntax texts, each with
// its position: line from 1, column (in characters) of the character at fault.
TEST(JsonReader, RejectsWithExactTextsAndPositions) {
  // The object in the second case is itself a level, so its 127th bracket opens level 128: five
  // characters of prefix plus 127 give column 132. At the end of input the column is the count of
  // characters on the line, hence 0 for an empty text. A trailing comma is reported at the closing
  // bracket after it, and a duplicate key at the colon after the key. Columns count characters,
  // not bytes: in the case with two é the x is at column 6, though it is the eighth byte.
  const struct {
    std::string text;
    const char* error;
    // Off unless a case sets it, because repeated keys are otherwise accepted.
    bool reject_duplicates = false;
  } cases[] = {
      {nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
      {"{\"a\":" + nested_arrays(127) + "}", "recursion limit exceeded at line 1 column 132"},
      {"{\"k\":1,\n  \"k\":2}", "duplicate field `k` at line 2 column 6", true},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,2,]", "trailing comma at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,\n\n   }", "trailing comma at line 3 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[+1]", "expected value at line 1 column 2"},
      {"[.5]", "expected value at line 1 column 2"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xc3\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xe0\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"\"\xc3\xa9\xc3\xa9\" x", "trailing characters at line 1 column 6"},
      {"\f{}", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text, c.reject_duplicates), c.error);
  }
}

// The record readers meet the same limits: the record itself is the first level, a value
// passed over counts its own levels.
TEST(JsonReader, RecordReadersShareTheDepthLimit) {
  // EnvDto has no field "x", so its value is passed over, yet depth, commas and UTF-8 are still
  // checked inside it. The record is level one, so 126 arrays reach the limit of 127 and 127
  // arrays exceed it.
  const auto& env = record_of<EnvDto>();
  EXPECT_TRUE(env.parse("{\"x\":" + nested_arrays(126) + "}").has_value());
  EXPECT_EQ(env.parse("{\"x\":" + nested_arrays(127) + "}").error(), "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(env.parse("{\"x\":[1,]}").error(), "trailing comma at line 1 column 9");
  EXPECT_EQ(env.parse("{\"x\":\"\xff\"}").error(), "invalid UTF-8 in string at line 1 column 7");
  EXPECT_EQ(env.parse("{} {}").error(), "trailing characters at line 1 column 4");
  EXPECT_TRUE(env.parse("{}\r\n\t ").has_value());
}

// Type errors name what was found: every kind of value, integers by their value.
TEST(JsonReader, DescribesTheValueFound) {
  // A null error marks a text that must be accepted. The found number is shown in the writer's
  // form, so 2.5e3 appears as 2500.0, and 1e39 keeps its value although it is too large for a
  // float.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"attack\":null}", "invalid type: null, expected f32"},
      {"{\"attack\":true}", "invalid type: boolean `true`, expected f32"},
      {"{\"legato\":false}", nullptr},
      {"{\"legato\":-7}", "invalid type: integer `-7`, expected a boolean"},
      {"{\"legato\":2.5e3}", "invalid type: floating point `2500.0`, expected a boolean"},
      {"{\"legato\":1e39}", "invalid type: floating point `1e+39`, expected a boolean"},
      {"{\"legato\":\"a\\\"b\\n\"}", "invalid type: string \"a\\\"b\\n\", expected a boolean"},
      {"{\"legato\":[1]}", "invalid type: sequence, expected a boolean"},
      {"{\"legato\":{}}", "invalid type: map, expected a boolean"},
  };
  const auto& env = record_of<EnvDto>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The same text goes through both routes, straight from text and by way of a parsed value, and
    // both must give the same message. Each text must therefore be valid JSON, as the parse result
    // is dereferenced unchecked.
    auto from_text = env.parse(c.text);
    auto from_value = env.from_value(*parse_json(c.text));
    if (c.error == nullptr) {
      EXPECT_TRUE(from_text.has_value());
      continue;
    }
    ASSERT_FALSE(from_text.has_value());
    // Only the text route knows a position, so its suffix is cut off before comparing.
    EXPECT_EQ(from_text.error().substr(0, from_text.error().find(" at line ")), c.error);
    ASSERT_FALSE(from_value.has_value());
    EXPECT_EQ(from_value.error(), c.error);
  }
}

// Walks one array by hand. The same flag, true at the start, goes through every next_element call
// of the list, and each element must be skipped or read before the next call. When next_element
// answers false the list is over and finish can follow directly, with no extra token read for the
// bracket.
TEST(JsonReader, SkipsAndCapturesValuesInPlace) {
  JsonReader in("[{\"a\":[1,{\"b\":\"\\u0041\"}]}, \"next\"]");
  auto open = in.next_token();
  ASSERT_TRUE(open && open->kind == Token::Kind::ArrayOpen);
  bool first = true;
  ASSERT_TRUE(*in.next_element(first));
  ASSERT_TRUE(in.skip_value().has_value());
  ASSERT_TRUE(*in.next_element(first));
  auto next = in.read_value();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, "next");
  EXPECT_FALSE(*in.next_element(first));
  EXPECT_TRUE(in.finish().has_value());
}

// Damaged texts (bytes changed, dropped or cut off) only ever give an answer or an error;
// the sanitizer build turns any read out of bounds into a failure.
TEST(JsonReader, DamagedTextsNeverReadOutOfBounds) {
  const std::string good =
      "{\"a\":[1,-2.5e3,true,null,\"x\\u00e9\\\"\"],\"envs\":[{\"attack\":0.5,\"envLoop\":\"inf\"},[1,2]],"
      "\"\xc3\xa9\":{\"b\":{}}}";
  // If the undamaged text did not parse, the loop below would exercise little more than early
  // errors.
  ASSERT_TRUE(parse_json(good).has_value());
  const auto& envs = record_of<EnvDto>();
  // The fixed seed gives the same damaged texts on each run, so a failure can be repeated.
  std::mt19937 rng(99);
  // Mixes structural characters, pieces of numbers and literals, and bytes that can break a UTF-8
  // sequence or complete one.
  const std::string alphabet = "{}[]\",:\\-+.eE0123456789tfnulr \n\x80\xc3\xa9\xff";
  for (int i = 0; i < 20000; ++i) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Stops once the text is empty, because the modulo by its size would then divide by zero. A
    // cut at position 0 gets there in one edit.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1); break;
        default: text.resize(at); break;
      }
    }
    auto v = parse_json(text);
    // Damage can leave valid JSON. What was accepted must then survive being written and read
    // again, while a refusal must carry its position.
    if (v) {
      EXPECT_TRUE(parse_json(write_json(*v)).has_value()) << text;
    } else {
      EXPECT_NE(v.error().find(" at line "), std::string::npos) << v.error();
    }
    // The record reads have no expected result, so theirs is dropped. The second one starts at the
    // middle of the text, usually inside some value.
    JsonReader in(text);
    (void)envs.read(in);
    (void)envs.parse(text.substr(text.size() / 2));
  }
}

}  // namespace
}  // namespace moravox::json
