/*
 * Checks the pack cryptography against a Python model of the same format. Keys, keystream and tags
 * are computed here and again by run_pack_model, and the two are compared as hex, which is also
 * how the inputs reach the model's command line. Hex decoding and the random source have no model
 * and are tested directly.
 */
#include "packs/pack_crypto.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "pack_test_support.hpp"

namespace moravox {
namespace {

using test::hex;
using test::run_pack_model;

// Both values are held as raw bytes, ready for the functions under test; hex() turns them back
// into text for the model.
const std::string kSalt = *decode_hex("00112233445566778899aabbccddeeff");
const std::string kNonce = *decode_hex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

std::string keys_text(const PackKeys& keys) { return hex(keys.enc) + " " + hex(keys.mac); }

TEST(PackKeys, DeriveAsTheModelDoes) {
  const struct {
    std::string password;
    std::string salt;
    std::uint32_t rounds;
  } cases[] = {
      {"secret", kSalt, 1},
      {"secret", kSalt, 2},
      {"p\xC3\xA4sswort with a rather long tail that takes a second block", kSalt, 20'000},
      {" spaced ", kSalt, 600'000},
      {"secret", "", 1},  // no salt: the first digest is of the password alone
      {"secret", "", 20'000},
  };
  for (const auto& c : cases) {
    // An empty salt is written as '' so that the shell still passes an argument; without it the
    // round count would move into the salt's place.
    const auto model = run_pack_model("derive " + hex(c.password) + " " +
                                      (c.salt.empty() ? "''" : hex(c.salt)) + " " + std::to_string(c.rounds));
    ASSERT_EQ(model.status, 0);
    EXPECT_EQ(keys_text(derive_pack_keys(c.password, c.salt, c.rounds)), model.out) << c.rounds;
  }
}

TEST(PackKeys, VersionsTwoAndThreeDeriveDifferentKeys) {
  EXPECT_EQ(pack_rounds(1), 20'000u);
  EXPECT_EQ(pack_rounds(2), 20'000u);
  EXPECT_EQ(pack_rounds(3), 600'000u);
  const PackKeys v2 = derive_pack_keys("secret", kSalt, pack_rounds(2));
  const PackKeys v3 = derive_pack_keys("secret", kSalt, pack_rounds(3));
  EXPECT_NE(v2.enc, v3.enc);
  EXPECT_NE(v2.mac, v3.mac);
  EXPECT_NE(v2.enc, v2.mac);
}

TEST(PackKeystream, MatchesTheModelAndUndoesItself) {
  PackKey enc;
  for (std::size_t i = 0; i < enc.size(); ++i) enc[i] = static_cast<unsigned char>(200 - i);
  // 97 bytes are three blocks of 32 and one more, so the longest case also runs into a fourth
  // block.
  std::string data(97, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
  // 33 bytes take block 1 for one byte; 0 need no block; 64 end exactly on a block.
  for (const std::size_t size : {0u, 1u, 31u, 32u, 33u, 64u, 97u}) {
    for (const std::string& nonce : {kNonce, std::string()}) {
      std::string bytes = data.substr(0, size);
      apply_pack_keystream(enc, nonce, std::span<char>(bytes.data(), bytes.size()));
      // The model is left out for zero bytes, where the hex text would be empty and the argument
      // would vanish. The round trip below still runs.
      if (size > 0) {
        const auto model =
            run_pack_model("keystream " + hex(enc) + " " + (nonce.empty() ? "''" : hex(nonce)) + " " +
                           hex(data.substr(0, size)));
        ASSERT_EQ(model.status, 0);
        EXPECT_EQ(hex(bytes), model.out) << size << " bytes, nonce " << nonce.size();
      }
      // Applying the same key and nonce a second time must give the input back, which is why one
      // function serves for both directions.
      apply_pack_keystream(enc, nonce, std::span<char>(bytes.data(), bytes.size()));
      EXPECT_EQ(bytes, data.substr(0, size));
    }
  }
}

TEST(PackTag, IsHmacForVersionThreeAndAKeyedDigestBefore) {
  PackKey mac;
  for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<unsigned char>(i * 5 + 1);
  const std::string header = R"({"format":"moravox-bank","packVersion":3})";
  // The length is given because the body ends in a zero byte, which would otherwise be taken for
  // the end of the text.
  const std::string body("\x01\x02\x03\n\x00", 5);
  for (const std::uint64_t version : {1u, 2u, 3u}) {
    const auto model = run_pack_model("tag " + hex(mac) + " " + std::to_string(version) + " " + hex(header) +
                                      " " + hex(body));
    ASSERT_EQ(model.status, 0);
    EXPECT_EQ(hex(pack_tag(mac, version, header, body)), model.out) << version;
  }
  EXPECT_NE(pack_tag(mac, 3, header, body), pack_tag(mac, 2, header, body));
  // Any byte of the line or the body counts, white space and key order included; the split
  // between them does not.
  const PackTag base = pack_tag(mac, 3, header, body);
  const std::pair<std::string, std::string> changed[] = {
      {R"({"format": "moravox-bank","packVersion":3})", body},
      {R"({"packVersion":3,"format":"moravox-bank"})", body},
      {header, body.substr(0, 4) + "\x01"},
      {header, body + "x"}};
  for (const auto& [h, b] : changed) {
    EXPECT_NE(pack_tag(mac, 3, h, b), base) << h;
  }
  // Ten characters stay in the header and the rest moves to the front of the body. The joined
  // bytes are the same, and so is the tag.
  EXPECT_EQ(pack_tag(mac, 3, header.substr(0, 10), header.substr(10) + body), base);
  std::string stored(reinterpret_cast<const char*>(base.data()), base.size());
  EXPECT_TRUE(pack_tag_matches(base, stored));
  // Flips a single bit in the last of the 32 bytes, so a comparison that stopped early would miss
  // it.
  stored[31] = static_cast<char>(stored[31] ^ 1);
  EXPECT_FALSE(pack_tag_matches(base, stored));
  EXPECT_FALSE(pack_tag_matches(base, stored.substr(0, 31)));
}

TEST(PackHex, DecodesEitherCaseAndRefusesAnythingElse) {
  // Nullopt marks a refusal, while an empty text decodes to an empty result. Blanks, signs and the
  // 0x prefix are listed because common number parsers accept them.
  const struct {
    std::string_view text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"00ff", std::string("\x00\xFF", 2)},
      {"00FF", std::string("\x00\xFF", 2)},
      {"aBcD", "\xAB\xCD"},
      {"0123456789abcdef", "\x01\x23\x45\x67\x89\xAB\xCD\xEF"},
      {"0", std::nullopt},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {" 0", std::nullopt},
      {"0x12", std::nullopt},
      {"+1", std::nullopt},
      {"\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_hex(c.text), c.bytes) << c.text;
  EXPECT_EQ(encode_hex(std::string("\x00\x0F\xF0\xFF", 4)), "000ff0ff");
}

TEST(PackRandom, FillsEveryByte) {
  // Both buffers start as zeros, so a call that reported success without writing would leave them
  // equal. Two real draws of 4096 bytes have practically no chance of matching.
  std::array<unsigned char, 4096> a{}, b{};
  ASSERT_TRUE(system_random(a));
  ASSERT_TRUE(system_random(b));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace moravox
