/*
 * Pins down the FX preset file format by writing records to JSON text and reading texts back. The
 * writer is held to exact layout, member order and float spelling, with Python as an independent
 * second reader. The reader is tested on permitted variations, on refused texts with their exact
 * messages and positions, and on randomly damaged texts. Most round trips start from one default
 * record, and floats are compared by bits where rounding or the sign of zero matters. The last
 * test covers the pretty printer on its own.
 */
#include "fxpresets/fxpreset.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "json/json_pretty.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

FxPreset default_preset() { return make_fxpreset("Init", "Pads", "calm", "", default_fx()); }

// A line feed at the end adds no extra element, so this split can't show whether the text ends in
// one. The caller looks at the last character for that.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(FxPresetFile, DefaultPresetHasTheFixedHeadAndTailAndNoFinalLineFeed) {
  const std::string text = fxpreset_to_json(default_preset());
  // back() on an empty string is undefined, so an empty result has to stop the test here.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '}');
  const auto lines = lines_of(text);
  // Also guards the iterator arithmetic below, which takes three lines from the front and nine
  // from the end.
  ASSERT_GT(lines.size(), 160u);
  const std::vector<std::string> head = {"{", "  \"format\": \"moravox-fxpreset\",", "  \"version\": 1,"};
  const std::vector<std::string> tail = {"  \"particle\": {",   "    \"on\": true,",      "    \"mix\": 0.0,",
                                         "    \"size\": 0.5,",   "    \"density\": 0.5,", "    \"spread\": 0.5,",
                                         "    \"pitch\": 0.5",   "  }",                   "}"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), head);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 9, lines.end()), tail);
  // The nesting of fx and its order list.
  EXPECT_NE(text.find("\n  \"fx\": {\n    \"order\": [\n      \"drumbox\",\n      \"chorus\","), std::string::npos);
  // Follows the order list to its end and on to the first plain members, which return to the
  // indent of four spaces.
  EXPECT_NE(text.find("      \"reverb\"\n    ],\n    \"drumboxEnabled\": false,\n    \"drumboxButtons\": 32,"),
            std::string::npos);
  // Nothing may follow "ampCascade" within fx, and the particle block comes directly after it.
  EXPECT_NE(text.find("    \"ampCascade\": true\n  },\n  \"particle\""), std::string::npos);
}

TEST(FxPresetFile, WriteReadWriteIsByteIdentical) {
  FxPreset p = default_preset();
  p.name = " Hall \"big\"\\ \t\x01 Ω ";
  p.note = "line one\nline two";
  // An empty order list is written as "[]" on one line. It has to read back as empty and not be
  // filled with the default order.
  p.fx.order = {};
  p.fx.reverbOn = true;
  p.fx.reverbMix = 0.1f;
  p.fx.drumboxButtons = 65535;
  // The smallest positive float; a writer or reader that rounded tiny values to zero would break
  // the equality below.
  p.particle.pitch = std::numeric_limits<float>::denorm_min();
  const std::string once = fxpreset_to_json(p);
  EXPECT_NE(once.find("    \"order\": [],\n"), std::string::npos);
  EXPECT_NE(once.find(R"("name": " Hall \"big\"\\ \t\u0001 Ω ",)"), std::string::npos);
  auto read = fxpreset_from_json(once);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Equal records show that nothing was lost, and equal texts show that writing a second time
  // changes nothing.
  EXPECT_EQ(*read, p);
  EXPECT_EQ(fxpreset_to_json(*read), once);
}

TEST(FxPresetFile, FloatsTakeTheShortestTextInTheirLayout) {
  struct Case {
    float value;
    const char* text;
    float reads_back;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float max = std::numeric_limits<float>::max();
  // Whole values keep ".0", so 250 stays a floating point number. 0.000001 is still written
  // plainly while 1e-7 takes an exponent, and a positive exponent carries its plus sign. JSON has
  // no infinity, so that becomes the largest float with its sign, and not-a-number becomes zero.
  const Case cases[] = {
      {250.0f, "250.0", 250.0f},   {0.0f, "0.0", 0.0f},        {-0.0f, "-0.0", -0.0f},
      {0.000001f, "0.000001", 0.000001f}, {1e-7f, "1e-7", 1e-7f}, {1.5e13f, "1.5e+13", 1.5e13f},
      {0.1f, "0.1", 0.1f},
      // Not finite: written so that the file still reads back, never as null.
      {inf, "3.4028235e+38", max}, {-inf, "-3.4028235e+38", -max},
      {std::numeric_limits<float>::quiet_NaN(), "0.0", 0.0f},
  };
  for (const Case& c : cases) {
    FxPreset p = default_preset();
    p.particle.mix = c.value;
    const std::string text = fxpreset_to_json(p);
    // The line feed and indent in front and the comma behind enclose the whole token. Without the
    // comma, a longer text such as "0.10" would also match "0.1".
    EXPECT_NE(text.find(std::string("\n    \"mix\": ") + c.text + ",\n"), std::string::npos) << c.text;
    EXPECT_EQ(text.find("null"), std::string::npos) << c.text;
    auto back = fxpreset_from_json(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Compared by bits because -0.0 == 0.0 is true, so a lost sign would go unnoticed with a plain
    // comparison.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->particle.mix), std::bit_cast<std::uint32_t>(c.reads_back)) << c.text;
  }
}

// An independent reader: python's json module must take the text, with the member orders
// of the stored effect-settings fixture, and every float token packed as float32 must be
// the record's value bit for bit.
TEST(FxPresetFile, PythonReadsTheTextWithOurOrderAndBits) {
  // Imports the two modules the script needs. Where that fails, the test is skipped and not
  // counted as a failure.
  if (std::system("python3 -c 'import json, struct' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const fs::path dir = fs::temp_directory_path() / ("moravox-fxpy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  FxPreset p = default_preset();
  p.fx.chorusRate = 0.1f;
  p.fx.reverbPredelay = 1e-7f;
  p.fx.lofiRate = 1.5e13f;
  p.fx.ampGate = -0.0f;
  p.particle.size = 0.000001f;
  // One third has no finite decimal text. The digits written only need to lead back to the same
  // float32, which is what the script checks.
  p.particle.density = 1.0f / 3.0f;
  { std::ofstream(dir / "p.mvfx", std::ios::binary) << fxpreset_to_json(p); }
  { std::ofstream(dir / "check.py") << R"PY(
import json, struct, sys
def f32(s): return ('f', struct.unpack('<I', struct.pack('<f', float(s)))[0])
doc = json.load(open(sys.argv[1], encoding='utf-8'), object_pairs_hook=lambda kv: kv, parse_float=f32)
fixture = json.load(open(sys.argv[2], encoding='utf-8'), object_pairs_hook=lambda kv: kv)
top = [k for k, _ in doc]
fx = dict(doc)['fx']
particle = dict(doc)['particle']
print('top', ','.join(top))
print('fxorder', 'same' if [k for k, _ in fx] == [k for k, _ in fixture] else 'differs')
for k, v in fx + particle:
    if isinstance(v, tuple): print('bits', k, v[1])
)PY"; }
  // The script gets our text first and the fixture second. Its float hook turns each float token
  // into a tagged tuple of float32 bits, so integers and booleans are not printed. Both files were
  // closed at the end of their blocks and are complete before Python opens them. The output goes
  // to a file because std::system gives back only a status.
  const std::string command = "python3 " + (dir / "check.py").string() + " " + (dir / "p.mvfx").string() + " " +
                              MORAVOX_TEST_DATA_DIR + "/core/fx_default.json > " + (dir / "out.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir / "out.txt");
  std::map<std::string, std::uint32_t> bits;
  std::string top, fxorder;
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::string tag, key;
    words >> tag;
    if (tag == "top") words >> top;
    if (tag == "fxorder") words >> fxorder;
    // A line such as "bits mix 0" is split at blanks into tag, member and the bit pattern as a
    // decimal number.
    if (tag == "bits") {
      std::uint32_t b = 0;
      words >> key >> b;
      bits[key] = b;
    }
  }
  fs::remove_all(dir);
  EXPECT_EQ(top, "format,version,name,category,mood,note,fx,particle");
  EXPECT_EQ(fxorder, "same");

  // Built from the record's field descriptions and not from the written text, so an error in the
  // writer can't appear on both sides.
  std::map<std::string, std::uint32_t> expected;
  const auto& fx_record = json::record_of<FxDto>();
  for (std::size_t i = 0; i < fx_record.size(); ++i) {
    const json::Json v = fx_record.field_value(i, p.fx);
    // Going from float to double and back is exact, so the bits are those of the member. Other
    // kinds are left out because the script prints floats only.
    if (v.is_number_float()) expected[std::string(fx_record.key(i))] = std::bit_cast<std::uint32_t>(static_cast<float>(v.get<double>()));
  }
  const auto& particle_record = json::record_of<ParticleDto>();
  for (std::size_t i = 0; i < particle_record.size(); ++i) {
    const json::Json v = particle_record.field_value(i, p.particle);
    if (v.is_number_float()) expected[std::string(particle_record.key(i))] = std::bit_cast<std::uint32_t>(static_cast<float>(v.get<double>()));
  }
  // Two empty maps would be equal; this makes sure that the comparison below covers something.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(bits, expected);
}

TEST(FxPresetFile, ReadsWhatTheRulesAllow) {
  const std::string base = fxpreset_to_json(default_preset());
  // Without mood, note and particle; with an extra member; version 7; another format tag.
  auto minimal = fxpreset_from_json(
      R"({"format":"other","version":7,"name":"n","category":"","fx":{"reverbOn":true},"comment":{"a":[1,2]}})");
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->format, "other");
  EXPECT_EQ(minimal->version, 7u);
  EXPECT_EQ(minimal->mood, "");
  EXPECT_EQ(minimal->note, "");
  EXPECT_EQ(minimal->particle, ParticleDto{});
  // Members missing from "fx" take the default settings, so the expected record differs from the
  // default in the single flag that was given.
  FxDto expected_fx = default_fx();
  expected_fx.reverbOn = true;
  EXPECT_EQ(minimal->fx, expected_fx);

  // The largest version that fits in 32 bits. One more is refused in the next test.
  auto top = fxpreset_from_json(R"({"format":"f","version":4294967295,"name":"n","category":"c","fx":{}})");
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(top->version, 4294967295u);

  // The array form: seven values take the standard particle block, eight read all.
  auto seven = fxpreset_from_json(R"(["f",1,"n","c","m","o",{}])");
  ASSERT_TRUE(seven.has_value()) << seven.error();
  EXPECT_EQ(seven->note, "o");
  EXPECT_EQ(seven->particle, ParticleDto{});
  // Particle settings may be an array as well: the two values fill "on" and "mix", and the rest
  // keep their standard 0.5. Blanks around the whole text are allowed.
  auto eight = fxpreset_from_json(" \r\n\t[\"f\",1,\"n\",\"c\",\"m\",\"o\",{},[false,0.25]] \n");
  ASSERT_TRUE(eight.has_value()) << eight.error();
  EXPECT_FALSE(eight->particle.on);
  EXPECT_EQ(eight->particle.mix, 0.25f);
  EXPECT_EQ(eight->particle.size, 0.5f);

  // Older effect settings come forward through the effects reader (the written text reads).
  EXPECT_TRUE(fxpreset_from_json(base).has_value());
}

TEST(FxPresetFile, RefusesWhatTheRulesForbidWithItsPosition) {
  // An object left open after four required members. Each case that uses it adds the rest, so the
  // fault lies in the added part.
  const std::string head = R"({"format":"f","version":1,"name":"n","category":"c",)";
  struct Case {
    std::string text;
    std::string error;  // without the position
  };
  // A number written with a fraction or exponent is no integer even when its value is whole, and
  // 1e0 is reported as 1.0. When several members are missing, the first in record order is named:
  // without version and category the error says version. Arrays of four to six values all report
  // length 6, because mood and note may be absent and fx at index 6 is the first value that can't
  // be. An unknown member is skipped, but its syntax still counts.
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {" \n\t", "EOF while parsing a value"},
      {R"("preset")", "invalid type: string \"preset\", expected struct FxPreset"},
      {"12", "invalid type: integer `12`, expected struct FxPreset"},
      {"true", "invalid type: boolean `true`, expected struct FxPreset"},
      {"null", "invalid type: null, expected struct FxPreset"},
      {R"({"format":"f","version":-1,"name":"n","category":"c","fx":{}})", "invalid value: integer `-1`, expected u32"},
      {R"({"format":"f","version":1.5,"name":"n","category":"c","fx":{}})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"format":"f","version":1.0,"name":"n","category":"c","fx":{}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"format":"f","version":1e0,"name":"n","category":"c","fx":{}})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"format":"f","version":4294967296,"name":"n","category":"c","fx":{}})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"format":"f","version":"1","name":"n","category":"c","fx":{}})",
       "invalid type: string \"1\", expected u32"},
      {head + R"("name":"again","fx":{}})", "duplicate field `name`"},
      {head + R"("fx":{}} x)", "trailing characters"},
      {head + R"("fx":{}}})", "trailing characters"},
      {head + R"("fx":{},"mood":3})", "invalid type: integer `3`, expected a string"},
      {head + R"("fx":{},"particle":{"mix":null}})", "invalid type: null, expected f32"},
      {head + R"("fx":{"reverbOn":1}})", "invalid type: integer `1`, expected a boolean"},
      {head + R"("fx":{},"extra":[1,}})", "expected value"},
      {R"({"version":1,"name":"n","category":"c","fx":{}})", "missing field `format`"},
      {R"({"format":"f","name":"n","fx":{}})", "missing field `version`"},
      {R"({"format":"f","version":1,"fx":{}})", "missing field `name`"},
      {R"({"format":"f","version":1,"name":"n"})", "missing field `category`"},
      {R"({"format":"f","version":1,"name":"n","category":"c","mood":"m"})", "missing field `fx`"},
      {"[]", "invalid length 0, expected struct FxPreset with 8 elements"},
      {R"(["f"])", "invalid length 1, expected struct FxPreset with 8 elements"},
      {R"(["f",1])", "invalid length 2, expected struct FxPreset with 8 elements"},
      {R"(["f",1,"n"])", "invalid length 3, expected struct FxPreset with 8 elements"},
      {R"(["f",1,"n","c"])", "invalid length 6, expected struct FxPreset with 8 elements"},
      {R"(["f",1,"n","c","m"])", "invalid length 6, expected struct FxPreset with 8 elements"},
      {R"(["f",1,"n","c","m","o"])", "invalid length 6, expected struct FxPreset with 8 elements"},
      {R"(["f",1,"n","c","m","o",{},{},1])", "trailing characters"},
  };
  // " at line L column C" at the end of the text, L and C decimal.
  const auto ends_with_position = [](std::string_view e) {
    // Walks back over the digits that stop at the given end and returns the index of the first
    // one, or npos if there are none.
    const auto number_before = [&](std::size_t end) {
      std::size_t start = end;
      while (start > 0 && e[start - 1] >= '0' && e[start - 1] <= '9') --start;
      return start < end ? start : std::string_view::npos;
    };
    const std::size_t column = number_before(e.size());
    if (column == std::string_view::npos || !e.substr(0, column).ends_with(" column ")) return false;
    const std::size_t line = number_before(column - 8);
    return line != std::string_view::npos && e.substr(0, line).ends_with(" at line ");
  };
  for (const Case& c : cases) {
    auto r = fxpreset_from_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_TRUE(ends_with_position(r.error())) << r.error();
    // Only the beginning is compared, since the table leaves the position out.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.text << "\n" << r.error();
  }
  // Positions point at the fault: where reading stopped, the colon after the second key.
  EXPECT_EQ(fxpreset_from_json("{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}").error(),
            "duplicate field `name` at line 3 column 9");
  // Columns count from 1. In the added text the stray x is the tenth character, so it stands at
  // the length of the head plus 10.
  EXPECT_EQ(fxpreset_from_json(head + R"("fx":{}} x)").error(),
            "trailing characters at line 1 column " + std::to_string(head.size() + 10));
}

TEST(FxPresetFile, MangledTextsNeverCrashTheReader) {
  // Seeded, so a failure repeats. Every mangled text is refused cleanly or read whole; one
  // that reads must write and read again.
  const std::string base = fxpreset_to_json(default_preset());
  // Structural characters, digits and the letters of true, false and null make damage that often
  // stays close to valid JSON. The last bytes can break the UTF-8 encoding.
  const std::string alphabet = "{}[]\":,.-+0123456789eEtrufalsn \\\n\xc3\xa9\xff";
  std::mt19937 rng(75);
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Erasing can leave nothing, and the remainder by the text's size below would then divide by
    // zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + rng() % 16); break;
        case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        // Copies up to 63 bytes of the text to another place, which can produce repeated members
        // and unbalanced nesting.
        default: text.insert(at, text.substr(rng() % text.size(), rng() % 64)); break;
      }
    }
    // Round 0 and each 97th after it also cut the text at a random length. The added 1 keeps the
    // divisor above zero for an empty text and lets the full length occur.
    if (round % 97 == 0) text.resize(rng() % (text.size() + 1));
    auto r = fxpreset_from_json(text);
    if (!r) {
      // A refusal has to name a position for damaged input too, so no error may come out without
      // one.
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
      continue;
    }
    ++accepted;
    const std::string again = fxpreset_to_json(*r);
    auto back = fxpreset_from_json(again);
    ASSERT_TRUE(back.has_value()) << back.error();
    // The damaged text itself may have been laid out differently, so the comparison is between the
    // first and the second writing.
    EXPECT_EQ(fxpreset_to_json(*back), again);
  }
  // A reader that refused everything would satisfy all the checks in the loop; this rules that
  // out.
  EXPECT_GT(accepted, 0);
}

TEST(JsonPretty, LaysOutNestedAndEmptyContainers) {
  std::string out;
  // The input is compact JSON. The string inside holds a comma, a colon, brackets and an escaped
  // quote, none of which may start a new line or change the indent. Empty containers stay on one
  // line, but the list that holds an empty list is opened up.
  json::append_pretty(out, R"({"a":[],"b":{},"c":[1,{"d":"x,y:{[\"]}"}],"e":[[]]})");
  EXPECT_EQ(out,
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x,y:{[\\\"]}\"\n    }\n  ],\n"
            "  \"e\": [\n    []\n  ]\n}");
}

}  // namespace
}  // namespace moravox
