#include "json/json_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <string>

#include "json/json_read.hpp"
#include "json/json_write.hpp"

namespace moravox::json {
namespace {

TEST(NumberForm, WritesEveryFloatExampleByteForByte) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {64.0f, "64.0"},
      {800.0f, "800.0"},
      {16777216.0f, "16777216.0"},
      {123456789.0f, "123456790.0"},
      {0.5f, "0.5"},
      {0.005f, "0.005"},
      {0.000001f, "0.000001"},
      {1234.5677f, "1234.5677"},
      {-3.7f, "-3.7"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {9.9e-7f, "9.9e-7"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.1f, "0.1"},
      {0.35f, "0.35"},
      {9.99e12f, "9990000000000.0"},
      {128.0f, "128.0"},
      {-1.0f, "-1.0"},
      {1.0f, "1.0"},
      {0.01f, "0.01"},
      {-123.25f, "-123.25"},
      // No JSON number stands for these: their finite stand-ins, which read back.
      {std::numeric_limits<float>::quiet_NaN(), "0.0"},
      {-std::numeric_limits<float>::quiet_NaN(), "0.0"},
      {std::numeric_limits<float>::infinity(), "3.4028235e+38"},
      {-std::numeric_limits<float>::infinity(), "-3.4028235e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f32_text(c.value), c.text);
  }
}

TEST(NumberForm, WritesDoublesWithTheirOwnShortestDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {static_cast<double>(0.8f), "0.800000011920929"},
      {static_cast<double>(0.7f), "0.699999988079071"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {60.0, "60.0"},
      {50.0, "50.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e13, "1e+13"},
      {-2.5e-7, "-2.5e-7"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      // The generic value's forms are the page's: null.
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f64_text(c.value), c.text);
  }
}

TEST(NumberForm, WritesIntegers) {
  std::string out;
  append_i64(out, -1);
  out += ' ';
  append_u64(out, 18446744073709551615u);
  out += ' ';
  append_i64(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "-1 18446744073709551615 -9223372036854775808");
}

TEST(NumberForm, NarrowsToTheNearestFloat) {
  EXPECT_EQ(nearest_float(3.4028235e38), std::numeric_limits<float>::max());
  // Halfway between FLT_MAX and 2^128 rounds to even, that is to infinity; just below it
  // rounds to FLT_MAX.
  constexpr double halfway = 340282356779733661637539395458142568448.0;
  EXPECT_EQ(nearest_float(std::nextafter(halfway, 0.0)), std::numeric_limits<float>::max());
  EXPECT_EQ(nearest_float(halfway), std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_float(3.4028236e38), std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_float(-1e39), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(nearest_float(16777217.0), 16777216.0f);
  EXPECT_TRUE(std::isnan(nearest_float(std::numeric_limits<double>::quiet_NaN())));
}

// Integers are rounded to a float once, from their exact value, in the text and in the
// parsed value alike. Through a double the first three round twice: each lies just above
// the midpoint of two floats, its nearest double is that midpoint, and ties go to even.
TEST(NumberForm, RoundsIntegersToTheNearestFloatOnce) {
  const struct {
    const char* text;
    float nearest;
  } cases[] = {
      {"1152921573326323713", 1.1529216e18f},               // 2^60 + 2^36 + 1
      {"-1152921573326323713", -1.1529216e18f},
      {"9007199791611905", 9007200328482816.0f},             // 2^53 + 2^29 + 1
      {"9007199254740993", 9007199254740992.0f},             // 2^53 + 1
      {"9007199254740992", 9007199254740992.0f},             // 2^53
      {"9007199791611904", 9007199254740992.0f},             // 2^53 + 2^29: a tie, to even
      {"18446744073709551615", 18446744073709551616.0f},     // 2^64 - 1
      {"-9223372036854775808", -9223372036854775808.0f},     // -2^63
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader in(c.text);
    auto t = in.next_token();
    ASSERT_TRUE(t && t->is_number());
    EXPECT_EQ(t->number_f32(), c.nearest);
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(number_f32(*v), c.nearest);
  }
}

// Decimal texts are rounded to a float once, from the text itself, by the token reader, the
// record reader and the text-parameter reader alike. The texts sit a hair above and below
// midpoints of neighbouring floats, where a double in between lands on the midpoint and
// the tie then goes to even.
TEST(NumberForm, RoundsDecimalTextToTheNearestFloatOnce) {
  const float one_up = std::nextafter(1.0f, 2.0f);
  const float big = 16777216.0f;  // 2^24: floats step by 2 above it
  const struct {
    const char* text;
    float nearest;
  } cases[] = {
      // 1 + 2^-24 is the midpoint of 1 and the next float.
      {"1.00000005960464477539062500001", one_up},
      {"1.000000059604644775390625", 1.0f},  // the midpoint itself: to even
      {"1.00000005960464477539062499999", 1.0f},
      {"-1.00000005960464477539062500001", -one_up},
      // 1 + 3 * 2^-24 is the midpoint of the next two floats: the tie goes up, to even.
      {"1.000000178813934326171875", std::nextafter(one_up, 2.0f)},
      {"1.00000017881393432617187499999", one_up},
      // 2^24 + 1 with a fraction just above and just below.
      {"16777217.0000000000000000001", big + 2.0f},
      {"16777216.9999999999999999999", big},
      {"1.67772170000000000000000001e7", big + 2.0f},
      // The smallest subnormal, and a hair above and below half of it (2^-150).
      {"1.40129846432481707092372958328991613e-45", std::numeric_limits<float>::denorm_min()},
      {"7.0064923216240853546186479164495807e-46", std::numeric_limits<float>::denorm_min()},
      {"7.0064923216240853546186479164495806e-46", 0.0f},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"3.40282356779733661637539395458142568447e38", std::numeric_limits<float>::max()},
      {"3.40282356779733661637539395458142568448e38", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"0.5", 0.5f},
      {"-0.0", -0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(nearest_float(std::string_view(c.text))),
              std::bit_cast<std::uint32_t>(c.nearest));
    JsonReader in(c.text);
    auto t = in.next_token();
    ASSERT_TRUE(t && t->is_number());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(t->number_f32()), std::bit_cast<std::uint32_t>(c.nearest));
  }
  EXPECT_TRUE(std::isnan(nearest_float(std::string_view("1.5x"))));
  EXPECT_TRUE(std::isnan(nearest_float(std::string_view(""))));
}

float read_back(std::string_view text) {
  JsonReader in(text);
  auto t = in.next_token();
  if (!t || !t->is_number()) return std::numeric_limits<float>::quiet_NaN();
  return nearest_float(t->number());
}

// Every finite float, written and read back, gives the same bits (ten million random bit
// patterns; about a second in release, a few under the sanitizers).
constexpr std::uint32_t kRoundTrips = 10'000'000;

TEST(NumberForm, RandomFloatsRoundTripBitExact) {
  std::mt19937 rng(20261227);
  std::string text;
  std::uint32_t checked = 0;
  std::uint32_t failures = 0;
  while (checked < kRoundTrips) {
    const std::uint32_t bits = static_cast<std::uint32_t>(rng());
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value)) continue;
    text.clear();
    append_f32(text, value);
    const float back = read_back(text);
    if (std::bit_cast<std::uint32_t>(back) != bits && failures++ < 5) {
      ADD_FAILURE() << "bits " << bits << " written as " << text;
    }
    ++checked;
  }
  EXPECT_EQ(failures, 0u);
}

TEST(NumberForm, RandomDoublesRoundTripBitExact) {
  std::mt19937_64 rng(7);
  std::string text;
  int failures = 0;
  for (int i = 0; i < 200'000; ++i) {
    const std::uint64_t bits = rng();
    const double value = std::bit_cast<double>(bits);
    if (!std::isfinite(value)) continue;
    text.clear();
    append_f64(text, value);
    JsonReader in(text);
    auto t = in.next_token();
    ASSERT_TRUE(t.has_value()) << text;
    if (std::bit_cast<std::uint64_t>(t->number()) != bits) ++failures;
  }
  EXPECT_EQ(failures, 0);
}

// A German-style numeric locale (comma as the decimal point) changes nothing.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberForm, IgnoresTheLocale) {
  const std::string before = f32_text(1234.5677f) + f64_text(0.25) + f32_text(1.5e13f);
  const std::locale old_global = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const char* had = std::setlocale(LC_ALL, nullptr);
  const std::string old_c = had != nullptr ? had : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // when installed; the C++ locale is set either way
  const std::string after = f32_text(1234.5677f) + f64_text(0.25) + f32_text(1.5e13f);
  const float parsed = read_back("1234.5677");
  auto doc = parse_json("{\"a\":[0.5,-2.25e-3]}");
  std::setlocale(LC_ALL, old_c.c_str());
  std::locale::global(old_global);
  EXPECT_EQ(after, before);
  EXPECT_EQ(after, "1234.56770.251.5e+13");
  EXPECT_EQ(parsed, 1234.5677f);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(write_json(*doc), "{\"a\":[0.5,-0.00225]}");
}

}  // namespace
}  // namespace moravox::json
