/*
 * Reads small JSON texts into the two settings records and checks the values, the defaults and the
 * exact error texts. Both readers take either an object with named keys or an array in field
 * order, and what the input leaves out keeps its default. The first test fixes the defaults and
 * field counts on which the later array cases rest.
 */
#include "app/player_settings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace moravox {
namespace {

// A text that does not parse fails the test here, with the text shown, and yields a default Json
// so that the caller can go on.
json::Json parse(std::string_view text) {
  auto v = json::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.value_or(json::Json());
}

TEST(PlayerSettingsTest, DefaultsAreThePlayersDefaults) {
  const GenDto g = *gen_dto_from_value(parse("{}"));
  EXPECT_EQ(g, GenDto{});
  EXPECT_EQ(g.seed, 12345u);
  EXPECT_EQ(g.mix, (std::vector<float>{110, 120, 90, 150, 10, 10, 20, 2, 40, 120, 45}));
  EXPECT_EQ(g.mute.size(), 11u);
  EXPECT_TRUE(g.sea);
  // The array cases depend on this count: 15 elements are accepted and 16 refused. For ClsDto the
  // limit is 17, so 18 are refused.
  EXPECT_EQ(json::record_of<GenDto>().size(), 15u);
  const ClsDto c = *cls_dto_from_value(parse("[]"));
  EXPECT_EQ(c, ClsDto{});
  EXPECT_EQ(c.pan, std::vector<float>(10, 0.5f));
  EXPECT_EQ(json::record_of<ClsDto>().size(), 17u);
}

TEST(PlayerSettingsTest, GeneratorReaderCases) {
  struct Case {
    const char* json;
    const char* error;  // empty: accepted
  };
  // The seed rows probe the edges of u32: 4294967295 is its largest value, and one more is refused
  // rather than wrapped to 0. A key given as null is an error, unlike a key left out.
  const Case cases[] = {
      {R"({"seed":4294967295})", ""},
      {R"({"seed":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"seed":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"seed":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"seed":null})", "invalid type: null, expected u32"},
      {R"({"on":null})", "invalid type: null, expected a boolean"},
      {R"({"mix":[1,"a"]})", "invalid type: string \"a\", expected f32"},
      {R"({"patches":"pad"})", "invalid type: string \"pad\", expected a sequence"},
      {"null", "invalid type: null, expected struct GenDto"},
      {"7", "invalid type: integer `7`, expected struct GenDto"},
      {"[false,1,2,false,0.5,false,60,10,[],[],[],5000,false,true,[],0]",
       "invalid length 16, expected fewer elements in array"},
      {"[false,1,2,false,0.5,false,60,10,[],[],[],5000,false,true,[]]", ""},
  };
  for (const Case& c : cases) {
    auto r = gen_dto_from_value(parse(c.json));
    if (*c.error == '\0') {
      EXPECT_TRUE(r.has_value()) << c.json << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
  // The table checks only acceptance; this checks that the value arrives exactly, since a detour
  // through float would round it to 4294967296.
  EXPECT_EQ(gen_dto_from_value(parse(R"({"seed":4294967295})"))->seed, 4294967295u);
}

TEST(PlayerSettingsTest, ObjectAndArrayForms) {
  // An unknown key is skipped together with its nested value, and seed, which is absent, keeps its
  // default.
  const GenDto object = *gen_dto_from_value(
      parse(R"({"on":true,"volume":25,"mood":0.1,"mix":[1,2],"unknown":{"deep":[null]},"patches":["Pad",""]})"));
  EXPECT_TRUE(object.on);
  EXPECT_EQ(object.volume, 25.0f);
  EXPECT_EQ(object.mood, 0.1f);  // rounded to single precision
  EXPECT_EQ(object.mix, (std::vector<float>{1, 2}));  // any length; the player fills the rest
  EXPECT_EQ(object.patches, (std::vector<std::string>{"Pad", ""}));
  EXPECT_EQ(object.seed, 12345u);

  // Elements fill fields by position: true goes to on, 99 to seed, 2.5 to autoMinutes, and the
  // remaining twelve fields stay at their defaults.
  const GenDto three = *gen_dto_from_value(parse("[true,99,2.5]"));
  GenDto expected;
  expected.on = true;
  expected.seed = 99;
  expected.autoMinutes = 2.5f;
  EXPECT_EQ(three, expected);

  const ClsDto cls = *cls_dto_from_value(parse(R"({"style":9,"soundSet":"Chamber","mute":[true],"x":1})"));
  EXPECT_EQ(cls.style, 9u);  // values are kept; the composer clamps them
  EXPECT_EQ(cls.soundSet, "Chamber");
  EXPECT_EQ(cls.mute, std::vector<bool>{true});
  auto too_long = cls_dto_from_value(parse("[false,1,0,2024,0,false,1,false,70,[],[],[],[],100,true,[],\"\",1]"));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error(), "invalid length 18, expected fewer elements in array");
  auto wrong = cls_dto_from_value(parse("\"x\""));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "invalid type: string \"x\", expected struct ClsDto");
}

}  // namespace
}  // namespace moravox
