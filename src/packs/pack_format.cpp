/*
 * Splits the bytes of a pack file into header line, body and tag, and tells cover pictures apart
 * by their leading bytes. The checks run from cheap to costly: magic and size, then the header's
 * line feed and length, then its text encoding and JSON, so an oversized header is refused before
 * it is parsed. Nothing is authenticated here; the tag is only cut out for the reader to check.
 */
#include "packs/pack_format.hpp"

#include <cstring>

#include "json/json_number.hpp"
#include "json/json_read.hpp"
#include "json/utf8.hpp"

namespace moravox {
namespace {

// The sibling archive tool's files share the extension; they start with this magic.
constexpr std::string_view kPellboxMagic{"\x89MOR\r\n\x1A\n", 8};
// The frame is 8 + 1 + 32 = 41 bytes, so anything under 42 is refused.
constexpr std::size_t kShortestPack = kPackFrameSize + 1;

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

std::expected<PackContainer, std::string> parse_pack_container(std::string_view bytes) {
  // Tested before the pack's own magic, since such a file would otherwise get only the general
  // message below.
  if (bytes.starts_with(kPellboxMagic)) {
    return fail("this .mor is a Pellbox archive, not a Moravox soundbank: open it with unPell or Pellbox");
  }
  if (bytes.size() < kShortestPack || !bytes.starts_with(kPackMagic))
    return fail("not a Moravox soundbank (.mor)");

  const std::size_t start = kPackMagic.size();
  // The first line feed ends the header. JSON escapes line feeds inside strings and the header is
  // compact, while the enciphered body may hold the same byte anywhere.
  const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
  if (found == nullptr) return fail("the bank has no header");
  const auto line_feed = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
  const std::size_t header_length = line_feed - start;
  if (header_length > kPackMaxHeaderLine) return fail("the bank header is too large");

  const std::string_view header_line = bytes.substr(start, header_length);
  if (!json::is_valid_utf8(header_line)) return fail("the bank header is not text");
  // Bytes behind the line feed. With a 100-byte header line in a 200-byte file, `line_feed` is 108
  // and `after` is 91: a 59-byte body from 109 and the tag from 168. This check keeps the
  // subtraction for the body from wrapping.
  const std::size_t after = bytes.size() - line_feed - 1;
  if (after < kPackTagSize) return fail("the bank is truncated");

  auto header = json::parse_json(header_line);
  if (!header) return fail("the bank header is not readable");
  if (!header->is_object()) return fail("not a Moravox soundbank (.mor)");
  const auto format = header->find("format");
  if (format == header->end() || !format->is_string() ||
      format->get_ref<const std::string&>() != kPackFormat) {
    return fail("not a Moravox soundbank (.mor)");
  }

  // Only a non-negative integer counts: a fraction, an exponent or a string reads as 0.
  std::uint64_t version = 0;
  if (const auto v = header->find("packVersion"); v != header->end() && v->is_number_unsigned()) {
    version = v->get<std::uint64_t>();
  }
  // A missing or unsuitable `packVersion` is still 0 at this point and is refused here too.
  if (version < 1 || version > 3) {
    std::string message = "this bank needs a newer Moravox (container ";
    json::append_u64(message, version);
    message.push_back(')');
    return std::unexpected(std::move(message));
  }

  PackContainer out;
  out.header = std::move(*header);
  out.header_line = header_line;
  out.body = bytes.substr(line_feed + 1, after - kPackTagSize);
  out.tag = bytes.substr(bytes.size() - kPackTagSize);
  out.version = version;
  return out;
}

std::optional<std::string_view> cover_picture_type(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\xFF\xD8\xFF", 3))) return "image/jpeg";
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  return std::nullopt;
}

}  // namespace moravox
