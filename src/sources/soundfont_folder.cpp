#include "sources/soundfont_folder.hpp"

#include "json/json_write.hpp"
#include "json/utf8.hpp"
#include "sources/soundfont_file.hpp"
#include "store/data_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/read_file.hpp"

namespace moravox {
namespace {

// The settings file holds one short path; anything bigger is not one of ours.
constexpr std::size_t kSettingsCap = 1 * kMiB;

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const std::size_t n = white_space_length_at(text, i);
    if (n == 0) break;
    i += n;
  }
  return i;
}

std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = text[k];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// A \u escape at text[at] (the 'u'): the code point and the bytes it spans from the 'u',
// a surrogate pair taken together. Nothing for a lone surrogate or missing digits.
std::optional<std::pair<std::uint32_t, std::size_t>> unicode_escape(std::string_view text, std::size_t at) {
  const auto first = hex4(text, at + 1);
  if (!first) return std::nullopt;
  if (*first >= 0xDC00 && *first <= 0xDFFF) return std::nullopt;
  if (*first < 0xD800 || *first > 0xDBFF) return std::pair{*first, std::size_t{5}};
  if (at + 6 >= text.size() || text[at + 5] != '\\' || text[at + 6] != 'u') return std::nullopt;
  const auto second = hex4(text, at + 7);
  if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
  return std::pair{0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00), std::size_t{11}};
}

}  // namespace

std::filesystem::path soundfont_settings_path() { return data_dir() / "soundfonts.json"; }

std::optional<std::string> soundfont_folder_from_settings(std::string_view text) {
  constexpr std::string_view kKey = "\"folder\"";
  const std::size_t key = text.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t i = skip_white_space(text, key + kKey.size());
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  i = skip_white_space(text, i + 1);
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  ++i;

  // The writer escapes the path as a JSON string, so every JSON escape reads back; a
  // backslash before any other character keeps that character, and raw control characters
  // (as older files hold them) are taken unchanged.
  std::string value;
  bool closed = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c != '\\') {
      value.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char e = text[i + 1];
    switch (e) {
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      case 'u':
        if (const auto cp = unicode_escape(text, i + 1)) {
          json::append_utf8(value, cp->first);
          i += 1 + cp->second;
          continue;
        }
        value.push_back('u');
        break;
      default: value.push_back(e); break;
    }
    i += 2;
  }
  if (!closed) return std::nullopt;
  if (skip_white_space(value, 0) == value.size()) return std::nullopt;
  return value;
}

std::filesystem::path resolve_soundfont_folder() {
  const std::filesystem::path fallback = data_dir() / "SoundFonts";
  const auto text = read_regular_text_file(soundfont_settings_path(), kSettingsCap);
  if (!text) return fallback;
  auto value = soundfont_folder_from_settings(*text);
  if (!value) return fallback;
  return std::filesystem::path(std::move(*value));
}

std::string soundfont_settings_text(std::string_view folder) {
  std::string text = "{";
  json::append_key(text, "folder");
  json::append_json_string(text, folder);
  text.push_back('}');
  return text;
}

std::expected<void, std::string> write_soundfont_settings(std::string_view folder) {
  return write_file_atomic(soundfont_settings_path(), soundfont_settings_text(folder));
}

}  // namespace moravox
