/*
 * Checks reading and writing of oscillator records. Each text is read by `read_osc_dto` directly
 * and by `osc_dto_from_arg` from a parsed value, and both are expected to give the same record.
 * Two sets of defaults are in play: `default_osc()` is the complete default record, while
 * `absent_osc` builds what a read gives when only the five required keys are there. The list tests
 * feed the output of `write_oscs_json` back through `read_oscs_json` and `oscs_from_arg`.
 */
#include "patch/osc.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::whole_text;

// The envelope inside `default_osc()`, as the writer spells it. Key order and the `.0` on whole
// numbers matter, because the test compares the entire text.
constexpr const char* kSourceEnvJson =
    "{\"delay\":0.0,\"attack\":0.005,\"hold\":0.0,\"decay\":0.1,\"sustain\":0.7,\"release\":0.2,"
    "\"attackCurve\":0.0,\"decayCurve\":0.0,\"releaseCurve\":0.0,\"quantize\":0.0,\"legato\":false,"
    "\"reset\":false,\"freerun\":false,\"invert\":false,\"envLoop\":\"off\",\"stageLoop\":\"delayAttack\","
    "\"level\":128.0,\"velCurve\":0.0,\"velEnv\":0.0}";

// The 34 values of the default in array form.
constexpr const char* kDefaultArray =
    "[\"sine\",\"\",0,0,0,0,true,0.5,\"freq\",64,\"semitone\",false,0,0,100,128,0,\"self\",0,0,"
    "[0,0.005,0,0.1,0.7,0.2],0.5,0.6,0.3,0.5,0.3,0.5,\"guitar\",false,0,0.3,[1,1,1,1,1,1],"
    "[0.8,0.8,0.8,0.8,0.8,0.8],0.5";

auto text_osc(std::string_view text) { return whole_text(read_osc_dto, text); }
auto value_osc(std::string_view text) { return parsed_value(osc_dto_from_arg, text); }

// A record read with only the five required keys: every other field at its absent value.
OscDto absent_osc(std::string source, float level) {
  // Starts from the default and changes just the fields whose absent value differs from it.
  // `superDetune`, for example, is 0.5 in `default_osc()` but 64 when a record leaves its key out,
  // so the two sets must not be merged.
  OscDto o = default_osc();
  o.source = std::move(source);
  o.level = level;
  o.env = default_env();
  o.superDetune = 64.0f;
  o.superMix = 0.3f;
  o.ksBrightness = 64.0f;
  o.ksDecay = 64.0f;
  o.dx7Decay = 64.0f;
  return o;
}

TEST(OscDto, DefaultIsWrittenWithAll34KeysInOrder) {
  const std::string expected = std::string(
      "{\"source\":\"sine\",\"wtName\":\"\",\"octave\":0,\"tune\":0.0,\"ratio\":0.0,\"level\":0.0,\"on\":true,"
      "\"pan\":0.5,\"mode\":\"freq\",\"width\":64.0,\"pitchMode\":\"semitone\",\"invert\":false,\"phase\":0.0,"
      "\"feedback\":0.0,\"keytrack\":100.0,\"initialLevel\":128.0,\"envLevel\":0.0,\"envSource\":\"self\","
      "\"velocity\":0.0,\"polyat\":0.0,\"env\":") + kSourceEnvJson +
      ",\"superDetune\":0.5,\"superMix\":0.6,\"ksDamping\":0.3,\"ksBrightness\":0.5,\"ksDispersion\":0.3,"
      "\"ksDecay\":0.5,\"ksExcite\":\"guitar\",\"ksSub\":false,\"dx7Algorithm\":0.0,\"dx7Feedback\":0.3,"
      "\"dx7Ratios\":[1.0,1.0,1.0,1.0,1.0,1.0],\"dx7Levels\":[0.8,0.8,0.8,0.8,0.8,0.8],\"dx7Decay\":0.5}";
  EXPECT_EQ(section_test::written(write_osc_json, default_osc()), expected);
  EXPECT_EQ(json::record_of<OscDto>().size(), 34u);
}

TEST(OscDto, ReadsAbsentValuesAliasesAndArrayForms) {
  OscDto minimal = absent_osc("saw", 1.0f);

  // `superSpread` is read into `superDetune` and `superMangle` into `superMix`.
  OscDto aliases = absent_osc("saw", 1.0f);
  aliases.superDetune = 0.7f;
  aliases.superMix = 0.2f;

  // A negative octave is valid, and the mode word is not checked against known names. `tune` shows
  // an integer, 5, read into a float field.
  OscDto numbers = absent_osc("pulse", 0.0f);
  numbers.octave = -2;
  numbers.tune = 5.0f;
  numbers.mode = "wobble";

  // The two lists keep the length they are given: three ratios are not filled up to six, and an
  // empty list of levels stays empty instead of taking the default six.
  OscDto lists = absent_osc("sine", 0.0f);
  lists.dx7Ratios = {0.5f, 2.0f, 15.0f};
  lists.dx7Levels = {};

  OscDto given_env = absent_osc("sine", 0.0f);
  given_env.env.release = 1.0f;

  // Six elements are the shortest array that reads, since `level` is the sixth and the last
  // required field. Everything after it takes its absent value, just as in an object.
  OscDto first_six = absent_osc("saw", 1.0f);
  first_six.wtName = "Saw";

  const struct {
    const char* text;
    OscDto expected;
  } cases[] = {
      {"{\"source\":\"saw\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":1}", minimal},
      // Keys that differ in their capitals are passed over like any unknown key.
      {"{\"source\":\"saw\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":1,\"supermix\":0.9,\"OCTAVE\":3,"
       "\"extra\":{\"deep\":[null,{}]}}",
       minimal},
      {"{\"source\":\"saw\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":1,\"superSpread\":0.7,"
       "\"superMangle\":0.2}",
       aliases},
      {"{\"source\":\"pulse\",\"octave\":-2,\"tune\":5,\"ratio\":0,\"level\":0,\"mode\":\"wobble\"}", numbers},
      {"{\"source\":\"sine\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":0,\"dx7Ratios\":[0.5,2,15],"
       "\"dx7Levels\":[]}",
       lists},
      // A given envelope fills its own missing keys from the envelope default.
      {"{\"source\":\"sine\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":0,\"env\":{\"release\":1.0}}", given_env},
      {"[\"saw\",\"Saw\",0,0,0,1]", first_six},
      {"[\"sine\",\"\",0,0,0,0,true,0.5,\"freq\",64,\"semitone\",false,0,0,100,128,0,\"self\",0,0]",
       absent_osc("sine", 0.0f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_osc(c.text), c.expected);
    EXPECT_EQ(value_osc(c.text), c.expected);
  }

  // All 34 elements give the default itself, own envelope included.
  const std::string full = std::string(kDefaultArray) + "]";
  // The envelope element lists only its first six values; the others are filled from the envelope
  // default, and the result still equals the default record.
  EXPECT_EQ(text_osc(full), default_osc());
  EXPECT_EQ(value_osc(full), default_osc());
}

// The alias is a name for input alone: 0.7 read under `superSpread` has to come out under
// `superDetune`, so a record that is read and written again moves to the main key.
TEST(OscDto, AliasIsNeverWritten) {
  auto o = value_osc("{\"source\":\"s\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":0,\"superSpread\":0.7}");
  ASSERT_TRUE(o.has_value()) << o.error();
  const std::string text = section_test::written(write_osc_json, *o);
  EXPECT_NE(text.find("\"superDetune\":0.7,"), std::string::npos);
  EXPECT_EQ(text.find("superSpread"), std::string::npos);
}

TEST(OscDto, RejectsWithExactTexts) {
  // `kDefaultArray` has no closing bracket, so each use supplies its own ending. Its 192
  // characters and the comma put both faults at column 194: the 0 of a 35th element, or the
  // bracket after a trailing comma.
  const std::string too_long = std::string(kDefaultArray) + ",0]";
  const std::string trailing_comma = std::string(kDefaultArray) + ",]";
  // A bad or repeated field is reported before missing ones, which are looked for once the object
  // ends; the first in field order is named. A short array reports the position of the first
  // required element it lacks, not its own length: `["saw"]` gives 2, because position 1,
  // `wtName`, may be absent and position 2, `octave`, may not. A key together with its alias is a
  // duplicate in the value route too, since a parsed value keeps both names. 3000000000 exceeds
  // the largest i32, 2147483647.
  expect_failures(read_osc_dto, osc_dto_from_arg,
                  {
                      {"{\"source\":\"saw\",\"octave\":0,\"tune\":0,\"ratio\":0}",
                       "missing field `level` at line 1 column 46", "missing field `level`"},
                      {"{\"tune\":0,\"ratio\":0,\"level\":1}", "missing field `source` at line 1 column 30",
                       "missing field `source`"},
                      {"{}", "missing field `source` at line 1 column 2", "missing field `source`"},
                      {"{\"source\":\"saw\",\"OCTAVE\":0,\"tune\":0,\"ratio\":0,\"level\":1}",
                       "missing field `octave` at line 1 column 56", "missing field `octave`"},
                      {"{\"superDetune\":0.5,\"superSpread\":0.7}", "duplicate field `superDetune` at line 1 column 33",
                       "duplicate field `superDetune`"},
                      {"{\"superMangle\":0.5,\"superMix\":0.7}", "duplicate field `superMix` at line 1 column 30",
                       "duplicate field `superMix`"},
                      {"{\"mode\":\"pw\",\n\"mode\":\"sync\"}", "duplicate field `mode` at line 2 column 7", nullptr},
                      {"{\"octave\":1.0}", "invalid type: floating point `1.0`, expected i32 at line 1 column 13",
                       "invalid type: floating point `1.0`, expected i32"},
                      {"{\"octave\":3000000000}", "invalid value: integer `3000000000`, expected i32 at line 1 column 20",
                       "invalid value: integer `3000000000`, expected i32"},
                      {"{\"on\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 7",
                       "invalid type: integer `1`, expected a boolean"},
                      {"{\"ksSub\":\"yes\"}", "invalid type: string \"yes\", expected a boolean at line 1 column 14",
                       "invalid type: string \"yes\", expected a boolean"},
                      {"{\"pan\":\"0.5\"}", "invalid type: string \"0.5\", expected f32 at line 1 column 12",
                       "invalid type: string \"0.5\", expected f32"},
                      {"{\"ksExcite\":3}", "invalid type: integer `3`, expected a string at line 1 column 13",
                       "invalid type: integer `3`, expected a string"},
                      {"{\"env\":null}", "invalid type: null, expected struct EnvDto at line 1 column 11",
                       "invalid type: null, expected struct EnvDto"},
                      {"{\"env\":{\"attack\":\"fast\"}}",
                       "invalid type: string \"fast\", expected f32 at line 1 column 23",
                       "invalid type: string \"fast\", expected f32"},
                      {"{\"dx7Ratios\":null}", "invalid type: null, expected a sequence at line 1 column 17",
                       "invalid type: null, expected a sequence"},
                      {"{\"dx7Levels\":[1,null]}", "invalid type: null, expected f32 at line 1 column 20",
                       "invalid type: null, expected f32"},
                      {"\"saw\"", "invalid type: string \"saw\", expected struct OscDto at line 1 column 5",
                       "invalid type: string \"saw\", expected struct OscDto"},
                      {"[]", "invalid length 0, expected struct OscDto with 34 elements at line 1 column 2",
                       "invalid length 0, expected struct OscDto with 34 elements"},
                      {"[\"saw\"]", "invalid length 2, expected struct OscDto with 34 elements at line 1 column 7",
                       "invalid length 2, expected struct OscDto with 34 elements"},
                      {"[\"saw\",\"\"]", "invalid length 2, expected struct OscDto with 34 elements at line 1 column 10",
                       "invalid length 2, expected struct OscDto with 34 elements"},
                      {"[\"saw\",\"\",0]", "invalid length 3, expected struct OscDto with 34 elements at line 1 column 12",
                       "invalid length 3, expected struct OscDto with 34 elements"},
                      {"[\"saw\",\"\",0,0,0]",
                       "invalid length 5, expected struct OscDto with 34 elements at line 1 column 16",
                       "invalid length 5, expected struct OscDto with 34 elements"},
                      {"[\"saw\",null]", "invalid type: null, expected a string at line 1 column 11",
                       "invalid type: null, expected a string"},
                      {too_long.c_str(), "trailing characters at line 1 column 194",
                       "invalid length 35, expected fewer elements in array"},
                      {trailing_comma.c_str(), "trailing comma at line 1 column 194", nullptr},
                  });
}

TEST(OscDto, NonFiniteNumbersAreWrittenAsStandInsThatReadBack) {
  OscDto o = default_osc();
  // NaN has no nearest number and becomes 0.0, while an infinity becomes the largest finite float.
  // The second value sits in a list, so list elements are covered too.
  o.tune = std::numeric_limits<float>::quiet_NaN();
  o.dx7Levels[2] = std::numeric_limits<float>::infinity();
  const std::string text = section_test::written(write_osc_json, o);
  EXPECT_NE(text.find("\"tune\":0.0,"), std::string::npos);
  EXPECT_NE(text.find("[0.8,0.8,3.4028235e+38,0.8,0.8,0.8]"), std::string::npos);
  OscDto expected = o;
  expected.tune = 0.0f;
  expected.dx7Levels[2] = std::numeric_limits<float>::max();
  EXPECT_EQ(value_osc(text), expected);
  // 1e39 lies beyond the float range: it reads as an infinity.
  auto big = value_osc("{\"source\":\"s\",\"octave\":0,\"tune\":1e39,\"ratio\":0,\"level\":0}");
  ASSERT_TRUE(big.has_value()) << big.error();
  // Reading keeps the infinity; it is on writing that it turns into the largest finite float.
  EXPECT_EQ(big->tune, std::numeric_limits<float>::infinity());
}

// Draws come in statement order from one seeded generator, so a field added in the middle changes
// all values drawn after it. In the envelope three members are random and the others keep their
// initial values.
OscDto random_osc(section_test::RandomValues& r) {
  OscDto o;
  o.source = r.text();
  o.wtName = r.text();
  o.octave = r.i32();
  o.tune = r.f32();
  o.ratio = r.f32();
  o.level = r.f32();
  o.on = r.flag();
  o.pan = r.f32();
  o.mode = r.text();
  o.width = r.f32();
  o.pitchMode = r.text();
  o.invert = r.flag();
  o.phase = r.f32();
  o.feedback = r.f32();
  o.keytrack = r.f32();
  o.initialLevel = r.f32();
  o.envLevel = r.f32();
  o.envSource = r.text();
  o.velocity = r.f32();
  o.polyat = r.f32();
  o.env.attack = r.f32();
  o.env.legato = r.flag();
  o.env.envLoop = r.text();
  o.superDetune = r.f32();
  o.superMix = r.f32();
  o.ksDamping = r.f32();
  o.ksBrightness = r.f32();
  o.ksDispersion = r.f32();
  o.ksDecay = r.f32();
  o.ksExcite = r.text();
  o.ksSub = r.flag();
  o.dx7Algorithm = r.f32();
  o.dx7Feedback = r.f32();
  // Lengths run from 0 to 8, so lists both shorter and longer than the default six are covered.
  o.dx7Ratios = r.floats(8);
  o.dx7Levels = r.floats(8);
  o.dx7Decay = r.f32();
  return o;
}

TEST(OscDto, RandomRecordsWriteReadWriteIdentically) {
  section_test::RandomValues r(0x05C1);
  std::vector<OscDto> list;
  for (int i = 0; i < 300; ++i) {
    const OscDto o = random_osc(r);
    const std::string text = section_test::written(write_osc_json, o);
    auto from_text = text_osc(text);
    ASSERT_TRUE(from_text.has_value()) << from_text.error() << "\n" << text;
    // Comparing texts as well as records catches what record equality misses, such as the sign of
    // a zero, since -0.0 equals 0.0.
    EXPECT_EQ(section_test::written(write_osc_json, *from_text), text);
    EXPECT_EQ(*from_text, o);
    EXPECT_EQ(value_osc(text), o);
    if (i < 5) list.push_back(o);
  }
  // The list keeps exactly the oscillators given, in order.
  std::string out;
  write_oscs_json(out, list);
  ASSERT_EQ(out.rfind("\"oscs\":[", 0), 0u);
  // Drops the 7 characters of `"oscs":` so that the text starts with the array; the writer gives
  // key and value without enclosing braces.
  const std::string array = out.substr(7);
  EXPECT_EQ(whole_text(read_oscs_json, array), list);
  EXPECT_EQ(parsed_value(oscs_from_arg, array), list);
}

TEST(OscList, HoldsExactlyTheGivenElements) {
  const std::string one = "{\"source\":\"saw\",\"octave\":0,\"tune\":0,\"ratio\":0,\"level\":1}";
  auto three = whole_text(read_oscs_json, "[" + one + "," + one + "," + one + "]");
  ASSERT_TRUE(three.has_value()) << three.error();
  EXPECT_EQ(three->size(), 3u);
  auto none = parsed_value(oscs_from_arg, "[]");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  std::string empty;
  // An empty list is still written with its key, not left out.
  write_oscs_json(empty, {});
  EXPECT_EQ(empty, "\"oscs\":[]");

  EXPECT_EQ(whole_text(read_oscs_json, "null").error(), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(parsed_value(oscs_from_arg, "{}").error(), "invalid type: map, expected a sequence");
  // The element is 56 characters long, so the bracket after the trailing comma is character 1 + 56
  // + 1 + 1 = 59.
  EXPECT_EQ(whole_text(read_oscs_json, "[" + one + ",]").error(), "trailing comma at line 1 column 59");
  // One bad element fails the whole list, and the message does not say which element it was.
  EXPECT_EQ(parsed_value(oscs_from_arg, "[" + one + ",{}]").error(), "missing field `source`");
}

}  // namespace
}  // namespace moravox
