#include "packs/hydra_map.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "json/json_number.hpp"
#include "sources/soundfont_file.hpp"
#include "util/read_file.hpp"

namespace moravox {
namespace fs = std::filesystem;

namespace {

inline constexpr std::size_t kMapFileCap = 16 * kMiB;

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the value after `"key"` starts: past the colon that follows it and the white space
// after that. Nothing without the key or the colon.
std::optional<std::size_t> value_start(std::string_view text, std::string_view key) {
  std::string needle = "\"";
  needle.append(key).push_back('"');
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = text.find(':', at + needle.size());
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < text.size()) {
    const std::size_t w = white_space_length_at(text, i);
    if (w == 0) break;
    i += w;
  }
  return i;
}

std::size_t number_run(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_number_char(text[end])) ++end;
  return end - from;
}

std::optional<std::uint64_t> read_word_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool equals_lower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// A number of the map: a sign, digits with at most one point (one digit at least), an
// optional exponent with its own sign and digits; or inf, infinity or nan in any case with
// a sign. Rounded once to the nearest float.
std::optional<float> read_map_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (equals_lower(text, "inf") || equals_lower(text, "infinity"))
    return negative ? -INFINITY : INFINITY;
  if (equals_lower(text, "nan")) return negative ? -NAN : NAN;
  std::size_t i = 0, digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::string plain;
  if (negative) plain.push_back('-');
  // The float reader wants a digit before the point.
  if (text.front() == '.') plain.push_back('0');
  plain.append(text);
  const float value = json::nearest_float(std::string_view(plain));
  if (std::isnan(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> scan_json_field(std::string_view text, std::string_view key) {
  const auto start = value_start(text, key);
  if (!start) return std::nullopt;
  const std::size_t i = *start;
  if (i >= text.size()) return std::string();
  if (text[i] == '"') {
    const std::size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(i + 1, close - i - 1));
  }
  return std::string(text.substr(i, number_run(text, i)));
}

std::vector<HydraMapEntry> read_hydra_map(const fs::path& resource_dir) {
  auto text = read_regular_text_file(resource_dir / "hydra_map.json", kMapFileCap);
  if (!text) return {};
  std::vector<HydraMapEntry> map;
  std::string_view rest = *text;
  std::size_t brace = rest.find('{');
  while (brace != std::string_view::npos) {
    const std::size_t next = rest.find('{', brace + 1);
    const std::string_view piece = rest.substr(brace + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                          : next - brace - 1);
    brace = next;
    const auto word_text = scan_json_field(piece, "word");
    auto param = scan_json_field(piece, "param");
    if (!word_text || !param) continue;
    const auto word = read_word_index(*word_text);
    if (!word) continue;
    HydraMapEntry entry;
    entry.word = *word;
    entry.param = std::move(*param);
    if (auto scale = scan_json_field(piece, "scale"))
      entry.scale = read_map_number(*scale).value_or(1.0f);
    if (auto offset = scan_json_field(piece, "offset"))
      entry.offset = read_map_number(*offset).value_or(0.0f);
    if (auto confidence = scan_json_field(piece, "confidence")) entry.confidence = std::move(*confidence);
    map.push_back(std::move(entry));
  }
  return map;
}

std::string hydra_value_text(float value) {
  if (!std::isfinite(value)) {
    std::string out;
    json::append_f32(out, value);
    return out;
  }
  // 4 decimals of the exact value; a float below 2^128 has at most 39 digits before the point.
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4);
  return std::string(digits, result.ptr);
}

MappedParams apply_hydra_map(std::span<const HydraMapEntry> map, std::span<const std::uint16_t> words,
                             std::string_view params) {
  MappedParams out{std::string(params), 0};
  for (const HydraMapEntry& entry : map) {
    if (entry.word >= words.size()) continue;
    const auto start = value_start(out.params, entry.param);
    if (!start || *start >= out.params.size()) continue;
    const std::size_t length = number_run(out.params, *start);
    if (length == 0) continue;
    // In 32-bit floats, the product rounded before the offset is added.
    const auto word = static_cast<std::int16_t>(words[entry.word]);
    const float product = static_cast<float>(word) * entry.scale;
    const float value = product + entry.offset;
    const std::string written = hydra_value_text(value);
    std::string next;
    next.reserve(out.params.size() - length + written.size());
    next.append(out.params, 0, *start).append(written).append(out.params, *start + length);
    out.params = std::move(next);
    ++out.count;
  }
  return out;
}

}  // namespace moravox
