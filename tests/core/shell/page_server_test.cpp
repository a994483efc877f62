// The answers of the page's scheme, over a small table of our own (so the cases do not hang
// on the page's file names) and over the built page's table.
#include "shell/page_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace moravox {
namespace {

// BrotliEncoderCompress() takes the buffer's capacity in `size` and leaves the written length
// there, so the vector is cut to it afterwards; without the resize the stream would end in stray
// zeros.
std::vector<unsigned char> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The type checks need the full eight-byte signature in front of the text.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "pixels";
const std::string kPage = "<!DOCTYPE html><html><body>the page</body></html>";
const std::string kSub = "<!doctype html><p>sub page</p>";

// Files by key; "/broken.js" holds a damaged stream, "/cut.css" one cut short.
struct Fixture {
  // Owns the compressed bytes that `entries` point into. It must be complete before the entries
  // are built and stay unchanged afterwards, and a copied Fixture would still point into the first
  // one's vectors.
  std::map<std::string, std::vector<unsigned char>> streams;
  std::vector<AssetEntry> entries;
  Fixture() {
    const std::map<std::string, std::string> files = {
        {"/index.html", kPage},
        {"/app.js", "export const a = 1;"},
        {"/style.css", "body{}"},
        {"/knobs/walnut.png", kPng},
        {"/a b.txt", "spaced"},
        {"/guide.html", "<html><p>guide</p></html>"},
        {"/docs/index.html", kSub},
        {"/plain", "no signature, no dot"},
        {"/data.xyz", "no signature, odd extension"},
        {"/icon.svg", kPage},  // HTML bytes, yet the extension decides for ".svg"
        {"/photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jfif"},
        {"/font.woff2", "wOF2 font bytes"},
        {"/cut.css", "body { color: red; } and a good deal more text to cut"},
    };
    for (const auto& [key, text] : files) streams[key] = brotli(text);
    // Both damaged streams are put in before any pointer is taken below. This one is not Brotli
    // output at all, while the next keeps only the first half of a good stream.
    streams["/broken.js"] = {0xFF, 0x00, 0x13, 0x37};
    streams["/cut.css"].resize(streams["/cut.css"].size() / 2);
    for (const auto& [key, stream] : streams) entries.push_back({key, stream.data(), stream.size(), 0});
    std::sort(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
  }
  // Built from entries that point into this fixture, so each test keeps the fixture in a local
  // that outlives the table.
  AssetTable table() const { return AssetTable(entries); }
};

std::string body_of(const PageResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Names match by exact case and the first match wins. A header that is absent gives "", the same
// as one with an empty value, and the policy test relies on that to detect absence.
std::string header(const PageResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

TEST(PageServer, AnswersEachPathFromTheTable) {
  const Fixture fixture;
  const AssetTable table = fixture.table();
  struct Case {
    std::string_view path;
    std::string body;
    std::string_view type;
  };
  // The type follows the file that is served, not the path asked for: "/missing.js" answers with
  // the page and so is text/html, not text/javascript. "%6B" is "k", so "/%6Bnobs" finds "/knobs",
  // and "?v=2#top" is cut off before the look-up.
  const std::vector<Case> cases = {
      {"/", kPage, "text/html"},
      {"", kPage, "text/html"},
      {"/index.html", kPage, "text/html"},
      {"/app.js", "export const a = 1;", "text/javascript"},
      {"/style.css", "body{}", "text/css"},
      {"/knobs/walnut.png", kPng, "image/png"},
      {"/knobs/walnut.png/", kPng, "image/png"},      // one trailing "/" is dropped
      {"/a%20b.txt", "spaced", "text/plain"},          // percent-decoded before the look-up
      {"/%6Bnobs/walnut.png", kPng, "image/png"},
      {"/app.js?v=2#top", "export const a = 1;", "text/javascript"},
      {"/guide", "<html><p>guide</p></html>", "text/html"},  // name + ".html"
      {"/docs", kSub, "text/html"},                          // name + "/index.html"
      {"/docs/", kSub, "text/html"},
      {"/missing.js", kPage, "text/html"},  // unknown: the page itself, typed by its bytes
      {"/missing", kPage, "text/html"},
      {"/broken.js", kPage, "text/html"},   // a stream that does not decompress is absent
      {"/cut.css", kPage, "text/html"},
      {"/plain", "no signature, no dot", "application/octet-stream"},
      {"/data.xyz", "no signature, odd extension", "text/html"},
      {"/icon.svg", kPage, "image/svg+xml"},
      {"/photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jfif", "image/jpeg"},
      {"/font.woff2", "wOF2 font bytes", "font/woff2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const PageResponse r = serve_page_request(table, c.path);
    // Unknown and damaged files answer 200 as well, because the page stands in for them; the
    // status alone never tells that a file was absent.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_of(r), c.body);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kPageOrigin);
  }
}

// The served content type decides, not the bytes or the path: "/icon.svg" holds HTML but goes out
// as SVG without a policy, while "/missing.js" falls back to the page and gets one.
TEST(PageServer, SendsThePolicyWithHtmlOnly) {
  const Fixture fixture;
  const AssetTable table = fixture.table();
  struct Case {
    std::string_view path;
    bool policy;
  };
  const std::vector<Case> cases = {{"/", true},          {"/guide", true},          {"/missing.js", true},
                                   {"/app.js", false},   {"/knobs/walnut.png", false}, {"/icon.svg", false},
                                   {"/style.css", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const PageResponse r = serve_page_request(table, c.path);
    EXPECT_EQ(!header(r, "Content-Security-Policy").empty(), c.policy);
    // Exact counts: the allow-origin header alone, or that and the policy. A new header on any of
    // these responses has to be counted here too.
    EXPECT_EQ(r.headers.size(), c.policy ? 2u : 1u);
  }
  const std::string policy = header(serve_page_request(table, "/"), "Content-Security-Policy");
  // Each directive is searched for as a substring, so their order and further directives in the
  // policy are left open.
  for (std::string_view directive :
       {"default-src 'self'", "script-src 'self'", "style-src 'self' 'unsafe-inline'", "img-src 'self' data: blob:",
        "font-src 'self' data:", "connect-src 'none'", "object-src 'none'", "base-uri 'self'"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive;
  }
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // 'unsafe-inline' does occur in the policy, for styles, so the search needs the script directive
  // in front of it.
  EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(PageServer, LooksUpKeysWithOrWithoutTheLeadingSlash) {
  const Fixture fixture;
  const AssetTable table = fixture.table();
  EXPECT_EQ(table.get("app.js"), table.get("/app.js"));
  // The comparison above would also hold if both look-ups came back empty; this rules that out.
  ASSERT_TRUE(table.get("/app.js"));
  EXPECT_FALSE(table.get("/nothing"));
  // A stream that fails to decompress reads as absent instead of giving partial bytes.
  EXPECT_FALSE(table.get("/broken.js"));
}

TEST(PageServer, PercentDecodingKeepsMalformedEscapes) {
  // "%41" becomes "A" and "%2f", in lower-case hex, becomes "/". "%zz" has no hex digits and "%4"
  // is one digit short, so both stay as written.
  EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
  EXPECT_EQ(percent_decode("%"), "%");
}

// The built page: every file the build packed decompresses to its file's size and is
// served as itself, the page's modules as scripts.
TEST(PageServer, ServesEveryFileOfTheBuiltPage) {
  const AssetTable& table = page_assets();
  // With an empty table the loops below would pass without checking a thing.
  ASSERT_FALSE(table.entries().empty());
  std::size_t total = 0;
  for (const AssetEntry& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.key));
    const auto bytes = table.get(entry.key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), entry.file_size);
    total += bytes->size();
    const PageResponse r = serve_page_request(table, entry.key);
    // The key is passed as the request path unescaped, so this holds for names that contain no
    // "?", "#" or valid percent escape.
    EXPECT_EQ(r.body, *bytes);
    if (entry.key.ends_with(".js")) {
      EXPECT_EQ(r.content_type, "text/javascript");
    }
    if (entry.key.ends_with(".css")) {
      EXPECT_EQ(r.content_type, "text/css");
    }
    if (entry.key.ends_with(".png")) {
      EXPECT_EQ(r.content_type, "image/png");
    }
  }
  EXPECT_EQ(total, page_files_bytes());
  // Asked of the table directly, since serve_page_request() would hide a missing file behind the
  // page.
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_TRUE(table.get("/src/main.js"));
  for (const AssetEntry& entry : table.entries()) {
    EXPECT_FALSE(entry.key.starts_with("/test/") || entry.key.starts_with("/node_modules/")) << entry.key;
  }
}

}  // namespace
}  // namespace moravox
