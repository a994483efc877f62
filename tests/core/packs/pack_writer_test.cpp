/*
 * Checks that a bank written by write_pack comes back from read_pack, and that contents breaking a
 * bound are refused with their text. Banks start from sample_bank, whose texts need escaping or
 * trimming, and reread opens the result without a factory passphrase. Some tests look at the
 * header through parse_pack_container, since trimmed, normalised and omitted fields show there.
 * The last two tests replace one side with the python3 model, so that a mistake shared by writer
 * and reader would still show.
 */
#include "packs/pack_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "json/json_read.hpp"
#include "pack_test_support.hpp"
#include "packs/pack_reader.hpp"
#include "temp_dir.hpp"
#include "util/base64.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

const FactoryPassphrase kUnset = std::optional<std::string>();

// The name ends in a line feed and holds quotes, so it has to be escaped to fit a header of one
// line. Description and author have blanks around them that the writer trims; the name is kept as
// it is. The second patch is empty throughout and must come back empty, not filled with the
// reader's defaults.
PackContents sample_bank() {
  PackContents c;
  c.name = "Drift \"Pads\"\n";
  c.owner = "Ann";
  c.description = "  Slow pads.  ";
  c.author = "\tAnn B.\n";
  c.patches = {{"Warm", "Pads/Warm", "Calm", "AB", R"({"level":1})"},
               {"", "", "", "", ""},
               {"Ünïcode \x01", "a/b/c", "Dark", "", R"({"name":"\"q\""})"}};
  return c;
}

// Only the signature matters for the picture type, so the rest is filler. The size must be at
// least 8, or resize would cut the signature.
std::string png_of(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1A\n", 8);
  bytes.resize(size, 'p');
  return bytes;
}

// Passes an unset passphrase explicitly, so the result does not depend on the environment of the
// test run.
std::expected<PackContents, std::string> reread(const std::string& bytes, std::string_view password,
                                                const std::optional<std::string>& approved = std::nullopt) {
  return read_pack(bytes, password, approved, kUnset);
}

TEST(PackWriter, RefusesEachTextPastItsBoundAndTakesItAtTheBound) {
  // Each setter adds blanks around a text whose counted size is n, which shows that the bound
  // applies after trimming. For the legal statement, n - 2 letters, one LF left from CR LF, and
  // the x give n; the outer blanks and the last CR LF do not count. The cover is measured as
  // decoded picture bytes, not as base64 text.
  const struct {
    const char* what;
    void (*set)(PackContents&, std::size_t);
    // The text rows give 0 when the content differs, so a text of the right size with wrong
    // letters fails too.
    std::size_t (*read_back)(const PackContents&);  // the size the reader gives back
    std::size_t bound;
    std::string error;
  } cases[] = {
      {"description",
       [](PackContents& c, std::size_t n) { c.description = "  " + std::string(n, 'd') + "\n"; },
       [](const PackContents& c) {
         return c.description == std::string(c.description.size(), 'd') ? c.description.size() : 0;
       },
       4'096, "the description is too long (at most 4096 bytes)"},
      {"author", [](PackContents& c, std::size_t n) { c.author = "\t" + std::string(n, 'a') + " "; },
       [](const PackContents& c) {
         return c.author == std::string(c.author.size(), 'a') ? c.author.size() : 0;
       },
       256, "the author's name is too long (at most 256 bytes)"},
      // Counted after trimming and after each CR LF became LF.
      {"legal", [](PackContents& c, std::size_t n) { c.legal = " " + std::string(n - 2, 'l') + "\r\nx\r\n"; },
       [](const PackContents& c) { return c.legal->size(); }, 65'536,
       "the legal statement is too long (at most 65536 bytes)"},
      {"cover", [](PackContents& c, std::size_t n) { c.cover = " " + base64_encode(png_of(n)) + "\n"; },
       [](const PackContents& c) { return decode_base64(*c.cover)->size(); }, 4'194'304,
       "the cover picture is too large (at most 4 MB)"},
  };
  for (const auto& c : cases) {
    PackContents over = sample_bank();
    // One past the bound must fail and the bound itself must pass, which pins the limit exactly.
    c.set(over, c.bound + 1);
    const auto refused = write_pack(over, "pw");
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error(), c.error) << c.what;

    PackContents at = sample_bank();
    c.set(at, c.bound);
    const auto written = write_pack(at, "pw");
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    // This approval fits the row of the legal statement: at its bound, 65,534 letters, a line feed
    // and the x. The other rows have no statement, and there the reader ignores the approval.
    const auto read = reread(*written, "pw", std::string(c.bound - 2, 'l') + "\nx");
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_EQ(c.read_back(*read), c.bound) << c.what;
  }
}

TEST(PackWriter, RefusesBlankPasswordsAndBadCoversBeforeAnyWork) {
  const auto with_cover = [](std::string cover) {
    PackContents c = sample_bank();
    c.cover = std::move(cover);
    return c;
  };
  // A password is blank if it holds nothing but white space, including the ideographic and the
  // no-break space in UTF-8. Blanks around the cover text are allowed, as the bounds test shows,
  // but one inside it is not base64. The last row is refused for the length of the text alone,
  // with the same words as a picture that is too large.
  const struct {
    const char* what;
    PackContents contents;
    std::string password;
    std::string error;
  } cases[] = {
      {"empty password", sample_bank(), "", "a bank cannot be exported without a password"},
      {"spaces", sample_bank(), "   ", "a bank cannot be exported without a password"},
      {"Unicode spaces", sample_bank(), "\t\xE3\x80\x80\xC2\xA0\n",
       "a bank cannot be exported without a password"},
      {"GIF", with_cover(base64_encode("GIF89a\x01\x00\x01\x00")), "pw",
       "the cover must be a JPEG or PNG picture"},
      {"WebP", with_cover(base64_encode(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))), "pw",
       "the cover must be a JPEG or PNG picture"},
      {"not base64", with_cover("iVBOR w0KGgo="), "pw", "the cover picture is not readable"},
      {"a data URL", with_cover("data:image/png;base64," + base64_encode(png_of(16))), "pw",
       "the cover picture is not readable"},
      {"cover text too long", with_cover(std::string(kPackMaxCoverText + 1, 'A')), "pw",
       "the cover picture is too large (at most 4 MB)"},
  };
  for (const auto& c : cases) {
    const auto written = write_pack(c.contents, c.password);
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), c.error) << c.what;
  }
}

TEST(PackWriter, AnswersAFailedRandomSourceAndWritesNothing) {
  // The third argument replaces the random source. This one fills nothing and returns an errno
  // value, which the writer must turn into text instead of going on with an unfilled salt or
  // nonce.
  const auto written =
      write_pack(sample_bank(), "pw",
                 [](std::span<unsigned char>) -> std::expected<void, int> { return std::unexpected(EIO); });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the system's random source failed: " + system_error_text(EIO));
}

TEST(PackWriter, RefusesAHeaderItsReaderWouldRefuse) {
  PackContents base = sample_bank();
  base.name.clear();
  base.owner.clear();
  const auto empty = write_pack(base, "pw");
  ASSERT_TRUE(empty) << empty.error();
  // The size of the header line with an empty name and owner. The random parts have a fixed
  // length, so a later export differs from it by the length of the name alone.
  const std::size_t fixed = parse_pack_container(*empty)->header_line.size();

  PackContents at = base;
  // A plain letter takes one byte of the line, so this many reach the limit exactly.
  at.name = std::string(kPackMaxHeaderLine - fixed, 'n');
  const auto written = write_pack(at, "pw");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(parse_pack_container(*written)->header_line.size(), kPackMaxHeaderLine);
  EXPECT_EQ(reread(*written, "pw")->name, at.name);

  PackContents over = at;
  over.name.push_back('n');
  EXPECT_EQ(test::error_of(write_pack(over, "pw")), "the bank header is too large");
  // Escapes grow the text: one control character takes six bytes of the line.
  over.name = std::string((kPackMaxHeaderLine - fixed) / 6 + 1, '\x01');
  EXPECT_EQ(test::error_of(write_pack(over, "pw")), "the bank header is too large");
}

TEST(PackWriter, WritesWhatItsReaderGivesBack) {
  PackContents bank = sample_bank();
  bank.legal = "  Use freely.\r\nCredit\rthe author.\r\n  ";
  bank.cover = "  " + base64_encode("\xFF\xD8\xFF\xE0 jpeg bytes") + " ";
  bank.kind = PackKind::Factory;
  const auto written = write_pack(bank, " pass word ");
  ASSERT_TRUE(written) << written.error();

  const auto container = parse_pack_container(*written);
  ASSERT_TRUE(container);
  // The 41 bytes are the magic (8), the line feed (1) and the tag (32).
  EXPECT_EQ(written->size(), container->header_line.size() + container->body.size() + 41);
  // The name contains a line feed. Written raw, it would end the header early for a parser that
  // splits at the first one.
  EXPECT_EQ(container->header_line.find('\n'), std::string_view::npos);
  EXPECT_EQ(container->version, 3u);
  const json::Json& h = container->header;
  EXPECT_EQ(json::write_json(h), container->header_line) << "compact, keys in byte order";
  EXPECT_EQ(h.at("count"), 3);
  EXPECT_EQ(h.at("kind"), "factory");
  EXPECT_EQ(h.at("coverType"), "image/jpeg");
  EXPECT_EQ(h.at("cipher"), "sha256-ctr");
  EXPECT_EQ(h.at("compression"), "deflate-best");
  // 32 hexadecimal digits are 16 bytes.
  EXPECT_EQ(h.at("salt").get<std::string>().size(), 32u);
  EXPECT_EQ(h.at("nonce").get<std::string>().size(), 32u);

  // CR LF becomes LF and the outer blanks go. The reader compares the approval with this stored
  // form, so the text as first given would be refused.
  const std::string legal = "Use freely.\nCredit\rthe author.";  // a lone CR stays
  const auto refused = reread(*written, " pass word ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this bank's legal statement must be approved before it is imported");
  // The password is used with its spaces; a factory-kind pack no candidate opens names the
  // passphrase it lacks.
  EXPECT_EQ(test::error_of(reread(*written, "pass word", legal)),
            "this factory bank needs the factory pack passphrase, which is not configured");
  // The header says factory and no passphrase is set, yet the bank opens, because the password is
  // a candidate for factory packs too.
  const auto read = reread(*written, " pass word ", legal);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->name, bank.name);
  EXPECT_EQ(read->owner, bank.owner);
  EXPECT_EQ(read->kind, PackKind::Factory);
  EXPECT_EQ(read->patches, bank.patches);
  EXPECT_EQ(read->description, "Slow pads.");
  EXPECT_EQ(read->author, "Ann B.");
  EXPECT_EQ(read->legal, legal);
  EXPECT_EQ(read->cover, base64_encode("\xFF\xD8\xFF\xE0 jpeg bytes"));

  // Blank optional texts leave their keys out; an empty bank is a bank.
  PackContents bare;
  bare.name = "Empty";
  bare.owner = "Users";
  // A statement of blanks is left out and not stored as an empty string, which the reader would
  // want approved. That is why reread needs no approval below.
  bare.legal = " \r\n ";
  bare.cover = "  ";
  bare.description = " ";
  const auto empty = write_pack(bare, "pw");
  ASSERT_TRUE(empty) << empty.error();
  // Copies the header out of the parsed result, which is gone after this statement.
  const auto header = parse_pack_container(*empty)->header;
  EXPECT_EQ(header.at("count"), 0);
  for (const char* key : {"legal", "cover", "coverType", "description", "author"})
    EXPECT_FALSE(header.contains(key)) << key;
  const auto none = reread(*empty, "pw");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->patches.empty());
  EXPECT_EQ(none->legal, std::nullopt);
  EXPECT_EQ(none->kind, PackKind::User);
}

TEST(PackWriter, TwoExportsOfOneBankDifferInEveryRandomPart) {
  // The same contents and password are used twice, so the random salt and nonce are what makes the
  // two files differ. Equal ones would give equal keys and the same keystream.
  const auto a = write_pack(sample_bank(), "pw");
  const auto b = write_pack(sample_bank(), "pw");
  ASSERT_TRUE(a && b);
  const auto ca = parse_pack_container(*a);
  const auto cb = parse_pack_container(*b);
  EXPECT_NE(ca->header.at("salt"), cb->header.at("salt"));
  EXPECT_NE(ca->header.at("nonce"), cb->header.at("nonce"));
  EXPECT_NE(ca->body, cb->body);
  EXPECT_NE(ca->tag, cb->tag);
  // The differences must not reach the contents: both files give the same patches.
  EXPECT_EQ(reread(*a, "pw")->patches, reread(*b, "pw")->patches);
}

TEST(PackModel, ReadsPacksWrittenHere) {
  test::TempDir dir;
  PackContents bank = sample_bank();
  bank.legal = "Terms";
  bank.cover = base64_encode(png_of(40));
  const auto written = write_pack(bank, "p\xC3\xA4ss");
  ASSERT_TRUE(written) << written.error();
  const auto path = dir.path() / "bank.mor";
  test::write_bytes(path, *written);
  // The password has bytes outside ASCII and goes to the model as hexadecimal, which needs no
  // quoting in the shell and does not depend on the locale.
  const auto model = test::run_pack_model("read " + path.string() + " " + test::hex("p\xC3\xA4ss"));
  ASSERT_EQ(model.status, 0) << model.out;
  const auto seen = json::parse_json(model.out);
  ASSERT_TRUE(seen) << seen.error();
  const json::Json& s = *seen;
  EXPECT_EQ(s.at("version"), 3);
  EXPECT_EQ(s.at("count"), 3);
  EXPECT_EQ(s.at("name"), bank.name);
  // The name is stored in the header and in the body; this and the line before check both copies.
  EXPECT_EQ(s.at("headerName"), bank.name);
  EXPECT_EQ(s.at("owner"), "Ann");
  EXPECT_EQ(s.at("kind"), "user");
  EXPECT_EQ(s.at("legal"), "Terms");
  EXPECT_EQ(s.at("cover"), *bank.cover);
  EXPECT_EQ(s.at("coverType"), "image/png");
  EXPECT_EQ(s.at("saltLength"), 16);
  EXPECT_EQ(s.at("nonceLength"), 16);
  // Has to stop the test on a mismatch, because the loop indexes the model's patches by the count
  // of the bank's.
  ASSERT_EQ(s.at("patches").size(), bank.patches.size());
  for (std::size_t i = 0; i < bank.patches.size(); ++i) {
    const json::Json& p = s.at("patches")[i];
    EXPECT_EQ(p.at("name"), bank.patches[i].name);
    EXPECT_EQ(p.at("category"), bank.patches[i].category);
    EXPECT_EQ(p.at("mood"), bank.patches[i].mood);
    EXPECT_EQ(p.at("designer"), bank.patches[i].designer);
    EXPECT_EQ(p.at("params"), bank.patches[i].params);
  }
}

TEST(PackModel, WritesEveryVersionThatTheReaderOpens) {
  test::TempDir dir;
  const auto contents = dir.path() / "contents.json";
  test::write_bytes(
      contents,
      R"({"name":"Model bank","owner":"Bo","kind":"user","description":"d","author":"a",)"
      R"("legal":"L\nM","cover":"/9j/4A==","patches":[)"
      R"({"name":"P1","category":"Keys/EP","mood":"Warm","designer":"Bo","params":"{\"level\":64}"},)"
      R"({"name":"P2","category":"","mood":"","designer":"","params":""}]})");
  // write_pack gives version 3 in the tests above, so packs of versions 1 and 2 come from the
  // model here.
  for (const int version : {1, 2, 3}) {
    const auto path = dir.path() / ("v" + std::to_string(version) + ".mor");
    const auto model = test::run_pack_model("write " + std::to_string(version) + " " + test::hex("pw") + " " +
                                            contents.string() + " " + path.string());
    ASSERT_EQ(model.status, 0);
    // The bank has a legal statement, so the reader wants it approved; the escaped \n in the JSON
    // above is a real line feed here.
    const auto read = reread(test::read_bytes(path), "pw", std::string("L\nM"));
    ASSERT_TRUE(read) << version << ": " << read.error();
    EXPECT_EQ(read->name, "Model bank");
    EXPECT_EQ(read->owner, "Bo");
    EXPECT_EQ(read->description, "d");
    EXPECT_EQ(read->author, "a");
    EXPECT_EQ(read->cover, "/9j/4A==");
    // The second patch has an empty mood in the file and keeps it; "Neutral" is for a mood that is
    // missing.
    const std::vector<PackPatch> want{{"P1", "Keys/EP", "Warm", "Bo", R"({"level":64})"},
                                      {"P2", "", "", "", ""}};
    EXPECT_EQ(read->patches, want) << version;
  }
}

}  // namespace
}  // namespace moravox
