// Decimal digits read strictly: nothing but digits, at least one, fitting the type. The
// patch's words ("lfo3", "sf:…|0:12") carry their numbers this way.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace moravox {

inline bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

template <typename Int>
std::optional<Int> parse_digits(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An optional leading "+" and then decimal digits.
template <typename Int>
std::optional<Int> parse_plus_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits<Int>(text);
}

}  // namespace moravox
