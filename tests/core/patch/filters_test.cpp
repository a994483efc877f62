/*
 * Checks the JSON forms of the digital filter, analog filter and amplifier records, from default
 * values to random ones. A writer turns a record into one `"key":{...}` member, and two readers
 * take it back: one straight from text, whose errors carry a line and column, and one from an
 * already parsed value, whose errors carry none. Many inputs are the default texts edited by
 * `without` and `with`. Since expected columns are counted in those texts, a changed key, value or
 * default moves them too.
 */
#include "patch/filters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::whole_text;

// Text of a default record, without spaces and with keys in field order. It is 142 characters
// long, and the columns expected for a missing key follow from that: taking out
// `"drivePos":"pre",` (17 characters) leaves 125.
constexpr const char* kDFilter =
    "{\"kind\":\"lpStn12\",\"morphDrive\":0.0,\"cutoff\":128.0,\"reso\":0.0,\"envAmt\":0.0,\"lfoAmt\":0.0,"
    "\"keytrack\":0.0,\"level\":64.0,\"drivePos\":\"pre\",\"on\":true}";
constexpr const char* kAFilter =
    "{\"model\":\"mini\",\"preDrive\":16.0,\"cutoff\":128.0,\"reso\":0.0,\"envAmt\":0.0,\"lfoAmt\":0.0,"
    "\"keytrack\":100.0,\"on\":true}";
constexpr const char* kVca =
    "{\"oscsLevel\":128.0,\"vcaLevel\":128.0,\"initialLevel\":0.0,\"lfo3Amount\":0.0,\"velocityEnv\":64.0,"
    "\"polyat\":0.0}";

// Drops the member `key` (and its comma) from a compact object text.
std::string without(std::string s, std::string_view key) {
  // The search includes both quotes and the colon, so `on` can't match inside a longer key, and
  // case counts. The key must be present, and its value must hold no comma or brace, since the
  // first of these ends the value.
  const std::string k = "\"" + std::string(key) + "\":";
  const std::size_t at = s.find(k);
  const std::size_t end = s.find_first_of(",}", at + k.size());
  // A member followed by a comma goes together with that comma. The last member ends at the brace
  // instead, so the comma before it goes: `"drivePos":"pre","on":true}` without `on` becomes
  // `"drivePos":"pre"}`. That second case needs another member in front.
  if (s[end] == ',') s.erase(at, end + 1 - at);
  else s.erase(at - 1, end - at + 1);
  return s;
}

// Replaces the value of the member `key` in a compact object text.
std::string with(std::string s, std::string_view key, std::string_view value) {
  const std::string k = "\"" + std::string(key) + "\":";
  // `at` points just past the colon, so the key stays and only its value goes. The new value is
  // put in raw: a string has to bring its own quotes, while a bare `14` becomes a number.
  const std::size_t at = s.find(k) + k.size();
  s.replace(at, s.find_first_of(",}", at) - at, value);
  return s;
}

TEST(FilterSections, InitialRecordsAreWrittenUnderTheirKeys) {
  EXPECT_EQ(section_test::written(write_dfilter_json, DFilterDto{}), std::string("\"dfilter\":") + kDFilter);
  EXPECT_EQ(section_test::written(write_afilter_json, AFilterDto{}), std::string("\"afilter\":") + kAFilter);
  EXPECT_EQ(section_test::written(write_vca_json, VcaDto{}), std::string("\"vca\":") + kVca);
  EXPECT_EQ(default_afilter_model(), "mini");
}

TEST(FilterSections, ReadBackAndFillTheirOptionalKeys) {
  // Each reader is tried in both forms, because a text and a parsed value reach the record through
  // different functions and must agree.
  auto dtext = [](std::string_view t) { return whole_text(read_dfilter_dto, t); };
  auto dvalue = [](std::string_view t) { return parsed_value(dfilter_dto_from_arg, t); };
  auto atext = [](std::string_view t) { return whole_text(read_afilter_dto, t); };
  auto avalue = [](std::string_view t) { return parsed_value(afilter_dto_from_arg, t); };

  EXPECT_EQ(dtext(kDFilter), DFilterDto{});
  EXPECT_EQ(dvalue(kDFilter), DFilterDto{});
  EXPECT_EQ(atext(kAFilter), AFilterDto{});
  EXPECT_EQ(avalue(kAFilter), AFilterDto{});
  EXPECT_EQ(whole_text(read_vca_dto, kVca), VcaDto{});
  EXPECT_EQ(parsed_value(vca_dto_from_arg, kVca), VcaDto{});

  // Switched off, `on` and `model` left out: they come back as true and "mini".
  AFilterDto acid;
  acid.model = "acid";
  acid.on = false;
  const std::string no_model = without(kAFilter, "model");
  const std::string no_aon = without(kAFilter, "on");
  const std::string no_don = without(kDFilter, "on");
  EXPECT_EQ(atext(no_model), AFilterDto{});
  EXPECT_EQ(avalue(no_model), AFilterDto{});
  EXPECT_EQ(atext(no_aon), AFilterDto{});
  EXPECT_EQ(dvalue(no_don), DFilterDto{});
  EXPECT_EQ(atext("[\"acid\",16,128,0,0,0,100,false]"), acid);

  // Array forms: the optional last field may be left out.
  EXPECT_EQ(dtext("[\"lpStn12\",0,128,0,0,0,0,64,\"pre\"]"), DFilterDto{});
  EXPECT_EQ(dvalue("[\"lpStn12\",0,128,0,0,0,0,64,\"pre\"]"), DFilterDto{});
  EXPECT_EQ(avalue("[\"mini\",16,128,0,0,0,100]"), AFilterDto{});

  // Texts are kept as given, words unchecked; integers read as floats; 1e39 as infinity.
  DFilterDto odd;
  odd.kind = "LPSTN12 ";
  odd.drivePos = "middle";
  odd.cutoff = 100.0f;
  odd.reso = std::numeric_limits<float>::infinity();
  const std::string odd_text = "[\"LPSTN12 \",0,100,1e39,0,0,0,64,\"middle\",true]";
  EXPECT_EQ(dtext(odd_text), odd);
  EXPECT_EQ(dvalue(odd_text), odd);
  // The infinity read from 1e39 has no JSON form, so the writer puts the largest finite float in
  // its place.
  EXPECT_NE(section_test::written(write_dfilter_json, odd).find("\"reso\":3.4028235e+38,"), std::string::npos);

  // Keys in other letters are passed over; the real key must still be there.
  const std::string shouting = std::string(kDFilter).insert(1, "\"Cutoff\":1,\"CUTOFF\":2,");
  EXPECT_EQ(dvalue(shouting), DFilterDto{});
  // `without` looks for the exact spelling, so it removes just the real key and leaves both
  // lookalikes, neither of which may stand in for it.
  EXPECT_EQ(dvalue(without(shouting, "cutoff")).error(), "missing field `cutoff`");
}

TEST(FilterSections, DigitalFilterRejectsWithExactTexts) {
  // The table below holds `c_str()` pointers into these strings, so they must be named and outlive
  // the `expect_failures` call.
  const std::string no_drive_pos = without(kDFilter, "drivePos");
  const std::string level_missing = without(kDFilter, "level");
  const std::string cutoff_digits = with(kDFilter, "cutoff", "\"100\"");
  const std::string kind14 = with(kDFilter, "kind", "14");
  const std::string on1 = with(kDFilter, "on", "1");
  // Each row gives the input, the message from text and the message from a value. A missing key is
  // placed at the closing bracket, a wrong type at the last character of the value: 44 characters
  // precede `"100"`, which ends at column 49. An overlong array is placed at the first extra
  // element, here column 40. Eight elements are too few, though nine would do because `on` is
  // optional; the message still says 10. The repeated key has a message for the text form only.
  expect_failures(read_dfilter_dto, dfilter_dto_from_arg,
                  {
                      {no_drive_pos.c_str(), "missing field `drivePos` at line 1 column 125", "missing field `drivePos`"},
                      {level_missing.c_str(), "missing field `level` at line 1 column 129", "missing field `level`"},
                      {"{}", "missing field `kind` at line 1 column 2", "missing field `kind`"},
                      {"[\"lpStn12\",0,128,0,0,0,0,64]",
                       "invalid length 8, expected struct DFilterDto with 10 elements at line 1 column 28",
                       "invalid length 8, expected struct DFilterDto with 10 elements"},
                      {"[\"lpStn12\",0,128,0,0,0,0,64,\"pre\",true,1]", "trailing characters at line 1 column 40",
                       "invalid length 11, expected fewer elements in array"},
                      {cutoff_digits.c_str(), "invalid type: string \"100\", expected f32 at line 1 column 49",
                       "invalid type: string \"100\", expected f32"},
                      {kind14.c_str(), "invalid type: integer `14`, expected a string at line 1 column 10",
                       "invalid type: integer `14`, expected a string"},
                      {on1.c_str(), "invalid type: integer `1`, expected a boolean at line 1 column 138",
                       "invalid type: integer `1`, expected a boolean"},
                      {"null", "invalid type: null, expected struct DFilterDto at line 1 column 4",
                       "invalid type: null, expected struct DFilterDto"},
                      {"{\"reso\":1,\"reso\":2}", "duplicate field `reso` at line 1 column 17", nullptr},
                  });
}

TEST(FilterSections, AnalogFilterAndAmplifierRejectWithExactTexts) {
  // With `{}` the first complaint is about `preDrive`, since `model` fills itself in. Leaving
  // `model` out isn't the same as giving null, which is refused as a wrong type.
  expect_failures(read_afilter_dto, afilter_dto_from_arg,
                  {
                      {"{}", "missing field `preDrive` at line 1 column 2", "missing field `preDrive`"},
                      // An empty array: `model` takes "mini", `preDrive` is the first one missing.
                      {"[]", "invalid length 1, expected struct AFilterDto with 8 elements at line 1 column 2",
                       "invalid length 1, expected struct AFilterDto with 8 elements"},
                      {"[\"mini\",16,128]", "invalid length 3, expected struct AFilterDto with 8 elements at line 1 column 15",
                       "invalid length 3, expected struct AFilterDto with 8 elements"},
                      {"[\"mini\",16,128,0,0,0,100,true,0]", "trailing characters at line 1 column 31",
                       "invalid length 9, expected fewer elements in array"},
                      {"{\"model\":null}", "invalid type: null, expected a string at line 1 column 13",
                       "invalid type: null, expected a string"},
                      {"{\"keytrack\":true}", "invalid type: boolean `true`, expected f32 at line 1 column 16",
                       "invalid type: boolean `true`, expected f32"},
                      {"5", "invalid type: integer `5`, expected struct AFilterDto at line 1 column 1",
                       "invalid type: integer `5`, expected struct AFilterDto"},
                  });
  // No amplifier field is optional, so even the last one, `polyat`, must be given: five array
  // elements fail, and the object without it fails at its end, column 77.
  expect_failures(read_vca_dto, vca_dto_from_arg,
                  {
                      {"{}", "missing field `oscsLevel` at line 1 column 2", "missing field `oscsLevel`"},
                      {"{\"oscsLevel\":1,\"vcaLevel\":1,\"initialLevel\":0,\"lfo3Amount\":0,\"velocityEnv\":64}",
                       "missing field `polyat` at line 1 column 77", "missing field `polyat`"},
                      {"[128,128,0,0,64]", "invalid length 5, expected struct VcaDto with 6 elements at line 1 column 16",
                       "invalid length 5, expected struct VcaDto with 6 elements"},
                      {"[128,128,0,0,64,0,0]", "trailing characters at line 1 column 19",
                       "invalid length 7, expected fewer elements in array"},
                      {"{\"polyat\":null}", "invalid type: null, expected f32 at line 1 column 14",
                       "invalid type: null, expected f32"},
                      {"\"vca\"", "invalid type: string \"vca\", expected struct VcaDto at line 1 column 5",
                       "invalid type: string \"vca\", expected struct VcaDto"},
                  });
}

TEST(FilterSections, RandomRecordsWriteReadWriteIdentically) {
  section_test::RandomValues r(0xF117);
  // Strips the "key": prefix that the section writers put first.
  auto body = [](const std::string& s) { return s.substr(s.find(':') + 1); };
  for (int i = 0; i < 200; ++i) {
    DFilterDto d{r.text(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.text(), r.flag()};
    AFilterDto a{r.text(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.flag()};
    VcaDto v{r.f32(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32()};
    const std::string dt = section_test::written(write_dfilter_json, d);
    const std::string at = section_test::written(write_afilter_json, a);
    const std::string vt = section_test::written(write_vca_json, v);
    auto d2 = whole_text(read_dfilter_dto, body(dt));
    auto a2 = whole_text(read_afilter_dto, body(at));
    auto v2 = whole_text(read_vca_dto, body(vt));
    // The results are dereferenced below, so a failed read must stop the test here; the three
    // texts are printed to show what was being read.
    ASSERT_TRUE(d2 && a2 && v2) << dt << "\n" << at << "\n" << vt;
    EXPECT_EQ(section_test::written(write_dfilter_json, *d2), dt);
    EXPECT_EQ(section_test::written(write_afilter_json, *a2), at);
    EXPECT_EQ(section_test::written(write_vca_json, *v2), vt);
    // The value form is compared with the original record, not just with its text, so each float
    // must survive printing and reading exactly.
    EXPECT_EQ(parsed_value(dfilter_dto_from_arg, body(dt)), d);
    EXPECT_EQ(parsed_value(afilter_dto_from_arg, body(at)), a);
    EXPECT_EQ(parsed_value(vca_dto_from_arg, body(vt)), v);
  }
}

TEST(FilterSections, NonFiniteNumbersAreWrittenAsStandInsThatReadBack) {
  VcaDto v;
  v.vcaLevel = std::numeric_limits<float>::quiet_NaN();
  // Cuts off the six characters `"vca":` to leave the bare object.
  const std::string text = section_test::written(write_vca_json, v).substr(6);
  EXPECT_EQ(text.substr(0, 34), "{\"oscsLevel\":128.0,\"vcaLevel\":0.0,");
  auto back = whole_text(read_vca_dto, text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->vcaLevel, 0.0f);
}

}  // namespace
}  // namespace moravox
