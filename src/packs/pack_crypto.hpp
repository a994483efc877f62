// The protection of a soundbank pack: two keys derived from a password and the pack's salt,
// a SHA-256 key stream that enciphers (and deciphers) the compressed body, and the tag that
// authenticates the header line and the enciphered body. Pure computations on bytes.
//
//   derivation: h = SHA-256(salt | password), then rounds - 1 times
//               h = SHA-256(h | salt | password); enc = SHA-256(h | "enc"),
//               mac = SHA-256(h | "mac")
//   key stream: block i = SHA-256(enc | nonce | i as 8 bytes, least significant first)
//   tag:        version 3 HMAC-SHA-256(mac, header line | body),
//               versions 1 and 2 SHA-256(mac | header line | body)
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace moravox {

using PackKey = std::array<unsigned char, 32>;
using PackTag = std::array<unsigned char, 32>;

struct PackKeys {
  PackKey enc;  // the key stream's key
  PackKey mac;  // the tag's key
};

// Rounds of the key derivation for a pack version: 600,000 for 3, 20,000 for 1 and 2.
std::uint32_t pack_rounds(std::uint64_t version);

// `rounds` is at least 1 (0 counts as 1).
PackKeys derive_pack_keys(std::string_view password, std::string_view salt, std::uint32_t rounds);

// XORs the key stream into `data` in place; enciphering and deciphering are the same call.
void apply_pack_keystream(const PackKey& enc, std::string_view nonce, std::span<char> data);

PackTag pack_tag(const PackKey& mac, std::uint64_t version, std::string_view header_line,
                 std::string_view body);

// Compares a computed tag with stored bytes over all 32 bytes, in time that does not depend
// on where they differ; stored bytes of another length never match.
bool pack_tag_matches(const PackTag& computed, std::string_view stored);

// Hexadecimal digits in either case, two per byte, high digit first; an odd length or any
// other character fails. "" gives no bytes.
std::optional<std::string> decode_hex(std::string_view text);
// Two lowercase digits per byte.
std::string encode_hex(std::string_view bytes);

// Fills `out` from the operating system's random source; on failure the system's error
// number. There is no weaker fallback.
using RandomSource = std::expected<void, int> (*)(std::span<unsigned char> out);
std::expected<void, int> system_random(std::span<unsigned char> out);

}  // namespace moravox
