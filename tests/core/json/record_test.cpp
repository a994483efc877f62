// The descriptor mechanism on a small fixture record that uses every option: required
// fields between optional ones, an absent value that differs from the default, an alias,
// a nested record, a list of records, a fitted list and a custom reader.
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/env.hpp"

namespace moravox::test_records {

struct Step {
  bool on = false;
  float note = 0.0f;
  bool operator==(const Step&) const = default;
};

// The initialisers describe a freshly made Voice. What a missing key gives is set apart from them,
// by absent() in the record below; a field without it, such as ratios, keeps its initialiser. The
// defaulted equality lets the tests compare whole voices after a round trip.
struct Voice {
  std::string source = "sine";    // required
  std::string label;              // optional
  std::int32_t octave = 0;        // required
  float spread = 0.5f;            // absent: 64.0
  // The lambda is called on the spot, so each new Voice starts with this attack, while a text
  // without "env" gives a plain EnvDto{}.
  EnvDto env = [] {               // absent: the envelope default
    EnvDto e;
    e.attack = 0.005f;
    return e;
  }();
  // The length matches fit(4) in the record, so a default Voice is read back unchanged.
  std::vector<Step> steps = std::vector<Step>(4);  // fitted to 4
  std::vector<float> ratios = {1.0f, 1.0f};
  std::uint8_t count = 3;
  std::string upper = "A";        // custom reader: upper-cases ASCII
  bool operator==(const Voice&) const = default;
};

// The argument carries no data and only selects the overload. Because Step and Voice belong to
// this namespace, argument-dependent lookup finds these functions here. Declaring both first lets
// the record of Voice rely on that of Step whatever the order of the definitions.
const json::Record<Step>& json_record(std::type_identity<Step>);
const json::Record<Voice>& json_record(std::type_identity<Voice>);

const json::Record<Step>& json_record(std::type_identity<Step>) {
  // Built once on the first call and kept until the program ends, so the returned reference stays
  // valid. The order of the fields is also their order in the array form: [true,2] sets on, then
  // note.
  static const json::Record<Step> record("Step", json::field("on", &Step::on), json::field("note", &Step::note));
  return record;
}

// Consumes exactly one token. A reader error is passed on as it is, while a wrong type goes
// through in.fail, which adds the position to the message.
json::Status upper_text(json::JsonReader& in, std::string& out) {
  auto t = in.next_token();
  if (!t) return std::unexpected(t.error());
  if (t->kind != json::Token::Kind::String) return in.fail(json::invalid_type(t->found(), "an upper-case word"));
  out.assign(t->text);
  // Changes only a to z, so the bytes of multi-byte characters stay whole and the locale has no
  // say.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return {};
}

// The counterpart of upper_text for a parsed value. There is no position to report here, so the
// bare message is returned. Both functions must keep the same rule and wording, or the two routes
// would disagree on the same input.
json::Status upper_value(const json::Json& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(json::found_of(v), "an upper-case word"));
  out = v.get<std::string>();
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return {};
}

const json::Record<Voice>& json_record(std::type_identity<Voice>) {
  using json::field;
  // This order fixes the order of writing, the positions in the array form and which missing
  // required field is reported first, so moving a line changes all three. The alias is accepted
  // when reading but is never written.
  static const json::Record<Voice> record(
      "Voice",
      field("source", &Voice::source).required(),
      field("label", &Voice::label),
      field("octave", &Voice::octave).required(),
      field("spread", &Voice::spread).absent(64.0f).alias("width"),
      field("env", &Voice::env).absent(EnvDto{}),
      field("steps", &Voice::steps).fit(4),
      field("ratios", &Voice::ratios),
      field("count", &Voice::count),
      field("upper", &Voice::upper).read_text_with(upper_text).read_value_with(upper_value));
  return record;
}

namespace {

const auto& voice_record() { return json::record_of<Voice>(); }

json::Result<Voice> from_text(std::string_view s) { return voice_record().parse(s); }
// Parses to a generic value first and then reads the record from it. parse_json keeps the last of
// two equal keys here, so the record sees a duplicate only when a field comes under both its name
// and its alias. Errors found by the record carry no position, unlike those of parse_json.
json::Result<Voice> from_value(std::string_view s) {
  auto v = json::parse_json(s);
  if (!v) return std::unexpected(v.error());
  return voice_record().from_value(*v);
}

TEST(Record, WritesEveryFieldInDeclarationOrder) {
  Voice v;
  v.steps[1].on = true;
  std::string out;
  voice_record().write(out, v);
  EXPECT_EQ(out,
            "{\"source\":\"sine\",\"label\":\"\",\"octave\":0,\"spread\":0.5,\"env\":{\"delay\":0.0,\"attack\":0.005,"
            "\"hold\":0.0,\"decay\":0.1,\"sustain\":0.8,\"release\":0.2,\"attackCurve\":0.0,\"decayCurve\":0.0,"
            "\"releaseCurve\":0.0,\"quantize\":0.0,\"legato\":false,\"reset\":false,\"freerun\":false,\"invert\":false,"
            "\"envLoop\":\"off\",\"stageLoop\":\"delayAttack\",\"level\":128.0,\"velCurve\":0.0,\"velEnv\":0.0},"
            "\"steps\":[{\"on\":false,\"note\":0.0},{\"on\":true,\"note\":0.0},{\"on\":false,\"note\":0.0},"
            "{\"on\":false,\"note\":0.0}],\"ratios\":[1.0,1.0],\"count\":3,\"upper\":\"A\"}");
  EXPECT_EQ(voice_record().to_json(v), out);
  // The result equals v only if the read succeeded, so this checks success and content at once.
  EXPECT_EQ(voice_record().parse(out), v);
}

TEST(Record, ValueFormHoldsSortedKeysAndExactDoubles) {
  Voice v;
  v.spread = 0.8f;
  const json::Json value = voice_record().to_value(v);
  // The first 40 characters are enough to show the sorted keys and the widened float: 0.005f
  // becomes 0.00499999988... as a double, while the text form writes 0.005.
  EXPECT_EQ(json::write_json(value).substr(0, 40), "{\"count\":3,\"env\":{\"attack\":0.00499999988");
  EXPECT_EQ(value.at("spread").get<double>(), static_cast<double>(0.8f));
  EXPECT_TRUE(value.at("count").is_number_unsigned());
  EXPECT_TRUE(value.at("octave").is_number_integer());
  EXPECT_EQ(voice_record().from_value(value), v);
}

// A float field reads its decimal text rounded once: a hair above the midpoint of 1 and the
// next float is the next float.
TEST(Record, FloatFieldsRoundTheirTextOnce) {
  // The final 1 lies beyond the precision of a double. Read through one, the text would become the
  // midpoint 1 + 2^-24 itself, and the tie would then go to even, down to 1.0.
  auto v = from_text("{\"source\":\"saw\",\"octave\":0,\"spread\":1.00000005960464477539062500001}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->spread, std::nextafter(1.0f, 2.0f));
}

TEST(Record, AbsentKeysTakeTheirAbsentValues) {
  auto v = from_text("{\"source\":\"saw\",\"octave\":-2}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->source, "saw");
  EXPECT_EQ(v->octave, -2);
  // 64.0 comes from absent() in the record; the member's own initialiser would give 0.5.
  EXPECT_EQ(v->spread, 64.0f);
  EXPECT_EQ(v->env, EnvDto{});
  EXPECT_EQ(v->steps.size(), 4u);
  EXPECT_EQ(v->ratios, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(from_value("{\"source\":\"saw\",\"octave\":-2}"), v);
}

TEST(Record, AliasFillsItsFieldAndCountsForDuplicates) {
  auto v = from_value("{\"source\":\"s\",\"octave\":0,\"width\":0.7}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->spread, 0.7f);
  EXPECT_EQ(voice_record().to_json(*v).find("width"), std::string::npos);
  // The message names the field, not the key that was met, so it reads `spread` whichever of the
  // two comes second.
  EXPECT_EQ(from_value("{\"source\":\"s\",\"octave\":0,\"width\":0.7,\"spread\":1}").error(),
            "duplicate field `spread`");
  // Column 46 is the colon after the second key: the duplicate is noticed before its value is
  // read.
  EXPECT_EQ(from_text("{\"source\":\"s\",\"width\":0.7,\"octave\":0,\"spread\":1}").error(),
            "duplicate field `spread` at line 1 column 46");
}

TEST(Record, FittedListsAreCutAndFilled) {
  // Six elements are cut to four, so the note of 9 is dropped. The second element uses the array
  // form of Step.
  auto v = from_text("{\"source\":\"s\",\"octave\":0,\"steps\":[{\"on\":true},[true,2],{},{},{},{\"note\":9}]}");
  ASSERT_TRUE(v.has_value()) << v.error();
  ASSERT_EQ(v->steps.size(), 4u);
  EXPECT_EQ(v->steps[1], (Step{true, 2.0f}));
  // One element is given and the other three are filled with default steps.
  auto short_list = from_value("{\"source\":\"s\",\"octave\":0,\"steps\":[{\"note\":1}]}");
  ASSERT_TRUE(short_list.has_value());
  ASSERT_EQ(short_list->steps.size(), 4u);
  EXPECT_EQ(short_list->steps[0].note, 1.0f);
  EXPECT_EQ(short_list->steps[3], Step{});
  // A bad element after the kept ones still fails the read.
  EXPECT_EQ(from_value("{\"source\":\"s\",\"octave\":0,\"steps\":[{},{},{},{},5]}").error(),
            "invalid type: integer `5`, expected struct Step");
}

TEST(Record, CustomReaderReplacesTheBuiltInOne) {
  auto v = from_text("{\"source\":\"s\",\"octave\":0,\"upper\":\"abc\"}");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->upper, "ABC");
  // The required source is missing as well, but the wrong type is met first; missing fields are
  // reported only at the closing brace.
  EXPECT_EQ(from_text("{\"upper\":1}").error(), "invalid type: integer `1`, expected an upper-case word at line 1 column 10");
}

TEST(Record, RequiredFieldsFailInDeclarationOrder) {
  // A null from_value marks a text that is no valid JSON, so there is no value to read from. In
  // the array form ["x"] gives length 2, not 1: label at index 1 is optional, and octave at index
  // 2 is the first required field without an element. A key in other case, such as OCTAVE, does
  // not fill its field. A float is refused for an integer field even when whole, and an integer
  // must fit the field's type, so 256 and -1 both fail for count.
  const struct {
    const char* text;
    const char* from_text;
    const char* from_value;
  } cases[] = {
      {"{}", "missing field `source` at line 1 column 2", "missing field `source`"},
      {"{\"octave\":1}", "missing field `source` at line 1 column 12", "missing field `source`"},
      {"{\"source\":\"x\"}", "missing field `octave` at line 1 column 14", "missing field `octave`"},
      {"{\"source\":\"x\",\"OCTAVE\":1}", "missing field `octave` at line 1 column 25", "missing field `octave`"},
      // The array form counts the position of the first missing required field.
      {"[]", "invalid length 0, expected struct Voice with 9 elements at line 1 column 2",
       "invalid length 0, expected struct Voice with 9 elements"},
      {"[\"x\"]", "invalid length 2, expected struct Voice with 9 elements at line 1 column 5",
       "invalid length 2, expected struct Voice with 9 elements"},
      {"[\"x\",\"y\",1,2,{},[],[],1,\"a\",0]", "trailing characters at line 1 column 29",
       "invalid length 10, expected fewer elements in array"},
      {"[\"x\",\"y\",1,2,{},[],[],1,\"a\",]", "trailing comma at line 1 column 29", nullptr},
      {"{\"source\":\"x\",\"octave\":1.0}", "invalid type: floating point `1.0`, expected i32 at line 1 column 26",
       "invalid type: floating point `1.0`, expected i32"},
      {"{\"source\":\"x\",\"octave\":3000000000}",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 33",
       "invalid value: integer `3000000000`, expected i32"},
      {"{\"source\":\"x\",\"octave\":0,\"count\":256}", "invalid value: integer `256`, expected u8 at line 1 column 36",
       "invalid value: integer `256`, expected u8"},
      {"{\"source\":\"x\",\"octave\":0,\"count\":-1}", "invalid value: integer `-1`, expected u8 at line 1 column 35",
       "invalid value: integer `-1`, expected u8"},
      {"{\"source\":\"x\",\"octave\":0,\"ratios\":[1,null]}", "invalid type: null, expected f32 at line 1 column 41",
       "invalid type: null, expected f32"},
      {"{\"source\":\"x\",\"octave\":0,\"env\":{\"sustain\":true}}",
       "invalid type: boolean `true`, expected f32 at line 1 column 46", "invalid type: boolean `true`, expected f32"},
      {"{\"source\":\"x\",\"octave\":0,\"env\":null}", "invalid type: null, expected struct EnvDto at line 1 column 35",
       "invalid type: null, expected struct EnvDto"},
      {"{\"source\":\"x\",\"octave\":0,\"steps\":{}}", "invalid type: map, expected a sequence at line 1 column 34",
       "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = from_text(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.from_text);
    if (c.from_value != nullptr) {
      auto v = from_value(c.text);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.from_value);
    }
  }
}

TEST(Record, FieldsAreReachableByKey) {
  const auto& r = voice_record();
  // An alias leads to the same index as its field's name. Lookup is case-sensitive, as the next
  // line shows.
  ASSERT_EQ(r.index_of("width"), r.index_of("spread"));
  EXPECT_FALSE(r.index_of("Spread").has_value());
  const std::size_t i = *r.index_of("count");
  Voice v;
  ASSERT_TRUE(r.read_field(i, json::Json(7), v).has_value());
  EXPECT_EQ(v.count, 7);
  // A signed 7 was read in and an unsigned one is expected back; strict_equal does not tell these
  // two apart, but it would refuse 7.0.
  EXPECT_TRUE(json::strict_equal(r.field_value(i, v), json::Json(7u)));
  EXPECT_EQ(r.read_field(i, json::Json(7.0), v).error(), "invalid type: floating point `7.0`, expected u8");
  std::string out;
  // Writes the value alone, without its key, and appends to the given string.
  r.write_field(*r.index_of("ratios"), out, v);
  EXPECT_EQ(out, "[1.0,1.0]");
}

TEST(Record, ArrayFormFillsTheRestWithAbsentValues) {
  // Three elements reach just far enough to cover both required fields, source and octave. The
  // fields after them are filled as if their keys were missing, so spread is 64.0 here as well.
  auto v = from_text("[\"saw\",\"lbl\",1]");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->label, "lbl");
  EXPECT_EQ(v->octave, 1);
  EXPECT_EQ(v->spread, 64.0f);
  EXPECT_EQ(v->env, EnvDto{});
  EXPECT_EQ(from_value("[\"saw\",\"lbl\",1]"), v);
}

}  // namespace
}  // namespace moravox::test_records
