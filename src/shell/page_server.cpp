/*
 * Turns a request path into a response with bytes, a content type and headers. The path is
 * stripped of its query, decoded once and tried as up to four keys of the asset table; the first
 * key found supplies the body. The type is then chosen from the requested name and the bytes, with
 * a recognised signature going before the extension. A key ending in ".html" also gets a content
 * security policy built from that page's own script hashes. No state is kept between requests.
 */
#include "shell/page_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

namespace moravox {

namespace {

// Gives -1 for a character that is no hex digit, which percent_decode takes as the sign to leave
// the "%" alone.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length is checked first, so a body shorter than `at` plus the magic is a plain mismatch and
// memcmp stays inside the bytes.
bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  if (bytes.size() < at + magic.size()) return false;
  return std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Skips a UTF-8 byte order mark and white space, then compares without regard to case; the
// openings in the table must therefore be lower case.
bool looks_like_html(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  if (starts_with_bytes(bytes, 0, "\xEF\xBB\xBF")) i = 3;
  while (i < bytes.size() && std::isspace(bytes[i])) ++i;
  static constexpr std::array<std::string_view, 4> kOpenings = {"<!doctype html", "<html", "<head", "<body"};
  for (std::string_view opening : kOpenings) {
    if (bytes.size() < i + opening.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < opening.size() && same; ++k) {
      same = std::tolower(bytes[i + k]) == static_cast<unsigned char>(opening[k]);
    }
    if (same) {
      const std::size_t after = i + opening.size();
      // The opening must end here, so "<head>" and "<head lang" match while "<header>" does not.
      if (after == bytes.size() || bytes[after] == '>' || std::isspace(bytes[after])) return true;
    }
  }
  return false;
}

// The type a recognised file signature gives, or nothing.
std::optional<std::string_view> type_by_signature(std::span<const std::uint8_t> b) {
  struct Signature {
    std::size_t at;
    std::string_view magic;
    std::string_view type;
  };
  // The icon's magic holds zero bytes, so its length is given by hand; built from the bare
  // literal, the view would stop at the first zero and be empty, and an empty magic matches any
  // body.
  static constexpr std::array<Signature, 17> kSignatures = {{
      {0, "\x89PNG\r\n\x1A\n", "image/png"},
      {0, "\xFF\xD8\xFF", "image/jpeg"},
      {0, "GIF87a", "image/gif"},
      {0, "GIF89a", "image/gif"},
      {0, "wOFF", "font/woff"},
      {0, "wOF2", "font/woff2"},
      {0, "BM", "image/bmp"},
      {0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
      {0, "%PDF-", "application/pdf"},
      {0, "PK\x03\x04", "application/zip"},
      {0, "\x1F\x8B", "application/gzip"},
      {0, "OggS", "audio/ogg"},
      {0, "fLaC", "audio/x-flac"},
      {0, "ID3", "audio/mpeg"},
      {0, "\x1A\x45\xDF\xA3", "video/webm"},
      {4, "ftyp", "video/mp4"},
      {0, "7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
  }};
  for (const Signature& s : kSignatures) {
    if (starts_with_bytes(b, s.at, s.magic)) return s.type;
  }
  // A RIFF file names its format at byte 8, after the four letters and a four-byte size, so two
  // places have to match.
  if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WEBP")) return "image/webp";
  if (starts_with_bytes(b, 0, "RIFF") && starts_with_bytes(b, 8, "WAVE")) return "audio/wav";
  if (looks_like_html(b)) return "text/html";
  return std::nullopt;
}

// The comparison is case-sensitive and uses what follows the last dot: "a.min.js" gives "js". A
// name without a dot is plain bytes, an extension outside the table is HTML.
std::string_view type_by_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = name.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Row, 16> kRows = {{
      {"css", "text/css"},          {"less", "text/css"},
      {"sass", "text/css"},         {"styl", "text/css"},
      {"csv", "text/csv"},          {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"}, {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"},
      {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},   {"svg", "image/svg+xml"},
      {"txt", "text/plain"},        {"bin", "application/octet-stream"},
  }};
  for (const Row& row : kRows) {
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%41" the index 0 + 2 is below 3 and gives 4 * 16 +
    // 1 = 65, "A", while "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string page_content_type(std::string_view name, std::span<const std::uint8_t> bytes) {
  // For ".svg" the name decides before the bytes are looked at, so markup that opens like HTML
  // cannot change the type.
  if (name.ends_with(".svg")) return std::string(type_by_extension(name));
  if (auto by_signature = type_by_signature(bytes); by_signature && *by_signature != "text/plain") {
    return std::string(*by_signature);
  }
  return std::string(type_by_extension(name));
}

std::string page_security_policy(std::span<const std::string> hashes) {
  std::string script_src = "'self'";
  // Hashes are joined as they come, so each must already be a complete source expression, quotes
  // included.
  for (const std::string& hash : hashes) script_src += " " + hash;
  const std::array<std::pair<std::string_view, std::string>, 8> directives = {{
      {"default-src", "'self'"},
      {"script-src", script_src},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'none'"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
  }};
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += std::string(name) + " " + sources;
  }
  return policy;
}

PageResponse serve_page_request(const AssetTable& table, std::string_view path) {
  // The cut comes before decoding, so an encoded "%3F" stays part of the name instead of starting
  // a query.
  if (const std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (name.empty()) {
    name = "index.html";
  } else if (name.starts_with('/')) {
    name.erase(0, 1);
  }

  // The order is the preference: "/docs/" becomes "docs" and tries "/docs", "/docs.html",
  // "/docs/index.html" and then the start page.
  const std::array<std::string, 4> candidates = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                                 std::string("/index.html")};
  PageResponse response;
  std::string served_key;
  for (const std::string& key : candidates) {
    if (auto bytes = table.get(key)) {
      response.body = std::move(*bytes);
      served_key = key;
      break;
    }
  }
  response.status = 200;
  response.content_type = page_content_type(name, response.body);
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPageOrigin));
  // Decided by the key that was served, not the name asked for, so a start page sent in place of
  // an unknown name carries its policy too.
  if (served_key.ends_with(".html")) {
    const std::vector<std::string> hashes = table.csp_hashes(served_key);
    response.headers.emplace_back("Content-Security-Policy", page_security_policy(hashes));
  }
  return response;
}

}  // namespace moravox
