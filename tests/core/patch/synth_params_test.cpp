/*
 * Holds the synth patch record to its JSON form in both directions: a fixed text when written, and
 * the same record or an exact refusal when read. Many inputs take two routes, straight from text
 * and through a parsed JSON value, and the two must agree except that only the text route can name
 * a line and column. Expected records start from `init_patch()` with a few fields changed, so a
 * new default there shows up in many tests as well as in the golden file. `RandomPatches` supplies
 * the inputs of the round-trip, change-list and node tests, from fixed seeds so that a failing
 * index can be repeated. The last test compares peak memory with the size of very large texts.
 */
#include "patch/synth_params.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "json/json_number.hpp"
#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "params/patch_value.hpp"
#include "alloc_counter.hpp"
#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::RandomValues;
using section_test::whole_text;

// A failed write is recorded as a test failure and gives an empty string, so the calling test goes
// on to its own comparisons and does not dereference an empty result.
std::string text_of(const SynthParams& p) {
  auto t = write_synth_params_json(p);
  EXPECT_TRUE(t.has_value());
  return t ? *t : std::string();
}

// Parses the text to a JSON value first and then reads the record from that value. Refusals from
// this route carry no line or column, because the position in the text is gone by then.
auto value_patch(std::string_view text) { return parsed_value(synth_params_from_arg, text); }

// Opened in binary mode so that line ends reach the byte comparison untouched. A file that cannot
// be opened gives an empty string, which the caller has to check for.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- The initial patch and copies ---------------------------------------------------------

TEST(InitPatch, WritesTheCommittedGoldenTextByteForByte) {
  const std::string golden = read_file(std::filesystem::path(MORAVOX_TEST_DATA_DIR) / "core" / "init_patch.json");
  // Separates a golden file that is missing or unreadable from one whose text differs, which would
  // otherwise fail as a long and misleading diff.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(text_of(init_patch()), golden);
  // The second writer returns the text directly and not in a result, and it must give the same
  // bytes as the first.
  EXPECT_EQ(params_to_json_text(init_patch()), golden);
}

TEST(InitPatch, HoldsTheNormalListLengthsAndOnlyTwoSoundingOscillators) {
  const SynthParams p = init_patch();
  EXPECT_EQ(p.mods.size(), 6u);
  EXPECT_EQ(p.oscs.size(), 8u);
  EXPECT_EQ(p.noise.size(), 2u);
  EXPECT_EQ(p.lfos.size(), 5u);
  EXPECT_EQ(p.envs.size(), 5u);
  // Comparing with a whole vector checks the length of 12 and every value at once.
  EXPECT_EQ(p.tuningCents, std::vector<float>(12, 0.0f));
  for (std::size_t i = 0; i < p.oscs.size(); ++i) {
    SCOPED_TRACE(i);
    // Both conditions must flip at the same index: oscillators 0 and 1 are on with a level above
    // zero, while 2 to 7 are off and also have no positive level.
    EXPECT_EQ(p.oscs[i].on, i < 2);
    EXPECT_EQ(p.oscs[i].level > 0.0f, i < 2);
  }
  EXPECT_EQ(p.oscs[0].source, "saw");
  EXPECT_EQ(p.oscs[0].level, 1.0f);
  EXPECT_EQ(p.oscs[1].source, "sine");
  EXPECT_EQ(p.oscs[1].octave, 1);
  EXPECT_EQ(p.oscs[1].level, 0.5f);
  EXPECT_EQ(p.noise[0], default_noise());
  EXPECT_EQ(p.noise[1], default_noise());
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside them would split the macro's arguments.
  EXPECT_EQ(p.mods[0], (ModDto{"env2", "cutoff", 40.0f}));
  EXPECT_EQ(p.mods[5], (ModDto{"mpey", "cutoff", 32.0f}));
  EXPECT_EQ(p.lfos[0].dest, "cutoff");
  EXPECT_EQ(p.lfos[0].amount, 800.0f);
  EXPECT_EQ(p.lfos[1], default_lfo());
  EXPECT_EQ(p.envs[1].attack, 0.005f);
  EXPECT_EQ(p.envs[1].decay, 0.15f);
  EXPECT_EQ(p.envs[1].sustain, 0.0f);
  EXPECT_EQ(p.envs[0], default_env());
  EXPECT_EQ(p.fx, default_fx());
  EXPECT_EQ(p.seq, default_seq());
}

TEST(InitPatch, EveryCallIsIndependentAndCopiesAreDeep) {
  SynthParams a = init_patch();
  const SynthParams b = init_patch();
  // If two calls shared storage, this edit would show in `b`, whose first route must still lead to
  // "cutoff".
  a.mods[0].dest = "pitch";
  EXPECT_EQ(b.mods[0].dest, "cutoff");

  const SynthParams original = init_patch();
  SynthParams copy = clone_synth_params(original);
  EXPECT_EQ(copy, original);
  // The edits reach into different depths: a string in a list, a number in a list inside a list, a
  // step inside a track inside the sequencer, and the length of a list. A copy that shared any of
  // these would change `original`.
  copy.mods[0].dest = "resonance";
  copy.oscs[2].dx7Ratios[3] = 7.5f;
  copy.seq.tracks[4].steps[17].on = true;
  copy.fx.order.pop_back();
  // Compared with a freshly built patch and not with `copy`, since a shared part would have
  // changed in both and still looked equal.
  EXPECT_EQ(original, init_patch());
  EXPECT_NE(copy, original);

  NoiseDto n = default_noise();
  n.kind = "pink";
  std::vector<NoiseDto> pair = make_noise_pair(n);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(pair[0], n);
  EXPECT_EQ(pair[1], n);
  // One edit to a string and one to the nested envelope show that the two entries share neither
  // with each other.
  pair[0].kind = "brown";
  pair[0].env.attack = 3.0f;
  EXPECT_EQ(pair[1], n);
}

// ---- The route list -----------------------------------------------------------------------

auto text_mods(std::string_view text) { return whole_text(read_mods_json, text); }
// The counterpart of `text_mods` for a value that is already parsed, so each text below can be
// tried on both routes with the same expected list.
auto value_mods(std::string_view text) { return parsed_value(mod_dto_from_arg, text); }

TEST(ModRoutes, ObjectAndArrayFormsGiveTheSameRoute) {
  // The four spellings below must all give this one route: named keys, positional array, keys in
  // another order with `4e1` for 40, and an unknown key holding nested data, which is skipped.
  const std::vector<ModDto> one{{"env2", "cutoff", 40.0f}};
  for (const char* text : {R"([{"source":"env2","dest":"cutoff","amount":40}])", R"([["env2","cutoff",40.0]])",
                           R"( [ { "amount" : 4e1 , "dest":"cutoff", "enabled":true, "source":"env2" } ] )",
                           R"([{"source":"env2","extra":{"a":[1,2,{"b":null}]},"dest":"cutoff","amount":40}])"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text_mods(text), one);
    EXPECT_EQ(value_mods(text), one);
  }
  EXPECT_EQ(text_mods("[]"), std::vector<ModDto>{});
  EXPECT_EQ(value_mods("[]"), std::vector<ModDto>{});
  // Any words, any number, any order: nothing is checked.
  const auto many = text_mods(R"([["x","x",8],["x","x",-1e3],{"source":"","dest":"","amount":0.1}])");
  ASSERT_TRUE(many.has_value());
  // The first two routes have the same source and destination and both stay, in their order. The
  // empty words and the negative amount are kept as well.
  EXPECT_EQ(*many, (std::vector<ModDto>{{"x", "x", 8.0f}, {"x", "x", -1000.0f}, {"", "", 0.1f}}));
}

TEST(ModRoutes, RefusalsCarryTheReaderTexts) {
  // Each case holds the text, the refusal of the text reader and the refusal of the value reader.
  // The last is nullptr where the fault exists only in the text, such as a repeated key or a
  // trailing comma. Columns count from 1: in `[["a","b"]]` the inner list closes at character 10,
  // which is where its missing third element is reported. A fourth element is worded differently
  // by the two: the text reader stops at it with "trailing characters", while the value reader
  // knows the full length of 4.
  expect_failures(
      read_mods_json, mod_dto_from_arg,
      {
          {R"([{"dest":"cutoff","amount":1}])", "missing field `source` at line 1 column 29",
           "missing field `source`"},
          {R"([{}])", "missing field `source` at line 1 column 3", "missing field `source`"},
          {R"([{"source":"a","dest":"b"}])", "missing field `amount` at line 1 column 26", "missing field `amount`"},
          {R"([{"source":"a","amount":1}])", "missing field `dest` at line 1 column 26", "missing field `dest`"},
          {R"([{"source":"a","dest":"b","amount":1,"source":"c"}])",
           "duplicate field `source` at line 1 column 46", nullptr},
          {R"([["a","b"]])", "invalid length 2, expected struct ModDto with 3 elements at line 1 column 10",
           "invalid length 2, expected struct ModDto with 3 elements"},
          {R"([[]])", "invalid length 0, expected struct ModDto with 3 elements at line 1 column 3",
           "invalid length 0, expected struct ModDto with 3 elements"},
          {R"([["a","b",1,2]])", "trailing characters at line 1 column 13",
           "invalid length 4, expected fewer elements in array"},
          {R"([["a","b",1,]])", "trailing comma at line 1 column 13", nullptr},
          {R"([{"source":"a","dest":"b","amount":null}])", "invalid type: null, expected f32 at line 1 column 39",
           "invalid type: null, expected f32"},
          {R"([{"source":"a","dest":"b","amount":"8"}])",
           "invalid type: string \"8\", expected f32 at line 1 column 38", "invalid type: string \"8\", expected f32"},
          {R"([{"source":5,"dest":"b","amount":1}])", "invalid type: integer `5`, expected a string at line 1 column 12",
           "invalid type: integer `5`, expected a string"},
          {R"([5])", "invalid type: integer `5`, expected struct ModDto at line 1 column 2",
           "invalid type: integer `5`, expected struct ModDto"},
          {R"([["a","b",1],])", "trailing comma at line 1 column 14", nullptr},
          {R"({"source":"a"})", "invalid type: map, expected a sequence at line 1 column 1",
           "invalid type: map, expected a sequence"},
      });
  auto end = text_mods("   ");
  ASSERT_FALSE(end.has_value());
  // For a blank text only the presence of a position is checked, not the wording or the column.
  EXPECT_NE(end.error().find(" at line 1 column "), std::string::npos);
}

// ---- Reading the whole patch --------------------------------------------------------------

auto text_patch(std::string_view text) { return read_synth_params_json(text); }

// The initial patch with one change.
template <class F>
SynthParams changed(F change) {
  // Starts from a new initial patch on each call, so expected records built this way never affect
  // one another.
  SynthParams p = init_patch();
  change(p);
  return p;
}

TEST(ReadPatch, AbsentKeysComeFromTheInitialPatch) {
  const SynthParams initial = init_patch();
  // The lower-case and upper-case spellings of `fmOn` show that keys are matched by exact case.
  // The initial patch has `fmOn` set to true, so a looser match would turn it off and break the
  // equality.
  for (const char* text : {"{}", "[]", " \t\r\n{ }\n ", R"({"fmon":false,"FMON":false,"unknown":{"deep":[[[{"x":[1,2,3]}]]]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(text_patch(text), initial);
    EXPECT_EQ(value_patch(text), initial);
  }
  // 100 differs from the initial level of 64, so this fails if the key is ignored, and the
  // comparison of the full record fails if reading it disturbs another field.
  const SynthParams loud = changed([](SynthParams& p) { p.level = 100.0f; });
  EXPECT_EQ(text_patch(R"({"level":100})"), loud);
  EXPECT_EQ(value_patch(R"({"level":100})"), loud);

  // Present lists replace the initial patch's whole; nothing is padded.
  const auto lists = text_patch(R"({"oscs":[],"noise":[{}],"tuningCents":[1,2.5],"mods":[]})");
  // The streamed `error()` is evaluated only when the assertion fails, which is the only time the
  // result holds an error.
  ASSERT_TRUE(lists.has_value()) << lists.error();
  EXPECT_TRUE(lists->oscs.empty());
  EXPECT_TRUE(lists->mods.empty());
  // The initial patch has two noise entries. The single `{}` gives a list of one, and its missing
  // keys are filled from the default noise.
  ASSERT_EQ(lists->noise.size(), 1u);
  EXPECT_EQ(lists->noise[0], default_noise());
  EXPECT_EQ(lists->tuningCents, (std::vector<float>{1.0f, 2.5f}));

  // The array form: the first three keys given, the rest absent.
  const auto three = text_patch(R"([[],[],[]])");
  ASSERT_TRUE(three.has_value()) << three.error();
  // The order of the fields is part of the format here: positions 1 to 3 are `mods`, `oscs` and
  // `noise`, and everything after them keeps its initial value.
  EXPECT_EQ(*three, changed([](SynthParams& p) {
    p.mods.clear();
    p.oscs.clear();
    p.noise.clear();
  }));
  EXPECT_EQ(value_patch(R"([[],[],[]])"), *three);
}

TEST(ReadPatch, TheWrittenTextReadsBackInBothForms) {
  SynthParams p = init_patch();
  // The values are picked to differ from the initial patch and to touch edges: a negative `solo`,
  // the largest u8 in `voices`, a tuning list shorter than the usual 12, and a step deep inside
  // the last track that is indexed here.
  p.solo = -7;
  p.voices = 255;
  p.midiChannel = "unison";
  p.tuningCents.assign({-100.0f, 3.25f});
  p.fx.reverbOn = true;
  p.seq.tracks[7].steps[63].note = 12.0f;
  const std::string text = text_of(p);
  EXPECT_EQ(text_patch(text), p);
  EXPECT_EQ(value_patch(text), p);
  // The generic value's own text (keys sorted, floats as 64-bit texts) reads back too.
  auto v = json::parse_json(text);
  // Must hold before `*v` is used below.
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(text_patch(json::write_json(*v)), p);
}

// Each text through the public text reader and, parsed first, through the value reader.
void expect_patch_failures(std::initializer_list<section_test::Failure> cases) {
  // An ASSERT in a helper returns only from the helper. The first text that is wrongly accepted
  // therefore ends this list of cases, while a wrong message is reported and the loop goes on.
  for (const section_test::Failure& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = read_synth_params_json(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.from_text);
    // nullptr marks a fault that the value reader cannot show, because the text does not parse or
    // the parsed value has already merged a repeated key.
    if (c.from_value == nullptr) continue;
    auto v = value_patch(c.text);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.from_value);
  }
}

TEST(ReadPatch, RefusalsCarryTheReaderTexts) {
  // Two kinds of refusal are kept apart: a whole number outside the range is an "invalid value"
  // (300 for a u8), while a number of the wrong form is an "invalid type" (8.0 for a u8, although
  // it is whole). The column is that of the last character read: in `{"voices":300}` the final 0
  // of 300 is character 13. In `[[],[],[],null]` the null stands in the fourth position, which is
  // `solo`, hence the i32 in its message.
  expect_patch_failures(
      {
          {R"({"voices":300})", "invalid value: integer `300`, expected u8 at line 1 column 13",
           "invalid value: integer `300`, expected u8"},
          {R"({"voices":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 12",
           "invalid value: integer `-1`, expected u8"},
          {R"({"voices":8.0})", "invalid type: floating point `8.0`, expected u8 at line 1 column 13",
           "invalid type: floating point `8.0`, expected u8"},
          {R"({"algorithm":256})", "invalid value: integer `256`, expected u8 at line 1 column 16",
           "invalid value: integer `256`, expected u8"},
          {R"({"solo":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 18",
           "invalid value: integer `2147483648`, expected i32"},
          {R"({"level":null})", "invalid type: null, expected f32 at line 1 column 13",
           "invalid type: null, expected f32"},
          {R"({"level":"64"})", "invalid type: string \"64\", expected f32 at line 1 column 13",
           "invalid type: string \"64\", expected f32"},
          {R"({"fmOn":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9",
           "invalid type: integer `1`, expected a boolean"},
          {R"({"midiChannel":5})", "invalid type: integer `5`, expected a string at line 1 column 16",
           "invalid type: integer `5`, expected a string"},
          {R"({"arp":null})", "invalid type: null, expected struct ArpDto at line 1 column 11",
           "invalid type: null, expected struct ArpDto"},
          {R"({"lfos":null})", "invalid type: null, expected a sequence at line 1 column 12",
           "invalid type: null, expected a sequence"},
          {R"({"fx":5})", "invalid type: integer `5`, expected struct FxDto at line 1 column 7",
           "invalid type: integer `5`, expected struct FxDto"},
          {R"({"tuningCents":[1,null]})", "invalid type: null, expected f32 at line 1 column 22",
           "invalid type: null, expected f32"},
          {R"(5)", "invalid type: integer `5`, expected struct SynthParams at line 1 column 1",
           "invalid type: integer `5`, expected struct SynthParams"},
          {R"("patch")", "invalid type: string \"patch\", expected struct SynthParams at line 1 column 7",
           "invalid type: string \"patch\", expected struct SynthParams"},
          {R"([[],[],[],null])", "invalid type: null, expected i32 at line 1 column 14",
           "invalid type: null, expected i32"},
          {R"({"glide":1,"glide":2})", "duplicate field `glide` at line 1 column 19", nullptr},
          {R"({}x)", "trailing characters at line 1 column 3", nullptr},
          {R"({} {})", "trailing characters at line 1 column 4", nullptr},
          {R"([[],])", "trailing comma at line 1 column 5", nullptr},
          // Inside a route, inside a section.
          {R"({"mods":[{"source":"a"}]})", "missing field `dest` at line 1 column 23", "missing field `dest`"},
          {R"({"dfilter":{"kind":"lpStn12"}})", "missing field `morphDrive` at line 1 column 29",
           "missing field `morphDrive`"},
      });
}

// The two routes visit fields in different orders, so with two faults in one text they may rightly
// name different ones. Callers cannot expect the same message from both unless there is a single
// fault.
TEST(ReadPatch, TextAndValueReportTheirOwnFirstFault) {
  // `voices` stands first in the text; `fmOn` first in ascending key order.
  const char* text = R"({"voices":"8","fmOn":"yes"})";
  auto t = text_patch(text);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), "invalid type: string \"8\", expected u8 at line 1 column 13");
  auto v = value_patch(text);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "invalid type: string \"yes\", expected a boolean");

  // A repeated key is refused in text; the parsed value holds it once.
  auto once = value_patch(R"({"glide":1,"glide":2})");
  ASSERT_TRUE(once.has_value());
  // The later of the two values is the one that stays.
  EXPECT_EQ(once->glide, 2.0f);
}

TEST(ReadPatch, ArrayFormLengthAndNestingLimits) {
  // Left without its closing bracket on purpose: adding `]` gives an array of exactly 33 elements,
  // one for each position, and adding `,0]` gives 34, one too many. A new field in the record
  // needs a new element here and new counts below.
  std::string array34 = "[[],[],[],-1,1,1,0,true,true,8,false,0,\"omni\",false,2,0,\"equal\",0,[],64,0.5,0,true,"
                        "{\"kind\":\"x\",\"morphDrive\":0,\"cutoff\":0,\"reso\":0,\"envAmt\":0,\"lfoAmt\":0,"
                        "\"keytrack\":0,\"level\":0,\"drivePos\":\"pre\"},{\"preDrive\":0,\"cutoff\":0,\"reso\":0,"
                        "\"envAmt\":0,\"lfoAmt\":0,\"keytrack\":0},[0,0,0,0,0,0],{},{},1,"
                        "[false,false,10,\"up\",1,75,\"up\",0,120,50,0,0],{},[],[]";
  const auto p33 = text_patch(array34 + "]");
  ASSERT_TRUE(p33.has_value()) << p33.error();
  // `lfos` and `envs` take the last two positions. Both being empty, unlike the initial five each,
  // shows that the reader went through to the end of the array.
  EXPECT_TRUE(p33->lfos.empty());
  EXPECT_TRUE(p33->envs.empty());
  EXPECT_EQ(p33->dfilter.kind, "x");
  EXPECT_EQ(value_patch(array34 + "]"), *p33);
  array34 += ",0]";
  auto t = text_patch(array34);
  ASSERT_FALSE(t.has_value());
  // The first 33 characters stop inside the word "column", so the test does not depend on the
  // exact column in this long text.
  EXPECT_EQ(t.error().substr(0, 33), "trailing characters at line 1 col");
  auto v = value_patch(array34);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error(), "invalid length 34, expected fewer elements in array");

  // The patch counts as the first of 128 levels.
  const std::string deep = "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  // The object and 126 arrays make 127 levels, which pass. One array more makes 128 and is
  // refused. The key is unknown to the patch, so the limit applies to skipped values too.
  EXPECT_TRUE(text_patch(deep).has_value());
  const std::string too_deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  auto r = text_patch(too_deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().substr(0, 24), "recursion limit exceeded");
}

// ---- Writing ------------------------------------------------------------------------------

TEST(WritePatch, TopLevelKeysValuesAndTexts) {
  const std::string t = text_of(init_patch());
  // The longer pieces hold several neighbouring keys, which fixes their order as well as their
  // values. They also fix the number forms: floats keep a point even when whole (40.0), integers
  // have none (8).
  for (const char* piece : {"{\"mods\":[{\"source\":\"env2\",\"dest\":\"cutoff\",\"amount\":40.0},", "\"solo\":-1,",
                            "\"algorithm\":1,\"modIndex\":1.0,\"ringAmount\":0.0,\"fmOn\":true,\"ringOn\":true,"
                            "\"voices\":8,\"mono\":false,\"glide\":0.0,\"midiChannel\":\"omni\",\"mpe\":false,",
                            "\"tuningRoot\":0,\"tuningCents\":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],"
                            "\"level\":64.0,\"pan\":0.5,\"analog\":0.0,\"analogOn\":true,\"dfilter\":{",
                            ",\"finalGain\":1.0,\"arp\":{"}) {
    EXPECT_NE(t.find(piece), std::string::npos) << piece;
  }
  // Covers the whole text, strings included: neither the layout nor any name in the initial patch
  // may bring in a space.
  EXPECT_EQ(t.find(' '), std::string::npos);

  SynthParams p = init_patch();
  p.mods.clear();
  p.oscs.clear();
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // so "\x01e" would be a single character. The string covers a quote, a backslash, a line feed
  // and a control character without a short escape.
  p.midiChannel = "a\"b\\c\nd\x01" "e";
  // Bytes above ASCII are written as they are in UTF-8, and the slash is not escaped.
  p.tuning = "caf\xc3\xa9/x";
  const std::string w = text_of(p);
  // 31 characters reach exactly to the opening of the first noise object, so this also shows that
  // empty lists are written as `[]` and not left out.
  EXPECT_EQ(w.substr(0, 31), R"({"mods":[],"oscs":[],"noise":[{)");
  EXPECT_NE(w.find(R"("midiChannel":"a\"b\\c\nd\u0001e")"), std::string::npos);
  EXPECT_NE(w.find("\"tuning\":\"caf\xc3\xa9/x\""), std::string::npos);
}

TEST(WritePatch, NumberForms) {
  struct Case {
    float value;
    const char* text;
  };
  // The pairs stand on either side of the change of notation: 9.99e12 is written out and 1e13 has
  // an exponent; 0.000001 is written out and 9.9e-7 has an exponent. 123456789 has no exact float;
  // the nearest is 123456792, and "123456790.0" is a shorter text that still reads back to it. The
  // last two are the largest float and the smallest positive one.
  for (const Case& c : {Case{1e13f, "1e+13"}, Case{9.99e12f, "9990000000000.0"}, Case{0.000001f, "0.000001"},
                        Case{9.9e-7f, "9.9e-7"}, Case{-0.0f, "-0.0"}, Case{0.1f, "0.1"}, Case{123456789.0f, "123456790.0"},
                        Case{std::numeric_limits<float>::max(), "3.4028235e+38"}, Case{1e-45f, "1e-45"}}) {
    SCOPED_TRACE(c.text);
    SynthParams p = init_patch();
    p.level = c.value;
    const std::string t = text_of(p);
    // The comma belongs to the search: without it "0.1" would also be found at the start of a
    // longer number.
    EXPECT_NE(t.find(std::string("\"level\":") + c.text + ","), std::string::npos);
    auto back = text_patch(t);
    ASSERT_TRUE(back.has_value());
    // Bits are compared because `==` holds between -0.0 and 0.0 and would miss a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->level), std::bit_cast<std::uint32_t>(c.value));
  }
}

// The mend: a float that is not finite would be written as null, which no reader accepts.
TEST(WritePatch, FloatsThatAreNotFiniteAreWrittenSoThatTheyReadBack) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float fmax = std::numeric_limits<float>::max();
  // The bad values are spread over a top-level field, lists, a nested envelope, the effects and a
  // sequencer step, to show that the writer deals with them at every depth.
  SynthParams p = init_patch();
  p.level = inf;
  p.mods[2].amount = -inf;
  p.tuningCents[4] = std::numeric_limits<float>::quiet_NaN();
  p.oscs[7].env.release = -std::numeric_limits<float>::quiet_NaN();
  p.fx.reverbMix = inf;
  p.seq.tracks[3].steps[9].velocity = -inf;
  p.lfos[2].stepValues = {1.0f, inf};
  const std::string t = text_of(p);
  EXPECT_EQ(t.find("null"), std::string::npos);

  SynthParams expected = init_patch();
  expected.level = fmax;
  expected.mods[2].amount = -fmax;
  expected.tuningCents[4] = 0.0f;
  expected.oscs[7].env.release = 0.0f;
  expected.fx.reverbMix = fmax;
  expected.seq.tracks[3].steps[9].velocity = -fmax;
  expected.lfos[2].stepValues = {1.0f, fmax};
  // The texts are compared as well as the records, since a NaN written as "-0.0" would read back
  // equal to 0.0 and pass the record comparison alone.
  EXPECT_EQ(t, text_of(expected));
  EXPECT_EQ(text_patch(t), expected);
  EXPECT_NE(t.find("\"level\":3.4028235e+38,"), std::string::npos);
  EXPECT_NE(t.find("\"amount\":-3.4028235e+38}"), std::string::npos);

  // The reader keeps its own rules: 1e39 still reads as an infinity, null is still refused.
  auto big = text_patch(R"({"level":1e39,"pan":-1e39})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->level, inf);
  EXPECT_EQ(big->pan, -inf);
  const std::string once = text_of(*big);
  EXPECT_EQ(text_of(*text_patch(once)), once);
  EXPECT_FALSE(text_patch(R"({"level":null})").has_value());

  // The record written is never changed, and "null" inside a text is left alone.
  EXPECT_EQ(p.level, inf);
  // Guards against a writer that swaps every "null" in the finished text: these two are ordinary
  // string contents and must come back as they were.
  SynthParams named = init_patch();
  named.tuning = "null";
  named.seq.name = "nullnull";
  EXPECT_NE(text_of(named).find(R"("tuning":"null")"), std::string::npos);
  EXPECT_EQ(text_patch(text_of(named)), named);
}

// Every float of the patch, whatever section it stands in, is covered by the mend: a text
// in which every float reads as an infinity is written with no null and no stand-in zero.
TEST(WritePatch, EveryFloatOfEverySectionIsCovered) {
  // Floats are written with a point or an exponent, integers without: replace every float.
  const std::string initial = text_of(init_patch());
  // Receives a copy of the initial text with every float replaced, while strings, integers and
  // punctuation stay as they are.
  std::string infinite;
  std::size_t floats = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < initial.size();) {
    const char c = initial[i];
    // Everything inside quotes is copied unchanged, so the digit in a name such as "env2" is not
    // taken for a number.
    if (in_string || c == '"') {
      if (c == '"' && (i == 0 || initial[i - 1] != '\\')) in_string = !in_string;
      infinite.push_back(c);
      ++i;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < initial.size() && std::string_view("0123456789.e+-").find(initial[end]) != std::string_view::npos) ++end;
      const std::string_view number(initial.data() + i, end - i);
      // A point or an exponent marks a float. Integers are copied as they stand, because 1e39 in
      // an integer field would make the read fail.
      if (number.find_first_of(".e") != std::string_view::npos) {
        // 1e39 is beyond the largest float, about 3.4e38, so it reads as an infinity. The signs
        // alternate to cover both, and the counter is used again for the final comparison.
        infinite += (floats++ % 2 == 0) ? "1e39" : "-1e39";
      } else {
        infinite += number;
      }
      i = end;
      continue;
    }
    infinite.push_back(c);
    ++i;
  }
  // Keeps the test from passing on nothing: if the scan found few floats or none, the checks below
  // would mean little.
  ASSERT_GT(floats, 4000u);
  auto p = text_patch(infinite);
  ASSERT_TRUE(p.has_value()) << p.error();
  // Samples one field to confirm that the replacement took effect when read.
  ASSERT_TRUE(std::isinf(p->fx.ampMix));
  const std::string t = text_of(*p);
  EXPECT_EQ(t.find("null"), std::string::npos);
  // No float in the input was a zero any more, so a "0.0" in the output would be a field that lost
  // its infinity.
  EXPECT_EQ(t.find("0.0"), std::string::npos);
  std::size_t stand_ins = 0;
  for (std::size_t at = t.find("3.4028235e+38"); at != std::string::npos; at = t.find("3.4028235e+38", at + 1))
    ++stand_ins;
  EXPECT_EQ(stand_ins, floats);
}

// ---- Round trips --------------------------------------------------------------------------

// A random patch made from the value form of the initial patch: every leaf replaced by a
// random value of its kind, every list given a random length. Now and then a float is an
// infinity or NaN (the parsed value can hold them, as the engine's arithmetic could).
class RandomPatches {
 public:
  // The value form of the initial patch serves as the template: it gives the keys, the nesting and
  // the kind of each leaf, so a field added to the record is covered without a change here.
  explicit RandomPatches(std::uint64_t seed) : rnd_(seed), template_(json::record_of<SynthParams>().to_value(init_patch())) {}

  // Resets the flag before building, so `made_non_finite()` speaks only of the latest patch and
  // has to be asked before the next call.
  json::Json next(bool allow_non_finite) {
    allow_non_finite_ = allow_non_finite;
    made_non_finite_ = false;
    return like(template_);
  }
  // Whether the last patch holds an infinity or NaN somewhere.
  bool made_non_finite() const { return made_non_finite_; }

 private:
  // Walks the template and builds a value of the same shape. Unsigned numbers are tested before
  // other integers so that they get a u8: an i32 drawn for such a field could be negative or too
  // large, and the reader would refuse it.
  json::Json like(const json::Json& t) {
    if (t.is_boolean()) return rnd_.flag();
    if (t.is_string()) return rnd_.text();
    if (t.is_number_unsigned()) return static_cast<json::Json::number_unsigned_t>(rnd_.u8());
    if (t.is_number_integer()) return static_cast<json::Json::number_integer_t>(rnd_.i32());
    if (t.is_number_float()) return number();
    if (t.is_array()) {
      json::Json out = json::Json::array();
      if (t.empty()) {  // the step values of an LFO
        for (std::size_t n = rnd_.below(9); n > 0; --n) out.push_back(number());
        return out;
      }
      // The bound goes past the template's length, so lists can come out longer than those of the
      // initial patch. Each element is modelled on the first, which exists because empty lists
      // were dealt with above.
      const std::size_t n = rnd_.below(t.size() + 3);
      for (std::size_t i = 0; i < n; ++i) out.push_back(like(t[0]));
      return out;
    }
    json::Json out = json::Json::object();
    for (const auto& [key, value] : t.items()) out[key] = like(value);
    return out;
  }

  json::Json number() {
    if (allow_non_finite_ && rnd_.below(200) == 0) {
      made_non_finite_ = true;
      switch (rnd_.below(3)) {
        // 1e39 is an ordinary finite double and turns into an infinity only when it is narrowed to
        // a float. It still counts as non-finite, because the record read from it will hold an
        // infinity.
        case 0: return 1e39;
        case 1: return -std::numeric_limits<double>::infinity();
        default: return std::numeric_limits<double>::quiet_NaN();
      }
    }
    // Widening a float to a double is exact, so the reader gets back the very float that was
    // drawn.
    return static_cast<double>(rnd_.f32());
  }

  RandomValues rnd_;
  json::Json template_;
  bool allow_non_finite_ = false;
  bool made_non_finite_ = false;
};

TEST(RoundTrip, WriteReadWriteIsIdenticalOverRandomPatches) {
  RandomPatches patches(0x5eed'0006);
  int with_non_finite = 0;
  for (int i = 0; i < 2500; ++i) {
    SCOPED_TRACE(i);
    // Indexes 2, 5, 8 and so on may hold infinities or NaN; the other two thirds are finite and
    // must come back equal to the record they were written from.
    const json::Json v = patches.next(i % 3 == 2);
    auto p = synth_params_from_arg(v);
    ASSERT_TRUE(p.has_value()) << p.error();
    const std::string first = text_of(*p);
    ASSERT_EQ(first.find("null"), std::string::npos);
    auto back = text_patch(first);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(text_of(*back), first);
    // Only a patch that held an infinity or NaN comes back changed (to the stand-ins).
    if (patches.made_non_finite()) ++with_non_finite;
    else EXPECT_EQ(*back, *p);
    // The value reader agrees; checked on every fourth patch, the slow part under the
    // sanitizers.
    if (i % 4 != 0) continue;
    auto parsed = json::parse_json(first);
    ASSERT_TRUE(parsed.has_value());
    auto from_value = synth_params_from_arg(*parsed);
    ASSERT_TRUE(from_value.has_value()) << from_value.error();
    EXPECT_EQ(*from_value, *back);
  }
  // 833 of the 2500 patches are allowed non-finite values. This makes sure that enough of them
  // really had some, or that branch would go untested.
  EXPECT_GT(with_non_finite, 100);
}

// The change list built field by field is the one the whole value forms give: between two
// random patches, and between a patch and itself with a few fields taken from another
// (the case of one edit), infinities and NaN included.
TEST(ChangeList, FieldByFieldEqualsTheWholeValueForms) {
  RandomPatches patches(0x5eed'0007);
  const auto& record = json::record_of<SynthParams>();
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE(i);
    // The result is kept whole and checked two lines down, before either patch is dereferenced.
    auto a = synth_params_from_arg(patches.next(i % 3 == 2));
    auto other = synth_params_from_arg(patches.next(i % 2 == 1 && i % 5 == 4));  // copied fields read back
    ASSERT_TRUE(a.has_value() && other.has_value());
    SynthParams b = *other;
    // Even rounds model a small edit, with `b` equal to `a` except for one to three fields. Odd
    // rounds compare two unrelated patches.
    if (i % 2 == 0) {
      b = *a;
      for (int k = 0; k <= i % 3; ++k) {
        // Spreads the edited fields over the record without a random draw. For i = 2 the sums are
        // 14, 27 and 40, and with the 33 fields of the array form these are fields 14, 27 and 7.
        const std::size_t field = static_cast<std::size_t>(i * 7 + k * 13) % record.size();
        // Moves one field across through its value form. `other` has no infinities or NaN in even
        // rounds, so the field can be read back here.
        ASSERT_TRUE(record.read_field(field, record.field_value(field, *other), b));
      }
    }
    // The reference result: both records turned into values in full and then compared. The faster
    // field-by-field list has to match it in paths, values and order.
    const ParamChanges whole = diff_params(synth_params_to_value(*a), synth_params_to_value(b));
    const ParamChanges fields = diff_synth_params(*a, b);
    // Fatal on purpose, because the loop below uses one index for both lists.
    ASSERT_EQ(fields.size(), whole.size());
    for (std::size_t c = 0; c < whole.size(); ++c) {
      EXPECT_EQ(fields[c].path, whole[c].path);
      EXPECT_TRUE(json::strict_equal(fields[c].value, whole[c].value)) << whole[c].path;
    }
  }
  EXPECT_TRUE(diff_synth_params(init_patch(), init_patch()).empty());
}

// node's JSON.parse and JSON.stringify, the page's own reading and writing of a patch.
class NodeRoundTrip : public ::testing::Test {
 protected:
  // A skip in here returns at once and keeps the test body from running, so machines without node
  // pass over the test. The process id in the folder name keeps runs at the same time apart.
  void SetUp() override {
    if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    dir_ = std::filesystem::temp_directory_path() / ("moravox-node-" + std::to_string(::getpid()));
    // The path is put between single quotes in a shell command further down, and a quote inside it
    // would end that argument early.
    if (dir_.string().find('\'') != std::string::npos) GTEST_SKIP() << "temporary folder name holds a quote";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown also runs after a skip, when the path may be empty or the folder never made. The
    // error code form lets a failed removal pass without an exception.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The text after JSON.stringify(JSON.parse(text)).
  std::string through_node(const std::string& text) {
    const auto file = dir_ / "patch.json";
    {
      // The inner block closes the stream, and so flushes it, before node opens the file.
      std::ofstream out(file, std::ios::binary);
      out << text;
    }
    // The script stands in single quotes for the shell and therefore uses only double quotes
    // itself. With `node -e` the first argument after the script is `process.argv[1]`, here the
    // file path.
    const std::string command =
        "node -e 'const fs=require(\"fs\");"
        "process.stdout.write(JSON.stringify(JSON.parse(fs.readFileSync(process.argv[1],\"utf8\"))))' '" +
        file.string() + "'";
    std::string result;
    FILE* pipe = ::popen(command.c_str(), "r");
    // The caller treats an empty result as a failure, so a pipe that could not be opened does not
    // go unnoticed.
    if (pipe == nullptr) return result;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) result.append(buf, n);
    // `pclose` waits for node and gives its exit status, so a parse error in the script fails the
    // test here.
    EXPECT_EQ(::pclose(pipe), 0);
    return result;
  }

  std::filesystem::path dir_;
};

TEST_F(NodeRoundTrip, GivesAnEqualRecord) {
  RandomPatches patches(0x0de'0006);
  std::vector<SynthParams> cases{init_patch()};
  for (int i = 0; i < 12; ++i) cases.push_back(*synth_params_from_arg(patches.next(i % 3 == 2)));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string ours = text_of(cases[i]);
    const std::string theirs = through_node(ours);
    ASSERT_FALSE(theirs.empty());
    auto mine = text_patch(ours);
    auto back = text_patch(theirs);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, *mine);
  }
}

// ---- Hostile sizes ----------------------------------------------------------------------------

// `element` repeated in an array until the text is about `bytes` long.
std::string list_of(std::string_view element, std::size_t bytes) {
  // Adds elements, each with a comma, until the size is reached, and then one last element without
  // a comma, so the list is valid JSON and never empty. `list_of("2", 4)` grows from `[` to `[2,`
  // to `[2,2,` and ends as `[2,2,2]`.
  std::string text = "[";
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    text += element;
    text.push_back(',');
  }
  text += element;
  text.push_back(']');
  return text;
}

// The effect settings in the array form, every field written, then `zeros` more elements.
std::string fx_array_with_zeros(std::size_t zeros) {
  // Taking the fields from the record itself keeps the array complete and in the right order when
  // effect settings are added, so the extra zeros always start just past the last field.
  const auto& record = json::record_of<FxDto>();
  const FxDto fx = default_fx();
  std::string text = "[";
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i != 0) text.push_back(',');
    record.write_field(i, text, fx);
  }
  for (std::size_t i = 0; i < zeros; ++i) text += ",0";
  text.push_back(']');
  return text;
}

// `key` holding `element` repeated until the text is about `bytes` long.
std::string patch_with_long_list(std::string_view key, std::string_view element, std::size_t bytes) {
  // Returns a complete JSON object with that single key, so the result can be used as a patch or
  // placed as a value inside another one.
  std::string text = "{\"";
  text += key;
  text += "\":[";
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    text += element;
    text.push_back(',');
  }
  text += element;
  text += "]}";
  return text;
}

// A patch file at the size cap holding millions of list elements reads within a small
// part of its own size: each list keeps a bounded number of elements (the first ones, in
// order) and the effect settings keep only what they can use, while every element is
// still read and checked. Read whole, 16 MiB of empty envelopes took about sixty times the
// file's size.
TEST(ReadPatch, HostileSizesCostLessMemoryThanTheText) {
  // Builds about 4 MiB of keys, all different, so a reader that stored unknown keys would show it
  // in its peak. The known key stands last, which also settles the comma left by the loop.
  std::string distinct_keys = "{\"fx\":{";
  for (int i = 0; distinct_keys.size() < (4u << 20); ++i) distinct_keys += "\"k" + std::to_string(i) + "\":[0],";
  distinct_keys += "\"chorusOn\":true}}";
  constexpr std::size_t kExtraElements = 2u << 20;
  const std::string long_array_form = "{\"fx\":" + fx_array_with_zeros(kExtraElements) + "}";

  const struct {
    const char* what;
    std::string text;
    // A plain function pointer is enough, since the lambdas below capture nothing. nullptr marks
    // the cases whose bulk lies in keys or values the patch does not keep.
    std::size_t (*kept)(const SynthParams&);  // the list the case fills, if any
  } cases[] = {
      {"envelopes", patch_with_long_list("envs", "{}", 16u << 20), [](const SynthParams& p) { return p.envs.size(); }},
      {"routes", patch_with_long_list("mods", "[\"env2\",\"cutoff\",1]", 4u << 20),
       [](const SynthParams& p) { return p.mods.size(); }},
      {"LFOs", patch_with_long_list("lfos", "[4,\"Sine\",\"off\",0]", 4u << 20),
       [](const SynthParams& p) { return p.lfos.size(); }},
      {"noise", patch_with_long_list("noise", "{}", 4u << 20), [](const SynthParams& p) { return p.noise.size(); }},
      {"tuning", patch_with_long_list("tuningCents", "0", 4u << 20),
       [](const SynthParams& p) { return p.tuningCents.size(); }},
      {"effects value", "{\"fx\":{\"x\":" + patch_with_long_list("y", "{}", 16u << 20) + "}}", nullptr},
      {"effects order", "{\"fx\":{\"order\":" + list_of("\"\"", 4u << 20) + "}}",
       [](const SynthParams& p) { return p.fx.order.size(); }},
      {"effects keys", distinct_keys, nullptr},
      {"unknown key", patch_with_long_list("other", "[[]]", 16u << 20), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared outside the measured block so that the record is still there for the checks after
    // the scope has ended.
    json::Result<SynthParams> p;
    std::size_t peak = 0;
    {
      test::PeakMemoryScope memory;
      p = text_patch(c.text);
      // Taken directly after the read, before any failure message can allocate memory of its own.
      peak = memory.peak_bytes();
    }
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_LT(peak, c.text.size()) << "peak " << peak << " for a text of " << c.text.size();
    if (c.kept != nullptr) {
      // The size must equal the bound exactly: fewer would mean elements lost, more would mean the
      // bound is not applied.
      EXPECT_EQ(c.kept(*p), json::kPatchListKeep);
    }
  }
  auto keys = text_patch(distinct_keys);
  ASSERT_TRUE(keys.has_value());
  EXPECT_TRUE(keys->fx.chorusOn) << "a known key after many others is still read";

  // The array form of the effects, far too long: the same message as ever, with the count.
  {
    test::PeakMemoryScope memory;
    auto p = text_patch(long_array_form);
    ASSERT_FALSE(p.has_value());
    // The message has to give the true length, so the reader must count on to the end of the array
    // although it has no use for the extra elements.
    const std::size_t elements = json::record_of<FxDto>().size() + kExtraElements;
    EXPECT_EQ(p.error().substr(0, p.error().find(" at line")),
              "invalid length " + std::to_string(elements) + ", expected fewer elements in array");
    EXPECT_LT(memory.peak_bytes(), long_array_form.size());
  }

  // The value form keeps as many; and a fault after the kept elements still fails the read.
  const std::string mods = patch_with_long_list("mods", "[\"a\",\"b\",2]", 64u << 10);
  auto parsed = json::parse_json(mods);
  ASSERT_TRUE(parsed.has_value());
  auto from_value = synth_params_from_arg(*parsed);
  ASSERT_TRUE(from_value.has_value()) << from_value.error();
  EXPECT_EQ(from_value->mods.size(), json::kPatchListKeep);
  EXPECT_EQ(from_value->mods.back(), (ModDto{"a", "b", 2.0f}));
  std::string broken = mods;
  // The text ends in `2]]}`, so the fourth character from the end is the amount of the very last
  // route. Turning it into null puts the fault far behind the elements that are kept.
  broken.replace(broken.size() - 4, 1, "null");
  // The first 33 characters end with the space after "f32", which leaves out the position.
  EXPECT_EQ(text_patch(broken).error().substr(0, 33), "invalid type: null, expected f32 ");
  auto broken_value = json::parse_json(broken);
  ASSERT_TRUE(broken_value.has_value());
  EXPECT_EQ(synth_params_from_arg(*broken_value).error(), "invalid type: null, expected f32");

  // A step list of an LFO and an operator list of an oscillator are bounded the same way.
  std::string steps = "{\"lfos\":[[4,\"Sine\",\"off\",0,0,0,0,1,\"poly\",false,0,0,false,10,false,8,false,[";
  // 100000 ones and the final one below go into the 18th position of the LFO's array form, where
  // the step values stand.
  for (int i = 0; i < 100000; ++i) steps += "1,";
  steps += "1]]]}";
  auto stepped = text_patch(steps);
  ASSERT_TRUE(stepped.has_value()) << stepped.error();
  ASSERT_EQ(stepped->lfos.size(), 1u);
  EXPECT_EQ(stepped->lfos[0].stepValues.size(), json::kPatchListKeep);
  const std::string ratios =
      "{\"oscs\":[{\"source\":\"sine\",\"octave\":0,\"tune\":0,\"ratio\":1,\"level\":1,\"dx7Ratios\":" +
      list_of("2", 200000) + "}]}";
  auto operators = text_patch(ratios);
  ASSERT_TRUE(operators.has_value()) << operators.error();
  ASSERT_EQ(operators->oscs.size(), 1u);
  // Checks the contents as well as the length: what is kept must be the values from the text and
  // not defaults.
  EXPECT_EQ(operators->oscs[0].dx7Ratios, std::vector<float>(json::kPatchListKeep, 2.0f));
}

}  // namespace
}  // namespace moravox
