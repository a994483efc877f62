/*
 * Builds the bytes of a soundbank pack from its contents and a password. The texts and the cover
 * are checked first, then the salt and nonce are drawn and the header line is written in full. The
 * keys come from the password and the salt. The body JSON is deflated straight behind the header
 * in the output string and enciphered there in place, and the tag is computed last, over the
 * header and the enciphered bytes. A failing step returns a message and no partial pack.
 */
#include "packs/pack_writer.hpp"

#include <openssl/crypto.h>

#include <array>
#include <span>

#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "packs/pack_deflate.hpp"
#include "store/user_folders.hpp"
#include "util/base64.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

using json::append_json_string;
using json::append_key;

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

std::unexpected<std::string> too_long(std::string_view what, std::size_t limit) {
  std::string message(what);
  message += " is too long (at most ";
  json::append_u64(message, limit);
  message += " bytes)";
  return std::unexpected(std::move(message));
}

// Drops a carriage return only when a line feed follows at once, so "a\r\nb" becomes "a\nb" while
// a lone "\r" stays.
std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string_view kind_text(PackKind kind) { return kind == PackKind::Factory ? "factory" : "user"; }

std::string body_text(const PackContents& contents) {
  // Only an estimate to spare reallocations; a low one costs time, not correctness. The params
  // text gets a quarter more as room for escapes, 1000 bytes counting as 1250.
  std::size_t size = 128 + contents.name.size() + contents.owner.size();
  for (const PackPatch& p : contents.patches) {
    size +=
        64 + p.name.size() + p.category.size() + p.mood.size() + p.designer.size() + p.params.size() * 5 / 4;
  }
  std::string out;
  out.reserve(size);
  out += "{\"format\":";
  append_json_string(out, kPackFormat);
  out += ",\"formatVersion\":1,\"kind\":";
  append_json_string(out, kind_text(contents.kind));
  out += ",\"name\":";
  append_json_string(out, contents.name);
  out += ",\"owner\":";
  append_json_string(out, contents.owner);
  out += ",\"patches\":[";
  for (std::size_t i = 0; i < contents.patches.size(); ++i) {
    const PackPatch& p = contents.patches[i];
    if (i > 0) out.push_back(',');
    out += "{\"category\":";
    append_json_string(out, p.category);
    out += ",\"designer\":";
    append_json_string(out, p.designer);
    out += ",\"mood\":";
    append_json_string(out, p.mood);
    out += ",\"name\":";
    append_json_string(out, p.name);
    out += ",\"params\":";
    // The params text goes in as a quoted JSON string, not as a nested object, so a reader has to
    // unescape it before using it.
    append_json_string(out, p.params);
    out.push_back('}');
  }
  out += "]}";
  return out;
}

// Apart from the legal statement, the texts given by the caller are views: description, author and
// cover point into its PackContents and hold only as long as that does. The legal statement is
// owned because removing its carriage returns makes a new text.
struct CheckedTexts {
  std::string_view description;
  std::string_view author;
  std::optional<std::string> legal;
  std::string_view cover;  // empty: none
  std::string_view cover_type;
};

}  // namespace

std::expected<std::string, std::string> write_pack(const PackContents& contents, std::string_view password) {
  return write_pack(contents, password, system_random);
}

std::expected<std::string, std::string> write_pack(const PackContents& contents, std::string_view password,
                                                   RandomSource random) {
  if (trim_unicode_space(password).empty()) return fail("a bank cannot be exported without a password");

  CheckedTexts texts;
  if (contents.legal) {
    const std::string_view trimmed = trim_unicode_space(*contents.legal);
    if (!trimmed.empty()) {
      texts.legal = without_crlf(trimmed);
      if (texts.legal->size() > kPackMaxLegal) return too_long("the legal statement", kPackMaxLegal);
    }
  }
  texts.description = trim_unicode_space(contents.description);
  if (texts.description.size() > kPackMaxDescription) return too_long("the description", kPackMaxDescription);
  texts.author = trim_unicode_space(contents.author);
  if (texts.author.size() > kPackMaxAuthor) return too_long("the author's name", kPackMaxAuthor);
  if (contents.cover) {
    texts.cover = trim_unicode_space(*contents.cover);
    if (!texts.cover.empty()) {
      // Bounds the text before the work of decoding it. The decoded size still needs its own
      // check: 5,592,408 characters without padding pass here yet decode to 4,194,306 bytes, two
      // over the limit.
      if (texts.cover.size() > kPackMaxCoverText)
        return fail("the cover picture is too large (at most 4 MB)");
      const auto picture = decode_base64(texts.cover);
      if (!picture) return fail("the cover picture is not readable");
      if (picture->size() > kPackMaxCover) return fail("the cover picture is too large (at most 4 MB)");
      const auto type = cover_picture_type(*picture);
      if (!type) return fail("the cover must be a JPEG or PNG picture");
      texts.cover_type = *type;
    }
  }

  // One draw of 32 bytes serves both: the first 16 are the salt, the last 16 the nonce. The two
  // views below point into this array, so it must outlive the enciphering.
  std::array<unsigned char, 32> fresh{};
  if (const auto drawn = random(fresh); !drawn) {
    return fail("the system's random source failed: " + system_error_text(drawn.error()));
  }
  const std::string_view salt(reinterpret_cast<const char*>(fresh.data()), 16);
  const std::string_view nonce(reinterpret_cast<const char*>(fresh.data()) + 16, 16);

  // The header line needs nothing from the body, so its size is known before any work.
  std::string header;
  header.reserve(512 + contents.name.size() + contents.owner.size() + texts.description.size() +
                 texts.author.size() + (texts.legal ? texts.legal->size() : 0) + texts.cover.size());
  header.push_back('{');
  if (!texts.author.empty()) {
    append_key(header, "author");
    append_json_string(header, texts.author);
    header.push_back(',');
  }
  header += "\"cipher\":\"sha256-ctr\",\"compression\":\"deflate-best\",\"count\":";
  json::append_u64(header, contents.patches.size());
  if (!texts.cover.empty()) {
    header += ",\"cover\":";
    append_json_string(header, texts.cover);
    header += ",\"coverType\":";
    append_json_string(header, texts.cover_type);
  }
  if (!texts.description.empty()) {
    header += ",\"description\":";
    append_json_string(header, texts.description);
  }
  header += ",\"format\":";
  append_json_string(header, kPackFormat);
  header += ",\"kind\":";
  append_json_string(header, kind_text(contents.kind));
  if (texts.legal) {
    header += ",\"legal\":";
    append_json_string(header, *texts.legal);
  }
  header += ",\"name\":";
  append_json_string(header, contents.name);
  header += ",\"nonce\":";
  append_json_string(header, encode_hex(nonce));
  header += ",\"owner\":";
  append_json_string(header, contents.owner);
  header += ",\"packVersion\":";
  json::append_u64(header, kPackVersionWritten);
  header += ",\"salt\":";
  append_json_string(header, encode_hex(salt));
  header.push_back('}');
  // A reader refuses a longer line, so such a pack could never be opened again.
  if (header.size() > kPackMaxHeaderLine) return fail("the bank header is too large");

  PackKeys keys = derive_pack_keys(password, salt, pack_rounds(kPackVersionWritten));

  std::string out;
  {
    // The inner scope frees the plain body text as soon as it has been compressed.
    const std::string body = body_text(contents);
    out.reserve(kPackFrameSize + header.size());
    out += kPackMagic;
    out += header;
    out.push_back('\n');
    if (auto compressed = append_deflate_raw(out, body); !compressed) {
      // This early return needs its own wipe of the keys, as it skips the one at the end.
      OPENSSL_cleanse(&keys, sizeof keys);
      return fail("compressing the bank failed: " + compressed.error());
    }
  }
  const std::size_t body_start = kPackMagic.size() + header.size() + 1;
  // Taken only after compression has finished growing the string, since a reallocation would leave
  // the span dangling. The 1 in the offset above is the newline.
  std::span<char> body(out.data() + body_start, out.size() - body_start);
  apply_pack_keystream(keys.enc, nonce, body);
  // Computed over the enciphered body, so it has to follow the keystream step; this order lets a
  // reader check the tag before deciphering.
  const PackTag tag =
      pack_tag(keys.mac, kPackVersionWritten, header, std::string_view(body.data(), body.size()));
  // OPENSSL_cleanse rather than memset, which a compiler may drop for an object that is not read
  // again.
  OPENSSL_cleanse(&keys, sizeof keys);
  out.append(reinterpret_cast<const char*>(tag.data()), tag.size());
  out.shrink_to_fit();
  return out;
}

}  // namespace moravox
