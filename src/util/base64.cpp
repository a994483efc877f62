/*
 * Converts between raw bytes and base64 text, both ways from one alphabet string: the encoder
 * indexes it, and the decoder looks bytes up in an inverse table built from it at compile time, so
 * the two directions cannot drift apart. The encoder writes into space sized beforehand; the
 * decoder collects six-bit values and empties them out at every fourth character.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace moravox {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of each byte, or 64 for a byte outside the alphabet.
constexpr auto kDecodeTable = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(64);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}();

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  // The size is exact, so the writes through `dst` need no bounds checks. `bytes` must not view
  // `out` itself, because growing may free the storage it points to.
  out.resize(start + base64_length(bytes.size()));
  char* dst = out.data() + start;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  std::size_t i = 0;
  for (; i < whole; i += 3) {
    const std::uint32_t group = (std::uint32_t{src[i]} << 16) | (std::uint32_t{src[i + 1]} << 8) | src[i + 2];
    *dst++ = kAlphabet[(group >> 18) & 63];
    *dst++ = kAlphabet[(group >> 12) & 63];
    *dst++ = kAlphabet[(group >> 6) & 63];
    *dst++ = kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest == 0) return;
  // The missing low bytes count as zero bits: "M" (0x4D) splits into 19 and 16, which gives
  // "TQ==".
  std::uint32_t group = std::uint32_t{src[i]} << 16;
  if (rest == 2) group |= std::uint32_t{src[i + 1]} << 8;
  *dst++ = kAlphabet[(group >> 18) & 63];
  *dst++ = kAlphabet[(group >> 12) & 63];
  *dst++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  *dst = '=';
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One left-over character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int filled = 0;
  for (const char c : text) {
    const std::uint8_t value = kDecodeTable[static_cast<unsigned char>(c)];
    if (value == 64) return std::nullopt;
    group = (group << 6) | value;
    if (++filled == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      filled = 0;
    }
  }
  // Two characters hold 12 bits, of which the low 4 are filler; three hold 18, with 2 of filler.
  if (filled == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (filled == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xFF));
    out.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return out;
}

}  // namespace moravox
