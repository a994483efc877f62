/*
 * Checks how the particle record is written and read. `write_particle_json` puts out the key
 * `"particle":` and the record without enclosing braces, while the readers take the bare record,
 * so the tests that read a written record back cut the key off first. Each input is read both
 * directly from text and from a parsed value, and both are expected to give the same record.
 */
#include "patch/particle.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "section_forms.hpp"

namespace moravox {
namespace {

using section_test::expect_failures;
using section_test::parsed_value;
using section_test::whole_text;

TEST(ParticleDto, InitialRecordIsWrittenUnderItsKey) {
  EXPECT_EQ(section_test::written(write_particle_json, ParticleDto{}),
            "\"particle\":{\"on\":true,\"mix\":0.0,\"size\":0.5,\"density\":0.5,\"spread\":0.5,\"pitch\":0.5}");
}

TEST(ParticleDto, EveryKeyIsOptional) {
  ParticleDto mixed;
  mixed.mix = 0.7f;
  ParticleDto two;
  two.on = false;
  two.mix = 0.3f;
  // The values follow the declaration order `on`, `mix`, `size`, `density`, `spread`, `pitch`,
  // which is also the order of the array form.
  ParticleDto six{false, 1.0f, 0.0f, 1.0f, 0.0f, 0.25f};
  const struct {
    const char* text;
    ParticleDto expected;
  } cases[] = {
      {"{}", ParticleDto{}},
      {"[]", ParticleDto{}},
      {"{\"mix\":0.7}", mixed},
      {"{\"Mix\":0.7,\"MIX\":1}", ParticleDto{}},
      {"[false,0.3]", two},
      {"[false,1,0,1,0,0.25]", six},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(whole_text(read_particle_dto, c.text), c.expected);
    EXPECT_EQ(parsed_value(particle_dto_from_arg, c.text), c.expected);
  }
}

TEST(ParticleDto, RejectsWithExactTexts) {
  // The 7th element fails at its own column, 25, after six values have been read. The rows with
  // `nullptr` are tested from text alone: a trailing comma is not valid JSON to parse first, and a
  // repeated key collapses into one.
  expect_failures(read_particle_dto, particle_dto_from_arg,
                  {
                      {"{\"on\":0}", "invalid type: integer `0`, expected a boolean at line 1 column 7",
                       "invalid type: integer `0`, expected a boolean"},
                      {"{\"pitch\":null}", "invalid type: null, expected f32 at line 1 column 13",
                       "invalid type: null, expected f32"},
                      {"{\"density\":\"5\"}", "invalid type: string \"5\", expected f32 at line 1 column 14",
                       "invalid type: string \"5\", expected f32"},
                      {"null", "invalid type: null, expected struct ParticleDto at line 1 column 4",
                       "invalid type: null, expected struct ParticleDto"},
                      {"[true,0,0.5,0.5,0.5,0.5,0]", "trailing characters at line 1 column 25",
                       "invalid length 7, expected fewer elements in array"},
                      {"[true,0,]", "trailing comma at line 1 column 9", nullptr},
                      {"{\"size\":0.1,\"size\":0.2}", "duplicate field `size` at line 1 column 19", nullptr},
                  });
}

TEST(ParticleDto, RandomRecordsWriteReadWriteIdentically) {
  section_test::RandomValues r(0x9A27);
  for (int i = 0; i < 200; ++i) {
    // Braces fix the order of the draws from left to right, so each draw lands in the same member
    // with any compiler; arguments in parentheses would not promise that.
    const ParticleDto p{r.flag(), r.f32(), r.f32(), r.f32(), r.f32(), r.f32()};
    const std::string out = section_test::written(write_particle_json, p);
    // Skips the 11 characters of `"particle":`.
    const std::string body = out.substr(11);
    auto back = whole_text(read_particle_dto, body);
    ASSERT_TRUE(back.has_value()) << back.error() << "\n" << body;
    EXPECT_EQ(section_test::written(write_particle_json, *back), out);
    EXPECT_EQ(parsed_value(particle_dto_from_arg, body), p);
  }
}

TEST(ParticleDto, NonFiniteMixIsWrittenAsAStandInThatReadsBack) {
  ParticleDto p;
  p.mix = std::numeric_limits<float>::infinity();
  const std::string body = section_test::written(write_particle_json, p).substr(11);
  EXPECT_EQ(body.substr(0, 30), "{\"on\":true,\"mix\":3.4028235e+38");
  auto back = parsed_value(particle_dto_from_arg, body);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->mix, std::numeric_limits<float>::max());
}

}  // namespace
}  // namespace moravox
