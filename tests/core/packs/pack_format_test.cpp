/*
 * Checks how a pack's bytes are split into magic, header line, body and tag, which error text
 * answers bytes that break that layout, and how a cover's picture type is told from its first
 * bytes. Many inputs start from the good header of the test support, changed in one place and
 * wrapped by with_header. parse_pack_container takes no password, so the tags here need the right
 * length but not the right value. The size limit of the header line is tried from both sides, one
 * byte apart.
 */
#include "packs/pack_format.hpp"

#include <gtest/gtest.h>

#include "json/json_write.hpp"
#include "pack_test_support.hpp"

namespace moravox {
namespace {

// As long as a pack's tag, so with_header(line) with its default gives the smallest layout: a
// line, an empty body and 32 tag bytes.
const std::string kTail(32, '\x5A');

std::string with_header(std::string_view line, std::string_view after = kTail) {
  return std::string(kPackMagic) + std::string(line) + "\n" + std::string(after);
}

// A discarded value means "no such key" and erases it; another value replaces what the header had.
// The result is text, so the parser under test decides the type of a number again instead of
// taking the type it had here.
std::string header_with(std::string_view key, const json::Json& value) {
  json::Json header = test::pack_header();
  if (value.is_discarded()) {
    header.erase(std::string(key));
  } else {
    header[std::string(key)] = value;
  }
  return json::write_json(header);
}

TEST(PackContainer, RefusesEachMalformedLayoutWithItsText) {
  const std::string pellbox("\x89MOR\r\n\x1A\n", 8);
  const std::string valid = json::write_json(test::pack_header());
  // A header line of exactly one byte too many: an object padded by a long string.
  std::string too_long = R"({"format":"moravox-bank","packVersion":3,"x":")";
  // The 2 stands for the closing quote and brace. The prefix has 46 bytes, so the filler is the
  // limit + 1 - 48 bytes long; size() is read before the append changes it.
  too_long += std::string(kPackMaxHeaderLine + 1 - too_long.size() - 2, 'a') + "\"}";
  ASSERT_EQ(too_long.size(), kPackMaxHeaderLine + 1);
  const json::Json discard = json::Json::value_t::discarded;

  // A version that is not written as an unsigned integer is reported as container 0, so 3.0, 3e0
  // and "3" are refused although their value is 3. A real unsigned number is echoed, up to 2^64-1,
  // which needs the full 64 bits. The truncated row has 31 bytes after the line feed, one fewer
  // than a tag.
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"41 bytes", std::string(kPackMagic) + std::string(33, '{'), "not a Moravox soundbank (.mor)"},
      {"another magic", "MORPACK2" + valid + "\n" + kTail, "not a Moravox soundbank (.mor)"},
      {"sibling magic alone", pellbox,
       "this .mor is a Pellbox archive, not a Moravox soundbank: open it with unPell or Pellbox"},
      {"sibling magic, long", pellbox + valid + "\n" + kTail,
       "this .mor is a Pellbox archive, not a Moravox soundbank: open it with unPell or Pellbox"},
      {"short of either magic", "MOR", "not a Moravox soundbank (.mor)"},
      {"no line feed", std::string(kPackMagic) + std::string(100'000, '{'), "the bank has no header"},
      {"header too large", with_header(too_long), "the bank header is too large"},
      {"not UTF-8", with_header("{\"format\":\"moravox-bank\xFF\"}"), "the bank header is not text"},
      {"truncated", with_header(valid, std::string(31, 'x')), "the bank is truncated"},
      // A line feed right after the magic: with 32 bytes after it the file is 41 bytes, too
      // short to be a pack; with 33 the empty line is read and refused.
      {"empty header, 41 bytes", with_header(""), "not a Moravox soundbank (.mor)"},
      {"empty header", with_header("", kTail + "x"), "the bank header is not readable"},
      {"not JSON", with_header("{format}"), "the bank header is not readable"},
      {"an array", with_header(R"(["moravox-bank"])"), "not a Moravox soundbank (.mor)"},
      {"no format", with_header(header_with("format", discard)), "not a Moravox soundbank (.mor)"},
      {"another format", with_header(header_with("format", "moravox-bank ")),
       "not a Moravox soundbank (.mor)"},
      {"format not a string", with_header(header_with("format", 1)), "not a Moravox soundbank (.mor)"},
      {"version missing", with_header(header_with("packVersion", discard)),
       "this bank needs a newer Moravox (container 0)"},
      {"version -1", with_header(header_with("packVersion", -1)),
       "this bank needs a newer Moravox (container 0)"},
      {"version 3.0", with_header(header_with("packVersion", 3.0)),
       "this bank needs a newer Moravox (container 0)"},
      {"version 3e0", with_header(R"({"format":"moravox-bank","packVersion":3e0})"),
       "this bank needs a newer Moravox (container 0)"},
      {"version \"3\"", with_header(header_with("packVersion", "3")),
       "this bank needs a newer Moravox (container 0)"},
      {"version 0", with_header(header_with("packVersion", 0)),
       "this bank needs a newer Moravox (container 0)"},
      {"version 4", with_header(header_with("packVersion", 4)),
       "this bank needs a newer Moravox (container 4)"},
      {"version 2^64-1", with_header(R"({"format":"moravox-bank","packVersion":18446744073709551615})"),
       "this bank needs a newer Moravox (container 18446744073709551615)"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_pack_container(c.bytes);
    // This must stop the test: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.error) << c.what;
  }
}

TEST(PackContainer, SplitsTheFileAtItsLineFeedAndLastThirtyTwoBytes) {
  for (const std::uint64_t version : {1u, 2u, 3u}) {
    const std::string line = header_with("packVersion", version);
    // The second body starts and ends with a line feed, so the split has to be at the first one in
    // the file. Its length of 9 is given because the literal holds a zero byte, where it would
    // otherwise end.
    for (const std::string& body : {std::string(), std::string("\n\x00\x01 body\n", 9)}) {
      std::string tag(32, '\0');
      // The tag bytes run 0, 7, 14 up to 31 * 7 = 217. They are all different, so a split that is
      // off by one byte shows.
      for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = static_cast<char>(i * 7);
      // The string needs a name of its own, because the parsed result points into it.
      const std::string bytes = with_header(line, body + tag);
      const auto parsed = parse_pack_container(bytes);
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->header_line, line);
      EXPECT_EQ(parsed->body, body);
      EXPECT_EQ(parsed->tag, tag);
      EXPECT_EQ(parsed->version, version);
      EXPECT_EQ(parsed->header.at("name"), "Bank");
      // The views borrow from the bytes: the tag is computed over the line as it stands.
      EXPECT_EQ(parsed->header_line.data(), bytes.data() + kPackMagic.size());
    }
  }
}

TEST(PackContainer, TakesAHeaderLineOfExactlyTheLimit) {
  std::string line = R"({"format":"moravox-bank","packVersion":3,"x":")";
  line += std::string(kPackMaxHeaderLine - line.size() - 2, 'a') + "\"}";
  ASSERT_EQ(line.size(), kPackMaxHeaderLine);
  // The string passed here is gone after this statement, so what follows reads the size of the
  // view and not its bytes.
  const auto parsed = parse_pack_container(with_header(line));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->header_line.size(), kPackMaxHeaderLine);
}

TEST(PackCoverType, TellsJpegAndPngByTheirFirstBytes) {
  // JPEG is known by three bytes, PNG by its whole signature of eight; one byte fewer gives no
  // type. Literals with zero bytes inside carry an explicit length.
  const struct {
    std::string bytes;
    std::optional<std::string_view> type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", std::nullopt},
      {std::string("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
      {std::string("\x89PNG\r\n\x1A", 7), std::nullopt},
      {"GIF89a\x01\x00\x01\x00", std::nullopt},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cover_picture_type(c.bytes), c.type) << test::hex(c.bytes);
}

}  // namespace
}  // namespace moravox
