/*
 * Checks how lists of LFO settings are written as JSON and read back, both directly from text and
 * from an already parsed value. The same element goes through both readers, which must agree on
 * the values and, apart from the position in the text, nearly always on the error message. Other
 * tests pin the written key order, send random lists through a write, read and write again, and
 * check the finite numbers written in place of NaN and infinity.
 */
#include "patch/lfo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::parsed_value;
using section_test::whole_text;

// A single LFO has no reader of its own: every case goes through the list readers.
json::Result<LfoDto> text_lfo(std::string_view element) {
  auto list = whole_text(read_lfos_json, "[" + std::string(element) + "]");
  if (!list) return std::unexpected(list.error());
  return list->at(0);
}
// The counterpart of text_lfo for parsed values; its errors carry no line or column.
json::Result<LfoDto> value_lfo(std::string_view element) {
  auto list = parsed_value(lfos_from_arg, "[" + std::string(element) + "]");
  if (!list) return std::unexpected(list.error());
  return list->at(0);
}

// Compares the entire text, so the key order and the decimal point on whole floats are fixed too.
// An empty list still writes its key with "[]".
TEST(LfoDto, DefaultIsWrittenWithAll18KeysInOrder) {
  EXPECT_EQ(section_test::written(write_lfos_json, std::vector<LfoDto>{default_lfo()}),
            "\"lfos\":[{\"rate\":4.0,\"wave\":\"Sine\",\"dest\":\"off\",\"amount\":0.0,\"delay\":0.0,\"fadeIn\":0.0,"
            "\"phase\":0.0,\"level\":1.0,\"trigSync\":\"poly\",\"oneShot\":false,\"quantize\":0.0,\"smooth\":0.0,"
            "\"sync\":false,\"div\":10.0,\"midiTempo\":false,\"steps\":8.0,\"semiLock\":false,\"stepValues\":[]}]");
  EXPECT_EQ(section_test::written(write_lfos_json, std::vector<LfoDto>{}), "\"lfos\":[]");
}

// Only rate, wave, dest and amount are required, and the other fields keep the values of
// default_lfo. An element may also be an array, which fills the fields by position and may stop
// after the fourth.
TEST(LfoDto, ReadsRequiredKeysAndAbsentDefaults) {
  LfoDto four = default_lfo();
  four.rate = 2.5f;
  four.wave = "Square";
  four.dest = "cutoff";
  four.amount = 800.0f;

  // Unknown words for wave and dest are kept as given; the readers check that they are strings,
  // not what they say.
  LfoDto odd_words = default_lfo();
  odd_words.wave = "Wobble";
  odd_words.dest = "everywhere";

  // The div of 10 equals the default, so what this case shows is that an integer is accepted for a
  // float field.
  LfoDto int_div = four;
  int_div.div = 10.0f;
  int_div.sync = true;

  // The list of step values is not cut to the steps field, which stays at 8 here while 100 values
  // are read.
  LfoDto many_steps = four;
  many_steps.stepValues.assign(100, -1.5f);
  std::string hundred = "{\"rate\":2.5,\"wave\":\"Square\",\"dest\":\"cutoff\",\"amount\":800,\"stepValues\":[";
  for (int i = 0; i < 100; ++i) hundred += i == 0 ? "-1.5" : ",-1.5";
  hundred += "]}";

  // In the second row Level and LEVEL are unknown keys and are ignored, because key names are
  // case-sensitive; level stays at 1.0.
  const struct {
    std::string text;
    LfoDto expected;
  } cases[] = {
      {"{\"rate\":2.5,\"wave\":\"Square\",\"dest\":\"cutoff\",\"amount\":800}", four},
      {"{\"amount\":800,\"dest\":\"cutoff\",\"wave\":\"Square\",\"rate\":2.5,\"Level\":0,\"LEVEL\":0}", four},
      {"[2.5,\"Square\",\"cutoff\",800]", four},
      {"{\"rate\":4,\"wave\":\"Wobble\",\"dest\":\"everywhere\",\"amount\":0}", odd_words},
      {"{\"rate\":2.5,\"wave\":\"Square\",\"dest\":\"cutoff\",\"amount\":800,\"div\":10,\"sync\":true}", int_div},
      {hundred, many_steps},
      {"[4,\"Sine\",\"off\",0,0,0,0,1,\"poly\",false,0,0,false,10,false,8,false,[]]", default_lfo()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_lfo(c.text), c.expected);
    EXPECT_EQ(value_lfo(c.text), c.expected);
  }
  // The absent level is 1.0, not 0.
  EXPECT_EQ(value_lfo("[1,\"Sine\",\"pitch\",2]")->level, 1.0f);
}

// A wrong type is reported as soon as it is met, so a bad div wins over the missing rate, while
// missing fields are found at the closing brace. With 19 array elements the messages differ: the
// text reader stops at the extra element in column 71, and the value reader knows the full length.
TEST(LfoDto, RejectsWithExactTexts) {
  const struct {
    const char* element;
    const char* from_text;  // positions count the enclosing '[' as column 1
    const char* from_value;
  } cases[] = {
      {"{\"rate\":1,\"wave\":\"Sine\",\"dest\":\"off\"}", "missing field `amount` at line 1 column 38",
       "missing field `amount`"},
      {"{}", "missing field `rate` at line 1 column 3", "missing field `rate`"},
      {"{\"Rate\":1,\"wave\":\"Sine\",\"dest\":\"off\",\"amount\":0}", "missing field `rate` at line 1 column 49",
       "missing field `rate`"},
      {"[1,\"Sine\",\"off\"]", "invalid length 3, expected struct LfoDto with 18 elements at line 1 column 17",
       "invalid length 3, expected struct LfoDto with 18 elements"},
      {"[]", "invalid length 0, expected struct LfoDto with 18 elements at line 1 column 3",
       "invalid length 0, expected struct LfoDto with 18 elements"},
      {"[4,\"Sine\",\"off\",0,0,0,0,1,\"poly\",false,0,0,false,10,false,8,false,[],0]",
       "trailing characters at line 1 column 71", "invalid length 19, expected fewer elements in array"},
      {"{\"div\":\"1/8\"}", "invalid type: string \"1/8\", expected f32 at line 1 column 13",
       "invalid type: string \"1/8\", expected f32"},
      {"{\"sync\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 10",
       "invalid type: integer `1`, expected a boolean"},
      {"{\"stepValues\":[1,null]}", "invalid type: null, expected f32 at line 1 column 22",
       "invalid type: null, expected f32"},
      {"{\"stepValues\":{}}", "invalid type: map, expected a sequence at line 1 column 16",
       "invalid type: map, expected a sequence"},
      {"{\"trigSync\":0}", "invalid type: integer `0`, expected a string at line 1 column 14",
       "invalid type: integer `0`, expected a string"},
      {"null", "invalid type: null, expected struct LfoDto at line 1 column 5",
       "invalid type: null, expected struct LfoDto"},
      {"{\"wave\":\"Saw Up\",\"wave\":\"S&H\"}", "duplicate field `wave` at line 1 column 25", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    auto t = text_lfo(c.element);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.from_text);
    // The duplicate key has no value form, since an object value holds one entry per key.
    if (c.from_value != nullptr) {
      auto v = value_lfo(c.element);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.from_value);
    }
  }
}

// Seven elements stay seven and none stay none: the readers neither pad nor cut the list.
TEST(LfoList, HoldsExactlyTheGivenLfos) {
  const std::string one = "{\"rate\":4,\"wave\":\"Sine\",\"dest\":\"off\",\"amount\":0}";
  std::string seven = "[";
  for (int i = 0; i < 7; ++i) seven += (i == 0 ? "" : ",") + one;
  seven += "]";
  EXPECT_EQ(whole_text(read_lfos_json, seven)->size(), 7u);
  EXPECT_EQ(parsed_value(lfos_from_arg, seven)->size(), 7u);
  EXPECT_TRUE(whole_text(read_lfos_json, "[]")->empty());
  EXPECT_EQ(whole_text(read_lfos_json, "null").error(), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(parsed_value(lfos_from_arg, "null").error(), "invalid type: null, expected a sequence");
  // The element is 48 characters long, so the brackets and comma put the closing bracket in column
  // 51, where the error is reported.
  EXPECT_EQ(whole_text(read_lfos_json, "[" + one + ",]").error(), "trailing comma at line 1 column 51");
}

// Sets all 18 fields. A field added to LfoDto has to be added here as well, or it keeps its
// default and the round trip says little about it.
LfoDto random_lfo(section_test::RandomValues& r) {
  LfoDto l;
  l.rate = r.f32();
  l.wave = r.text();
  l.dest = r.text();
  l.amount = r.f32();
  l.delay = r.f32();
  l.fadeIn = r.f32();
  l.phase = r.f32();
  l.level = r.f32();
  l.trigSync = r.text();
  l.oneShot = r.flag();
  l.quantize = r.f32();
  l.smooth = r.f32();
  l.sync = r.flag();
  l.div = r.f32();
  l.midiTempo = r.flag();
  l.steps = r.f32();
  l.semiLock = r.flag();
  l.stepValues = r.floats(70);
  return l;
}

// Writing the list again and comparing texts also catches differences that comparing the records
// would hide, such as 0.0 against -0.0.
TEST(LfoDto, RandomListsWriteReadWriteIdentically) {
  section_test::RandomValues r(0x1F0);
  for (int i = 0; i < 60; ++i) {
    std::vector<LfoDto> list(r.below(7));
    for (LfoDto& l : list) l = random_lfo(r);
    const std::string out = section_test::written(write_lfos_json, list);
    // Skips the seven characters of "lfos": so that the array alone is left for the readers.
    const std::string array = out.substr(7);
    auto back = whole_text(read_lfos_json, array);
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << array;
    EXPECT_EQ(*back, list);
    EXPECT_EQ(section_test::written(write_lfos_json, *back), out);
    EXPECT_EQ(parsed_value(lfos_from_arg, array), list);
  }
}

// NaN is written as 0.0 and infinity as the largest 32-bit float, which keeps the output valid
// JSON that the reader accepts for a float field.
TEST(LfoDto, NonFiniteValuesAreWrittenAsStandInsThatReadBack) {
  LfoDto l = default_lfo();
  l.rate = std::numeric_limits<float>::quiet_NaN();
  l.stepValues = {1.0f, std::numeric_limits<float>::infinity()};
  const std::string out = section_test::written(write_lfos_json, std::vector<LfoDto>{l});
  // Calling rfind with position 0 tests whether the text starts with this piece.
  EXPECT_EQ(out.rfind("\"lfos\":[{\"rate\":0.0,", 0), 0u);
  EXPECT_NE(out.find("\"stepValues\":[1.0,3.4028235e+38]"), std::string::npos);
  // The result cannot be compared with l itself, because NaN is not equal to anything, itself
  // included.
  LfoDto expected = l;
  expected.rate = 0.0f;
  expected.stepValues[1] = std::numeric_limits<float>::max();
  EXPECT_EQ(whole_text(read_lfos_json, out.substr(7)), std::vector<LfoDto>{expected});
}

}  // namespace
}  // namespace moravox
