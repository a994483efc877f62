/*
 * Makes one file name out of any text: characters outside a small ASCII set and the Unicode
 * letters and digits become underscores, then the ends are trimmed, and a fallback name stands in
 * when nothing remains. The result is never empty and holds no slash.
 */
#include "util/sanitize.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "json/utf8.hpp"

namespace moravox {
namespace detail {
// Pairs of first and last code point, both inclusive. The binary search below needs them sorted
// and without overlap.
extern const std::span<const std::pair<std::uint32_t, std::uint32_t>> kUnicodeAlphanumericRanges;
}  // namespace detail

namespace {

bool kept_ascii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_' || c == '.';
}

// Expects a well-formed sequence of 2 to 4 bytes at `i`.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  if (n == 2) return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
  if (n == 3) return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Matches names that Windows reserves, in any letter case: "com1" and "LPT9" match, "COM0" and
// "COM10" do not. The length check spares copying long stems.
bool is_device_name(std::string_view stem) {
  if (stem.size() > 15) return false;
  std::string upper;
  for (char c : stem) upper.push_back(ascii_upper(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

std::string_view strip(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_unicode_alphanumeric(std::uint32_t code_point) {
  const auto ranges = detail::kUnicodeAlphanumericRanges;
  // Finds the first range that starts after the code point, so the one before it is the only range
  // that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code_point,
                             [](std::uint32_t cp, const auto& range) { return cp < range.first; });
  if (it == ranges.begin()) return false;
  --it;
  return code_point <= it->second;
}

std::string sanitize_file_name(std::string_view name) {
  std::string mapped;
  mapped.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      mapped.push_back(kept_ascii(c) ? c : '_');
      ++i;
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(name, i);
    // Each invalid byte gets its own underscore, and the scan resumes at the next byte.
    if (n == 0) {
      mapped.push_back('_');
      ++i;
      continue;
    }
    if (is_unicode_alphanumeric(decode(name, i, n))) mapped.append(name.substr(i, n));
    else mapped.push_back('_');
    i += n;
  }
  // Spaces go first so that dots behind them are reached, then the spaces those dots hid: "
  // ..name. " becomes "name". "../x" has by now become ".._x" and ends as "_x".
  std::string_view kept = strip(strip(strip(mapped, ' '), '.'), ' ');
  if (kept.empty()) return "Untitled";
  std::string out(kept);
  if (is_device_name(kept.substr(0, kept.find('.')))) out.push_back('_');
  return out;
}

}  // namespace moravox
