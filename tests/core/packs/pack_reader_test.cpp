/*
 * Checks the way from a pack's bytes to its contents: the approval of the legal statement, the
 * choice of key, the tag, inflating, and reading the body with defaults for what is missing. Packs
 * are made in memory by the test support, which keys them with the salt, nonce and version of
 * their own header, so a bad header or body can still carry a matching tag and reach the later
 * steps. Most calls pass the factory passphrase setting explicitly. The tests that read it from
 * the environment change state shared by the whole process and unset the variable when done.
 */
#include "packs/pack_reader.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "pack_test_support.hpp"
#include "temp_dir.hpp"

namespace moravox {
namespace {

using json::Json;

constexpr std::string_view kPassphrase = "MVX-0123456789ab-@moravox-2026-!synth";
// The setting has three states: a passphrase, no passphrase, and an error text for a value of the
// wrong form. The reader answers differently to the last two, so they must stay apart.
const FactoryPassphrase kConfigured = std::optional<std::string>(std::string(kPassphrase));
const FactoryPassphrase kUnset = std::optional<std::string>();
const FactoryPassphrase kMalformed = std::unexpected(std::string(kFactoryPassphraseMalformed));

std::string pack_with(const Json& header, std::string_view password = "pw",
                      std::string_view body = test::pack_body()) {
  return test::make_pack(header, body, password);
}

// The version argument sets packVersion in the header, from which make_pack then takes the version
// to key with, so the two agree.
Json header_with(std::string_view key, const Json& value, std::uint64_t version = 2) {
  Json header = test::pack_header(version);
  header[std::string(key)] = value;
  return header;
}

TEST(PackPassphrase, KnowsItsFormAndComesFromTheSetting) {
  // The rows below depend on this length. The accepted row with a one-letter first word has an
  // eleven-character second word, so both texts have 4 + 12 + 2 + 12 + 1 + 4 + 2 = 37 characters.
  ASSERT_EQ(kPassphrase.size(), 37u);
  // The accepted rows show that the hexadecimal digits may be of either case and that the two
  // words may share their 12 characters in different ways. The refused rows change one part at a
  // time: an empty word, the prefix's case, a non-hexadecimal digit, a letter in the year, a
  // separator, an underscore, the total length.
  const struct {
    std::string_view text;
    bool ok;
  } cases[] = {
      {kPassphrase, true},
      {"MVX-0123456789AB-@moravox-2026-!synth", true},
      {"MVX-0123456789ab-@m-2026-!synth123456", true},
      {"MVX-0123456789ab-@moravoxsynth-2026-!", false},  // an empty word
      {"MVX-0123456789ab-@-2026-!moravoxsynth", false},
      {"MvX-0123456789ab-@moravox-2026-!synth", false},
      {"MVX-0123456789ag-@moravox-2026-!synth", false},
      {"MVX-0123456789ab-@moravox-20x6-!synth", false},
      {"MVX-0123456789ab-@moravox-2026-?synth", false},
      {"MVX-0123456789ab-@mora_ox-2026-!synth", false},
      {"MVX-0123456789ab-@moravox-2026-!synt", false},
      {"MVX-0123456789ab-@moravox-2026-!synth ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_factory_passphrase_form(c.text), c.ok) << c.text;

  ::unsetenv(kFactoryPassphraseVariable.data());
  // The environment outlives a test, so the variable is removed first; a value set outside would
  // otherwise decide this result.
  EXPECT_EQ(factory_pack_passphrase(), kUnset);
  ::setenv(kFactoryPassphraseVariable.data(), "", 1);
  // A variable that is set but empty counts as unset, not as malformed.
  EXPECT_EQ(factory_pack_passphrase(), kUnset);
  ::setenv(kFactoryPassphraseVariable.data(), "not a passphrase", 1);
  EXPECT_EQ(factory_pack_passphrase(), kMalformed);
  ::setenv(kFactoryPassphraseVariable.data(), kPassphrase.data(), 1);
  // setenv needs a text that ends in a zero byte. The view covers a whole literal, so its data()
  // has one.
  EXPECT_EQ(factory_pack_passphrase(), kConfigured);
  ::unsetenv(kFactoryPassphraseVariable.data());
}

TEST(PackReader, AsksForTheApprovalOfTheLegalStatementBeforeAnyPassword) {
  const std::string_view approval = "this bank's legal statement must be approved before it is imported";
  // The approved text must equal the statement byte for byte: a trailing space or CR LF instead of
  // LF is no approval. An empty string is still a statement and needs the approval of "". A number
  // is no statement, so the bank opens with or without an approval and keeps none.
  const struct {
    const char* what;
    Json legal;
    std::optional<std::string> approved;
    std::optional<std::string> error;  // nothing: opens
    std::optional<std::string> kept;
  } cases[] = {
      {"absent", "Use freely.", std::nullopt, std::string(approval), std::nullopt},
      {"trailing space", "Use freely.", "Use freely. ", std::string(approval), std::nullopt},
      {"CR LF", "Line one\nLine two", "Line one\r\nLine two", std::string(approval), std::nullopt},
      {"same", "Line one\nLine two", "Line one\nLine two", std::nullopt, "Line one\nLine two"},
      {"empty, absent", "", std::nullopt, std::string(approval), std::nullopt},
      {"empty, approved", "", "", std::nullopt, ""},
      {"a number", 5, std::nullopt, std::nullopt, std::nullopt},
      {"a number, approval ignored", 5, "5", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A refusal comes before any derivation: the password given is wrong anyway.
    const std::string bytes = pack_with(header_with("legal", c.legal), "pw");
    // Rows that expect a refusal give a wrong password too. Getting the approval text and not the
    // password text proves which check comes first.
    const auto read = read_pack(bytes, c.error ? "wrong" : "pw", c.approved, kUnset);
    if (c.error) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(read->legal, c.kept) << c.what;
    }
  }
}

TEST(PackReader, TriesThePassphraseForFactoryHeadersThenThePassword) {
  const std::string passphrase(kPassphrase);
  // The body says factory in each row, whatever the header says, so the check of the kind below
  // tells the two sources apart.
  const std::string factory_body = test::pack_body(R"([])", "factory");
  // The header's kind, spelled exactly "factory", makes the passphrase a candidate besides the
  // password. With "Factory" or "user" the passphrase is left out, even where it is the key. A
  // factory header that no candidate opens is answered by the state of the setting: not
  // configured, malformed, or a wrong password when a passphrase was there to try.
  const struct {
    const char* what;
    std::string kind;  // of the header
    std::string key;   // what the pack is keyed by
    std::string password;
    FactoryPassphrase setting;
    std::optional<std::string> error;
  } cases[] = {
      {"user pack, empty password", "user", "pw", "", kConfigured, "this bank needs its password"},
      {"user pack, wrong password", "user", "pw", "pW", kConfigured,
       "wrong password (or the bank is damaged)"},
      {"user pack, its password", "user", "pw", "pw", kConfigured, std::nullopt},
      {"user pack keyed by the passphrase", "user", passphrase, "", kConfigured,
       "this bank needs its password"},
      {"factory pack, empty password", "factory", passphrase, "", kConfigured, std::nullopt},
      {"factory pack, any password", "factory", passphrase, "anything", kConfigured, std::nullopt},
      {"header kind Factory", "Factory", passphrase, "", kConfigured, "this bank needs its password"},
      {"header kind Factory, wrong", "Factory", passphrase, "x", kConfigured,
       "wrong password (or the bank is damaged)"},
      {"factory header, user key", "factory", "pw", "pw", kConfigured, std::nullopt},
      {"factory header, user key, unset", "factory", "pw", "pw", kUnset, std::nullopt},
      {"factory pack, unset", "factory", passphrase, "", kUnset,
       "this factory bank needs the factory pack passphrase, which is not configured"},
      {"factory pack, unset, a password", "factory", passphrase, "pw", kUnset,
       "this factory bank needs the factory pack passphrase, which is not configured"},
      {"factory pack, malformed", "factory", passphrase, "", kMalformed,
       std::string(kFactoryPassphraseMalformed)},
      {"factory pack, wrong passphrase", "factory", "MVX-0123456789ab-@moravox-2026-!other", "", kConfigured,
       "wrong password (or the bank is damaged)"},
  };
  for (const auto& c : cases) {
    // The kind in the header and the key are set independently, which gives combinations such as a
    // factory header over a pack keyed by a user's password.
    const std::string bytes = test::make_pack(header_with("kind", c.kind), factory_body, c.key);
    const auto read = read_pack(bytes, c.password, std::nullopt, c.setting);
    if (c.error) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(read->kind, PackKind::Factory) << c.what;  // the body's kind
    }
  }
}

TEST(PackReader, ReadsTheSettingWhenNoneIsGiven) {
  const std::string bytes =
      test::make_pack(header_with("kind", "factory"), test::pack_body(), std::string(kPassphrase));
  ::setenv(kFactoryPassphraseVariable.data(), kPassphrase.data(), 1);
  // Without the fourth argument the reader takes the setting from the environment, and the empty
  // password leaves the passphrase as what opens the pack.
  EXPECT_TRUE(read_pack(bytes, "", std::nullopt));
  ::unsetenv(kFactoryPassphraseVariable.data());
  // The same bytes fail once the variable is gone, so the setting must be read at each call and
  // not kept from the first.
  const auto unset = read_pack(bytes, "", std::nullopt);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), "this factory bank needs the factory pack passphrase, which is not configured");
}

TEST(PackReader, TheTagCoversTheVersionAndEveryByte) {
  const std::string bytes = pack_with(test::pack_header(2));
  // The untouched pack has to open first; otherwise the refusals below could have another cause
  // than the changed byte.
  ASSERT_TRUE(read_pack(bytes, "pw", std::nullopt, kUnset));

  std::string relabelled = bytes;
  const std::size_t at = relabelled.find("\"packVersion\":2");
  ASSERT_NE(at, std::string::npos);
  // The quoted key and its colon take 14 bytes, so this is the digit. Version 3 is a known one, so
  // the header still parses and the refusal comes from the later check.
  relabelled[at + 14] = '3';
  std::vector<std::string> damaged{relabelled};
  // From the opening quote, + 1 is the B and + 2 the a. Flipping its lowest bit turns 0x61 into
  // 0x60, a backquote, which JSON allows in a string.
  const std::size_t name_at = bytes.find("\"Bank\"") + 2;  // a header byte that keeps it readable
  // The three places are the header, the body (40 from the end is 8 bytes before the 32-byte tag)
  // and the last byte of the tag.
  for (const std::size_t offset : {name_at, bytes.size() - 40, bytes.size() - 1}) {
    std::string copy = bytes;
    copy[offset] = static_cast<char>(copy[offset] ^ 0x01);
    damaged.push_back(copy);
  }
  for (const std::string& d : damaged) {
    const auto read = read_pack(d, "pw", std::nullopt, kUnset);
    ASSERT_FALSE(read);
    // Damage and a wrong password share one text.
    EXPECT_EQ(read.error(), "wrong password (or the bank is damaged)");
  }
}

TEST(PackReader, RefusesBadSaltNonceAndBodiesWithTheirTexts) {
  std::string corrupt_stream = test::deflated(test::pack_body());
  corrupt_stream[0] = static_cast<char>(0xFF);  // block type 3 is reserved
  const std::string full = test::deflated(test::pack_body());
  const Json header = test::pack_header(2);
  // Takes the compressed bytes as they are and seals them with a matching tag, so a bad stream
  // gets past the tag check and reaches the inflater. The version 2 here must be the one in the
  // header above, or the tag would not match.
  const auto sealed = [&](std::string compressed) {
    return test::seal_pack(json::write_json(header), std::move(compressed), "pw", 2,
                           *decode_hex(header["salt"].get<std::string>()),
                           *decode_hex(header["nonce"].get<std::string>()));
  };
  // The rows follow the order of the steps: salt and nonce, container, inflating, text encoding,
  // JSON, patches. The unclosed object has 13 bytes, hence column 13 in its message. Of two keys
  // "patches" the last counts, so the 5 hides the array before it.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"odd salt", pack_with(header_with("salt", "abc")), "the bank has no salt"},
      {"salt not hex", pack_with(header_with("salt", "zz")), "the bank has no salt"},
      {"odd nonce", pack_with(header_with("nonce", "0")), "the bank has no nonce"},
      {"container first", "MORPACK1", "not a Moravox soundbank (.mor)"},
      {"empty body", sealed(""), "the bank is not readable: incomplete deflate stream"},
      {"cut stream", sealed(full.substr(0, full.size() / 2)),
       "the bank is not readable: incomplete deflate stream"},
      {"corrupt stream", sealed(corrupt_stream), "the bank is not readable: corrupt deflate stream"},
      {"not UTF-8", pack_with(header, "pw", "{\"patches\":[],\"x\":\"\xC0\xAF\"}"),
       "the bank body is not text"},
      {"not JSON", pack_with(header, "pw", "{\"patches\":[]"),
       "the bank body is damaged: EOF while parsing an object at line 1 column 13"},
      {"patches an object", pack_with(header, "pw", R"({"patches":{}})"), "the bank has no patches"},
      {"patches missing", pack_with(header, "pw", R"({"name":"x"})"), "the bank has no patches"},
      {"body an array", pack_with(header, "pw", R"([{"patches":[]}])"), "the bank has no patches"},
      {"last patches wins", pack_with(header, "pw", R"({"patches":[],"patches":5})"),
       "the bank has no patches"},
  };
  for (const auto& c : cases) {
    const auto read = read_pack(c.bytes, "pw", std::nullopt, kUnset);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
}

TEST(PackReader, FillsMissingFieldsWithTheirDefaults) {
  Json header = test::pack_header(1);
  // make_pack uses an empty salt and nonce when the keys are absent, and the reader has to do the
  // same to reach the same keys. Text that is not hexadecimal is refused instead, as the test
  // above shows.
  header.erase("salt");  // a missing salt is an empty one
  header.erase("nonce");
  header["description"] = "About";
  header["author"] = 7;
  header["cover"] = "iVBORw0KGgo=";
  // A field that is absent or of the wrong type gets its default, while an empty string is a value
  // and stays empty. The entry 5 is not skipped: it becomes a patch made of defaults, so six
  // entries give six patches.
  const std::string body =
      R"({"name":5,"kind":"FACTORY","patches":[)"
      R"({"category":"a/b","designer":"D","mood":"Dark","name":"Full","params":"{\"x\":1}"},)"
      R"({"name":"No mood"},)"
      R"({"name":"","category":"","mood":"","designer":"","params":""},)"
      R"({"name":1,"category":null,"mood":[],"designer":{},"params":true,"other":{"deep":[1]}},)"
      R"(5,)"
      R"({"name":"a","name":"b"}]})";
  const auto read = read_pack(test::make_pack(header, body, "pw"), "pw", std::nullopt, kUnset);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, "Soundbank");
  EXPECT_EQ(read->owner, "Users");
  // The body's kind is taken in upper case here, unlike the header's, which has to be "factory"
  // exactly to bring in the passphrase.
  EXPECT_EQ(read->kind, PackKind::Factory);
  EXPECT_EQ(read->description, "About");
  EXPECT_EQ(read->author, "");
  EXPECT_EQ(read->cover, "iVBORw0KGgo=");
  EXPECT_EQ(read->legal, std::nullopt);
  // The members are in the order name, category, mood, designer, params, which differs from the
  // order of the keys in the body. The default name is "Untitled" and the default mood "Neutral";
  // the others are empty.
  const std::vector<PackPatch> want{
      {"Full", "a/b", "Dark", "D", R"({"x":1})"},
      {"No mood", "", "Neutral", "", ""},
      {"", "", "", "", ""},
      {"Untitled", "", "Neutral", "", ""},
      {"Untitled", "", "Neutral", "", ""},
      {"b", "", "Neutral", "", ""},
  };
  EXPECT_EQ(read->patches, want);

  // An empty array of patches is valid; a missing one or another type is refused.
  const auto empty = read_pack(pack_with(test::pack_header(2), "pw", R"({"kind":"user","patches":[]})"), "pw",
                               std::nullopt, kUnset);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->patches.empty());
  EXPECT_EQ(empty->kind, PackKind::User);
  EXPECT_EQ(empty->cover, std::nullopt);
}

TEST(PackReader, IgnoresBytesAfterTheCompressedStream) {
  const Json header = test::pack_header(2);
  // The extra bytes are added before sealing, so the tag covers them and matches. Added to a
  // finished pack, they would shift the last 32 bytes that are read as the tag.
  const std::string bytes = test::seal_pack(
      json::write_json(header), test::deflated(test::pack_body()) + "trailing", "pw", 2,
      *decode_hex(header["salt"].get<std::string>()), *decode_hex(header["nonce"].get<std::string>()));
  const auto read = read_pack(bytes, "pw", std::nullopt, kUnset);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->patches.size(), 1u);
  EXPECT_EQ(read->patches[0].name, "One");
}

TEST(PackInflate, StopsOneBytePastItsLimit) {
  const std::string text(100'000, ' ');
  const std::string stream = test::deflated(text);
  // The limit is inclusive: 100,000 bytes pass with a limit of 100,000 and fail with 99,999. An
  // empty text passes even with a limit of 0.
  EXPECT_EQ(inflate_raw(stream, text.size()), text);
  EXPECT_EQ(inflate_raw(stream, text.size() - 1), std::unexpected(InflateFault::TooLarge));
  EXPECT_EQ(inflate_raw(test::deflated(""), 0), std::string());
}

// The full limit inflates half a gigabyte twice; the sanitizer build leaves it to the
// release tree and checks the same bound on the small limit above.
TEST(PackReader, OpensABodyOfExactlyFiveHundredTwelveMebibytesAndNoMore) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "release tree only";
#endif
  moravox::test::TempDir dir;
  const auto contents = dir.path() / "contents.json";
  test::write_bytes(contents, R"({"name":"Big","owner":"Users","kind":"user","patches":[]})");
  for (const std::size_t size : {kPackMaxInflated, kPackMaxInflated + 1}) {
    const auto pack = dir.path() / "big.mor";
    // The arguments go through a shell unquoted, so the password is passed as hexadecimal. The
    // last argument is the size on which the two outcomes below depend.
    const auto model = test::run_pack_model("write 2 " + test::hex("pw") + " " + contents.string() + " " +
                                            pack.string() + " " + std::to_string(size));
    // The status is also -1 when the command could not be started or did not exit normally, so
    // this catches a run that left no usable pack.
    ASSERT_EQ(model.status, 0);
    const auto read = read_pack(test::read_bytes(pack), "pw", std::nullopt, kUnset);
    if (size == kPackMaxInflated) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->name, "Big");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), "the bank is too large to open");
    }
  }
}

}  // namespace
}  // namespace moravox
