/*
 * Opens a soundbank pack: it checks the header and the legal approval, finds the secret whose tag
 * matches, then deciphers, inflates and parses the body. The tag is verified before a byte of the
 * body is deciphered, so inflating and parsing see only data that the matching secret vouches for.
 * Description, author, legal text and cover come from the header; name, owner, kind and patches
 * come from the body. The body is read token by token, and values of an unexpected kind are
 * skipped and replaced by defaults, while malformed JSON ends the read with an error.
 */
#include "packs/pack_reader.hpp"

#include <openssl/crypto.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "json/json_read.hpp"
#include "json/utf8.hpp"
#include "packs/pack_crypto.hpp"
#include "packs/pack_deflate.hpp"

namespace moravox {
namespace {

using json::Json;
using json::JsonReader;
using json::Token;

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// A header value when it is a string.
const std::string* header_string(const Json& header, std::string_view key) {
  // A value of another kind is treated like a missing one. The pointer leads into `header` and
  // lasts only as long as it does.
  const auto it = header.find(key);
  if (it == header.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// What the body gives the result; a key standing twice keeps its last value.
struct Body {
  std::optional<std::string> name;
  std::optional<std::string> owner;
  bool factory = false;
  std::optional<std::vector<PackPatch>> patches;  // nothing unless `patches` is an array
};

// A string value, or nothing (the value skipped) for any other kind.
std::expected<std::optional<std::string>, std::string> read_string_or_skip(JsonReader& reader) {
  auto token = reader.next_token();
  if (!token) return std::unexpected(std::move(token.error()));
  if (token->kind == Token::Kind::String) return std::optional<std::string>(std::string(token->text));
  // The first token is already consumed, so the rest of an object or array must be read past
  // before the next member can follow.
  if (auto skipped = reader.skip_rest(*token); !skipped) return std::unexpected(std::move(skipped.error()));
  return std::optional<std::string>();
}

json::Status read_patch(JsonReader& reader, PackPatch& patch) {
  // The defaults stand for absent members. An array element that is not an object keeps them all,
  // so it still yields a patch named "Untitled".
  patch = PackPatch{"Untitled", "", "Neutral", "", ""};
  auto token = reader.next_token();
  if (!token) return std::unexpected(std::move(token.error()));
  if (token->kind != Token::Kind::ObjectOpen) return reader.skip_rest(*token);
  bool first = true;
  std::string_view key;
  for (;;) {
    auto more = reader.next_member(first, key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    std::string* field = nullptr;
    // A value that is not a string sets the field back to its default, even after a good one:
    // "mood":"Calm" followed by "mood":5 ends as "Neutral".
    std::string_view fallback;
    if (key == "name") {
      field = &patch.name, fallback = "Untitled";
    } else if (key == "category") {
      field = &patch.category;
    } else if (key == "mood") {
      field = &patch.mood, fallback = "Neutral";
    } else if (key == "designer") {
      field = &patch.designer;
    } else if (key == "params") {
      field = &patch.params;
    }
    if (field == nullptr) {
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    auto value = read_string_or_skip(reader);
    if (!value) return std::unexpected(std::move(value.error()));
    *field = *value ? std::move(**value) : std::string(fallback);
  }
}

json::Status read_patches(JsonReader& reader, Body& body) {
  auto token = reader.next_token();
  if (!token) return std::unexpected(std::move(token.error()));
  if (token->kind != Token::Kind::ArrayOpen) {
    // A later `patches` that is not an array discards an earlier array, in keeping with the last
    // value winning.
    body.patches.reset();
    return reader.skip_rest(*token);
  }
  std::vector<PackPatch> patches;
  bool first = true;
  for (;;) {
    auto more = reader.next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // The reference to the new element stays valid because the vector does not grow again until
    // `read_patch` has returned.
    if (auto read = read_patch(reader, patches.emplace_back()); !read) return read;
  }
  // Set even for an empty array, so a bank with zero patches opens while one without the array is
  // refused.
  body.patches = std::move(patches);
  return {};
}

// Reads the body text in one pass, without a tree of the whole bank.
std::expected<Body, std::string> read_body(std::string_view text) {
  Body body;
  JsonReader reader(text);
  auto token = reader.next_token();
  if (!token) return std::unexpected(std::move(token.error()));
  if (token->kind != Token::Kind::ObjectOpen) {
    // A body that is, say, a lone number is read past without an error here; `read_pack` then
    // refuses it for having no patches.
    if (auto skipped = reader.skip_rest(*token); !skipped) return std::unexpected(std::move(skipped.error()));
  } else {
    bool first = true;
    std::string_view key_view;
    for (;;) {
      auto more = reader.next_member(first, key_view);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      // Copied because the key is compared again after its value has been read, when the view may
      // no longer hold it.
      const std::string key(key_view);
      if (key == "patches") {
        if (auto read = read_patches(reader, body); !read) return std::unexpected(std::move(read.error()));
        continue;
      }
      if (key != "name" && key != "owner" && key != "kind") {
        if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
        continue;
      }
      auto value = read_string_or_skip(reader);
      if (!value) return std::unexpected(std::move(value.error()));
      if (key == "name") {
        body.name = std::move(*value);
      } else if (key == "owner") {
        body.owner = std::move(*value);
      } else {
        // Assigned rather than only switched on, so a later `kind` of "user" or of a non-string
        // value undoes an earlier "factory".
        body.factory = *value && equals_ascii_nocase(**value, "factory");
      }
    }
  }
  if (auto finished = reader.finish(); !finished) return std::unexpected(std::move(finished.error()));
  return body;
}

// Meant for a passphrase that cannot be used: malformed and not configured get different messages.
std::string_view unavailable_passphrase_text(const FactoryPassphrase& passphrase) {
  if (!passphrase) return kFactoryPassphraseMalformed;
  return "this factory bank needs the factory pack passphrase, which is not configured";
}

}  // namespace

std::expected<PackContents, std::string> read_pack(std::string_view bytes, std::string_view password,
                                                   const std::optional<std::string>& approved) {
  // The environment is consulted anew on each call; the overload below takes the passphrase as an
  // argument instead.
  return read_pack(bytes, password, approved, factory_pack_passphrase());
}

std::expected<PackContents, std::string> read_pack(std::string_view bytes, std::string_view password,
                                                   const std::optional<std::string>& approved,
                                                   const FactoryPassphrase& passphrase) {
  auto container = parse_pack_container(bytes);
  if (!container) return std::unexpected(std::move(container.error()));
  const Json& header = container->header;

  PackContents contents;
  if (const std::string* legal = header_string(header, "legal")) {
    // The approval must equal the statement byte for byte. This stands before the key derivation,
    // so an unapproved pack costs no rounds. Without a legal statement in the header, `approved`
    // is ignored.
    if (!approved || *approved != *legal)
      return fail("this bank's legal statement must be approved before it is imported");
    contents.legal = *legal;
  }
  if (const std::string* description = header_string(header, "description"))
    contents.description = *description;
  if (const std::string* author = header_string(header, "author")) contents.author = *author;
  if (const std::string* cover = header_string(header, "cover")) contents.cover = *cover;

  const std::string* salt_text = header_string(header, "salt");
  const auto salt = decode_hex(salt_text != nullptr ? std::string_view(*salt_text) : std::string_view());
  if (!salt) return fail("the bank has no salt");
  const std::string* nonce_text = header_string(header, "nonce");
  const auto nonce = decode_hex(nonce_text != nullptr ? std::string_view(*nonce_text) : std::string_view());
  if (!nonce) return fail("the bank has no nonce");

  // The passphrase first for a factory-kind header (compared as it stands), then the
  // user's password.
  const std::string* header_kind = header_string(header, "kind");
  // The header's kind decides only which secrets are tried and which message a failure gets; the
  // kind in the result comes from the body.
  const bool factory_header = header_kind != nullptr && *header_kind == "factory";
  const bool passphrase_ready = passphrase && passphrase->has_value();
  // The views borrow from `passphrase` and `password`, which both outlive the loop.
  std::vector<std::string_view> candidates;
  if (factory_header && passphrase_ready) candidates.push_back(**passphrase);
  if (!password.empty()) candidates.push_back(password);
  if (candidates.empty()) {
    if (factory_header) return fail(unavailable_passphrase_text(passphrase));
    return fail("this bank needs its password");
  }

  const std::uint64_t version = container->version;
  std::optional<PackKeys> opened;
  // Each candidate costs a full derivation, so a version 3 factory pack opened by the user's
  // password takes two runs of 600,000 rounds when a passphrase is configured. The first match
  // ends the search.
  for (const std::string_view candidate : candidates) {
    PackKeys keys = derive_pack_keys(candidate, *salt, pack_rounds(version));
    // A wrong secret and altered bytes both show up only as a mismatch, which is why the message
    // further down names both.
    if (pack_tag_matches(pack_tag(keys.mac, version, container->header_line, container->body),
                         container->tag)) {
      opened = keys;
      // `opened` holds its own copy, so the loop's keys can be wiped on this path as on the other.
      OPENSSL_cleanse(&keys, sizeof keys);
      break;
    }
    OPENSSL_cleanse(&keys, sizeof keys);
  }
  if (!opened) {
    // The user's password was tried and failed, but the passphrase could not be; naming that tells
    // more than "wrong password".
    if (factory_header && !passphrase_ready) return fail(unavailable_passphrase_text(passphrase));
    return fail("wrong password (or the bank is damaged)");
  }

  std::string text;
  {
    // The container's body is a read-only view, so the key stream works on a copy. The enclosing
    // block frees that copy before the inflated text is parsed, which keeps large buffers from
    // piling up.
    std::string deciphered(container->body);
    apply_pack_keystream(opened->enc, *nonce, std::span<char>(deciphered.data(), deciphered.size()));
    // The keys have no further use once the stream is applied, so they are wiped before inflating
    // can fail and return.
    OPENSSL_cleanse(&*opened, sizeof *opened);
    auto inflated = inflate_raw(deciphered);
    if (!inflated) {
      if (inflated.error() == InflateFault::TooLarge) return fail("the bank is too large to open");
      return fail("the bank is not readable: " + std::string(inflate_fault_text(inflated.error())));
    }
    text = std::move(*inflated);
  }
  if (!json::is_valid_utf8(text)) return fail("the bank body is not text");
  auto body = read_body(text);
  if (!body) return fail("the bank body is damaged: " + body.error());
  // Nothing here means that `patches` was absent or that its last value was no array.
  if (!body->patches) return fail("the bank has no patches");

  // The defaults replace only a missing or non-string value; an empty text in the body is kept as
  // it is.
  contents.name = body->name ? std::move(*body->name) : "Soundbank";
  contents.owner = body->owner ? std::move(*body->owner) : "Users";
  contents.kind = body->factory ? PackKind::Factory : PackKind::User;
  contents.patches = std::move(*body->patches);
  return contents;
}

}  // namespace moravox
