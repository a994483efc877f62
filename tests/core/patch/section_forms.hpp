// Helpers shared by the patch-section tests: reading a whole text or a parsed value through
// a section's public reader, and random values for write/read/write round trips.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <random>
#include <string>
#include <string_view>
#include <initializer_list>
#include <utility>
#include <vector>

#include "json/json_read.hpp"
#include "json/json_value.hpp"
#include "json/json_write.hpp"

namespace moravox::section_test {

// Reads one value with `reader` from a text that must hold nothing else but whitespace.
template <class Reader>
auto whole_text(Reader reader, std::string_view text) -> decltype(reader(std::declval<json::JsonReader&>())) {
  json::JsonReader in(text);
  auto r = reader(in);
  if (!r) return r;
  if (auto s = in.finish(); !s) return std::unexpected(s.error());
  return r;
}

// Parses `text` into a generic value (keeping the last of repeated keys) and reads it with
// `reader`.
template <class Reader>
auto parsed_value(Reader reader, std::string_view text) -> decltype(reader(std::declval<const json::Json&>())) {
  auto v = json::parse_json(text);
  if (!v) return std::unexpected("unparsable test input: " + v.error());
  return reader(*v);
}

// Writes a record with a writer of the form void(std::string&, const R&).
template <class Writer, class R>
std::string written(Writer writer, const R& r) {
  std::string out;
  writer(out, r);
  return out;
}

// Deterministic random values of every field type. Floats are finite and cover the whole
// range (random bit patterns) as well as plain page values; texts mix escapes, control
// characters and multi-byte UTF-8.
class RandomValues {
 public:
  explicit RandomValues(std::uint64_t seed) : rng_(seed) {}

  float f32() {
    switch (below(4)) {
      case 0: return static_cast<float>(static_cast<int>(below(257)) - 128);
      case 1: return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_);
      default: {
        float f;
        do f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
        while (!std::isfinite(f));
        return f;
      }
    }
  }
  bool flag() { return below(2) == 1; }
  std::int32_t i32() { return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng_())); }
  std::uint8_t u8() { return static_cast<std::uint8_t>(rng_()); }
  std::uint64_t u64() { return below(2) == 0 ? below(100) : rng_(); }
  std::string text() {
    static const char* const pieces[] = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f",
                                         "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9", "saw", "wt:495"};
    std::string s;
    const std::size_t n = below(8);
    for (std::size_t i = 0; i < n; ++i) s += pieces[below(std::size(pieces))];
    return s;
  }
  std::vector<float> floats(std::size_t max_length) {
    std::vector<float> v(below(max_length + 1));
    for (float& f : v) f = f32();
    return v;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

 private:
  std::mt19937_64 rng_;
};

// A failure case: the text, the message read from text (with its position) and the one read
// from the same text parsed first (nullptr where the parsed value cannot show the fault,
// such as a repeated key).
struct Failure {
  const char* text;
  const char* from_text;
  const char* from_value;
};

template <class TextReader, class ValueReader>
void expect_failures(TextReader text_reader, ValueReader value_reader, std::initializer_list<Failure> cases) {
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = whole_text(text_reader, c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error(), c.from_text);
    if (c.from_value != nullptr) {
      auto v = parsed_value(value_reader, c.text);
      ASSERT_FALSE(v.has_value());
      EXPECT_EQ(v.error(), c.from_value);
    }
  }
}

}  // namespace moravox::section_test
