/*
 * Derives a pack's two keys, checks its tag and runs its key stream on OpenSSL digests, with
 * hexadecimal and random-byte helpers beside them. A reader derives the keys first, recomputes the
 * tag with the `mac` key and compares it, and only then applies the key stream with the `enc` key.
 * The fetched SHA-256 and HMAC algorithms are function-local statics shared by all calls; each
 * computation makes its own context, so calls share no running digest.
 */
#include "packs/pack_crypto.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace moravox {
namespace {

// Fetched once: an implicit fetch on every init (EVP_sha256()) costs more than the
// 600,000 digests of one derivation themselves.
const EVP_MD* sha256() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw std::bad_alloc();
  return md;
}

EVP_MAC* hmac() {
  // The static keeps its result even when the fetch fails, so after one failure every later call
  // throws as well.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) throw std::bad_alloc();
  return mac;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacContextFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// One SHA-256 context, reused for every digest of a computation.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
  }
  // Starts a fresh digest in the same context; without it, the next `add` would follow a digest
  // that is already finished.
  void begin() { EVP_DigestInit_ex2(ctx_.get(), sha256(), nullptr); }
  void add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
  void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
  void finish(unsigned char* out32) { EVP_DigestFinal_ex(ctx_.get(), out32, nullptr); }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx_;
};

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t pack_rounds(std::uint64_t version) { return version >= 3 ? 600'000 : 20'000; }

PackKeys derive_pack_keys(std::string_view password, std::string_view salt, std::uint32_t rounds) {
  Sha256 sha;
  PackKey h;
  sha.begin();
  sha.add(salt);
  sha.add(password);
  sha.finish(h.data());
  // Counting starts at 1 because the digest above is the first round, so `rounds` of 0 and of 1
  // both skip the loop.
  for (std::uint32_t round = 1; round < rounds; ++round) {
    sha.begin();
    sha.add(h.data(), h.size());
    sha.add(salt);
    sha.add(password);
    // Writing over `h` is fine here: its old value was already absorbed by the first `add` of this
    // round.
    sha.finish(h.data());
  }
  PackKeys keys;
  sha.begin();
  sha.add(h.data(), h.size());
  sha.add("enc");
  sha.finish(keys.enc.data());
  sha.begin();
  sha.add(h.data(), h.size());
  sha.add("mac");
  sha.finish(keys.mac.data());
  // Both keys follow from `h` by one digest each, so it is wiped as soon as they exist.
  OPENSSL_cleanse(h.data(), h.size());
  return keys;
}

void apply_pack_keystream(const PackKey& enc, std::string_view nonce, std::span<char> data) {
  Sha256 sha;
  unsigned char block[32];
  std::uint64_t i = 0;
  for (std::size_t offset = 0; offset < data.size(); ++i, offset += 32) {
    unsigned char counter[8];
    // Shifting fixes the byte order whatever the machine's own: block 258 gives the bytes 2, 1, 0,
    // 0, 0, 0, 0, 0.
    for (int b = 0; b < 8; ++b) counter[b] = static_cast<unsigned char>(i >> (8 * b));
    sha.begin();
    sha.add(enc.data(), enc.size());
    sha.add(nonce);
    sha.add(counter, sizeof counter);
    sha.finish(block);
    // The last block may be used in part: 70 bytes of data take 32, 32 and then 6 bytes.
    const std::size_t n = std::min<std::size_t>(32, data.size() - offset);
    for (std::size_t j = 0; j < n; ++j) data[offset + j] = static_cast<char>(data[offset + j] ^ block[j]);
  }
  OPENSSL_cleanse(block, sizeof block);
}

PackTag pack_tag(const PackKey& mac, std::uint64_t version, std::string_view header_line,
                 std::string_view body) {
  PackTag tag{};
  if (version >= 3) {
    std::unique_ptr<EVP_MAC_CTX, MacContextFree> ctx(EVP_MAC_CTX_new(hmac()));
    if (!ctx) throw std::bad_alloc();
    char digest_name[] = "SHA256";
    // The length 0 makes OpenSSL measure the name itself; the name is a local array because the
    // parameter takes a non-const pointer.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                                 OSSL_PARAM_construct_end()};
    std::size_t length = 0;
    EVP_MAC_init(ctx.get(), mac.data(), mac.size(), params);
    EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(header_line.data()), header_line.size());
    EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
    EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size());
    return tag;
  }
  Sha256 sha;
  sha.begin();
  sha.add(mac.data(), mac.size());
  sha.add(header_line);
  sha.add(body);
  sha.finish(tag.data());
  return tag;
}

bool pack_tag_matches(const PackTag& computed, std::string_view stored) {
  // The length is tested first because the comparison reads 32 bytes from both sides.
  return stored.size() == computed.size() &&
         CRYPTO_memcmp(computed.data(), stored.data(), computed.size()) == 0;
}

std::optional<std::string> decode_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out[i] = static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string encode_hex(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned cast, a byte from 0x80 up could be negative and index before the digit
    // table; 0xA7 becomes "a7".
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kHexDigits[b >> 4];
    out[2 * i + 1] = kHexDigits[b & 15];
  }
  return out;
}

std::expected<void, int> system_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // The call may deliver fewer bytes than asked for, so the loop continues behind those already
    // filled.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; that is no failure, so it is
      // tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace moravox
