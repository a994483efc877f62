/*
 * Tests the reading and writing of EnvDto records, singly and as a list. As helpers, text_env
 * reads straight from text and value_env goes through a parsed value first, and most cases demand
 * the same record from both. Members that are absent keep their defaults, while a wrong type is
 * refused with an exact message. Further tests cover numbers beyond the float range, rounding of
 * large integers, and lists that must keep their length.
 */
#include "patch/env.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json_read.hpp"

namespace moravox {
namespace {

// Numbers are spelled with the digits a float needs, so 0.1 stands here and not the longer text of
// its double value. Member order counts as well, because the array form assigns values by the same
// positions.
constexpr const char* kDefaultEnvJson =
    "{\"delay\":0.0,\"attack\":0.01,\"hold\":0.0,\"decay\":0.1,\"sustain\":0.8,\"release\":0.2,"
    "\"attackCurve\":0.0,\"decayCurve\":0.0,\"releaseCurve\":0.0,\"quantize\":0.0,\"legato\":false,"
    "\"reset\":false,\"freerun\":false,\"invert\":false,\"envLoop\":\"off\",\"stageLoop\":\"delayAttack\","
    "\"level\":128.0,\"velCurve\":0.0,\"velEnv\":0.0}";

std::string write_env(const EnvDto& env) {
  std::string out;
  write_env_dto_json(out, env);
  return out;
}

// Reads one envelope from a whole text (nothing but whitespace may follow).
json::Result<EnvDto> text_env(std::string_view text) {
  json::JsonReader in(text);
  auto env = read_env_dto(in);
  if (!env) return env;
  // read_env_dto stops after the envelope. Without this call a text with characters left over
  // would pass, and the "trailing characters" case below would not fail as expected.
  if (auto s = in.finish(); !s) return std::unexpected(s.error());
  return env;
}

json::Result<EnvDto> value_env(std::string_view text) {
  auto v = json::parse_json(text);
  // The prefix tells a typing error in a test case apart from a refusal by env_dto_from_arg, which
  // is what the tests are about.
  if (!v) return std::unexpected("unparsable test input: " + v.error());
  return env_dto_from_arg(*v);
}

TEST(EnvDto, DefaultIsWrittenWithAllKeysInOrder) {
  EXPECT_EQ(write_env(default_env()), kDefaultEnvJson);
  const EnvDto d = default_env();
  // The fields are checked besides the text, so an error shared by the text and the writer would
  // not go unnoticed.
  EXPECT_EQ(d.attack, 0.01f);
  EXPECT_EQ(d.sustain, 0.8f);
  EXPECT_EQ(d.level, 128.0f);
}

TEST(EnvDto, WrittenEnvelopeReadsBackInBothForms) {
  EnvDto e;
  e.delay = 1.5f;
  // The literal has more digits than a float holds. What must survive is the rounded float, not
  // the decimal typed here.
  e.attack = 0.123456789f;
  e.sustain = 0.0f;
  e.legato = true;
  e.invert = true;
  // The quote, the backslash and the newline must be escaped in JSON, and the next text adds a
  // letter outside ASCII.
  e.envLoop = "in\"f\\\n";
  e.stageLoop = "délai";
  e.velEnv = -64.0f;
  const std::string text = write_env(e);
  // Comparing the result with a record also covers failure, since a result that holds an error is
  // unequal to any record.
  ASSERT_EQ(text_env(text), e);
  ASSERT_EQ(value_env(text), e);
}

// Inputs that read, each read from text and from a parsed value, with the record expected.
TEST(EnvDto, ReadsPartialAndArrayForms) {
  // Each expected record names just the fields its input sets; the rest must come from the
  // defaults.
  EnvDto only_sustain;
  only_sustain.sustain = 0.5f;
  EnvDto two_numbers;
  two_numbers.delay = 1.0f;
  two_numbers.attack = 2.5f;
  EnvDto int_attack;
  int_attack.attack = 2.0f;
  EnvDto loop_text;
  loop_text.envLoop = "4";
  // The loop words are not checked against a list, so unknown ones are stored unchanged.
  EnvDto odd_words;
  odd_words.envLoop = "forever";
  odd_words.stageLoop = "holdOnly";
  EnvDto big;
  // 1e39 lies above the largest float, about 3.4e38, and reads as infinity instead of being
  // refused.
  big.attack = std::numeric_limits<float>::infinity();
  // The array for this case repeats the defaults and changes its nineteenth and last element,
  // which shows that the final position is reached.
  EnvDto nineteen;
  nineteen.velEnv = 3.0f;

  // An array may stop early: [1,2.5] sets delay and attack and leaves the other fields alone.
  // Names must match in case, so "Attack" counts as unknown, and an unknown member is skipped with
  // all that is nested in it.
  const struct {
    const char* text;
    EnvDto expected;
  } cases[] = {
      {"{}", default_env()},
      {"[]", default_env()},
      {" {\"sustain\":0.5} ", only_sustain},
      {"[1,2.5]", two_numbers},
      {"{\"attack\":2}", int_attack},
      {"{\"envLoop\":\"4\"}", loop_text},
      {"{\"envLoop\":\"forever\",\"stageLoop\":\"holdOnly\"}", odd_words},
      {"{\"Attack\":5,\"ATTACK\":6}", default_env()},
      {"{\"unknown\":{\"deep\":[1,{\"x\":null}]},\"sustain\":0.5}", only_sustain},
      {"{\"attack\":1e39}", big},
      {"[0,0.01,0,0.1,0.8,0.2,0,0,0,0,false,false,false,false,\"off\",\"delayAttack\",128,0,3]", nineteen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_env(c.text), c.expected);
    EXPECT_EQ(value_env(c.text), c.expected);
  }
}

// Failures: the message from text carries a position, from a parsed value none.
TEST(EnvDto, RejectsWithExactTexts) {
  // Columns point at the last character of a plain value: the text "2" fills columns 11 to 13, so
  // the error names 13. For an array the opening bracket already shows the wrong type, and for a
  // repeated key the position is the colon after it.
  const struct {
    const char* text;
    const char* from_text;
    const char* from_value;
  } cases[] = {
      {"{\"attack\":\"2\"}", "invalid type: string \"2\", expected f32 at line 1 column 13",
       "invalid type: string \"2\", expected f32"},
      {"{\"attack\":null}", "invalid type: null, expected f32 at line 1 column 14", "invalid type: null, expected f32"},
      {"{\"legato\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 11",
       "invalid type: integer `1`, expected a boolean"},
      {"{\"envLoop\":4}", "invalid type: integer `4`, expected a string at line 1 column 12",
       "invalid type: integer `4`, expected a string"},
      {"{\"stageLoop\":[]}", "invalid type: sequence, expected a string at line 1 column 14",
       "invalid type: sequence, expected a string"},
      {"5", "invalid type: integer `5`, expected struct EnvDto at line 1 column 1",
       "invalid type: integer `5`, expected struct EnvDto"},
      {"null", "invalid type: null, expected struct EnvDto at line 1 column 4", "invalid type: null, expected struct EnvDto"},
      {"[0,0.01,0,0.1,0.8,0.2,0,0,0,0,false,false,false,false,\"off\",\"delayAttack\",128,0,0,7]",
       "trailing characters at line 1 column 83", "invalid length 20, expected fewer elements in array"},
      {"[null]", "invalid type: null, expected f32 at line 1 column 5", "invalid type: null, expected f32"},
      {"[1,true]", "invalid type: boolean `true`, expected f32 at line 1 column 7",
       "invalid type: boolean `true`, expected f32"},
      {"{\"decay\":1.5,\n \"decay\":2}", "duplicate field `decay` at line 2 column 9", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = text_env(c.text);
    // The message may be read only when there is an error, so the test stops here if the input was
    // accepted.
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.from_text);
    // A null entry marks input that just the text reader refuses, because a parsed value no longer
    // shows that a key was repeated.
    if (c.from_value != nullptr) {
      auto v = value_env(c.text);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.from_value);
    }
  }
}

TEST(EnvDto, ParsedValueHoldsARepeatedKeyOnce) {
  // The parsed value keeps the last of the two; the envelope then reads without error.
  auto env = value_env("{\"decay\":1.5,\"decay\":2}");
  ASSERT_TRUE(env.has_value()) << env.error();
  EXPECT_EQ(env->decay, 2.0f);
}

TEST(EnvDto, NonFiniteValuesAreWrittenAsStandInsThatReadBack) {
  EnvDto e;
  e.release = std::numeric_limits<float>::quiet_NaN();
  e.level = -std::numeric_limits<float>::infinity();
  // The NaN in this copy has to be replaced before the comparison, since NaN is unequal even to
  // itself.
  EnvDto expected = e;
  expected.release = 0.0f;
  // Negative infinity keeps its sign and becomes the lowest finite float, while NaN becomes zero.
  expected.level = -std::numeric_limits<float>::max();
  const std::string text = write_env(e);
  EXPECT_NE(text.find("\"release\":0.0"), std::string::npos);
  EXPECT_NE(text.find("\"level\":-3.4028235e+38"), std::string::npos);
  EXPECT_EQ(text_env(text), expected);
  EXPECT_EQ(value_env(text), expected);

  // Beyond the float range a number reads as infinite, which is written back as the
  // largest float.
  auto huge = text_env("{\"decay\":1e39}");
  ASSERT_TRUE(huge.has_value());
  EXPECT_NE(write_env(*huge).find("\"decay\":3.4028235e+38"), std::string::npos);
}

// A float field takes an integer rounded once to the nearest float: these lie just above
// the midpoint of two floats, and their nearest doubles are that midpoint.
TEST(EnvDto, IntegersRoundOnceToTheNearestFloat) {
  // Worked example: 9007199791611905 is 2^53 + 2^29 + 1, and floats there are 2^30 apart, so it
  // lies one above a midpoint and must round up to 9007200328482816. Going through a double first
  // would drop the 1, and the tie would then fall to the even neighbour, 2^53. The last case is
  // 2^53 + 1, far below a midpoint, and rounds down.
  const struct {
    const char* text;
    float attack;
  } cases[] = {
      {"{\"attack\":1152921573326323713}", 1.1529216e18f},
      {"{\"attack\":-1152921573326323713}", -1.1529216e18f},
      {"{\"attack\":9007199791611905}", 9007200328482816.0f},
      {"{\"attack\":9007199254740993}", 9007199254740992.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = text_env(c.text);
    ASSERT_TRUE(text.has_value()) << text.error();
    // The comparison is exact, as the wrong result would be the neighbouring float, which a
    // tolerance could let through.
    EXPECT_EQ(text->attack, c.attack);
    auto value = value_env(c.text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->attack, c.attack);
  }
}

TEST(EnvList, KeepsExactlyTheGivenEnvelopes) {
  std::vector<EnvDto> three(3);
  // Only the middle envelope differs, so a list read back with its members in another order would
  // not compare equal.
  three[1].attack = 0.5f;
  std::string out;
  write_envs_json(out, three);
  EXPECT_EQ(out.rfind("\"envs\":[{", 0), 0u);

  // Seven characters make up the key and its colon; the readers take the list from its opening
  // bracket.
  const std::string list = out.substr(7);
  json::JsonReader in(list);
  auto back = read_envs_json(in);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, three);
  auto value_back = envs_from_arg(*json::parse_json(list));
  ASSERT_TRUE(value_back.has_value()) << value_back.error();
  EXPECT_EQ(*value_back, three);

  std::string empty;
  write_envs_json(empty, {});
  // An empty list is still written with its key, and reading it gives no envelopes: the list is
  // not filled up with defaults.
  EXPECT_EQ(empty, "\"envs\":[]");
  json::JsonReader empty_in("[]");
  auto none = read_envs_json(empty_in);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(EnvList, RejectsNonArraysAndBadMembers) {
  // A null is refused and does not count as an empty list.
  json::JsonReader null_in("null");
  EXPECT_EQ(read_envs_json(null_in).error(), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(envs_from_arg(json::Json(nullptr)).error(), "invalid type: null, expected a sequence");
  json::JsonReader comma_in("[{},]");
  // The error is placed at the bracket, column 5, where the reader finds the list closed although
  // the comma announced another member.
  EXPECT_EQ(read_envs_json(comma_in).error(), "trailing comma at line 1 column 5");
  json::JsonReader bad_member("[{}, 3]");
  // One bad member fails the whole list, even though the first one was read. The error is that of
  // the single envelope and names the column, not the index.
  EXPECT_EQ(read_envs_json(bad_member).error(), "invalid type: integer `3`, expected struct EnvDto at line 1 column 6");
}

}  // namespace
}  // namespace moravox
