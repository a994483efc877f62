/*
 * Checks how the effect settings `FxDto` are written as JSON and read back. Helpers produce the
 * two written forms, an object with keys and an array of bare values in the same order, and offer
 * two ways in: `from_text` reads through a `JsonReader` and gets positions in its errors,
 * `from_value` parses first and hands over the value. Many tests send the same input both ways and
 * expect the same record. Fields left out take their defaults, and older reverb names are
 * translated on the way in. The last test holds the settings as a field of another record.
 */
#include "patch/fx_dto.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "fx/fx.hpp"
#include "json/json_read.hpp"

namespace moravox {
namespace {

// The default settings as the effect panels and stored files know them, key for key.
std::string default_fx_text() {
  // Opened as binary so the bytes arrive unchanged. A file that can't be opened gives an empty
  // text, which the caller has to check for.
  std::ifstream in(std::string(MORAVOX_TEST_DATA_DIR) + "/core/fx_default.json", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Goes through the record itself, so the result is the bare object without the `"fx":` that
// `write_fx_dto` puts in front.
std::string object_text(const FxDto& fx) { return json::record_of<FxDto>().to_json(fx); }

// Reads effect settings from a whole text (nothing but whitespace may follow).
json::Result<FxDto> from_text(std::string_view text) {
  json::JsonReader in(text);
  auto fx = read_fx_dto(in);
  if (!fx) return fx;
  // `read_fx_dto` stops after the settings, so it takes `finish` to notice leftover text behind
  // them.
  if (auto s = in.finish(); !s) return std::unexpected(s.error());
  return fx;
}

json::Result<FxDto> from_value(std::string_view text) {
  auto v = json::parse_json(text);
  // The prefix marks a text that failed before it reached the record; `NestedValuesReadAsBefore`
  // looks for it to skip such cases.
  if (!v) return std::unexpected("unparsable test input: " + v.error());
  return fx_dto_from_arg(*v);
}

// The array form of a record: its fields' values in key order.
std::string array_text(const FxDto& fx, std::size_t extra_zeros = 0) {
  const auto& rec = json::record_of<FxDto>();
  std::string out = "[";
  // `write_field` appends one value with no key or comma, so the commas are added here, before
  // every element but the first.
  for (std::size_t i = 0; i < rec.size(); ++i) {
    if (i != 0) out.push_back(',');
    rec.write_field(i, out, fx);
  }
  for (std::size_t i = 0; i < extra_zeros; ++i) out += ",0";
  out.push_back(']');
  return out;
}

TEST(FxDto, DefaultIsWrittenWithAll146KeysInOrder) {
  const std::string expected = default_fx_text();
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(json::record_of<FxDto>().size(), 146u);
  EXPECT_EQ(object_text(default_fx()), expected);

  // Starts with a comma to show that `write_fx_dto` appends to what is there and adds no comma of
  // its own.
  std::string member = ",";
  write_fx_dto(member, default_fx());
  EXPECT_EQ(member, ",\"fx\":" + expected);

  // The forms the panels rely on: an integer for the buttons, floats for counts.
  for (const char* member_text : {"\"drumboxButtons\":32,", "\"phaserStages\":6.0,", "\"delayTaps\":3.0,",
                            "\"reverbTime\":2.0,", "\"phaserRate\":0.3,", "\"ampIrPath\":\"\",",
                            "\"bbdCompand\":true,", "\"ampCascade\":true}"})
    EXPECT_NE(expected.find(member_text), std::string::npos) << member_text;
}

TEST(FxDto, DefaultsAgreeWithTheEngineBlock) {
  // The engine's effect block carries the same names; a fresh patch's settings and a fresh
  // engine block must agree on every value they share.
  const FxDto d = default_fx();
  const FxParams p{};
// The macros use the name twice: as the field in both blocks and, through `#name`, as the failure
// text. Switches have their own macro because the engine's value is first turned into true or
// false by comparing it with 0. Each macro brings its own semicolon, so the calls below stand
// without one.
#define SAME_NUMBER(name) EXPECT_EQ(d.name, p.name) << #name;
#define SAME_SWITCH(name) EXPECT_EQ(d.name, p.name != 0) << #name;
  // The list is kept by hand: a field that both blocks gain is compared only once it's added here.
  SAME_NUMBER(chorusRate) SAME_NUMBER(chorusDepth) SAME_NUMBER(chorusOffset)
  SAME_NUMBER(chorusFeedback) SAME_NUMBER(chorusMix) SAME_NUMBER(flangerRate)
  SAME_NUMBER(flangerDepth) SAME_NUMBER(flangerOffset) SAME_NUMBER(flangerFeedback)
  SAME_NUMBER(flangerMix) SAME_NUMBER(phaserRate) SAME_NUMBER(phaserDepth) SAME_NUMBER(phaserOffset)
  SAME_NUMBER(phaserFeedback) SAME_NUMBER(phaserStages) SAME_NUMBER(phaserMix)
  SAME_NUMBER(distDrive) SAME_NUMBER(distTone) SAME_NUMBER(distAsym) SAME_NUMBER(distCurve)
  SAME_NUMBER(distOutput) SAME_NUMBER(distMix) SAME_NUMBER(lofiBits) SAME_NUMBER(lofiRate)
  SAME_NUMBER(lofiTone) SAME_NUMBER(lofiMix) SAME_NUMBER(delayTime) SAME_NUMBER(delayFeedback)
  SAME_NUMBER(delayWetTone) SAME_NUMBER(delayFeedbackTone) SAME_NUMBER(delayTaps)
  SAME_NUMBER(delayMix) SAME_NUMBER(delayPanSpeed) SAME_NUMBER(delayLeftCount)
  SAME_NUMBER(delayRightCount) SAME_NUMBER(bbdTime) SAME_NUMBER(bbdStages) SAME_NUMBER(bbdFilter)
  SAME_NUMBER(bbdFeedback) SAME_NUMBER(bbdMix) SAME_NUMBER(bbdModDepth) SAME_NUMBER(bbdModRate)
  SAME_NUMBER(reverbPredelay) SAME_NUMBER(reverbTime) SAME_NUMBER(reverbSize)
  SAME_NUMBER(reverbDiffusion) SAME_NUMBER(reverbDensity) SAME_NUMBER(reverbErLevel)
  SAME_NUMBER(reverbModDepth) SAME_NUMBER(reverbModRate) SAME_NUMBER(reverbWidth)
  SAME_NUMBER(reverbTone) SAME_NUMBER(reverbHiDamp) SAME_NUMBER(reverbLoDamp) SAME_NUMBER(reverbMix)
  SAME_NUMBER(reverbShimmerPitch) SAME_NUMBER(rotarySpeed) SAME_NUMBER(rotaryCrossover)
  SAME_NUMBER(rotaryDepth) SAME_NUMBER(rotaryInertia) SAME_NUMBER(rotarySpread)
  SAME_NUMBER(rotaryMix) SAME_NUMBER(tremoloRate) SAME_NUMBER(tremoloDepth) SAME_NUMBER(tremoloMix)
  SAME_NUMBER(vibratoRate) SAME_NUMBER(vibratoDepth) SAME_NUMBER(vibratoMix) SAME_NUMBER(eqLowGain)
  SAME_NUMBER(eqLowFreq) SAME_NUMBER(eqP1Gain) SAME_NUMBER(eqP1Freq) SAME_NUMBER(eqP1Q)
  SAME_NUMBER(eqP2Gain) SAME_NUMBER(eqP2Freq) SAME_NUMBER(eqP2Q) SAME_NUMBER(eqP3Gain)
  SAME_NUMBER(eqP3Freq) SAME_NUMBER(eqP3Q) SAME_NUMBER(eqHighGain) SAME_NUMBER(eqHighFreq)
  SAME_NUMBER(eqMix) SAME_NUMBER(wahRate) SAME_NUMBER(wahDepth) SAME_NUMBER(wahCutoff)
  SAME_NUMBER(wahQ) SAME_NUMBER(wahMix) SAME_NUMBER(ampDrive) SAME_NUMBER(ampPedalDrive)
  SAME_NUMBER(ampPedalTone) SAME_NUMBER(ampPedalLevel) SAME_NUMBER(ampBass) SAME_NUMBER(ampMid)
  SAME_NUMBER(ampTreble) SAME_NUMBER(ampPresence) SAME_NUMBER(ampDepth) SAME_NUMBER(ampMaster)
  SAME_NUMBER(ampSag) SAME_NUMBER(ampSpeaker) SAME_NUMBER(ampGate) SAME_NUMBER(ampOut)
  SAME_NUMBER(ampMix) SAME_NUMBER(drumboxVolume) SAME_NUMBER(drumboxTone) SAME_NUMBER(drumboxDrift)
  SAME_SWITCH(drumboxEnabled) SAME_SWITCH(drumboxMulti) SAME_SWITCH(drumboxVariation)
  SAME_SWITCH(drumboxMidiTempo) SAME_SWITCH(drumboxMidiGm) SAME_SWITCH(chorusOn)
  SAME_SWITCH(flangerOn) SAME_SWITCH(phaserOn) SAME_SWITCH(distOn) SAME_SWITCH(lofiOn)
  SAME_SWITCH(delayOn) SAME_SWITCH(delaySync) SAME_SWITCH(delayMidiTempo) SAME_SWITCH(delayPattern)
  SAME_SWITCH(delayPingPong) SAME_SWITCH(bbdOn) SAME_SWITCH(bbdCompand) SAME_SWITCH(reverbOn)
  SAME_SWITCH(reverbShimmerFat) SAME_SWITCH(rotaryOn) SAME_SWITCH(tremoloOn) SAME_SWITCH(vibratoOn)
  SAME_SWITCH(eqOn) SAME_SWITCH(wahOn) SAME_SWITCH(ampOn) SAME_SWITCH(ampCascade)
#undef SAME_NUMBER
#undef SAME_SWITCH
  EXPECT_EQ(d.drumboxButtons, p.drumboxButtons);
  EXPECT_EQ(d.delayDiv, p.delayDiv);
  EXPECT_EQ(d.delayLeftDiv, p.delayLeftDiv);
  EXPECT_EQ(d.delayRightDiv, p.delayRightDiv);
  // The loop indexes both lists with the same `i`, so unequal lengths must stop the test first.
  ASSERT_EQ(d.order.size(), p.order.size());
  for (std::size_t i = 0; i < d.order.size(); ++i) EXPECT_EQ(fx_kind_from_name(d.order[i]), p.order[i]) << i;
  EXPECT_EQ(d.reverbType, "hall");
  EXPECT_EQ(d.wahMode, "auto");
  EXPECT_TRUE(d.ampIrPath.empty());
}

TEST(FxDto, EmptyObjectAndEmptyArrayGiveTheDefaults) {
  // Every field is optional, so nothing given means everything at its default, in the array form
  // as well.
  for (const char* text : {"{}", "[]", " { } ", "[ ]"}) {
    EXPECT_EQ(from_text(text), default_fx()) << text;
    EXPECT_EQ(from_value(text), default_fx()) << text;
  }
}

TEST(FxDto, WrittenSettingsReadBackIdentically) {
  FxDto fx = default_fx();
  fx.order = {};
  // The values sit at edges: the largest u16, the largest float, a very small float, and a path
  // with quotes, a backslash and control characters that must be escaped.
  fx.drumboxButtons = 65535;
  fx.drumboxEnabled = true;
  fx.chorusMode = "hall";  // another unit's word is kept as it is
  fx.chorusRate = 0.123456789f;
  fx.phaserStages = 12.0f;
  fx.lofiRate = 1e-7f;
  fx.reverbTime = 3.4028235e38f;
  // Record equality can't see a lost sign here, as -0.0 == 0.0; the comparison of the rewritten
  // text can.
  fx.delayWetTone = -0.0f;
  fx.bbdCompand = false;
  fx.ampCascade = false;
  fx.ampIrPath = "/home/u/\"my\" \\ir\x01\t\n.wav";
  fx.wahMode = "";

  // The first pass has an empty order list. Its end fills the list for the second pass, and the
  // second pass ends by building the same list again, which is what the check after the loop sees.
  for (int pass = 0; pass < 2; ++pass) {
    const std::string text = object_text(fx);
    auto back = from_text(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, fx);
    EXPECT_EQ(object_text(*back), text);
    auto parsed = json::parse_json(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(fx_dto_from_arg(*parsed), fx);
    EXPECT_EQ(from_text(array_text(fx)), fx);
    EXPECT_EQ(from_value(array_text(fx)), fx);
    // Second pass: a long order list with repeats and unknown names.
    fx.order.clear();
    for (int i = 0; i < 20; ++i) fx.order.push_back(i % 3 == 0 ? "reverb" : "nothing" + std::to_string(i));
  }
  EXPECT_EQ(object_text(fx).find("{\"order\":[\"reverb\",\"nothing1\",\"nothing2\",\"reverb\","), 0u);
  FxDto empty_order = default_fx();
  empty_order.order.clear();
  EXPECT_NE(object_text(empty_order).find("{\"order\":[],"), std::string::npos);
}

// Saved effect settings read back: floats that are not finite are written as their finite
// stand-ins (an infinity as the largest float of its sign, NaN as zero), in the settings'
// own text and inside a patch.
TEST(FxDto, NonFiniteFloatsAreSavedAsStandInsThatReadBack) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  FxDto fx = default_fx();
  fx.reverbMix = std::numeric_limits<float>::quiet_NaN();
  fx.chorusRate = kInf;
  fx.ampMix = -kInf;
  // All three non-finite fields are replaced below; a NaN left in `expected` would make each
  // comparison fail.
  FxDto expected = fx;
  expected.reverbMix = 0.0f;
  expected.chorusRate = std::numeric_limits<float>::max();
  expected.ampMix = -std::numeric_limits<float>::max();

  const std::string text = object_text(fx);
  // A null must not appear, since the reader refuses it for a float and the saved settings could
  // not be read again.
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_NE(text.find("\"chorusRate\":3.4028235e+38"), std::string::npos);
  EXPECT_EQ(from_text(text), expected);
  EXPECT_EQ(from_value(text), expected);

  std::string member;
  write_fx_dto(member, fx);
  EXPECT_EQ(member, "\"fx\":" + text);
  // The value form, which is no file, keeps null.
  EXPECT_TRUE(json::record_of<FxDto>().to_value(fx).at("reverbMix").is_null());
}

// The text reader keeps only what the settings can use of nested values (so a hostile
// file costs little memory), which changes no result: nested containers are refused or
// passed over exactly as before.
TEST(FxDto, NestedValuesReadAsBefore) {
  FxDto chorus = default_fx();
  chorus.chorusOn = true;
  const struct {
    const char* text;
    const char* error;  // the message before its position, or nullptr
  } cases[] = {
      {"{\"chorusRate\":[1,[2,{\"a\":3}]]}", "invalid type: sequence, expected f32"},
      {"{\"chorusOn\":{\"x\":[1]}}", "invalid type: map, expected a boolean"},
      {"{\"order\":[\"chorus\",[\"reverb\"]]}", "invalid type: sequence, expected a string"},
      {"{\"zz\":[[1,[2]],{\"a\":{\"b\":[]}}],\"chorusOn\":true}", nullptr},
      {"{\"chorusOn\":[],\"chorusOn\":true}", nullptr},
      {"{\"chorusOn\":true,\"zz\":[1,2,[3,{]]]}", "key must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = from_text(c.text);
    auto value = from_value(c.text);
    // In the row with `chorusOn` twice, the first value is an array, yet no error follows because
    // the later one replaces it before its type matters.
    if (c.error == nullptr) {
      EXPECT_EQ(text, chorus);
      EXPECT_EQ(value, chorus);
      continue;
    }
    ASSERT_FALSE(text.has_value());
    // Cuts the position off the message. Without one, `find` gives npos and the whole message is
    // compared.
    EXPECT_EQ(text.error().substr(0, text.error().find(" at line")), c.error);
    // The broken JSON in the last row already fails in `parse_json`, so its message has the test
    // prefix and isn't comparable.
    if (value.has_value() || value.error().starts_with("unparsable")) continue;
    EXPECT_EQ(value.error(), c.error);
  }
}

TEST(FxDto, NumbersReadAsNearestFloat) {
  struct Case {
    const char* text;
    float expected;
  };
  // 16777217 is 2^24 + 1, which a float can't hold; it lies midway between two floats and goes to
  // the even one, 16777216. 1e40 is beyond the largest float and becomes an infinity, not an
  // error.
  const Case cases[] = {
      {"7", 7.0f},
      {"-3", -3.0f},
      {"2.5", 2.5f},
      {"16777217", 16777216.0f},
      {"1e40", std::numeric_limits<float>::infinity()},
      {"-1e40", -std::numeric_limits<float>::infinity()},
      {"0.1", 0.1f},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("{\"chorusRate\":") + c.text + "}";
    for (const auto& fx : {from_text(text), from_value(text)}) {
      ASSERT_TRUE(fx) << text << ": " << fx.error();
      EXPECT_EQ(fx->chorusRate, c.expected) << text;
    }
  }
}

TEST(FxDto, ObjectFormKeyRules) {
  // Only chorusOn given: the defaults with chorusOn replaced.
  FxDto only_chorus = default_fx();
  only_chorus.chorusOn = true;
  EXPECT_EQ(from_text(R"({"chorusOn":true})"), only_chorus);

  // Case matters, unknown keys are passed over whatever they hold.
  EXPECT_EQ(from_text(R"({"ChorusOn":true,"chorusmix":"x","other":[1,{"a":null}],"fx":null})"), default_fx());

  // A key given twice in a text keeps its last value.
  auto twice = from_text(R"({"chorusRate":1,"chorusMode":"a","chorusRate":2.5,"chorusMode":"b"})");
  // The digital filter's text reader refuses a repeated key, but here it is allowed, for numbers
  // and words alike.
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->chorusRate, 2.5f);
  EXPECT_EQ(twice->chorusMode, "b");

  // Some of these values are easily mistaken for nothing given: false where the default is true,
  // or an empty word. Each must still replace the default.
  auto parsed = from_value(R"({"drumboxButtons":65535,"order":["chorus"],"chorusMode":"","bbdCompand":false,)"
                           R"("ampCascade":false,"wahMode":"hall"})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->drumboxButtons, 65535);
  EXPECT_EQ(parsed->order, std::vector<std::string>{"chorus"});
  EXPECT_EQ(parsed->chorusMode, "");
  EXPECT_FALSE(parsed->bbdCompand);
  EXPECT_FALSE(parsed->ampCascade);
  EXPECT_EQ(parsed->wahMode, "hall");
  EXPECT_EQ(from_value(R"({"drumboxButtons":0})")->drumboxButtons, 0);
  EXPECT_TRUE(from_value(R"({"order":[]})")->order.empty());
}

TEST(FxDto, ReadingFailuresCarryTheReadersMessages) {
  struct Case {
    const char* text;
    const char* message;  // as read from a value; the text form adds the position
  };
  // A u16 must be written as an integer: 32.0 and 3e1 are refused as floating point though both
  // are whole. 65536 and -1 are integers out of range, which gives `invalid value` instead of
  // `invalid type`. Among several faults `ampOn` sorts before `chorusMix`, so its message wins
  // although it stands later in the text.
  const Case cases[] = {
      {R"({"chorusOn":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"chorusOn":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"chorusRate":"0.5"})", "invalid type: string \"0.5\", expected f32"},
      {R"({"reverbMix":null})", "invalid type: null, expected f32"},
      {R"({"chorusMode":5})", "invalid type: integer `5`, expected a string"},
      {R"({"drumboxButtons":32.0})", "invalid type: floating point `32.0`, expected u16"},
      {R"({"drumboxButtons":3e1})", "invalid type: floating point `30.0`, expected u16"},
      {R"({"drumboxButtons":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"drumboxButtons":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"drumboxButtons":true})", "invalid type: boolean `true`, expected u16"},
      {R"({"order":"chorus"})", "invalid type: string \"chorus\", expected a sequence"},
      {R"({"order":["chorus",1,"eq"]})", "invalid type: integer `1`, expected a string"},
      // The first failure in byte order of the keys is the one reported.
      {R"({"chorusMix":"x","ampOn":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"zzz":1,"reverbOn":0,"bbdOn":"no"})", "invalid type: string \"no\", expected a boolean"},
      {R"("hall")", "invalid type: string \"hall\", expected struct FxDto"},
      {R"(5)", "invalid type: integer `5`, expected struct FxDto"},
      {R"(null)", "invalid type: null, expected struct FxDto"},
      {R"(true)", "invalid type: boolean `true`, expected struct FxDto"},
      {R"(["chorus"])", "invalid type: string \"chorus\", expected a sequence"},
      {R"([[],false,32,false,false,1,0.5,1,false,false,1])", "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto v = from_value(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.message) << c.text;
    auto t = from_text(c.text);
    ASSERT_FALSE(t) << c.text;
    // Found at 0 means the message begins this way. The column itself is left open.
    EXPECT_EQ(t.error().rfind(std::string(c.message) + " at line 1 column ", 0), 0u) << t.error();
  }
}

TEST(FxDto, TextErrorsArePlacedAtTheEndOfTheSettings) {
  // The whole value is read before the record, so a record failure is placed after it.
  auto e = from_text("{\n  \"chorusOn\": 1\n}");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "invalid type: integer `1`, expected a boolean at line 3 column 1");
  // Text that is no JSON fails with the reader's own message and place.
  auto bad = from_text(R"({"chorusOn":tru})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find(" at line 1 column "), std::string::npos);
  EXPECT_EQ(bad.error().find("expected a boolean"), std::string::npos);
}

TEST(FxDto, ArrayForm) {
  // The elements fill the fields in key order: order, drumboxEnabled, drumboxButtons. The other
  // 143 keep their defaults, where the filter sections would refuse an array this short.
  auto short_form = from_value(R"([["eq","reverb"],true,7])");
  ASSERT_TRUE(short_form) << short_form.error();
  FxDto expected = default_fx();
  expected.order = {"eq", "reverb"};
  expected.drumboxEnabled = true;
  expected.drumboxButtons = 7;
  EXPECT_EQ(*short_form, expected);
  EXPECT_EQ(from_text(R"([["eq","reverb"],true,7])"), expected);

  // 146 elements read; one more is refused.
  EXPECT_EQ(from_value(array_text(expected)), expected);
  auto too_long = from_value(array_text(expected, 1));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "invalid length 147, expected fewer elements in array");
  EXPECT_FALSE(from_text(array_text(expected, 1)));
}

TEST(FxDto, EntriesTakeTheValueApart) {
  // fx_dto_from_json: the record from a value as it is (no rewriting).
  EXPECT_EQ(fx_dto_from_json(json::Json::object()), default_fx());
  // These two entries take one form each, and the error names the form they were given.
  EXPECT_EQ(fx_dto_from_object(json::Json::array()).error(), "invalid type: sequence, expected struct FxDto");
  EXPECT_EQ(fx_dto_from_array(json::Json::object()).error(), "invalid type: map, expected struct FxDto");

  // fx_dto_from_arg leaves the caller's value as it was.
  auto arg = json::parse_json(R"({"reverbType":"L224","reverbL224Time":5,"irOn":false})");
  ASSERT_TRUE(arg);
  // `fx_dto_from_arg` translates older names, so it could alter its input; the copy is taken first
  // to prove it doesn't.
  const json::Json before = *arg;
  auto fx = fx_dto_from_arg(*arg);
  ASSERT_TRUE(fx) << fx.error();
  EXPECT_EQ(fx->reverbType, "lx224");
  EXPECT_EQ(fx->reverbTime, 5.0f);
  EXPECT_TRUE(json::strict_equal(*arg, before));
}

// A record that holds effect settings as a field, as the patch does.
struct Holder {
  float gain = 1.0f;
  FxDto fx;
  bool operator==(const Holder&) const = default;
};

// The parameter carries only a type, so no `Holder` is needed to ask for its record. The record is
// static: it's built on the first call, and the returned reference stays valid. The field order is
// the order of the keys written.
const json::Record<Holder>& json_record(std::type_identity<Holder>) {
  static const json::Record<Holder> record("Holder", json::field("gain", &Holder::gain),
                                           json::field("fx", &Holder::fx));
  return record;
}

TEST(FxDto, AFieldOfAnotherRecordReadsThroughTheEntries) {
  const auto& rec = json::record_of<Holder>();
  const char* text =
      R"({"gain":0.5,"fx":{"reverbType":"Rev7","reverbRev7Mode":"CHORUS","chorusMix":9,"chorusMix":11,"irA":1}})";
  // Older reverb settings are translated inside a nested record too: `Rev7` becomes `room`, and
  // its mode `CHORUS` switches the chorus on.
  auto h = rec.parse(text);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->fx.reverbType, "room");
  EXPECT_TRUE(h->fx.chorusOn);
  EXPECT_EQ(h->fx.chorusMix, 25.0f);  // the older reverb's mix, since chorus was off

  auto v = json::parse_json(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(rec.from_value(*v), *h);

  Holder written;
  written.fx.ampIrPath = "a\"b";
  EXPECT_EQ(rec.parse(rec.to_json(written)), written);
  EXPECT_NE(rec.to_json(written).find(",\"fx\":{\"order\":[\"drumbox\","), std::string::npos);

  auto bad = rec.parse(R"({"fx":{"chorusOn":1},"gain":2})");
  ASSERT_FALSE(bad);
  // Column 20 is the brace that closes the inner object, so the position belongs to the settings
  // and not to the end of the whole text.
  EXPECT_EQ(bad.error(), "invalid type: integer `1`, expected a boolean at line 1 column 20");
}

}  // namespace
}  // namespace moravox
