/*
 * Tests how an ArpDto record is written as JSON and read back. Inputs go through two readers, one
 * working straight from text and one from an already parsed value, and both must give the same
 * record. Their errors differ: those from text carry a line and column, those from a parsed value
 * do not. Small helpers derive the inputs from the text of the initial record, and random records
 * check that writing, reading and writing again gives the same text.
 */
#include "patch/arp_dto.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::whole_text;

// This is the exact output for a default record, with its member order and number spelling. The
// columns expected in the rejection test are counted along this text, so a change here moves them.
constexpr const char* kInitialObject =
    "{\"enabled\":false,\"latch\":false,\"division\":10,\"octaveMode\":\"up\",\"octaveRange\":1,\"gate\":75.0,"
    "\"mode\":\"up\",\"length\":0,\"tempo\":120.0,\"swing\":50.0,\"ratchet\":0.0,\"chance\":0.0,\"midiTempo\":false}";

// The initial record's twelve required values, to which a case appends or replaces.
constexpr const char* kTwelve = "[false,false,10,\"up\",1,75,\"up\",0,120,50,0,0";

auto text_arp(std::string_view text) { return whole_text(read_arp_dto, text); }
auto value_arp(std::string_view text) { return parsed_value(arp_dto_from_arg, text); }

// `base` (the initial object unless given) with the value of `key` replaced by `value`.
std::string with(std::string_view key, std::string_view value, std::string base = kInitialObject) {
  // The quotes and the colon belong to the search, so "mode" does not match inside "octaveMode".
  // The key must be present in base, because the result of find is used unchecked.
  const std::string k = "\"" + std::string(key) + "\":";
  const std::size_t at = base.find(k) + k.size();
  // The value is taken to end at the next comma or brace, which holds as long as the values are
  // plain and no text contains either character.
  const std::size_t end = base.find_first_of(",}", at);
  // The new value is pasted as raw JSON, so a text must bring its own quotes, as in "\"UP\"".
  base.replace(at, end - at, value);
  return base;
}

// The initial object without the member `key`.
std::string without(std::string_view key) {
  std::string s = kInitialObject;
  const std::string k = "\"" + std::string(key) + "\":";
  const std::size_t at = s.find(k);
  const std::size_t end = s.find_first_of(",}", at + k.size());
  // A member in the middle goes together with the comma after it. The last one has no such comma,
  // so the one before it is removed instead and the object stays valid JSON.
  if (s[end] == ',') s.erase(at, end + 1 - at);
  else s.erase(at - 1, end - at + 1);  // the last member and the comma before it
  return s;
}

TEST(ArpDto, InitialRecordIsWrittenUnderItsKeyAndReadsBack) {
  // The writer puts the key "arp" in front, while the readers below take the bare object.
  EXPECT_EQ(section_test::written(write_arp_json, ArpDto{}), std::string("\"arp\":") + kInitialObject);
  EXPECT_EQ(text_arp(kInitialObject), ArpDto{});
  EXPECT_EQ(value_arp(kInitialObject), ArpDto{});
}

TEST(ArpDto, ReadsIntegersWordsAndTheOptionalMidiTempo) {
  // Each record below starts from the defaults and changes just what its case sets, so the
  // comparison also shows that the other fields were read correctly.
  ArpDto division99;
  division99.division = 99;
  ArpDto range0;
  range0.octaveRange = 0;
  // Words are kept as written: neither the case of the letters nor the choice of word is checked
  // or changed by the readers.
  ArpDto upper;
  upper.mode = "UP";
  upper.octaveMode = "Up";
  ArpDto biggest;
  // The largest 64-bit unsigned value would lose digits if it passed through a double, so it shows
  // that division is read as an integer throughout.
  biggest.division = std::numeric_limits<std::uint64_t>::max();
  biggest.length = 255;
  ArpDto midi;
  midi.midiTempo = true;

  // midiTempo is the one member that may be left out, both by name and as the thirteenth array
  // element, and it is false then. An integer is accepted for a float, so a gate of 75 equals
  // 75.0.
  const struct {
    std::string text;
    ArpDto expected;
  } cases[] = {
      {without("midiTempo"), ArpDto{}},
      {std::string(kTwelve) + "]", ArpDto{}},
      {std::string(kTwelve) + ",true]", midi},
      {with("division", "99"), division99},
      {with("octaveRange", "0"), range0},
      {with("gate", "75"), ArpDto{}},
      {with("octaveMode", "\"Up\"", with("mode", "\"UP\"")), upper},
      {with("length", "255", with("division", "18446744073709551615")), biggest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_arp(c.text), c.expected);
    EXPECT_EQ(value_arp(c.text), c.expected);
  }
}

TEST(ArpDto, RejectsWithExactTexts) {
  // The inputs are named variables because the table below takes c_str() pointers, which must stay
  // valid until the call has ended.
  const std::string no_chance = without("chance");
  const std::string fraction = with("division", "10.0");
  const std::string negative = with("division", "-1");
  const std::string range300 = with("octaveRange", "300");
  const std::string length_neg = with("length", "-2");
  // An integer field refuses a number written with a fraction, even when it is whole, as 2.0 is.
  const std::string length_float = with("length", "2.0");
  const std::string enabled1 = with("enabled", "1");
  const std::string mode3 = with("mode", "3");
  const std::string tempo_null = with("tempo", "null");
  const std::string eleven = "[false,false,10,\"up\",1,75,\"up\",0,120,50,0]";
  const std::string fourteen = std::string(kTwelve) + ",false,0]";
  // The extra member goes in right after the opening brace, so the original swing is the one
  // reported as the repeat.
  const std::string twice = std::string(kInitialObject).insert(1, "\"swing\":40,");
  // A wrong value is reported at its last character: 10.0 fills columns 43 to 46, so the error
  // names 46. A missing field shows only at the closing brace. With fourteen elements the text
  // reader meets the extra one at column 51, while the parsed array already knows its length. A
  // parsed value holds a repeated key once, so the last case has no error in that form.
  expect_failures(read_arp_dto, arp_dto_from_arg,
                  {
                      {no_chance.c_str(), "missing field `chance` at line 1 column 173", "missing field `chance`"},
                      {"{}", "missing field `enabled` at line 1 column 2", "missing field `enabled`"},
                      {fraction.c_str(), "invalid type: floating point `10.0`, expected usize at line 1 column 46",
                       "invalid type: floating point `10.0`, expected usize"},
                      {negative.c_str(), "invalid value: integer `-1`, expected usize at line 1 column 44",
                       "invalid value: integer `-1`, expected usize"},
                      {range300.c_str(), "invalid value: integer `300`, expected u8 at line 1 column 80",
                       "invalid value: integer `300`, expected u8"},
                      {length_neg.c_str(), "invalid value: integer `-2`, expected u8 at line 1 column 114",
                       "invalid value: integer `-2`, expected u8"},
                      {length_float.c_str(), "invalid type: floating point `2.0`, expected u8 at line 1 column 115",
                       "invalid type: floating point `2.0`, expected u8"},
                      {enabled1.c_str(), "invalid type: integer `1`, expected a boolean at line 1 column 12",
                       "invalid type: integer `1`, expected a boolean"},
                      {mode3.c_str(), "invalid type: integer `3`, expected a string at line 1 column 99",
                       "invalid type: integer `3`, expected a string"},
                      {tempo_null.c_str(), "invalid type: null, expected f32 at line 1 column 126",
                       "invalid type: null, expected f32"},
                      {eleven.c_str(), "invalid length 11, expected struct ArpDto with 13 elements at line 1 column 42",
                       "invalid length 11, expected struct ArpDto with 13 elements"},
                      {fourteen.c_str(), "trailing characters at line 1 column 51",
                       "invalid length 14, expected fewer elements in array"},
                      {"null", "invalid type: null, expected struct ArpDto at line 1 column 4",
                       "invalid type: null, expected struct ArpDto"},
                      {twice.c_str(), "duplicate field `swing` at line 1 column 147", nullptr},
                  });
}

TEST(ArpDto, RandomRecordsWriteReadWriteIdentically) {
  // The fixed seed makes a failing record come up again in the next run.
  section_test::RandomValues r(0xA4F);
  for (int i = 0; i < 300; ++i) {
    ArpDto a;
    a.enabled = r.flag();
    a.latch = r.flag();
    a.division = r.u64();
    a.octaveMode = r.text();
    a.octaveRange = r.u8();
    a.gate = r.f32();
    a.mode = r.text();
    a.length = r.u8();
    a.tempo = r.f32();
    a.swing = r.f32();
    a.ratchet = r.f32();
    a.chance = r.f32();
    a.midiTempo = r.flag();
    std::string text = section_test::written(write_arp_json, a);
    // The prefix is checked before it is cut, so that removing six characters takes off exactly
    // the key and its colon and leaves the opening brace.
    ASSERT_EQ(text.rfind("\"arp\":{", 0), 0u);
    text.erase(0, 6);
    auto back = text_arp(text);
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text;
    // Exact equality requires the float text to carry enough digits. It also relies on finite
    // values, since an infinite one does not come back as itself.
    EXPECT_EQ(*back, a);
    // Writing the record that was read must give the same text again, so the text form is stable
    // after one pass.
    EXPECT_EQ(section_test::written(write_arp_json, *back), "\"arp\":" + text);
    EXPECT_EQ(value_arp(text), a);
  }
}

TEST(ArpDto, NonFiniteTempoIsWrittenAsAStandInThatReadsBack) {
  ArpDto a;
  // JSON cannot express infinity, so the writer puts the largest float there, and the record that
  // is read back holds that finite number.
  a.tempo = std::numeric_limits<float>::infinity();
  std::string text = section_test::written(write_arp_json, a).substr(6);
  // The comma after the number makes sure that the whole number is matched and not just its first
  // digits.
  EXPECT_NE(text.find("\"tempo\":3.4028235e+38,"), std::string::npos);
  auto back = value_arp(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->tempo, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace moravox
