// Standard base64 (RFC 4648): the alphabet A-Z, a-z, 0-9, "+", "/", padded with "=" to a
// multiple of four characters, no line breaks. Pictures travel to the page as data URLs in
// this form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

// Characters the encoding of `byte_count` bytes takes: 4 for every started group of 3.
constexpr std::size_t base64_length(std::size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// Appends the encoding of `bytes` to `out` (growing it once, by exactly base64_length).
void append_base64(std::string& out, std::string_view bytes);

std::string base64_encode(std::string_view bytes);

// The bytes of a standard-alphabet text. Trailing "=" are dropped first; the rest decodes
// four characters to three bytes, a final group of two or three characters to one or two
// (left-over bits are not checked). Any other character (white space, an "=" before the
// end, anything non-ASCII) or a single character left over fails. "" gives no bytes.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace moravox
