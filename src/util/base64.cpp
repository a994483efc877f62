#include "util/base64.hpp"

#include <cstdint>

namespace moravox {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void append_base64(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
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

}  // namespace moravox
