// The soundbank pack file (.mor): one file that carries a bank of patches from one user to
// another.
//
//   "MORPACK1" | header line | 0x0A | body | tag (32 bytes)
//
// The header line is one compact JSON object (keys in ascending byte order) readable
// without a password, so a bank can be shown before it is imported. The body is the bank's
// JSON compressed with raw DEFLATE and then enciphered (pack_crypto.hpp); the tag
// authenticates the exact header-line bytes followed by the body bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace moravox {

inline constexpr std::string_view kPackMagic = "MORPACK1";
inline constexpr std::string_view kPackFormat = "moravox-bank";
inline constexpr std::size_t kPackTagSize = 32;
// Magic, line feed and tag around the header line and the body.
inline constexpr std::size_t kPackFrameSize = kPackMagic.size() + 1 + kPackTagSize;
// The longest header line a reader accepts (the line feed not counted).
inline constexpr std::size_t kPackMaxHeaderLine = 5'740'372;
// The pack versions a reader knows; only the last one is written.
inline constexpr std::uint64_t kPackVersionWritten = 3;

enum class PackKind : std::uint8_t { User, Factory };

// One patch of a pack; an empty text is a value of its own, not "missing".
struct PackPatch {
  std::string name;
  std::string category;  // levels separated by "/"
  std::string mood;
  std::string designer;
  std::string params;  // the compact JSON text of the patch's parameters, never parsed here

  bool operator==(const PackPatch&) const = default;
};

// A bank as the reader returns it and the writer takes it.
struct PackContents {
  std::string name;
  std::string owner;
  std::string description;
  std::string author;
  std::vector<PackPatch> patches;
  std::optional<std::string> legal;
  std::optional<std::string> cover;  // base64, exactly as in the header
  PackKind kind = PackKind::User;
};

// A pack file split into its parts; the views borrow from the bytes given to the parser.
struct PackContainer {
  json::Json header;             // the parsed header line, an object
  std::string_view header_line;  // the exact bytes the tag covers, without the line feed
  std::string_view body;
  std::string_view tag;       // kPackTagSize bytes
  std::uint64_t version = 0;  // the header's packVersion: 1, 2 or 3
};

// Checks the layout, the header's `format` and `packVersion`, and splits the file. No other
// header key is looked at.
std::expected<PackContainer, std::string> parse_pack_container(std::string_view bytes);

// "image/jpeg" or "image/png" by the picture's leading bytes (JPEG tested first), or
// nothing.
std::optional<std::string_view> cover_picture_type(std::string_view bytes);

}  // namespace moravox
