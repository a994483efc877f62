/*
 * Checks that noise records survive the way to JSON text and back, and that bad input fails with
 * the exact message. Each input goes through two routes: `read_noise_dto` straight from the text,
 * and `noise_dto_from_arg` from an already parsed value. Both are expected to give the same
 * record, while errors from the text route also carry a line and column. The list test does the
 * same for `read_noise_json` and `noise_from_arg` with what `write_noise_json` produces.
 */
#include "patch/noise.hpp"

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

auto text_noise(std::string_view text) { return whole_text(read_noise_dto, text); }
auto value_noise(std::string_view text) { return parsed_value(noise_dto_from_arg, text); }

TEST(NoiseDto, DefaultIsWrittenWithItsSourceEnvelope) {
  EXPECT_EQ(section_test::written(write_noise_dto_json, default_noise()),
            "{\"on\":false,\"kind\":\"white\",\"level\":0.0,\"pan\":0.5,\"invert\":false,\"initialLevel\":128.0,"
            "\"envLevel\":0.0,\"envSource\":\"self\",\"velocity\":0.0,\"polyat\":0.0,\"env\":{\"delay\":0.0,"
            "\"attack\":0.005,\"hold\":0.0,\"decay\":0.1,\"sustain\":0.7,\"release\":0.2,\"attackCurve\":0.0,"
            "\"decayCurve\":0.0,\"releaseCurve\":0.0,\"quantize\":0.0,\"legato\":false,\"reset\":false,"
            "\"freerun\":false,\"invert\":false,\"envLoop\":\"off\",\"stageLoop\":\"delayAttack\",\"level\":128.0,"
            "\"velCurve\":0.0,\"velEnv\":0.0}}");
}

// Without `env` a source keeps the noise default's envelope; a given `env`, even an empty
// one, fills its missing keys from the envelope default instead.
TEST(NoiseDto, ReadsPartialAndArrayFormsWithTheRightEnvelope) {
  NoiseDto playing = default_noise();
  playing.on = true;
  playing.level = 0.5f;

  NoiseDto empty_env = default_noise();
  empty_env.env = default_env();

  NoiseDto release_env = default_noise();
  release_env.env = default_env();
  release_env.env.release = 1.0f;

  NoiseDto pink = default_noise();
  pink.kind = "pink";
  // The kind is not checked against a list of names: an unknown word is kept as it stands.
  NoiseDto odd_kind = default_noise();
  odd_kind.kind = "ultraviolet";

  // Array elements fill the fields by position, so `[true,"brown"]` sets `on` and `kind` and
  // leaves the rest, envelope included, at the noise default.
  NoiseDto two = default_noise();
  two.on = true;
  two.kind = "brown";

  // The text for this one gives all eleven elements, so its last `{}` counts as a given envelope
  // and brings in `default_env()`. The elements 0 and 128 show that integers are read into float
  // fields.
  NoiseDto eleven = default_noise();
  eleven.polyat = -3.0f;
  eleven.env = default_env();

  const struct {
    const char* text;
    NoiseDto expected;
  } cases[] = {
      {"{}", default_noise()},
      {"[]", default_noise()},
      {"{\"on\":true,\"level\":0.5}", playing},
      {"{\"on\":true,\"level\":0.5,\"Kind\":\"pink\",\"other\":[1,{\"a\":null}]}", playing},
      {"{\"env\":{}}", empty_env},
      {"{\"env\":[]}", empty_env},
      {"{\"env\":{\"release\":1.0}}", release_env},
      {"{\"kind\":\"pink\"}", pink},
      {"{\"kind\":\"ultraviolet\"}", odd_kind},
      {"[true,\"brown\"]", two},
      {"[false,\"white\",0,0.5,false,128,0,\"self\",0,-3,{}]", eleven},
  };
  // Comparing the whole result with the record also covers a failed read: a result that holds an
  // error is unequal to any record.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_noise(c.text), c.expected);
    EXPECT_EQ(value_noise(c.text), c.expected);
  }
}

TEST(NoiseDto, RejectsWithExactTexts) {
  // A column names the character where the fault showed. In `{"kind":3}` that is the 3, the 9th
  // character; for the repeated key it is the colon after the second `kind`, the 22nd. The value
  // route knows the length of the whole array instead, hence 12 for one element too many.
  expect_failures(read_noise_dto, noise_dto_from_arg,
                  {
                      {"{\"kind\":3}", "invalid type: integer `3`, expected a string at line 1 column 9",
                       "invalid type: integer `3`, expected a string"},
                      {"{\"on\":1}", "invalid type: integer `1`, expected a boolean at line 1 column 7",
                       "invalid type: integer `1`, expected a boolean"},
                      {"{\"pan\":\"left\"}", "invalid type: string \"left\", expected f32 at line 1 column 13",
                       "invalid type: string \"left\", expected f32"},
                      {"{\"env\":null}", "invalid type: null, expected struct EnvDto at line 1 column 11",
                       "invalid type: null, expected struct EnvDto"},
                      {"{\"env\":{\"legato\":0}}", "invalid type: integer `0`, expected a boolean at line 1 column 18",
                       "invalid type: integer `0`, expected a boolean"},
                      {"true", "invalid type: boolean `true`, expected struct NoiseDto at line 1 column 4",
                       "invalid type: boolean `true`, expected struct NoiseDto"},
                      {"[false,\"white\",0,0.5,false,128,0,\"self\",0,0,{},1]", "trailing characters at line 1 column 48",
                       "invalid length 12, expected fewer elements in array"},
                      {"{\"kind\":\"pink\",\"kind\":\"blue\"}", "duplicate field `kind` at line 1 column 22", nullptr},
                  });
  // The parsed value holds a repeated key once and reads.
  EXPECT_EQ(value_noise("{\"kind\":\"pink\",\"kind\":\"blue\"}")->kind, "blue");
}

NoiseDto random_noise(section_test::RandomValues& r) {
  NoiseDto n;
  n.on = r.flag();
  n.kind = r.text();
  n.level = r.f32();
  n.pan = r.f32();
  n.invert = r.flag();
  n.initialLevel = r.f32();
  n.envLevel = r.f32();
  n.envSource = r.text();
  n.velocity = r.f32();
  n.polyat = r.f32();
  n.env.sustain = r.f32();
  n.env.stageLoop = r.text();
  n.env.freerun = r.flag();
  return n;
}

TEST(NoiseDto, RandomRecordsWriteReadWriteIdentically) {
  section_test::RandomValues r(0x0015E);
  for (int i = 0; i < 300; ++i) {
    const NoiseDto n = random_noise(r);
    const std::string text = section_test::written(write_noise_dto_json, n);
    auto back = text_noise(text);
    // A result without a value must not be dereferenced, so the test stops here on a failed read.
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << text;
    EXPECT_EQ(section_test::written(write_noise_dto_json, *back), text);
    EXPECT_EQ(value_noise(text), n);
  }
}

TEST(NoiseList, HoldsExactlyTheGivenSources) {
  for (std::size_t count : {0u, 1u, 3u}) {
    std::vector<NoiseDto> list(count, default_noise());
    // Only the last source differs, so a changed order shows. `back()` needs a list that is not
    // empty, hence the condition.
    if (count > 0) list.back().kind = "velvet";
    std::string out;
    write_noise_json(out, list);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The next line cuts off the 8 characters of `"noise":`, which leaves the text from `[`
    // on.
    ASSERT_EQ(out.rfind("\"noise\":[", 0), 0u);
    const std::string array = out.substr(8);
    EXPECT_EQ(whole_text(read_noise_json, array), list);
    EXPECT_EQ(parsed_value(noise_from_arg, array), list);
  }
  EXPECT_EQ(whole_text(read_noise_json, "{}").error(), "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(parsed_value(noise_from_arg, "null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(whole_text(read_noise_json, "[{},]").error(), "trailing comma at line 1 column 5");
}

TEST(NoiseDto, NonFiniteLevelIsWrittenAsAStandInThatReadsBack) {
  NoiseDto n = default_noise();
  n.level = -std::numeric_limits<float>::infinity();
  const std::string text = section_test::written(write_noise_dto_json, n);
  // JSON has no infinity, so the finite float of largest magnitude with the same sign is written.
  // Reading does not restore the original: -infinity comes back as the lowest finite float.
  EXPECT_NE(text.find("\"level\":-3.4028235e+38,"), std::string::npos);
  auto back = value_noise(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->level, -std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace moravox
