#include "json/json_number.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace moravox::json {
namespace {

// Lays out the digits of a shortest scientific text ("d.ddde±x" from std::to_chars) as
// plain or exponent notation.
void layout_scientific(std::string& out, const char* first, const char* last) {
  const char* p = first;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  // Collect the significant digits and the exponent.
  std::array<char, 32> digits{};
  int count = 0;
  while (p < last && *p != 'e') {
    if (*p != '.') digits[static_cast<std::size_t>(count++)] = *p;
    ++p;
  }
  int exponent = 0;
  if (p < last) {
    ++p;  // 'e'
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    for (; p < last; ++p) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  // Drop trailing zeros of the digit string (to_chars gives none, but keep it robust).
  while (count > 1 && digits[static_cast<std::size_t>(count - 1)] == '0') --count;

  if (exponent >= -6 && exponent <= 12) {
    if (exponent >= 0) {
      const int whole = exponent + 1;
      for (int i = 0; i < whole; ++i) out.push_back(i < count ? digits[static_cast<std::size_t>(i)] : '0');
      out.push_back('.');
      if (count > whole) {
        out.append(digits.data() + whole, static_cast<std::size_t>(count - whole));
      } else {
        out.push_back('0');
      }
    } else {
      out.append("0.");
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits.data(), static_cast<std::size_t>(count));
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits.data() + 1, static_cast<std::size_t>(count - 1));
  }
  out.push_back('e');
  out.push_back(exponent < 0 ? '-' : '+');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  out.append(buf, r.ptr);
}

template <typename F>
F finite_stand_in(F value) {
  if (std::isnan(value)) return F(0);
  if (std::isinf(value)) return std::copysign(std::numeric_limits<F>::max(), value);
  return value;
}

template <typename F>
void append_float(std::string& out, F value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == F(0)) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Whole values of moderate size (the common 0.0, 64.0, 128.0 ...) are their own shortest
  // digits: write them directly.
  if (value > F(-1e7) && value < F(1e7) && value == static_cast<F>(static_cast<std::int32_t>(value))) {
    char digits[16];
    auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(value));
    out.append(digits, r.ptr);
    out.append(".0");
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  layout_scientific(out, buf, r.ptr);
}

}  // namespace

void append_f32(std::string& out, float value) { append_float(out, finite_stand_in(value)); }
float finite_f32(float value) { return finite_stand_in(value); }
void append_f64(std::string& out, double value) { append_float(out, value); }

void append_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string f32_text(float value) {
  std::string s;
  append_f32(s, value);
  return s;
}

std::string f64_text(double value) {
  std::string s;
  append_f64(s, value);
  return s;
}

float nearest_float(double value) {
  if (value != value) return std::numeric_limits<float>::quiet_NaN();
  // Halfway between FLT_MAX and 2^128: from here on round-to-nearest gives infinity.
  constexpr double overflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

float nearest_float(std::string_view text) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc() && end == last) return value;
  if (ec != std::errc::result_out_of_range || end != last) return std::numeric_limits<float>::quiet_NaN();
  // Out of range: the value rounds to an infinity or to a zero. Which one follows from the
  // decimal exponent of the first significant digit (a text of only zeros is never out of
  // range).
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  long long position = 0;  // decimal exponent of the first significant digit, before 'e'
  bool found = false;
  bool fraction = false;
  long long digits_before = 0;
  for (; p < last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    if (!found && *p == '0') {
      if (fraction) --position;
      continue;
    }
    if (!found) {
      found = true;
      position = fraction ? position - 1 : 0;
    }
    if (!fraction) ++digits_before;
  }
  if (found && digits_before > 0) position = digits_before - 1;
  long long exponent = 0;
  if (p < last) {
    ++p;
    bool exp_negative = false;
    if (p < last && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
    for (; p < last; ++p) {
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  const bool huge = found && position + exponent >= 0;
  const float magnitude = huge ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

// The conversions from a 64-bit integer round once, to nearest even, in the current (the
// default) rounding mode.
float nearest_float(std::uint64_t value) { return static_cast<float>(value); }
float nearest_float(std::int64_t value) { return static_cast<float>(value); }

}  // namespace moravox::json
