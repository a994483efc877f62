/*
 * Turns path bytes into text in two ways: a lossy one for messages, which replaces what is not
 * UTF-8, and a reversible one, which moves such bytes into a block of code points and back. The
 * loops copy ASCII directly and ask json::utf8_sequence_length about the rest, where 0 means that
 * no well-formed sequence starts there. The echo and error functions build on the lossy form.
 */
#include "util/path_text.hpp"

#include <algorithm>
#include <cstdint>

#include "json/utf8.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

// How many bytes at s[i] form the longest prefix of some well-formed sequence (at least 1):
// the unit that one U+FFFD replaces.
std::size_t invalid_prefix_length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t need = 0;
  // These bounds apply to the second byte alone. They tighten after four lead bytes: E0 and F0
  // would otherwise admit overlong forms, ED surrogates, and F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  // Counts the lead byte, so the caller always moves on. For E2 82 41 the result is 2: the cut-off
  // pair becomes one U+FFFD and the "A" survives.
  std::size_t k = 1;
  for (; k <= need && i + k < s.size(); ++k) {
    const unsigned char t = b(i + k);
    const bool ok = k == 1 ? (t >= lo && t <= hi) : (t >= 0x80 && t <= 0xBF);
    if (!ok) break;
  }
  return k;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(bytes, i);
    if (n != 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    i += invalid_prefix_length(bytes, i);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

namespace {

constexpr std::uint32_t kByteBlock = 0x10FD00;  // + the byte, for bytes 0x80..0xFF

// `n` must be the length of a well-formed sequence at `i`, from 2 to 4; callers handle ASCII
// before they get here.
std::uint32_t code_point_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + k])); };
  if (n == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

bool is_byte_code_point(std::uint32_t cp) { return cp >= kByteBlock + 0x80 && cp <= kByteBlock + 0xFF; }

}  // namespace

std::string portable_path_text(const std::filesystem::path& path) {
  const std::string_view bytes = path.native();
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t n = json::utf8_sequence_length(bytes, i);
    // A genuine character from the byte block must not be copied, or decoding would shrink it to a
    // single byte. U+10FD80 (F4 8F B6 80) therefore goes out as four code points, one for each of
    // its bytes.
    if (n != 0 && !is_byte_code_point(code_point_at(bytes, i, n))) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // Only the one byte is escaped, and the next is examined afresh: a stray 0xFF becomes
    // U+10FDFF.
    if (n == 0) n = 1;
    for (std::size_t k = 0; k < n; ++k)
      json::append_utf8(out, kByteBlock + static_cast<unsigned char>(bytes[i + k]));
    i += n;
  }
  return out;
}

std::string decode_portable_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(text, i);
    if (n == 0) {  // not from our encoder: kept as it stands
      out.push_back(text[i++]);
      continue;
    }
    const std::uint32_t cp = code_point_at(text, i, n);
    // The subtraction leaves the byte itself: U+10FDE9 gives 0xE9.
    if (is_byte_code_point(cp)) out.push_back(static_cast<char>(cp - kByteBlock));
    else out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string echo_text(std::string_view value) {
  // Cut in bytes first so a huge value costs nothing; 4 bytes per character at most.
  const bool long_value = value.size() > kEchoCharacters * 4;
  // The cut can split a character, but the 4 spare bytes put that damage beyond the first 200
  // characters, which take at most 800 bytes.
  std::string text = lossy_utf8(value.substr(0, kEchoCharacters * 4 + 4));
  std::size_t at = 0, characters = 0;
  while (at < text.size() && characters < kEchoCharacters) {
    at += std::max<std::size_t>(1, json::utf8_sequence_length(text, at));
    ++characters;
  }
  // `at` has moved by whole characters, so the resize never splits one. With 201 ASCII letters one
  // is left over and the ellipsis follows; with 200 nothing is.
  if (at < text.size() || (long_value && characters == kEchoCharacters)) {
    text.resize(at);
    text += "\xE2\x80\xA6";
  }
  return text;
}

std::string echo_path(const std::filesystem::path& path) { return echo_text(std::string_view(path.native())); }

std::string format_path_error(const std::filesystem::path& path, int error_number) {
  return format_path_error(path, system_error_text(error_number));
}

// Only the path is made valid UTF-8 here; `message` is appended as it is and must already be so.
std::string format_path_error(const std::filesystem::path& path, std::string_view message) {
  std::string text = path_text(path);
  text += ": ";
  text += message;
  return text;
}

}  // namespace moravox
